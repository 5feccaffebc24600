#include "app/agents/HireConnection.h"

#include "app/foundation/service/RequestHelper.h"

#include "sdk/core/RecordCodec.h"
#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/Sleep.h"

#include <QtCore/QUuid>

namespace velko {

namespace {

// The reply's body as T; a body that does not decode fails as an unexpected
// response carrying the reply's status.
template <class T>
T hireDecodeReply(const vrax::HTTPResponse &reply)
{
    try {
        return vrax::decodeValue<T>(reply.body);
    } catch (const vrax::DecodingError &error) {
        detail::throwUndecodableReply(error.description(), reply.status);
    } catch (const std::exception &error) {
        detail::throwUndecodableReply(QString::fromUtf8(error.what()), reply.status);
    }
}

AppError hireUnreadableExpiry()
{
    return AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(), QStringLiteral("connect.expires_at"));
}

QString hireAttemptKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

QString HireStart::identity() const
{
    if (kind == Kind::newCommand && agent)
        return QStringLiteral("new-") + agent->id;
    return QStringLiteral("catalog");
}

HireConnection::HireConnection(vrax::VRAXClient client) : m_client(std::move(client)) {}

HireConnection::HireConnection(vrax::VRAXClient client, AgentInfo agent) : m_client(std::move(client))
{
    const auto &hire = agent.hire;
    const bool over = hire
                      && (hire->status.kind == AgentHire::StatusKind::disconnected
                          || (hire->expiresAt && *hire->expiresAt <= localNow()));
    m_agent = std::move(agent);
    m_stage = over ? Stage::expired() : Stage::waiting();
}

HireConnection::~HireConnection() = default;

QDateTime HireConnection::localNow()
{
    return vrax::Clock::current().wallNow();
}

void HireConnection::setStage(Stage stage)
{
    setIfChanged(m_stage, std::move(stage));
}

void HireConnection::setAgent(const AgentInfo &agent)
{
    setIfChanged(m_agent, std::optional<AgentInfo>(agent));
}

void HireConnection::setCheckError(std::optional<AppError> error)
{
    setIfChanged(m_checkError, std::move(error));
}

void HireConnection::fail(const AppError &error)
{
    if (error.kind == AppError::Kind::sessionEnded && m_onSessionEnded)
        m_onSessionEnded();
    setStage(Stage::failed(error));
    m_issuing = false;
}

vrax::Task<void> HireConnection::hire(HireCatalogEntry entry)
{
    if (m_issuing)
        co_return;
    // The reply must reach the agent directory even when the sheet has closed.
    auto self = std::static_pointer_cast<HireConnection>(shared_from_this());
    m_issuing = true;
    setStage(Stage::issuing());
    vrax::RequestSpec spec = HireRequests::hire(m_client, entry.id, hireAttemptKey());
    const auto hired = co_await issue<HireReplies::Hired>(std::move(spec));
    if (!hired)
        co_return;
    const AgentInfo agent(hired->first.agent);
    setAgent(agent);
    if (m_onAgentChanged)
        m_onAgentChanged(agent);
    showCommand(hired->first.connect, hired->second);
}

vrax::Task<void> HireConnection::newCommand()
{
    if (!m_agent || m_issuing)
        co_return;
    auto self = std::static_pointer_cast<HireConnection>(shared_from_this());
    m_issuing = true;
    stopPolling();
    setStage(Stage::issuing());
    vrax::RequestSpec spec = HireRequests::command(m_agent->id, hireAttemptKey());
    const auto issued = co_await issue<HireReplies::Command>(std::move(spec));
    if (!issued)
        co_return;
    showCommand(issued->first.connect, issued->second);
}

template <class Reply>
vrax::Task<std::optional<std::pair<Reply, QDateTime>>> HireConnection::issue(vrax::RequestSpec spec)
{
    std::optional<std::pair<Reply, QDateTime>> issued;
    std::optional<AppError> failure;
    try {
        vrax::HTTPResponse reply = co_await sendRetryingInFlight(m_client, spec);
        const QDateTime handledAt = localNow();
        issued.emplace(hireDecodeReply<Reply>(reply), handledAt);
        m_skew = serverClockSkew(reply.headers, handledAt);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (failure) {
        fail(*failure);
        co_return std::nullopt;
    }
    co_return issued;
}

void HireConnection::showCommand(const HireReplies::Connect &connect, const QDateTime &handledAt)
{
    const auto command = connect.resolved(m_skew, handledAt);
    if (!command) {
        fail(hireUnreadableExpiry());
        return;
    }
    setStage(Stage::waiting(*command));
    startPolling();
    m_issuing = false;
}

void HireConnection::stopPolling()
{
    m_polling = vrax::TaskHandle<void>();
}

void HireConnection::startPolling()
{
    m_polling = spawnWeak(this, &HireConnection::poll);
}

vrax::Task<void> HireConnection::poll(WeakModel<HireConnection> weak)
{
    for (;;) {
        // Counted on the continuous clock: a machine that slept past the
        // expiry checks at once when it wakes.
        co_await vrax::sleep(pollInterval, vrax::ClockKind::continuous);
        if (weak.isGone())
            co_return;
        const CheckResult result = co_await checkAgent(weak);
        if (result == CheckResult::stop)
            co_return;
    }
}

vrax::Task<HireConnection::CheckResult> HireConnection::checkAgent(WeakModel<HireConnection> weak)
{
    std::optional<vrax::VRAXClient> client;
    QString agentId;
    bool commandExpired = false;
    {
        auto self = weak.lock();
        if (!self)
            co_return CheckResult::stop;
        const Stage &stage = self->m_stage;
        commandExpired = stage.kind == Stage::Kind::waiting && stage.command && stage.command->expiresAt <= localNow();
        if (!self->m_agent) {
            if (commandExpired)
                self->setStage(Stage::expired());
            co_return CheckResult::stop;
        }
        client = self->m_client;
        agentId = self->m_agent->id;
    }
    vrax::RequestSpec spec;
    spec.path = QStringLiteral("/api/v1/agents/") + vrax::VRAXClient::pathSegment(agentId);
    std::optional<AgentCard> card;
    std::optional<AppError> failure;
    QDateTime handledAt;
    vrax::HTTPHeaderFields headers;
    try {
        vrax::HTTPResponse reply = co_await sendRetryingInFlight(*client, spec);
        handledAt = localNow();
        headers = reply.headers;
        card = hireDecodeReply<AgentCard>(reply);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto self = weak.lock();
    if (!self)
        co_return CheckResult::stop;
    if (failure) {
        switch (failure->kind) {
        case AppError::Kind::cancelled:
            co_return CheckResult::stop;
        case AppError::Kind::sessionEnded:
            if (self->m_onSessionEnded)
                self->m_onSessionEnded();
            co_return CheckResult::stop;
        case AppError::Kind::notFound:
            self->setStage(Stage::expired());
            co_return CheckResult::stop;
        default:
            if (commandExpired) {
                // The last read failed: the command is past its time either way.
                self->setStage(Stage::expired());
                co_return CheckResult::stop;
            }
            self->setCheckError(*failure);
            co_return CheckResult::keepPolling;
        }
    }
    self->m_skew = serverClockSkew(headers, handledAt);
    const AgentInfo agent(*card);
    {
        ChangeBatch batch(self.get());
        self->setCheckError(std::nullopt);
        self->setAgent(agent);
    }
    if (self->m_onAgentChanged)
        self->m_onAgentChanged(agent);
    const CheckResult result = self->settle(agent);
    if (commandExpired && result == CheckResult::keepPolling) {
        // The command this client handed out is past its time and the agent
        // has not connected with it.
        self->setStage(Stage::expired());
        co_return CheckResult::stop;
    }
    co_return result;
}

HireConnection::CheckResult HireConnection::settle(const AgentInfo &agent)
{
    if (!agent.hire)
        return CheckResult::keepPolling;
    switch (agent.hire->status.kind) {
    case AgentHire::StatusKind::connected:
        setStage(Stage::connected());
        return CheckResult::stop;
    case AgentHire::StatusKind::disconnected:
        setStage(Stage::expired());
        return CheckResult::stop;
    case AgentHire::StatusKind::pending:
    case AgentHire::StatusKind::other:
        break;
    }
    const auto &expiresAt = agent.hire->expiresAt;
    if (!expiresAt)
        return CheckResult::keepPolling;
    if (expiresAt->addMSecs(qint64(-m_skew * 1000.0)) <= localNow()) {
        setStage(Stage::expired());
        return CheckResult::stop;
    }
    return CheckResult::keepPolling;
}

} // namespace velko
