#include "app/decisions/WorkspaceStatus.h"

#include "app/foundation/service/ConnectivityMonitor.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/platform/Log.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/async/Sleep.h"
#include "sdk/core/async/TaskGroup.h"

#include <QtCore/QSet>

namespace velko {

WorkspaceStatus::WorkspaceStatus(std::shared_ptr<ConnectivityMonitor> connectivity)
    : m_connectivity(std::move(connectivity))
{
}

WorkspaceStatus::~WorkspaceStatus()
{
    if (m_connectivityToken && m_connectivity)
        m_connectivity->removeRestoredHandler(*m_connectivityToken);
}

void WorkspaceStatus::resetCounts()
{
    ChangeBatch batch(this);
    setIfChanged(m_agentsWorking, LiveCount::idle());
    setIfChanged(m_localAgentsOnline, LiveCount::idle());
}

void WorkspaceStatus::phaseChanged(const AuthPhase &phase, const std::optional<vrax::VRAXClient> &client)
{
    switch (phase.kind()) {
    case AuthPhase::Kind::signedOut:
    case AuthPhase::Kind::choosingWorkspace:
    case AuthPhase::Kind::awaitingAIConsent:
        stop();
        m_binding.reset();
        resetCounts();
        return;
    case AuthPhase::Kind::failed:
        stop();
        m_binding.reset();
        return;
    case AuthPhase::Kind::ready:
        break;
    default:
        return;
    }
    if (!client || !phase.identity())
        return;
    const Identity &identity = *phase.identity();
    if (m_binding && m_binding->workspaceId == identity.workspace.id
        && &m_binding->client.configuration() == &client->configuration())
        return;
    stop();
    m_binding.reset();
    resetCounts();
    m_binding = Binding{identity.workspace.id, *client, identity.allows(QStringLiteral("runs:read")),
                        identity.allows(QStringLiteral("agents:read"))};
    if (m_isEnabled)
        start();
}

void WorkspaceStatus::start()
{
    if (!m_binding)
        return;
    if (!m_connectivityToken && m_connectivity) {
        const WeakModel<WorkspaceStatus> weak(weak_from_this());
        m_connectivityToken = m_connectivity->addRestoredHandler([weak] {
            if (auto status = weak.lock())
                status->scheduleRefresh(std::chrono::nanoseconds(0));
        });
    }
    scheduleRefresh(std::chrono::nanoseconds(0));
    m_pollTask = spawnWeak(this, &WorkspaceStatus::pollLoop);
}

void WorkspaceStatus::stop()
{
    m_generation.advance();
    m_reloadAgain = false;
    m_pollTask = {};
    m_delayTask = {};
    if (m_connectivityToken && m_connectivity)
        m_connectivity->removeRestoredHandler(*m_connectivityToken);
    m_connectivityToken.reset();
}

void WorkspaceStatus::scheduleRefresh(std::chrono::nanoseconds delay)
{
    m_delayTask.cancel();
    if (delay <= std::chrono::nanoseconds(0)) {
        m_delayTask = {};
        refreshNow();
        return;
    }
    m_delayTask = spawnWeak(this, &WorkspaceStatus::delayedRefresh, delay);
}

vrax::Task<> WorkspaceStatus::delayedRefresh(WeakModel<WorkspaceStatus> self, std::chrono::nanoseconds delay)
{
    co_await vrax::sleep(delay, vrax::ClockKind::continuous);
    if (auto status = self.lock())
        status->refreshNow();
}

void WorkspaceStatus::refreshNow()
{
    if (!m_isEnabled || !m_binding)
        return;
    if (m_isReloading) {
        m_reloadAgain = true;
        return;
    }
    m_isReloading = true;
    m_reloadTask = spawnWeak(this, &WorkspaceStatus::reload);
}

vrax::Task<> WorkspaceStatus::pollLoop(WeakModel<WorkspaceStatus> self)
{
    for (;;) {
        co_await vrax::sleep(std::chrono::seconds(pollSeconds), vrax::ClockKind::continuous);
        auto status = self.lock();
        if (!status)
            co_return;
        status->refreshNow();
    }
}

vrax::Task<> WorkspaceStatus::reload(WeakModel<WorkspaceStatus> self)
{
    self.require()->m_reloadAgain = false;
    for (;;) {
        {
            auto status = self.require();
            if (status->m_isEnabled && status->m_binding) {
                const Binding binding = *status->m_binding;
                const Generation::Ticket ticket = status->m_generation.current();
                status.reset();
                vrax::TaskGroup<> group;
                auto agentsLoad = loadAgentsWorking(self, binding.client, binding.canReadRuns, ticket);
                auto machinesLoad = loadLocalAgentsOnline(self, binding.client, binding.canReadAgents, ticket);
                group.add(std::move(agentsLoad));
                group.add(std::move(machinesLoad));
                while (co_await group.next()) {
                }
            }
        }
        auto status = self.require();
        if (status->m_reloadAgain && status->m_isEnabled) {
            status->m_reloadAgain = false;
            continue;
        }
        status->m_isReloading = false;
        co_return;
    }
}

LiveCount WorkspaceStatus::countAfterFailure(const AppError &error, const LiveCount &previous,
                                             const vrax::VRAXClient &client)
{
    switch (error.kind) {
    case AppError::Kind::cancelled: {
        LiveCount count = previous;
        count.status = previous.value ? LiveCount::Status::loaded : LiveCount::Status::idle;
        return count;
    }
    case AppError::Kind::noPermission:
        if (error.status == 403 && onAccessRefused)
            onAccessRefused(error, client);
        return LiveCount::notPermitted();
    case AppError::Kind::sessionEnded:
        if (onSessionEnded)
            onSessionEnded(client);
        return previous;
    default: {
        qCCritical(Log::streams()).noquote() << "Menu bar count failed:" << AppError::kindName(error.kind);
        LiveCount count = previous;
        count.status = LiveCount::Status::failed;
        count.error = error;
        return count;
    }
    }
}

bool WorkspaceStatus::beginCount(LiveCount &count, bool permitted)
{
    if (!permitted) {
        setIfChanged(count, LiveCount::notPermitted());
        return false;
    }
    count.status = LiveCount::Status::loading;
    count.error.reset();
    notifyChanged();
    return true;
}

vrax::Task<> WorkspaceStatus::loadAgentsWorking(WeakModel<WorkspaceStatus> self, vrax::VRAXClient client,
                                                bool canReadRuns, Generation::Ticket generation)
{
    {
        auto status = self.require();
        if (!status->beginCount(status->m_agentsWorking, canReadRuns))
            co_return;
    }
    QSet<QString> agents;
    bool more = false;
    static constexpr const char *statusWorkingRunStatuses[] = {"queued", "running"};
    for (const char *runStatus : statusWorkingRunStatuses) {
        vrax::RequestSpec spec;
        spec.method = QStringLiteral("GET");
        spec.path = QStringLiteral("/api/v1/runs");
        spec.query = {vrax::QueryItem{QStringLiteral("status"), QString::fromLatin1(runStatus)},
                      vrax::QueryItem{QStringLiteral("limit"), QStringLiteral("100")}};
        std::optional<vrax::JSONValue> reply;
        std::optional<AppError> failure;
        try {
            auto reading = sendDecoding<vrax::JSONValue>(client, spec);
            reply = co_await std::move(reading);
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
        if (failure) {
            auto status = self.lock();
            if (status && status->m_generation.isCurrent(generation))
                status->setIfChanged(status->m_agentsWorking,
                                     status->countAfterFailure(*failure, status->m_agentsWorking, client));
            co_return;
        }
        const auto items = (*reply)[QStringLiteral("items")];
        const auto elements = items ? items->arrayValue() : std::nullopt;
        if (elements) {
            for (const auto &element : *elements) {
                if (const auto agent = element[QStringLiteral("agent_id")]; agent && agent->stringValue())
                    agents.insert(*agent->stringValue());
            }
        }
        if (!more) {
            if (const auto hasMore = (*reply)[QStringLiteral("has_more")]; hasMore && hasMore->boolValue())
                more = *hasMore->boolValue();
        }
    }
    auto status = self.lock();
    if (status && status->m_generation.isCurrent(generation))
        status->setIfChanged(status->m_agentsWorking,
                             LiveCount{LiveCount::Status::loaded, qint64(agents.size()), more, std::nullopt});
}

std::pair<qint64, qint64> WorkspaceStatus::onlineMachines(const vrax::JSONValue &reply)
{
    const auto connections = reply[QStringLiteral("connections")];
    const auto entries = connections ? connections->arrayValue() : std::nullopt;
    if (!entries)
        return {0, 0};
    qint64 online = 0;
    for (const auto &entry : *entries) {
        const auto object = entry.objectValue();
        if (!object)
            continue;
        const auto machine = object->value(QStringLiteral("machine_id"));
        if (!machine || !machine->stringValue())
            continue;
        if (const auto attribution = object->value(QStringLiteral("attribution_only"));
            attribution && attribution->boolValue() == true)
            continue;
        const auto state = object->value(QStringLiteral("status"));
        if (state && state->stringValue() == QStringLiteral("online"))
            ++online;
    }
    return {online, qint64(entries->size())};
}

vrax::Task<> WorkspaceStatus::loadLocalAgentsOnline(WeakModel<WorkspaceStatus> self, vrax::VRAXClient client,
                                                    bool canReadAgents, Generation::Ticket generation)
{
    {
        auto status = self.require();
        if (!status->beginCount(status->m_localAgentsOnline, canReadAgents))
            co_return;
    }
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("GET");
    spec.path = QStringLiteral("/api/v1/bridge/status");
    std::optional<vrax::JSONValue> reply;
    std::optional<AppError> failure;
    try {
        auto reading = sendDecoding<vrax::JSONValue>(client, spec);
        reply = co_await std::move(reading);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto status = self.lock();
    if (!status || !status->m_generation.isCurrent(generation))
        co_return;
    if (failure) {
        status->setIfChanged(status->m_localAgentsOnline,
                             status->countAfterFailure(*failure, status->m_localAgentsOnline, client));
        co_return;
    }
    const auto machines = onlineMachines(*reply);
    status->setIfChanged(status->m_localAgentsOnline, LiveCount{LiveCount::Status::loaded, machines.first,
                                                                machines.second >= bridgeLowerBound, std::nullopt});
}

} // namespace velko
