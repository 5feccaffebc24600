#include "app/agents/AgentDirectory.h"

#include "app/foundation/service/RequestHelper.h"
#include "app/platform/Log.h"

#include "sdk/core/async/Cancellation.h"
#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/Sleep.h"
#include "sdk/core/async/TaskGroup.h"

#include <QtCore/QDateTime>
#include <QtCore/QMetaObject>
#include <QtCore/QSet>

#include <algorithm>
#include <chrono>

namespace velko {

namespace {

constexpr int maxAgentFetches = 4;

vrax::RequestSpec rosterRequest(const std::optional<QString> &cursor)
{
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("GET");
    spec.path = QStringLiteral("/api/v1/agents");
    spec.query = {{QStringLiteral("limit"), QStringLiteral("100")},
                  {QStringLiteral("include_offline"), QStringLiteral("true")},
                  {QStringLiteral("include_children"), QStringLiteral("true")}};
    if (cursor)
        spec.query.append({QStringLiteral("cursor"), *cursor});
    return spec;
}

bool needsLoad(const LoadState<AgentInfo> *entry)
{
    if (!entry || entry->isIdle())
        return true;
    if (const AppError *error = entry->error())
        return error->kind != AppError::Kind::noPermission && error->kind != AppError::Kind::notFound;
    return false;
}

bool hasPendingExpiry(const AgentInfo &agent)
{
    return agent.hire && agent.hire->status.kind == AgentHire::StatusKind::pending && agent.hire->expiresAt;
}

bool expiresWithin(const AgentInfo &agent, const QDateTime &from, const QDateTime &to)
{
    return agent.hire && agent.hire->expiresAt && *agent.hire->expiresAt >= from && *agent.hire->expiresAt <= to;
}

} // namespace

AgentDirectory::AgentDirectory(vrax::VRAXClient client) : m_client(std::move(client)) {}

AgentDirectory::~AgentDirectory() = default;

LoadState<AgentInfo> AgentDirectory::loadState(const QString &agentId) const
{
    return loadStateFor(m_agents, agentId);
}

std::optional<AgentInfo> AgentDirectory::agentInfo(const QString &agentId) const
{
    const auto it = m_agents.constFind(agentId);
    if (it != m_agents.constEnd()) {
        if (auto known = it->carriedValue())
            return known;
    }
    if (const auto roster = knownRoster()) {
        for (const AgentInfo &agent : *roster)
            if (agent.id == agentId)
                return agent;
    }
    return std::nullopt;
}

void AgentDirectory::setEntry(const QString &agentId, LoadState<AgentInfo> state)
{
    m_agents.insert(agentId, std::move(state));
    notifyChanged();
}

void AgentDirectory::setRoster(LoadState<QList<AgentInfo>> state)
{
    m_roster = std::move(state);
    notifyChanged();
}

void AgentDirectory::endSession()
{
    if (m_onSessionEnded)
        m_onSessionEnded();
}

vrax::Task<void> AgentDirectory::refreshRoster()
{
    if (m_isTornDown || m_roster.isLoading())
        co_return;
    m_rosterLoad = spawnWeak(this, &AgentDirectory::loadRoster);
    auto join = m_rosterLoad.join();
    try {
        co_await std::move(join);
    } catch (const vrax::CancellationError &) {
        // Only this caller's wait ended, or the directory went away.
    }
}

vrax::Task<void> AgentDirectory::loadRoster(WeakModel<AgentDirectory> weak)
{
    std::optional<vrax::VRAXClient> client;
    LoadState<QList<AgentInfo>> before;
    {
        auto self = weak.lock();
        if (!self)
            co_return;
        before = self->m_roster;
        self->setRoster(before.reloading());
        client = self->m_client;
    }

    QList<AgentInfo> collected;
    std::optional<AppError> failure;
    std::optional<QString> sent;
    QSet<QString> sentCursors;
    int pages = 0;
    try {
        for (;;) {
            const vrax::RequestSpec request = rosterRequest(sent);
            const AgentCardPage page = co_await sendDecoding<AgentCardPage>(*client, request);
            ++pages;
            for (const AgentCard &card : page.items)
                collected.append(AgentInfo(card));
            if (page.hasMore != true || !page.cursor || page.cursor == sent)
                break;
            {
                auto self = weak.lock();
                if (!self || self->m_isTornDown)
                    break;
            }
            // A platform that hands back a cursor it gave before (A, B, A…)
            // would keep this loop going for ever.
            if (sentCursors.contains(*page.cursor) || pages >= maxRosterPages)
                throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                               QStringLiteral("The agent list kept asking for pages it had already given."));
            sentCursors.insert(*page.cursor);
            sent = page.cursor;
        }
    } catch (...) {
        failure = AppError::fromCurrentException();
    }

