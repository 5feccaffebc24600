// The integration settings model: its making, its loads, the failed action,
// and testing and removing connections.

#include "app/integrations/IntegrationSettings.h"

#include "app/foundation/service/PlatformReplies.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/integrations/IntegrationLoaders.h"
#include "app/settings/SettingsRequest.h"

#include "sdk/core/JSONValue.h"

namespace velko {

namespace {

bool mayEditIntegrations(const Identity &identity)
{
    return identity.role.isDeveloperOrHigher()
           && (identity.scopes.contains(QStringLiteral("*"))
               || identity.scopes.contains(QStringLiteral("agents:write")));
}

} // namespace

IntegrationSettings::IntegrationSettings(vrax::VRAXClient client, const Identity &identity,
                                         std::function<bool()> contextIsCurrent)
    : m_client(std::move(client)), m_canEdit(mayEditIntegrations(identity)),
      m_headAgentId(identity.workspace.headAgentId), m_contextIsCurrent(std::move(contextIsCurrent))
{
}

IntegrationSettings::~IntegrationSettings()
{
    m_pollTask.cancel();
    m_credentialRetryTask.cancel();
}

void IntegrationSettings::reportSessionEnded(const AppError &error)
{
    if (error.kind == AppError::Kind::sessionEnded && onSessionEnded)
        onSessionEnded();
}

void IntegrationSettings::setFailedAction(std::optional<FailedAction> action)
{
    if (!action && !m_failedAction)
        return;
    m_failedAction = std::move(action);
    notifyChanged();
}

void IntegrationSettings::insertBusy(const QString &id)
{
    if (m_busyIds.contains(id))
        return;
    m_busyIds.insert(id);
    notifyChanged();
}

void IntegrationSettings::removeBusy(const QString &id)
{
    if (m_busyIds.remove(id))
        notifyChanged();
}

// --- Loads --------------------------------------------------------------------

void IntegrationSettings::load()
{
    const WeakModel<IntegrationSettings> weak(weak_from_this());
    m_background.spawn(loadCatalogTask(weak));
    m_background.spawn(reloadTask(weak));
}

vrax::Task<void> IntegrationSettings::reloadConnections()
{
    return reloadConnectionsOf(std::static_pointer_cast<IntegrationSettings>(shared_from_this()));
}

vrax::Task<void> IntegrationSettings::reloadConnectionsOf(std::shared_ptr<IntegrationSettings> self)
{
    auto awaited = reloadTask(WeakModel<IntegrationSettings>(std::weak_ptr<Model>(self)));
    co_await std::move(awaited);
}

vrax::Task<void> IntegrationSettings::loadCatalogTask(WeakModel<IntegrationSettings> weak)
{
    std::optional<vrax::VRAXClient> client;
    {
        const auto self = weak.lock();
        if (!self)
            co_return;
        self->m_catalog = self->m_catalog.reloading();
        self->notifyChanged();
        client.emplace(self->m_client);
    }
    auto loading = settingsOutcome(loadConnectorCatalog(*client), SettingsCancellation::passesThrough);
    SettingsOutcome<QList<Connector>> outcome = co_await std::move(loading);
    const auto self = weak.lock();
    if (!self)
        co_return;
    if (outcome.failure) {
        self->reportSessionEnded(*outcome.failure);
        self->m_catalog = self->m_catalog.failing(*outcome.failure);
    } else {
        self->m_catalog = LoadState<QList<Connector>>::loaded(std::move(*outcome.value));
    }
    self->notifyChanged();
}

vrax::Task<void> IntegrationSettings::reloadTask(WeakModel<IntegrationSettings> weak)
{
    std::optional<vrax::VRAXClient> client;
    {
        const auto self = weak.lock();
        if (!self)
            co_return;
        self->m_connections = self->m_connections.reloading();
        self->notifyChanged();
        client.emplace(self->m_client);
    }
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("GET");
    spec.path = QStringLiteral("/api/v1/integrations");
    auto sending = settingsRequest<vrax::JSONValue>(*client, spec, SettingsCancellation::passesThrough);
    const SettingsOutcome<vrax::JSONValue> outcome = co_await std::move(sending);
    const auto self = weak.lock();
    if (!self)
        co_return;
    if (outcome.failure) {
        self->reportSessionEnded(*outcome.failure);
        self->m_connections = self->m_connections.failing(*outcome.failure);
        self->notifyChanged();
        co_return;
    }
    // A reply without a list reads as an empty list here, not as a failure.
    const QList<Connection> list = connectionsInReply(*outcome.value, false);
    ChangeBatch batch(self.get());
    self->m_connections = LoadState<QList<Connection>>::loaded(list);
    self->notifyChanged();
    self->completionCheck(list);
}

std::optional<Connector> IntegrationSettings::connector(const Connection &connection) const
{
    const auto list = m_catalog.carriedValue();
    if (!list)
        return std::nullopt;
    for (const Connector &candidate : *list)
        if (candidate.id == connection.connectorId)
            return candidate;
    return std::nullopt;
}

void IntegrationSettings::retryFailedAction()
{
    runFailedActionAgain(m_failedAction, [this] { notifyChanged(); });
}

// --- Test and removal ---------------------------------------------------------------

void IntegrationSettings::testConnection(Connection connection)
{
    if (!m_canEdit || m_busyIds.contains(connection.id))
        return;
    ChangeBatch batch(this);
    insertBusy(connection.id);
    if (m_testResults.remove(connection.id))
        notifyChanged();
    m_background.spawn(runTest(WeakModel<IntegrationSettings>(weak_from_this()), std::move(connection)));
}

vrax::Task<void> IntegrationSettings::runTest(WeakModel<IntegrationSettings> weak, Connection connection)
{
    std::optional<vrax::VRAXClient> client;
    if (const auto self = weak.lock())
        client.emplace(self->m_client);
    else
        co_return;
    const vrax::RequestSpec spec = connectionTestRequest(connection.id);
    ConnectionTestResult result;
    std::optional<AppError> failure;
    try {
        auto awaited = sendDecoding<vrax::JSONValue>(*client, spec);
        const vrax::JSONValue reply = co_await std::move(awaited);
        result = ConnectionTestResult::fromReply(reply);
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    const auto self = weak.lock();
    if (!self)
        co_return;
    if (failure) {
        self->reportSessionEnded(*failure);
        result = ConnectionTestResult{false, failure->title()};
    }
    ChangeBatch batch(self.get());
    self->m_testResults.insert(connection.id, result);
    self->notifyChanged();
    self->removeBusy(connection.id);
}

void IntegrationSettings::removeConnection(Connection connection)
{
    if (!m_canEdit || m_busyIds.contains(connection.id))
        return;
    ChangeBatch batch(this);
    insertBusy(connection.id);
    setFailedAction(std::nullopt);
    m_background.spawn(runRemoval(WeakModel<IntegrationSettings>(weak_from_this()), std::move(connection)));
}

vrax::Task<void> IntegrationSettings::runRemoval(WeakModel<IntegrationSettings> weak, Connection connection)
{
    std::optional<vrax::VRAXClient> client;
    if (const auto self = weak.lock())
        client.emplace(self->m_client);
    else
        co_return;
    const vrax::RequestSpec spec = connectionRemovalRequest(connection.id);
    auto sending = settingsRequest<NoContent>(*client, spec, SettingsCancellation::passesThrough);
    const SettingsOutcome<NoContent> outcome = co_await std::move(sending);
    const std::optional<AppError> &failure = outcome.failure;
    auto self = weak.lock();
    if (!self)
        co_return;
    if (!failure) {
        ChangeBatch batch(self.get());
        if (auto list = self->m_connections.carriedValue()) {
            list->removeIf([&connection](const Connection &c) { return c.id == connection.id; });
            self->m_connections = LoadState<QList<Connection>>::loaded(std::move(*list));
            self->notifyChanged();
        }
        self->removeBusy(connection.id);
        co_return;
    }
    if (failure->kind == AppError::Kind::notFound) {
        // Already gone on the platform: the list catches up, without a failure.
        self.reset();
        co_await reloadTask(weak);
        if (const auto model = weak.lock())
            model->removeBusy(connection.id);
        co_return;
    }
    ChangeBatch batch(self.get());
    if (failure->kind == AppError::Kind::sessionEnded) {
        self->reportSessionEnded(*failure);
    } else {
        const WeakModel<IntegrationSettings> again = weak;
        self->setFailedAction(FailedAction{*failure, [again, connection]() {
                                               if (const auto model = again.lock())
                                                   model->removeConnection(connection);
                                           }});
    }
    self->removeBusy(connection.id);
}

} // namespace velko
