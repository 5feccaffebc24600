// The contextual connection model: its making and closing, loading the
// catalog and the connections, the connector choice and the wait for a
// browser sign-in's connection.

#include "app/integrations/ContextualConnectionModel.h"

#include "app/agents/AgentConfiguration.h"
#include "app/integrations/IntegrationLoaders.h"

#include "sdk/core/async/Clock.h"
#include "sdk/core/async/Sleep.h"

#include <algorithm>
#include <chrono>

namespace velko {

namespace {

using namespace std::chrono_literals;

constexpr auto contextualPollInterval = 5s;
constexpr auto contextualWaitLimit = 600s;

} // namespace

ContextualConnectionSource ContextualConnectionSource::make(QString workspaceID, QString agentID,
                                                            std::optional<QString> sessionID,
                                                            std::optional<QString> runID)
{
    ContextualConnectionSource source;
    source.workspaceID = std::move(workspaceID);
    source.agentID = std::move(agentID);
    source.sessionID = std::move(sessionID);
    if (runID)
        source.pendingID = *runID + QStringLiteral(":integration");
    source.runID = std::move(runID);
    return source;
}

std::shared_ptr<ContextualConnectionModel>
ContextualConnectionModel::make(vrax::VRAXClient client, const Identity &identity, ContextualConnectionSource source,
                                std::function<bool()> contextIsCurrent, std::function<void()> resume,
                                std::function<bool()> isOnline)
{
    const bool matches = identity.workspace.id == source.workspaceID && !source.agentID.isEmpty();
    const bool canRead = matches && identity.allows(QStringLiteral("agents:read"));
    const bool canConnect =
        matches && canRead && identity.role.isDeveloperOrHigher() && identity.allows(QStringLiteral("agents:write"));
    auto lifetime = std::make_shared<Lifetime>();
    const std::weak_ptr<Lifetime> weakLifetime = lifetime;
    auto configurationContext = [weakLifetime, matches, contextIsCurrent]() {
        const auto held = weakLifetime.lock();
        return held && held->isOpen && matches && contextIsCurrent && contextIsCurrent();
    };
    auto configuration = makeModel<AgentConfiguration>(client, identity, source.agentID, configurationContext);
    auto model = makeModel<ContextualConnectionModel>(std::move(client), std::move(source), canRead, canConnect,
                                                      configuration, std::move(lifetime), std::move(contextIsCurrent),
                                                      std::move(resume), std::move(isOnline));
    const std::weak_ptr<Model> weakModel = model;
    configuration->setOnSessionEnded([weakModel]() {
        const auto held = std::static_pointer_cast<ContextualConnectionModel>(weakModel.lock());
        if (held && held->onSessionEnded)
            held->onSessionEnded();
    });
    return model;
}

ContextualConnectionModel::ContextualConnectionModel(vrax::VRAXClient client, ContextualConnectionSource source,
                                                     bool canRead, bool canConnect,
                                                     std::shared_ptr<AgentConfiguration> configuration,
                                                     std::shared_ptr<Lifetime> lifetime,
                                                     std::function<bool()> contextIsCurrent,
                                                     std::function<void()> resume, std::function<bool()> isOnline)
    : m_selectedConnectorID(source.requiredConnectorID), m_source(std::move(source)), m_canRead(canRead),
      m_canConnect(canConnect), m_configuration(std::move(configuration)), m_client(std::move(client)),
      m_lifetime(std::move(lifetime)), m_contextIsCurrent(std::move(contextIsCurrent)), m_resume(std::move(resume)),
      m_isOnline(std::move(isOnline))
{
}

ContextualConnectionModel::~ContextualConnectionModel()
{
    m_loadTask.cancel();
    m_actionTask.cancel();
    m_pollTask.cancel();
}

bool ContextualConnectionModel::isCurrentFor(const QUuid &actionID, const vrax::CancellationToken &token) const
{
    return isOpenAndCurrent() && m_actionID == actionID && !token.isCancelled();
}

void ContextualConnectionModel::setNotice(std::optional<QString> notice)
{
    setIfChanged(m_notice, std::move(notice));
}

void ContextualConnectionModel::setActionError(std::optional<AppError> error)
{
    setIfChanged(m_actionError, std::move(error));
}

void ContextualConnectionModel::applyFailure(AppError error)
{
    if (error.kind == AppError::Kind::sessionEnded && onSessionEnded)
        onSessionEnded();
    setActionError(std::move(error));
}

// --- Loading -----------------------------------------------------------------

void ContextualConnectionModel::load()
{
    if (!isOpenAndCurrent() || !m_canRead || m_hasLoadTask)
        return;
    ChangeBatch batch(this);
    if (!isOnline()) {
        setIfChanged(m_pollingPaused, m_isWaiting);
        m_connections = m_connections.failing(AppError(AppError::Kind::offline, ErrorRecovery::retry()));
        notifyChanged();
        return;
    }
    m_loadID = QUuid::createUuid();
    m_catalog = m_catalog.reloading();
    m_connections = m_connections.reloading();
    notifyChanged();
    m_hasLoadTask = true;
    m_loadTask = spawnWeak(this, &ContextualConnectionModel::runLoad, m_loadID);
}

void ContextualConnectionModel::endLoad(const QUuid &loadID)
{
    if (m_loadID == loadID)
        m_hasLoadTask = false;
}

vrax::Task<void> ContextualConnectionModel::runLoad(WeakModel<ContextualConnectionModel> weak, QUuid loadID)
{
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    try {
        std::optional<vrax::VRAXClient> client;
        {
            const auto self = weak.lock();
            if (!self)
                co_return;
            if (!self->isOpenAndCurrent()) {
                self->endLoad(loadID);
                co_return;
            }
            client.emplace(self->m_client);
        }
        std::optional<QList<Connector>> catalog;
        std::optional<AppError> failure;
        try {
            catalog = co_await loadConnectorCatalog(*client);
        } catch (const vrax::CancellationError &) {
            throw;
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
        {
            const auto self = weak.lock();
            if (!self)
                co_return;
            if (!self->isOpenAndCurrent() || self->m_loadID != loadID || token.isCancelled()) {
                self->endLoad(loadID);
                co_return;
            }
            if (failure) {
                if (failure->kind == AppError::Kind::sessionEnded && self->onSessionEnded)
                    self->onSessionEnded();
                self->m_catalog = self->m_catalog.failing(*failure);
            } else {
                self->m_catalog = LoadState<QList<Connector>>::loaded(std::move(*catalog));
            }
            self->notifyChanged();
        }
        co_await refreshConnections(weak, loadID);
        const auto self = weak.lock();
        if (!self)
            co_return;
        // A wait that was paused (offline, a failed list) goes on.
        if (self->isOpenAndCurrent() && self->m_isWaiting && !self->m_waitingTimedOut && !self->m_connections.isFailed()
            && !self->m_hasPollTask && self->m_selectedConnectorID)
            self->startPolling(*self->m_selectedConnectorID, self->m_actionID, true);
        self->endLoad(loadID);
    } catch (const vrax::CancellationError &) {
        if (const auto self = weak.lock())
            self->endLoad(loadID);
        throw;
    }
}

vrax::Task<void> ContextualConnectionModel::refreshConnections(WeakModel<ContextualConnectionModel> weak,
                                                               std::optional<QUuid> loadID)
{
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    std::optional<vrax::VRAXClient> client;
    {
        const auto self = weak.lock();
        if (!self || !self->isOpenAndCurrent() || !self->m_canRead || self->m_isRefreshingConnections)
            co_return;
        self->m_isRefreshingConnections = true;
        client.emplace(self->m_client);
    }
    std::optional<QList<Connection>> list;
    std::optional<AppError> failure;
    try {
        list = co_await loadConnections(*client);
    } catch (const vrax::CancellationError &) {
        if (const auto self = weak.lock())
            self->m_isRefreshingConnections = false;
        throw;
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    const auto self = weak.lock();
    if (!self)
        co_return;
    self->m_isRefreshingConnections = false;
    if (!self->isOpenAndCurrent() || token.isCancelled() || (loadID && *loadID != self->m_loadID))
        co_return;
    ChangeBatch batch(self.get());
    if (failure) {
        if (failure->kind == AppError::Kind::sessionEnded && self->onSessionEnded)
            self->onSessionEnded();
        self->m_connections = self->m_connections.failing(*failure);
        self->notifyChanged();
        co_return;
    }
    self->m_connections = LoadState<QList<Connection>>::loaded(*list);
    self->notifyChanged();
    // A verified connection that was removed, deactivated or moved is forgotten.
    if (self->m_verifiedConnectionID) {
        const QString verified = *self->m_verifiedConnectionID;
        const bool stillActive =
            self->m_selectedConnectorID && std::any_of(list->begin(), list->end(), [&](const Connection &c) {
                return c.id == verified && c.connectorId == *self->m_selectedConnectorID
                       && c.status == Connection::Status::active();
            });
        if (!stillActive)
            self->setIfChanged(self->m_verifiedConnectionID, std::optional<QString>());
    }
}

QList<Connection> ContextualConnectionModel::connectionsForSelectedConnector() const
{
    QList<Connection> offered;
    if (!m_selectedConnectorID)
        return offered;
    const auto list = m_connections.carriedValue();
    if (!list)
        return offered;
    for (const Connection &connection : *list)
        if (connection.connectorId == *m_selectedConnectorID)
            offered.append(connection);
    return offered;
}

void ContextualConnectionModel::selectConnector(const QString &connectorID)
{
    if (!isOpenAndCurrent() || m_isWorking || m_source.requiredConnectorID)
        return;
    const auto catalog = catalogValue();
    if (!catalog || std::none_of(catalog->begin(), catalog->end(), [&connectorID](const Connector &c) {
            return c.id == connectorID;
        }))
        return;
    if (m_selectedConnectorID == connectorID)
        return;
    ChangeBatch batch(this);
    stopWaiting();
    resetAction();
    setIfChanged(m_selectedConnectorID, std::optional<QString>(connectorID));
    setIfChanged(m_verifiedConnectionID, std::optional<QString>());
    setNotice(std::nullopt);
}

bool ContextualConnectionModel::canResume() const
{
    return isOpenAndCurrent() && m_canRead && !m_isWorking && !m_hasResumed && m_verifiedConnectionID && m_source.runID
           && m_resume;
}

// --- The wait for a browser sign-in ---------------------------------------------

void ContextualConnectionModel::startPolling(const QString &connectorID, const QUuid &actionID, bool resuming)
{
    if (m_hasPollTask)
        return;
    setIfChanged(m_pollingPaused, false);
    m_pollID = QUuid::createUuid();
    m_hasPollTask = true;
    m_pollTask = spawnWeak(this, &ContextualConnectionModel::runPoll, m_pollID, resuming, actionID, connectorID);
}

void ContextualConnectionModel::beginWaiting(const QString &connectorID, const QUuid &actionID)
{
    ChangeBatch batch(this);
    setIfChanged(m_isWaiting, true);
    setIfChanged(m_waitingTimedOut, false);
    startPolling(connectorID, actionID, false);
}

void ContextualConnectionModel::finishPolling(const QUuid &pollID)
{
    if (m_pollID == pollID)
        m_hasPollTask = false;
}

vrax::Task<void> ContextualConnectionModel::runPoll(WeakModel<ContextualConnectionModel> weak, QUuid pollID,
                                                    bool resuming, QUuid actionID, QString connectorID)
{
    vrax::Clock &clock = vrax::Clock::current();
    const auto deadline = clock.continuousNow() + contextualWaitLimit;
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    try {
        if (resuming)
            co_await vrax::sleep(contextualPollInterval, vrax::ClockKind::continuous);
        while (true) {
            if (token.isCancelled() || clock.continuousNow() >= deadline) {
                const auto self = weak.lock();
                if (!token.isCancelled() && self && self->isCurrentFor(actionID, token) && self->m_isWaiting)
                    self->setIfChanged(self->m_waitingTimedOut, true);
                break;
            }
            bool loading = false;
            {
                const auto self = weak.lock();
                if (!self || !self->isCurrentFor(actionID, token) || !self->m_isWaiting
                    || self->m_selectedConnectorID != connectorID)
                    break;
                if (!self->isOnline()) {
                    self->setIfChanged(self->m_pollingPaused, true);
                    break;
                }
                loading = self->m_hasLoadTask;
            }
            if (!loading) {
                co_await refreshConnections(weak, std::nullopt);
                const auto self = weak.lock();
                if (!self)
                    break;
                if (self->m_connections.isFailed()) {
                    self->setIfChanged(self->m_pollingPaused, true);
                    break;
                }
            }
            co_await vrax::sleep(contextualPollInterval, vrax::ClockKind::continuous);
        }
    } catch (const vrax::CancellationError &) {
        if (const auto self = weak.lock())
            self->finishPolling(pollID);
        throw;
    }
    if (const auto self = weak.lock())
        self->finishPolling(pollID);
}

void ContextualConnectionModel::stopWaiting()
{
    ChangeBatch batch(this);
    m_pollTask.cancel();
    m_hasPollTask = false;
    setIfChanged(m_isWaiting, false);
    setIfChanged(m_waitingTimedOut, false);
    setIfChanged(m_pollingPaused, false);
    m_pollID = QUuid::createUuid();
    setIfChanged(m_browserURL, std::optional<QUrl>());
}

void ContextualConnectionModel::resetAction()
{
    ChangeBatch batch(this);
    m_actionID = QUuid::createUuid();
    m_actionTask.cancel();
    setIfChanged(m_isWorking, false);
    setActionError(std::nullopt);
    m_retry = {};
}

void ContextualConnectionModel::close()
{
    if (!m_lifetime->isOpen)
        return;
    ChangeBatch batch(this);
    m_lifetime->isOpen = false;
    notifyChanged();
    m_loadID = QUuid::createUuid();
    m_loadTask.cancel();
    resetAction();
    stopWaiting();
    setIfChanged(m_verifiedConnectionID, std::optional<QString>());
    m_configuration->close();
}

} // namespace velko