    auto self = weak.lock();
    if (!self || self->m_isTornDown)
        co_return;
    ChangeBatch batch(self.get());
    if (failure) {
        if (failure->kind == AppError::Kind::cancelled) {
            self->setRoster(before);
            co_return;
        }
        if (failure->kind == AppError::Kind::sessionEnded)
            self->endSession();
        qCCritical(Log::agents()).noquote()
            << QStringLiteral("Agent list failed to load: %1").arg(AppError::kindName(failure->kind));
        self->setRoster(self->m_roster.failing(*failure));
        co_return;
    }
    collected.removeIf([](const AgentInfo &agent) { return agent.status.is(AgentInfo::StatusKind::terminated); });
    for (const AgentInfo &agent : std::as_const(collected)) {
        const auto it = self->m_agents.constFind(agent.id);
        if (it == self->m_agents.constEnd() || !it->carriedValue())
            self->setEntry(agent.id, LoadState<AgentInfo>::loaded(agent));
    }
    self->setRoster(LoadState<QList<AgentInfo>>::loaded(collected));
    self->scheduleHireExpiry();
}

void AgentDirectory::loadAgents(const QStringList &agentIds)
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString &id : agentIds) {
        if (seen.contains(id))
            continue;
        seen.insert(id);
        const auto it = m_agents.constFind(id);
        if (needsLoad(it == m_agents.constEnd() ? nullptr : &*it))
            kept.append(id);
    }
    if (kept.isEmpty() || m_isTornDown)
        return;
    {
        ChangeBatch batch(this);
        for (const QString &id : std::as_const(kept))
            setEntry(id, loadState(id).reloading());
    }
    m_agentLoads.remove_if([](const vrax::TaskHandle<void> &handle) { return handle.isDone(); });
    m_agentLoads.push_back(spawnWeak(this, &AgentDirectory::runAgentLoads, kept));
}

