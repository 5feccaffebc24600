// Connecting an OAuth connector in the browser from the integrations tab: the
// start request, and the wait for the connection the platform makes once the
// person has signed in there.

#include "app/integrations/IntegrationSettings.h"

#include "app/foundation/service/ExternalLinks.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/platform/Log.h"

#include "sdk/core/Formats.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/Sleep.h"

#include <chrono>

namespace velko {

namespace {

using namespace std::chrono_literals;

constexpr auto pendingConnectionPollInterval = 5s;
constexpr auto pendingConnectionWaitLimit = 600s;

// The sign-in page of a start reply: a string "auth_url" that is an https
// address with a host. Anything else would open nothing (the link guard
// refuses it) while the model waited ten minutes for a sign-in.
std::optional<QUrl> browserAuthorizationAddress(const vrax::JSONValue &reply)
{
    if (reply.kind() != vrax::JSONValue::Kind::Object)
        return std::nullopt;
    const vrax::JSONValue *member = reply.asObject().find(QStringLiteral("auth_url"));
    if (!member || member->kind() != vrax::JSONValue::Kind::String)
        return std::nullopt;
    const QUrl address(member->asString(), QUrl::StrictMode);
    if (!isSecureWebAddress(address))
        return std::nullopt;
    return address;
}

} // namespace

vrax::Task<std::optional<QUrl>> IntegrationSettings::startBrowserAuthorization(Connector connector)
{
    return runBrowserAuthorization(std::static_pointer_cast<IntegrationSettings>(shared_from_this()),
                                   std::move(connector));
}

vrax::Task<std::optional<QUrl>> IntegrationSettings::runBrowserAuthorization(std::shared_ptr<IntegrationSettings> self,
                                                                             Connector connector)
{
    if (!self->m_canEdit || connector.auth.kind() != Connector::AuthKind::Kind::oauth
        || self->m_busyIds.contains(connector.id))
        co_return std::nullopt;
    {
        ChangeBatch batch(self.get());
        self->insertBusy(connector.id);
        self->setFailedAction(std::nullopt);
    }

    std::optional<AppError> failure;
    std::optional<QUrl> address;
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("POST");
    spec.path = QStringLiteral("/api/v1/integrations/") + vrax::VRAXClient::pathSegment(connector.auth.provider())
                + QStringLiteral("/oauth/start");
    spec.idempotent = true;
    spec.options.idempotencyKey = vrax::uuidString(QUuid::createUuid());
    try {
        vrax::JSONObject body;
        body.insert(QStringLiteral("connector_id"), vrax::JSONValue(connector.id));
        body.insert(QStringLiteral("name"), vrax::JSONValue(connector.name));
        if (self->m_headAgentId)
            body.insert(QStringLiteral("agent_id"), vrax::JSONValue(*self->m_headAgentId));
        spec.body = self->m_client.encode(vrax::JSONValue(std::move(body)));
    } catch (const std::exception &error) {
        failure = AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), QString::fromUtf8(error.what()));
    }
    if (!failure) {
        try {
            auto awaited = sendDecoding<vrax::JSONValue>(self->m_client, spec);
            const vrax::JSONValue reply = co_await std::move(awaited);
            address = browserAuthorizationAddress(reply);
            if (!address)
                failure = AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                                   QStringLiteral("oauth start without auth_url"));
        } catch (const vrax::CancellationError &) {
            self->removeBusy(connector.id);
            throw;
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
    }

    if (failure) {
        ChangeBatch batch(self.get());
        self->reportSessionEnded(*failure);
        const WeakModel<IntegrationSettings> weak{std::weak_ptr<Model>(self)};
        self->setFailedAction(FailedAction{*failure, [weak, connector]() {
                                               if (const auto model = weak.lock())
                                                   model->retryBrowserAuthorization(connector);
                                           }});
        self->removeBusy(connector.id);
        co_return std::nullopt;
    }

    // The wait needs the connections that exist now, to tell the new one.
    if (!self->m_connections.carriedValue()) {
        try {
            co_await reloadTask(WeakModel<IntegrationSettings>(std::weak_ptr<Model>(self)));
        } catch (const vrax::CancellationError &) {
            self->removeBusy(connector.id);
            throw;
        }
    }
    ChangeBatch batch(self.get());
    self->beginPendingConnection(connector.id);
    self->removeBusy(connector.id);
    co_return address;
}

