#include "app/agents/AgentsOverviewModel.h"

#include "app/agents/AgentDirectory.h"
#include "app/agents/DeferredRelease.h"
#include "app/conversations/MarkdownPreviewLine.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/foundation/text/DateText.h"
#include "app/platform/Log.h"

#include "sdk/core/Formats.h"
#include "sdk/core/VRAXError.h"
#include "sdk/core/async/Cancellation.h"
#include "sdk/core/async/CancellationError.h"
#include "sdk/endpoints/RunsAPI.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>

#include <algorithm>

namespace velko {

namespace {

constexpr qint64 activityRunLimit = 100;
constexpr qint64 recentRunLimit = 30;

QString agentPath(const QString &agentId)
{
    return QStringLiteral("/api/v1/agents/") + vrax::VRAXClient::pathSegment(agentId);
}

vrax::RequestSpec readAgentRequest(const QString &agentId)
{
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("GET");
    spec.path = agentPath(agentId);
    return spec;
}

bool isCancelled(const AppError &error)
{
    return error.kind == AppError::Kind::cancelled;
}

AgentInfo::Status targetStatus(bool paused)
{
    return paused ? AgentInfo::StatusKind::suspended : AgentInfo::StatusKind::active;
}

} // namespace

AgentRun AgentRun::fromRun(const vrax::Run &run)
{
    AgentRun result;
    result.id = run.runId;
    result.status = RunStatusValue::fromWire(run.status.rawValue());
    if (run.input) {
        if (const vrax::JSONValue *message = run.input->find(QStringLiteral("message"))) {
            if (const auto text = message->stringValue())
                result.summary = markdownPreviewLine(*text);
        }
    }
    result.createdAt = parseISO8601Date(run.createdAt);
    result.sessionId = run.sessionId;
    return result;
}

AgentsOverviewModel::AgentsOverviewModel(vrax::VRAXClient client, bool canReadRuns)
    : m_client(std::move(client)), m_canReadRuns(canReadRuns)
{
}

AgentsOverviewModel::~AgentsOverviewModel() = default;

template <class T>
void AgentsOverviewModel::keep(vrax::TaskHandle<T> handle)
{
    m_unowned.remove_if([](const vrax::TaskHandle<void> &h) { return h.isDone(); });
    m_unowned.push_back(std::move(handle));
}

void AgentsOverviewModel::endSession()
{
    if (m_onSessionEnded)
        m_onSessionEnded();
}

namespace {

// Puts the agent's state in, or takes its entry out when there is none.
template <class State>
void putOverviewEntry(QHash<QString, State> &table, const QString &agentId, std::optional<State> state)
{
    if (state)
        table.insert(agentId, std::move(*state));
    else
        table.remove(agentId);
}

} // namespace

void AgentsOverviewModel::setRunsEntry(const QString &agentId, std::optional<RunsState> state)
{
    putOverviewEntry(m_runs, agentId, std::move(state));
    notifyChanged();
}

void AgentsOverviewModel::setScheduleEntry(const QString &agentId, std::optional<ScheduleState> state)
{
    putOverviewEntry(m_schedules, agentId, std::move(state));
    notifyChanged();
}

void AgentsOverviewModel::setFailure(std::optional<Failure> failure)
{
    m_failure = std::move(failure);
    notifyChanged();
}

// --- Activity and runs -------------------------------------------------------

vrax::Task<void> AgentsOverviewModel::refreshActivity()
{
    if (!m_canReadRuns || m_activity.isLoading())
        co_return;
    auto handle = spawnWeak(this, &AgentsOverviewModel::runActivityRefresh);
    auto join = handle.join();
    keep(std::move(handle));
    try {
        co_await std::move(join);
    } catch (const vrax::CancellationError &) {
    }
}

vrax::Task<void> AgentsOverviewModel::runActivityRefresh(WeakModel<AgentsOverviewModel> weak)
{
    std::optional<vrax::VRAXClient> client;
    LoadState<QHash<QString, AgentActivity>> before;
    {
        auto self = weak.lock();
        if (!self)
            co_return;
        before = self->m_activity;
        self->m_activity = before.reloading();
        self->notifyChanged();
        client = self->m_client;
    }
    std::optional<AppError> failure;
    QHash<QString, AgentActivity> activity;
    try {
        // Named, not temporaries of the co_await expression: g++ 12 destroys those twice.
        const vrax::RunsAPI api{*client};
        auto request = api.listRuns(std::nullopt, std::nullopt, std::nullopt, activityRunLimit);
        const vrax::ListRunsResponse reply = co_await std::move(request);
        for (const vrax::Run &platformRun : reply.items) {
            const AgentRun run = AgentRun::fromRun(platformRun);
            AgentActivity &entry = activity[platformRun.agentId];
            if (run.status.is(RunStatusValue::Kind::queued) || run.status.is(RunStatusValue::Kind::running))
                ++entry.working;
            if (run.createdAt && (!entry.lastActivity || *run.createdAt > *entry.lastActivity))
                entry.lastActivity = run.createdAt;
        }
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto self = weak.lock();
    if (!self)
        co_return;
    if (!failure) {
        self->m_activity = LoadState<QHash<QString, AgentActivity>>::loaded(activity);
    } else if (isCancelled(*failure)) {
        self->m_activity = before;
    } else {
        if (failure->kind == AppError::Kind::sessionEnded)
            self->endSession();
        qCCritical(Log::agents()).noquote()
            << QStringLiteral("Agent activity failed to load: %1").arg(AppError::kindName(failure->kind));
        self->m_activity = self->m_activity.failing(*failure);
    }
    self->notifyChanged();
}

vrax::Task<void> AgentsOverviewModel::loadRuns(QString agentId, bool force)
{
    if (!m_canReadRuns)
        co_return;
    if (!force && m_runs.value(agentId).isLoading())
        co_return;
    auto handle = spawnWeak(this, &AgentsOverviewModel::runRunsLoad, agentId);
    auto join = handle.join();
    keep(std::move(handle));
    try {
        co_await std::move(join);
    } catch (const vrax::CancellationError &) {
    }
}

vrax::Task<void> AgentsOverviewModel::runRunsLoad(WeakModel<AgentsOverviewModel> weak, QString agentId)
{
    std::optional<vrax::VRAXClient> client;
    std::optional<RunsState> before;
    {
        auto self = weak.lock();
        if (!self)
            co_return;
        const auto it = self->m_runs.constFind(agentId);
        if (it != self->m_runs.constEnd())
            before = *it;
        self->setRunsEntry(agentId, before ? before->reloading() : RunsState::loading());
        client = self->m_client;
    }
    std::optional<AppError> failure;
    QList<AgentRun> runs;
    try {
        const vrax::RunsAPI api{*client};
        auto request = api.listRuns(agentId, std::nullopt, std::nullopt, recentRunLimit);
        const vrax::ListRunsResponse reply = co_await std::move(request);
        for (const vrax::Run &run : reply.items)
            runs.append(AgentRun::fromRun(run));
        std::stable_sort(runs.begin(), runs.end(), [](const AgentRun &a, const AgentRun &b) {
            if (!b.createdAt)
                return bool(a.createdAt);
            return a.createdAt && *a.createdAt > *b.createdAt;
        });
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto self = weak.lock();
    if (!self)
        co_return;
    if (!failure) {
        self->setRunsEntry(agentId, RunsState::loaded(runs));
    } else if (isCancelled(*failure)) {
        self->setRunsEntry(agentId, before);
    } else {
        if (failure->kind == AppError::Kind::sessionEnded)
            self->endSession();
        self->setRunsEntry(agentId, self->m_runs.value(agentId).failing(*failure));
    }
}

LoadState<QList<AgentRun>> AgentsOverviewModel::runState(const QString &agentId) const
{
    if (!m_canReadRuns)
        return RunsState::failed(AppError(AppError::Kind::noPermission, ErrorRecovery::none()));
    return m_runs.value(agentId);
}

void AgentsOverviewModel::clearFailure()
{
    setFailure(std::nullopt);
    m_failedPauseRequest.reset();
    ++m_failureGeneration;
}

void AgentsOverviewModel::tearDown()
{
    m_isTornDown = true;
    releaseAllLater(m_pauseTasks);
    m_failedPauseRequest.reset();
    ++m_failureGeneration;
    m_onSessionEnded = nullptr;
}

// --- Schedules ---------------------------------------------------------------

vrax::Task<void> AgentsOverviewModel::loadSchedule(QString agentId, bool force)
{
    // Runs in the caller's task, holding the model weakly.
    return runScheduleLoad(WeakModel<AgentsOverviewModel>(weak_from_this()), std::move(agentId), force);
}

vrax::Task<void> AgentsOverviewModel::runScheduleLoad(WeakModel<AgentsOverviewModel> weak, QString agentId, bool force)
{
    std::optional<vrax::VRAXClient> client;
    std::optional<ScheduleState> before;
    {
        auto self = weak.lock();
        if (!self)
            co_return;
        const auto it = self->m_schedules.constFind(agentId);
        if (it != self->m_schedules.constEnd())
            before = *it;
        if (!force && before && before->isLoading())
            co_return;
        self->setScheduleEntry(agentId, before ? before->reloading() : ScheduleState::loading());
        client = self->m_client;
    }
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("GET");
    spec.path = agentPath(agentId) + QStringLiteral("/schedule");
    std::optional<AppError> failure;
    std::optional<vrax::JSONValue> reply;
    try {
        reply = co_await sendDecoding<vrax::JSONValue>(*client, spec);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto self = weak.lock();
    if (!self)
        co_return;
    if (reply) {
        std::optional<AgentSchedule> schedule;
        if (reply->kind() == vrax::JSONValue::Kind::Object)
            schedule = AgentSchedule{reply->asObject()};
        self->setScheduleEntry(agentId, ScheduleState::loaded(schedule));
    } else if (isCancelled(*failure)) {
        self->setScheduleEntry(agentId, before);
    } else {
        if (failure->kind == AppError::Kind::sessionEnded)
            self->endSession();
        std::optional<std::optional<AgentSchedule>> carried;
        if (before)
            carried = before->carriedValue();
        self->setScheduleEntry(agentId, ScheduleState::failed(*failure, carried));
    }
}

void AgentsOverviewModel::setScheduleEnabled(bool enabled, const QString &agentId)
{
    const auto it = m_schedules.constFind(agentId);
    if (it == m_schedules.constEnd())
        return;
    const auto carried = it->carriedValue();
    if (!carried || !*carried || m_busyIds.contains(agentId))
        return;
    {
        ChangeBatch batch(this);
        m_busyIds.insert(agentId);
        m_requestedScheduleEnabled.insert(agentId, enabled);
        notifyChanged();
        clearFailure();
    }
    keep(spawnWeak(this, &AgentsOverviewModel::runScheduleWrite, agentId, (*carried)->record, enabled));
}

vrax::Task<void> AgentsOverviewModel::runScheduleWrite(WeakModel<AgentsOverviewModel> weak, QString agentId,
                                                       vrax::JSONObject record, bool enabled)
{
    std::optional<vrax::VRAXClient> client;
    {
        auto self = weak.lock();
        if (!self)
            co_return;
        client = self->m_client;
    }
    std::optional<AppError> failure;
    try {
        vrax::RequestSpec spec;
        spec.method = QStringLiteral("PUT");
        spec.path = agentPath(agentId) + QStringLiteral("/schedule");
        spec.idempotent = true;
        spec.options.idempotencyKey = vrax::newUUIDString();
        try {
            spec.body = client->encode(vrax::JSONValue(AgentSchedule{record}.writeBody(enabled)));
        } catch (const vrax::VRAXError &error) {
            throw AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), error.description());
        }
        co_await sendRetryingInFlight(*client, spec);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (!failure)
        co_await runScheduleLoad(weak, agentId, true);
    auto self = weak.lock();
    if (!self)
        co_return;
    ChangeBatch batch(self.get());
    if (failure) {
        if (failure->kind == AppError::Kind::sessionEnded)
            self->endSession();
        self->setFailure(Failure{agentId, *failure});
    }
    self->finishScheduleWrite(agentId);
}

void AgentsOverviewModel::finishScheduleWrite(const QString &agentId)
{
    // Both entries go, whichever of them was there.
    const bool wasBusy = m_busyIds.remove(agentId);
    const bool hadRequest = m_requestedScheduleEnabled.remove(agentId);
    if (wasBusy || hadRequest)
        notifyChanged();
}

// --- Suspension --------------------------------------------------------------

void AgentsOverviewModel::setPaused(bool paused, const QString &agentId,
                                    const std::shared_ptr<AgentDirectory> &directory)
{
    if (m_isTornDown || m_busyIds.contains(agentId) || !directory)
        return;
    const auto agent = directory->agentInfo(agentId);
    if (!agent)
        return;
    if (agent->status
        != (paused ? AgentInfo::Status(AgentInfo::StatusKind::active)
                   : AgentInfo::Status(AgentInfo::StatusKind::suspended)))
        return;
    PauseRequest request;
    request.agentID = agentId;
    request.paused = paused;
    request.sourceStatus = agent->status;
    request.spec.method = QStringLiteral("POST");
    request.spec.path = agentPath(agentId) + (paused ? QStringLiteral("/suspend") : QStringLiteral("/activate"));
    request.spec.idempotent = true;
    request.spec.options.idempotencyKey = vrax::newUUIDString();
    if (paused) {
        try {
            vrax::JSONObject body{{QStringLiteral("reason"), vrax::JSONValue("Paused from the Velko AI Linux app")}};
            request.spec.body = m_client.encode(vrax::JSONValue(body));
        } catch (const vrax::VRAXError &error) {
            ChangeBatch batch(this);
            clearFailure();
            setFailure(
                Failure{agentId, AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), error.description())});
            return;
        }
    }
    startPauseRequest(
        std::move(request), directory, [] { return true; }, false);
}

void AgentsOverviewModel::startPauseRequest(PauseRequest request, const std::shared_ptr<AgentDirectory> &directory,
                                            std::function<bool()> canProceed, bool needsFreshAttempt)
{
    if (m_isTornDown || m_busyIds.contains(request.agentID) || !canProceed())
        return;
    const QString agentId = request.agentID;
    {
        ChangeBatch batch(this);
        m_busyIds.insert(agentId);
        notifyChanged();
        clearFailure();
    }
    m_pauseTasks[agentId] =
        spawnWeak(this, &AgentsOverviewModel::runPauseRequest, std::weak_ptr<AgentDirectory>(directory),
                  std::move(request), std::move(canProceed), needsFreshAttempt, m_failureGeneration);
}

vrax::Task<void> AgentsOverviewModel::runPauseRequest(WeakModel<AgentsOverviewModel> weak,
                                                      std::weak_ptr<AgentDirectory> weakDirectory, PauseRequest request,
                                                      std::function<bool()> canProceed, bool needsFreshAttempt,
                                                      qint64 generation)
{
    const QString agentId = request.agentID;
    const AgentInfo::Status target = targetStatus(request.paused);
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    std::optional<vrax::VRAXClient> client;

    // Whether the task may go on: the model and directory exist, nothing
    // cancelled or tore down, the person may still act.
    enum class Check { gone, finish, proceed };
    auto check = [&]() {
        auto self = weak.lock();
        if (!self || weakDirectory.expired())
            return Check::gone;
        if (token.isCancelled() || self->m_isTornDown || !canProceed())
            return Check::finish;
        return Check::proceed;
    };
    auto finish = [&]() {
        if (auto self = weak.lock())
            self->finishPauseRequest(agentId);
    };
    auto sourceStillHolds = [&]() {
        auto directory = weakDirectory.lock();
        const auto agent = directory ? directory->agentInfo(agentId) : std::nullopt;
        return agent && agent->status == request.sourceStatus;
    };

    switch (check()) {
    case Check::gone:
        co_return;
    case Check::finish:
        finish();
        co_return;
    case Check::proceed:
        break;
    }
    client = weak.lock()->m_client;
    if (!sourceStillHolds()) {
        finish();
        co_return;
    }

    std::optional<AppError> failure;
    bool fromStatusCheck = false;
    bool sent = false;
    if (needsFreshAttempt) {
        std::optional<AgentCard> card;
        try {
            const vrax::RequestSpec read = readAgentRequest(agentId);
            card = co_await sendDecoding<AgentCard>(*client, read);
        } catch (...) {
            failure = AppError::fromCurrentException();
            fromStatusCheck = true;
        }
        if (card) {
            const Check afterRead = check();
            if (afterRead == Check::gone)
                co_return;
            if (afterRead == Check::finish || !sourceStillHolds()) {
                finish();
                co_return;
            }
            const AgentInfo::Status status = AgentInfo::Status::fromWire(card->status);
            weakDirectory.lock()->setStatus(status, agentId);
            if (status == target) {
                finish();
                co_return;
            }
            if (status == request.sourceStatus) {
                request.spec.options.idempotencyKey = vrax::newUUIDString();
                sent = true;
            } else {
                failure = AppError(AppError::Kind::conflict, ErrorRecovery::retry());
                fromStatusCheck = true;
            }
        }
    } else {
        sent = true;
    }

    if (sent) {
        const Check beforeSend = check();
        if (beforeSend == Check::gone)
            co_return;
        if (beforeSend == Check::finish) {
            finish();
            co_return;
        }
        try {
            co_await sendRetryingInFlight(*client, request.spec);
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
        if (!failure) {
            auto self = weak.lock();
            auto directory = weakDirectory.lock();
            if (self && directory && !self->m_isTornDown)
                directory->setStatus(target, agentId);
            finish();
            co_return;
        }
    }

    // The attempt failed.
    {
        auto self = weak.lock();
        if (!self)
            co_return;
        if (self->m_isTornDown || isCancelled(*failure)) {
            finish();
            co_return;
        }
    }
    if (failure->kind == AppError::Kind::conflict) {
        // The request may have taken effect after all: ask the agent.
        std::optional<AgentCard> card;
        try {
            const vrax::RequestSpec read = readAgentRequest(agentId);
            card = co_await sendDecoding<AgentCard>(*client, read);
        } catch (...) {
        }
        if (card) {
            auto self = weak.lock();
            auto directory = weakDirectory.lock();
            if (!self)
                co_return;
            if (self->m_isTornDown || !directory) {
                finish();
                co_return;
            }
            const AgentInfo::Status status = AgentInfo::Status::fromWire(card->status);
            directory->setStatus(status, agentId);
            if (status == target) {
                finish();
                co_return;
            }
        }
    }
    auto self = weak.lock();
    if (!self)
        co_return;
    if (failure->kind == AppError::Kind::sessionEnded)
        self->endSession();
    if (self->m_failureGeneration == generation) {
        ChangeBatch batch(self.get());
        self->setFailure(Failure{agentId, *failure});
        self->m_failedPauseRequest =
            FailedPauseRequest{failure->id, request, fromStatusCheck ? true : failure->needsFreshIdempotencyKey()};
    }
    self->finishPauseRequest(agentId);
}

void AgentsOverviewModel::finishPauseRequest(const QString &agentId)
{
    // The task's handle stays in m_pauseTasks until the next request of the
    // agent replaces it: this runs inside that very task.
    if (m_busyIds.remove(agentId))
        notifyChanged();
}

std::optional<AgentsOverviewModel::FailedPauseRequest>
AgentsOverviewModel::retryablePauseRequest(const QUuid &errorID, const QString &agentId,
                                           const std::shared_ptr<AgentDirectory> &directory) const
{
    if (m_isTornDown || m_busyIds.contains(agentId) || !m_failure || m_failure->agentId != agentId
        || m_failure->error.id != errorID)
        return std::nullopt;
    const AppError &error = m_failure->error;
    const bool retryable = error.recovery.kind() == ErrorRecovery::Kind::retry
                           || error.recovery.kind() == ErrorRecovery::Kind::retryAfter
                           || error.kind == AppError::Kind::mfaRequired;
    if (!retryable || !m_failedPauseRequest || m_failedPauseRequest->errorID != errorID
        || m_failedPauseRequest->request.agentID != agentId || !directory)
        return std::nullopt;
    const auto agent = directory->agentInfo(agentId);
    if (!agent || agent->status != m_failedPauseRequest->request.sourceStatus)
        return std::nullopt;
    return m_failedPauseRequest;
}

void AgentsOverviewModel::tryAgain(const QUuid &errorID, const QString &agentId,
                                   const std::shared_ptr<AgentDirectory> &directory, std::function<bool()> canProceed)
{
    if (!directory || !canProceed || !canProceed())
        return;
    if (const auto failed = retryablePauseRequest(errorID, agentId, directory))
        startPauseRequest(failed->request, directory, std::move(canProceed), failed->needsFreshAttempt);
}

} // namespace velko