vrax::Task<AgentDirectory::AgentResult> AgentDirectory::fetchAgent(vrax::VRAXClient client, QString agentId)
{
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("GET");
    spec.path = QStringLiteral("/api/v1/agents/") + vrax::VRAXClient::pathSegment(agentId);
    std::optional<AppError> failure;
    std::optional<AgentInfo> agent;
    try {
        const AgentCard card = co_await sendDecoding<AgentCard>(client, spec);
        agent.emplace(card);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (agent)
        co_return AgentResult{agentId, *agent};
    co_return AgentResult{agentId, *failure};
}

vrax::Task<void> AgentDirectory::runAgentLoads(WeakModel<AgentDirectory> weak, QStringList ids)
{
    std::optional<vrax::VRAXClient> client;
    {
        auto self = weak.lock();
        if (!self)
            co_return;
        client = self->m_client;
    }
    vrax::TaskGroup<AgentResult> group({.maxConcurrent = maxAgentFetches});
    for (const QString &id : std::as_const(ids))
        group.add(fetchAgent(*client, id));
    for (;;) {
        std::optional<AgentResult> result = co_await group.next();
        if (!result)
            co_return;
        auto self = weak.lock();
        if (!self)
            co_return;
        if (self->m_isTornDown)
            continue;
        const QString &id = result->first;
        if (const AppError *error = std::get_if<AppError>(&result->second)) {
            if (error->kind == AppError::Kind::sessionEnded)
                self->endSession();
            qCCritical(Log::agents()).noquote()
                << QStringLiteral("Agent %1 failed to load: %2").arg(Log::escaped(id), AppError::kindName(error->kind));
            self->setEntry(id, self->loadState(id).failing(*error));
        } else {
            self->setEntry(id, LoadState<AgentInfo>::loaded(std::get<AgentInfo>(result->second)));
            self->scheduleHireExpiry();
        }
    }
}

void AgentDirectory::reloadAgent(const QString &agentId)
{
    if (m_agents.remove(agentId))
        notifyChanged();
    loadAgents({agentId});
}

void AgentDirectory::setStatus(const AgentInfo::Status &status, const QString &agentId)
{
    ChangeBatch batch(this);
    const auto it = m_agents.constFind(agentId);
    if (it != m_agents.constEnd()) {
        if (auto known = it->carriedValue()) {
            known->status = status;
            setEntry(agentId, LoadState<AgentInfo>::loaded(*known));
        }
    }
    if (auto roster = knownRoster()) {
        for (AgentInfo &agent : *roster)
            if (agent.id == agentId)
                agent.status = status;
        setRoster(LoadState<QList<AgentInfo>>::loaded(*roster));
    }
}

void AgentDirectory::upsert(const AgentInfo &agent)
{
    {
        ChangeBatch batch(this);
        setEntry(agent.id, LoadState<AgentInfo>::loaded(agent));
        if (auto roster = knownRoster()) {
            auto found =
                std::find_if(roster->begin(), roster->end(), [&agent](const AgentInfo &a) { return a.id == agent.id; });
            if (found != roster->end())
                *found = agent;
            else
                roster->append(agent);
            setRoster(LoadState<QList<AgentInfo>>::loaded(*roster));
        }
    }
    scheduleHireExpiry();
}

QList<AgentInfo> AgentDirectory::activeAgents(const std::optional<QString> &headAgentId) const
{
    QList<AgentInfo> head;
    QList<AgentInfo> others;
    const auto roster = knownRoster();
    if (!roster)
        return {};
    for (const AgentInfo &agent : *roster) {
        if (agent.isMachine || !agent.status.is(AgentInfo::StatusKind::active))
            continue;
        (headAgentId && agent.id == *headAgentId ? head : others).append(agent);
    }
    return head + others;
}

void AgentDirectory::scheduleHireExpiry()
{
    m_hireExpiry = {};
    if (m_isTornDown)
        return;
    QList<AgentInfo> records = knownRoster().value_or(QList<AgentInfo>());
    for (const auto &entry : std::as_const(m_agents))
        if (auto known = entry.carriedValue())
            records.append(*known);
    const QDateTime now = vrax::Clock::current().wallNow();
    std::optional<QDateTime> earliest;
    for (const AgentInfo &agent : std::as_const(records)) {
        if (!hasPendingExpiry(agent) || *agent.hire->expiresAt <= now)
            continue;
        if (!earliest || *agent.hire->expiresAt < *earliest)
            earliest = *agent.hire->expiresAt;
    }
    if (earliest)
        m_hireExpiry = spawnWeak(this, &AgentDirectory::waitForHireExpiry, *earliest);
}

vrax::Task<void> AgentDirectory::waitForHireExpiry(WeakModel<AgentDirectory> weak, QDateTime expiry)
{
    using namespace std::chrono;
    const qint64 untilExpiry = std::max<qint64>(0, vrax::Clock::current().wallNow().msecsTo(expiry));
    try {
        co_await vrax::sleep(milliseconds(untilExpiry) + seconds(1), vrax::ClockKind::continuous);
    } catch (const vrax::CancellationError &) {
    }
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    if (token.isCancelled())
        co_return;
    auto self = weak.lock();
    if (!self || self->m_isTornDown)
        co_return;
    self->republishExpiredHires(expiry, vrax::Clock::current().wallNow());
    // Rescheduling replaces this task's own handle: do it once the task has ended.
    AgentDirectory *directory = self.get();
    QMetaObject::invokeMethod(
        directory, [directory]() { directory->scheduleHireExpiry(); }, Qt::QueuedConnection);
}

void AgentDirectory::republishExpiredHires(const QDateTime &from, const QDateTime &to)
{
    ChangeBatch batch(this);
    const auto ids = m_agents.keys();
    for (const QString &id : ids) {
        const auto known = m_agents.value(id).carriedValue();
        if (known && expiresWithin(*known, from, to))
            setEntry(id, LoadState<AgentInfo>::loaded(*known));
    }
    if (const auto roster = knownRoster()) {
        if (std::any_of(roster->begin(), roster->end(),
                        [&](const AgentInfo &agent) { return expiresWithin(agent, from, to); }))
            setRoster(LoadState<QList<AgentInfo>>::loaded(*roster));
    }
}

void AgentDirectory::tearDown()
{
    m_isTornDown = true;
    m_hireExpiry = {};
    m_onSessionEnded = nullptr;
}

} // namespace velko