void IntegrationSettings::retryBrowserAuthorization(const Connector &connector)
{
    m_background.spawn(openBrowserAuthorizationAgain(WeakModel<IntegrationSettings>(weak_from_this()), connector));
}

vrax::Task<void> IntegrationSettings::openBrowserAuthorizationAgain(WeakModel<IntegrationSettings> weak,
                                                                    Connector connector)
{
    auto self = weak.lock();
    if (!self)
        co_return;
    LinkOpener *opener = self->m_linkOpener;
    auto awaited = runBrowserAuthorization(std::move(self), std::move(connector));
    const std::optional<QUrl> address = co_await std::move(awaited);
    if (!address || weak.isGone())
        co_return;
    openExternalLink(*address, opener ? *opener : systemLinkOpener());
}

void IntegrationSettings::beginPendingConnection(const QString &connectorId)
{
    m_pollTask.cancel();
    PendingConnection pending;
    pending.connectorId = connectorId;
    pending.startedAt = vrax::Clock::current().wallNow();
    if (const auto list = m_connections.carriedValue()) {
        for (const Connection &connection : *list)
            pending.knownIds.insert(connection.id);
    } else {
        // No list could be read: the first one that arrives is the baseline.
        pending.hasBaseline = false;
    }
    ChangeBatch batch(this);
    setIfChanged(m_pendingTimedOut, false);
    m_pending = pending;
    notifyChanged();
    m_pollTask = spawnWeak(this, &IntegrationSettings::pollPendingConnection);
}

vrax::Task<void> IntegrationSettings::pollPendingConnection(WeakModel<IntegrationSettings> weak)
{
    vrax::Clock &clock = vrax::Clock::current();
    const auto deadline = clock.continuousNow() + pendingConnectionWaitLimit;
    while (clock.continuousNow() < deadline) {
        co_await vrax::sleep(pendingConnectionPollInterval, vrax::ClockKind::continuous);
        {
            const auto self = weak.lock();
            if (!self || !self->m_pending)
                co_return;
        }
        co_await reloadTask(weak);
    }
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    const auto self = weak.lock();
    if (!self || token.isCancelled())
        co_return;
    if (self->m_pending)
        self->setIfChanged(self->m_pendingTimedOut, true);
}

void IntegrationSettings::completionCheck(const QList<Connection> &list)
{
    if (!m_pending)
        return;
    if (!m_pending->hasBaseline) {
        for (const Connection &connection : list)
            m_pending->knownIds.insert(connection.id);
        m_pending->hasBaseline = true;
        notifyChanged();
        return;
    }
    for (const Connection &connection : list) {
        if (connection.connectorId == m_pending->connectorId && !m_pending->knownIds.contains(connection.id)) {
            completePendingConnection();
            return;
        }
    }
}

void IntegrationSettings::completePendingConnection()
{
    // Called from within the wait's own reload: only mark it cancelled.
    m_pollTask.cancel();
    ChangeBatch batch(this);
    m_pending.reset();
    notifyChanged();
    setIfChanged(m_pendingTimedOut, false);
    qCInfo(Log::settings, "Integration connected in the browser");
}

void IntegrationSettings::stopWaitingForConnection()
{
    m_pollTask.cancel();
    ChangeBatch batch(this);
    if (m_pending) {
        m_pending.reset();
        notifyChanged();
    }
    setIfChanged(m_pendingTimedOut, false);
}

void IntegrationSettings::applicationDidBecomeActive()
{
    if (!m_pending)
        return;
    m_background.spawn(reloadConnectionsOf(std::static_pointer_cast<IntegrationSettings>(shared_from_this())));
}

} // namespace velko
