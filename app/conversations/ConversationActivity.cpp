#include "app/conversations/ConversationActivity.h"

#include "app/foundation/service/RequestHelper.h"
#include "sdk/core/EventStream.h"
#include "sdk/core/ServerEvent.h"
#include "sdk/core/async/AsyncStream.h"
#include "sdk/core/async/Cancellation.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/Sleep.h"
#include "sdk/core/async/TaskGroup.h"
#include "sdk/endpoints/MissionsAPI.h"
#include "sdk/endpoints/RunsAPI.h"
#include "sdk/endpoints/SessionsAPI.h"
#include "sdk/schema/types/ListMissionObjectivesResponse.h"
#include "sdk/schema/types/ListMissionsResponse.h"
#include "sdk/schema/types/ListRunsResponse.h"
#include "sdk/schema/types/ListSessionTodosResponse.h"
#include "sdk/schema/types/Mission.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace velko {

namespace {

using MissionKind = MissionStatusValueKind;

bool isFinalMissionStatus(const MissionStatusValue &status)
{
    return status.is(MissionKind::completed) || status.is(MissionKind::failed) || status.is(MissionKind::aborted);
}

// The options of a mission's event stream: it ends after "terminal".
vrax::StreamOptions missionEventStreamOptions()
{
    vrax::StreamOptions options;
    options.reconnect = true;
    options.maxReconnects = 5;
    options.terminalEvents = {QStringLiteral("terminal")};
    options.inactivityTimeoutMillis = 300000;
    options.baseRetryMillis = 2000;
    options.maxBackoffMillis = 8000;
    options.stabilityResetMillis = 60000;
    return options;
}

// The state of a list whose load failed: a cancelled load shows no error and
// goes back to what it held; any other failure keeps the list beside the error.
template <class T>
LoadState<QList<T>> activityListAfterFailure(const LoadState<QList<T>> &list, const AppError &error)
{
    if (error.kind == AppError::Kind::cancelled) {
        const std::optional<QList<T>> held = list.carriedValue();
        return held ? LoadState<QList<T>>::loaded(*held) : LoadState<QList<T>>::idle();
    }
    return list.failing(error);
}

template <class T>
QList<T> activityFilter(const QList<T> &rows, const std::function<bool(const T &)> &keep)
{
    QList<T> kept;
    for (const T &row : rows) {
        if (keep(row))
            kept.append(row);
    }
    return kept;
}

} // namespace

// The bodies of the model's tasks: each holds the model weakly and takes it
// again after every wait.
struct ConversationActivityTasks
{
    using Self = WeakModel<ConversationActivity>;
    static vrax::Task<> refresh(Self self, QString sessionId, qint64 generation);
    static vrax::Task<> loadTasks(Self self, QString sessionId, qint64 generation);
    static vrax::Task<> loadMissions(Self self, QString sessionId, qint64 generation);
    static vrax::Task<> loadRuns(Self self, QString sessionId, qint64 generation);
    static vrax::Task<> watchMission(Self self, vrax::EventStream stream, QString missionId, QUuid token);
    static vrax::Task<> readObjectives(Self self, QString missionId);
    // Shows `list` reloading; the client to read it with, or nothing when the
    // model is gone.
    template <class T>
    static std::optional<vrax::VRAXClient> beginListLoad(const Self &self,
                                                         LoadState<QList<T>> ConversationActivity::*list);
    // The model after a list's read, or null when the read is no longer
    // wanted (the model went, the load was cancelled or a newer one began).
    static std::shared_ptr<ConversationActivity>
    modelAfterListLoad(const Self &self, const vrax::CancellationToken &cancellation, qint64 generation);
    template <class T>
    static vrax::Task<> readDetail(Self self, QString path, QHash<QString, LoadState<T>> ConversationActivity::*table,
                                   QString key);
};

ConversationActivity::ConversationActivity(vrax::VRAXClient client, std::optional<QString> sessionId,
                                           bool canManageTasks, bool canAuthorizeMissions)
    : m_client(std::move(client)), m_canManageTasks(canManageTasks), m_canAuthorizeMissions(canAuthorizeMissions),
      m_sessionId(std::move(sessionId))
{
    if (!m_sessionId) {
        m_tasks = Tasks::loaded({});
        m_missions = Missions::loaded({});
        m_runs = Runs::loaded({});
    }
}

ConversationActivity::~ConversationActivity() = default;

void ConversationActivity::setSessionId(const QString &sessionId)
{
    if (!m_sessionId)
        m_sessionId = sessionId;
}

void ConversationActivity::setTasks(Tasks state)
{
    m_tasks = std::move(state);
    notifyChanged();
}

void ConversationActivity::setMissions(Missions state)
{
    m_missions = std::move(state);
    notifyChanged();
}

void ConversationActivity::setRuns(Runs state)
{
    m_runs = std::move(state);
    notifyChanged();
}

// --- Groups ------------------------------------------------------------------------------

QList<MissionItem> ConversationActivity::missionsAwaitingAuthorization() const
{
    return activityFilter<MissionItem>(
        currentMissions(), [](const MissionItem &m) { return m.status.is(MissionKind::awaitingAuthorization); });
}

QList<MissionItem> ConversationActivity::missionsInProgress() const
{
    return activityFilter<MissionItem>(currentMissions(), [](const MissionItem &m) {
        return m.status.is(MissionKind::draft) || m.status.is(MissionKind::planning)
               || m.status.is(MissionKind::executing) || m.status.is(MissionKind::verifying)
               || m.status.is(MissionKind::other);
    });
}

QList<MissionItem> ConversationActivity::pausedMissions() const
{
    return activityFilter<MissionItem>(currentMissions(),
                                       [](const MissionItem &m) { return m.status.is(MissionKind::paused); });
}

QList<MissionItem> ConversationActivity::finishedMissions() const
{
    return activityFilter<MissionItem>(currentMissions(),
                                       [](const MissionItem &m) { return isFinalMissionStatus(m.status); });
}

QList<TaskItem> ConversationActivity::tasksAwaitingConfirmation() const
{
    return activityFilter<TaskItem>(currentTasks(),
                                    [](const TaskItem &t) { return t.status.is(TaskStatusKind::pendingConfirmation); });
}

QList<TaskItem> ConversationActivity::tasksInProgress() const
{
    return activityFilter<TaskItem>(currentTasks(),
                                    [](const TaskItem &t) { return t.status.is(TaskStatusKind::inProgress); });
}

namespace {

std::optional<QDateTime> activityTaskNextTime(const TaskItem &task)
{
    return task.nextFireAt ? task.nextFireAt : task.dueAt;
}

bool activityTaskRunsByItself(const TaskItem &task, const QDateTime &now)
{
    if (!task.status.is(TaskStatusKind::pending) || (!task.assignAgentId && !task.assignTeamId))
        return false;
    const std::optional<QDateTime> next = activityTaskNextTime(task);
    return task.repeats || (next && *next > now);
}

} // namespace

QList<TaskItem> ConversationActivity::scheduledTasks() const
{
    const QDateTime now = vrax::Clock::current().wallNow();
    QList<TaskItem> scheduled = activityFilter<TaskItem>(
        currentTasks(), [&now](const TaskItem &t) { return activityTaskRunsByItself(t, now); });
    // A repeating task without any time comes last.
    std::stable_sort(scheduled.begin(), scheduled.end(), [](const TaskItem &a, const TaskItem &b) {
        const std::optional<QDateTime> x = activityTaskNextTime(a);
        const std::optional<QDateTime> y = activityTaskNextTime(b);
        if (!x || !y)
            return x.has_value() && !y.has_value();
        return *x < *y;
    });
    return scheduled;
}

QList<TaskItem> ConversationActivity::unscheduledTasks() const
{
    const QDateTime now = vrax::Clock::current().wallNow();
    return activityFilter<TaskItem>(currentTasks(), [&now](const TaskItem &t) {
        return t.status.is(TaskStatusKind::pending) && !activityTaskRunsByItself(t, now);
    });
}

QList<TaskItem> ConversationActivity::finishedTasks() const
{
    QList<TaskItem> finished = activityFilter<TaskItem>(currentTasks(), [](const TaskItem &t) {
        return t.status.is(TaskStatusKind::done) || t.status.is(TaskStatusKind::cancelled);
    });
    // A task never updated comes last.
    std::stable_sort(finished.begin(), finished.end(), [](const TaskItem &a, const TaskItem &b) {
        if (!a.updatedAt || !b.updatedAt)
            return a.updatedAt.has_value() && !b.updatedAt.has_value();
        return *a.updatedAt > *b.updatedAt;
    });
    return finished;
}

std::optional<RunCostSummary> ConversationActivity::runCostSummary() const
{
    RunCostSummary summary;
    for (const RunItem &run : currentRuns()) {
        if (run.costUsd) {
            ++summary.count;
            summary.totalUsd += *run.costUsd;
        }
    }
    if (summary.count == 0)
        return std::nullopt;
    return summary;
}

// --- Refresh -----------------------------------------------------------------------------

void ConversationActivity::refresh()
{
    if (!m_sessionId || m_isTornDown)
        return;
    // The older refresh ends at its next wait; whatever it still delivers
    // carries an old generation and is dropped. It is cancelled, not
    // destroyed: this may run inside one of its own callbacks.
    m_refreshTask.cancel();
    retireTask(std::move(m_refreshTask));
    const qint64 generation = ++m_refreshGeneration;
    m_touchedDuringRefresh.clear();
    ChangeBatch batch(this); // the three lists turn to loading together
    m_refreshTask = spawnWeak(this, &ConversationActivityTasks::refresh, *m_sessionId, generation);
}

vrax::Task<> ConversationActivityTasks::refresh(Self self, QString sessionId, qint64 generation)
{
    if (self.isGone())
        co_return;
    {
        vrax::TaskGroup<> loads;
        loads.add(loadTasks(self, sessionId, generation));
        loads.add(loadMissions(self, sessionId, generation));
        loads.add(loadRuns(self, sessionId, generation));
        while (co_await loads.next()) {
        }
    }
    const vrax::CancellationToken cancellation = co_await vrax::currentCancellation();
    auto model = self.lock();
    if (!model || cancellation.isCancelled() || !model->isCurrentLoad(generation) || !model->m_isWatching)
        co_return;
    // The watchers follow the freshly loaded missions, also after a failed load.
    model->watchMissions();
}

template <class T>
QList<T> ConversationActivity::mergeKeepingTouched(const QList<T> &fresh, const QList<T> &current) const
{
    if (m_touchedDuringRefresh.isEmpty())
        return fresh;
    QList<T> merged;
    merged.reserve(fresh.size());
    for (const T &row : fresh) {
        const auto kept = std::find_if(current.cbegin(), current.cend(), [&row](const T &c) { return c.id == row.id; });
        merged.append(m_touchedDuringRefresh.contains(row.id) && kept != current.cend() ? *kept : row);
    }
    return merged;
}

template <class T>
void ConversationActivity::applyLoadFailure(LoadState<QList<T>> &list, const AppError &error)
{
    list = activityListAfterFailure(list, error);
    notifyChanged();
    if (error.kind == AppError::Kind::sessionEnded && onSessionEnded)
        onSessionEnded();
}

template <class T>
std::optional<vrax::VRAXClient>
ConversationActivityTasks::beginListLoad(const Self &self, LoadState<QList<T>> ConversationActivity::*list)
{
    auto model = self.lock();
    if (!model)
        return std::nullopt;
    (*model).*list = ((*model).*list).reloading();
    model->notifyChanged();
    return model->m_client;
}

std::shared_ptr<ConversationActivity>
ConversationActivityTasks::modelAfterListLoad(const Self &self, const vrax::CancellationToken &cancellation,
                                              qint64 generation)
{
    auto model = self.lock();
    if (!model || cancellation.isCancelled() || !model->isCurrentLoad(generation))
        return nullptr;
    return model;
}

vrax::Task<> ConversationActivityTasks::loadTasks(Self self, QString sessionId, qint64 generation)
{
    const std::optional<vrax::VRAXClient> client = beginListLoad(self, &ConversationActivity::m_tasks);
    if (!client)
        co_return;
    std::optional<vrax::ListSessionTodosResponse> reply;
    std::optional<AppError> failure;
    try {
        const vrax::SessionsAPI sessions{*client};
        vrax::ListSessionTodosResponse received = co_await sessions.listTodos(sessionId);
        reply = std::move(received);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    const vrax::CancellationToken cancellation = co_await vrax::currentCancellation();
    auto model = modelAfterListLoad(self, cancellation, generation);
    if (!model)
        co_return;
    if (failure) {
        model->applyLoadFailure(model->m_tasks, *failure);
        co_return;
    }
    const QList<vrax::Todo> todos = reply->todos ? *reply->todos : reply->items.value_or(QList<vrax::Todo>());
    QList<TaskItem> rows;
    rows.reserve(todos.size());
    for (const vrax::Todo &todo : todos)
        rows.append(TaskItem::fromTodo(todo));
    model->setTasks(ConversationActivity::Tasks::loaded(model->mergeKeepingTouched(rows, model->currentTasks())));
}

vrax::Task<> ConversationActivityTasks::loadMissions(Self self, QString sessionId, qint64 generation)
{
    {
        auto model = self.lock();
        if (model && model->m_missionsAvailability != ConversationActivity::MissionsAvailability::available)
            co_return;
    }
    const std::optional<vrax::VRAXClient> client = beginListLoad(self, &ConversationActivity::m_missions);
    if (!client)
        co_return;
    std::optional<vrax::ListMissionsResponse> reply;
    std::optional<AppError> failure;
    try {
        const vrax::MissionsAPI missions{*client};
        vrax::ListMissionsResponse received = co_await missions.listMissions(sessionId);
        reply = std::move(received);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    const vrax::CancellationToken cancellation = co_await vrax::currentCancellation();
    auto model = modelAfterListLoad(self, cancellation, generation);
    if (!model)
        co_return;
    if (failure) {
        using Availability = ConversationActivity::MissionsAvailability;
        if (failure->kind == AppError::Kind::noPermission || failure->kind == AppError::Kind::notFound) {
            // Not offered for this conversation, or not to this key: never asked again.
            ChangeBatch batch(model.get());
            model->m_missionsAvailability =
                failure->kind == AppError::Kind::noPermission ? Availability::noPermission : Availability::disabled;
            model->setMissions(ConversationActivity::Missions::loaded({}));
            co_return;
        }
        model->applyLoadFailure(model->m_missions, *failure);
        co_return;
    }
    const QList<MissionItem> current = model->currentMissions();
    QList<MissionItem> rows;
    rows.reserve(reply->items.size());
    for (const vrax::Mission &mission : reply->items)
        rows.append(MissionItem(mission));
    QList<MissionItem> merged = model->mergeKeepingTouched(rows, current);
    for (MissionItem &row : merged) {
        const auto old =
            std::find_if(current.cbegin(), current.cend(), [&row](const MissionItem &c) { return c.id == row.id; });
        if (old == current.cend())
            continue;
        // What only this client knows of a mission survives while it still holds.
        row.objectives = old->objectives;
        row.waitingForSlot = old->waitingForSlot && row.status.is(MissionKind::executing);
        row.isPausing = old->isPausing && !row.status.is(MissionKind::paused) && !isFinalMissionStatus(row.status);
    }
    QList<QString> awaiting;
    for (const MissionItem &row : merged) {
        if (row.status.is(MissionKind::awaitingAuthorization))
            awaiting.append(row.id);
    }
    model->setMissions(ConversationActivity::Missions::loaded(std::move(merged)));
    for (const QString &id : awaiting)
        model->readPlanIfMissing(id);
}

vrax::Task<> ConversationActivityTasks::loadRuns(Self self, QString sessionId, qint64 generation)
{
    const std::optional<vrax::VRAXClient> client = beginListLoad(self, &ConversationActivity::m_runs);
    if (!client)
        co_return;
    std::optional<vrax::ListRunsResponse> reply;
    std::optional<AppError> failure;
    try {
        const vrax::RunsAPI runs{*client};
        vrax::ListRunsResponse received =
            co_await runs.listRuns(std::nullopt, sessionId, std::nullopt, ConversationActivity::runsListLimit);
        reply = std::move(received);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    const vrax::CancellationToken cancellation = co_await vrax::currentCancellation();
    auto model = modelAfterListLoad(self, cancellation, generation);
    if (!model)
        co_return;
    if (failure) {
        model->applyLoadFailure(model->m_runs, *failure);
        co_return;
    }
    // No action changes a run: the platform's list is taken as it is.
    QList<RunItem> rows;
    rows.reserve(reply->items.size());
    for (const vrax::Run &run : reply->items)
        rows.append(RunItem::fromRun(run));
    model->setRuns(ConversationActivity::Runs::loaded(std::move(rows)));
}

// --- Mission watching ----------------------------------------------------------------------

void ConversationActivity::watchMissions()
{
    if (!m_isWatching || m_isTornDown)
        return;
    QSet<QString> unfinished;
    for (const MissionItem &mission : currentMissions()) {
        if (!isFinalMissionStatus(mission.status))
            unfinished.insert(mission.id);
    }
    for (auto it = m_missionWatchers.begin(); it != m_missionWatchers.end();) {
        if (unfinished.contains(it->first)) {
            ++it;
            continue;
        }
        it->second.task.cancel();
        retireTask(std::move(it->second.task));
        it = m_missionWatchers.erase(it);
    }
    for (const QString &id : unfinished) {
        if (!m_missionWatchers.contains(id))
            startMissionWatcher(id);
    }
}

void ConversationActivity::stopWatchingMissions()
{
    m_isWatching = false;
    // Cancelled, not destroyed: this may run inside a watcher's own callback.
    for (auto &entry : m_missionWatchers) {
        entry.second.task.cancel();
        retireTask(std::move(entry.second.task));
    }
    m_missionWatchers.clear();
}

QSet<QString> ConversationActivity::watchedMissionIds() const
{
    QSet<QString> ids;
    for (const auto &entry : m_missionWatchers)
        ids.insert(entry.first);
    return ids;
}

void ConversationActivity::retireTask(vrax::TaskHandle<> task)
{
    std::erase_if(m_retiredTasks, [](const vrax::TaskHandle<> &t) { return t.isDone(); });
    if (task.isValid() && !task.isDone())
        m_retiredTasks.push_back(std::move(task));
}

void ConversationActivity::startMissionWatcher(const QString &missionId)
{
    const QUuid token = QUuid::createUuid();
    vrax::RequestOptions options;
    options.stream = missionEventStreamOptions();
    const vrax::MissionsAPI missions{m_client};
    vrax::EventStream stream = missions.streamMissionEvents(missionId, options);
    // Registered first: a watcher that ends at once finds its own entry.
    MissionWatcher &watcher = m_missionWatchers[missionId];
    watcher.token = token;
    watcher.task = spawnWeak(this, &ConversationActivityTasks::watchMission, std::move(stream), missionId, token);
}

vrax::Task<> ConversationActivityTasks::watchMission(Self self, vrax::EventStream stream, QString missionId,
                                                     QUuid token)
{
    const vrax::CancellationToken cancellation = co_await vrax::currentCancellation();
    vrax::AsyncStream<vrax::ServerEvent> events = stream.makeAsyncIterator();
    bool terminal = false;
    std::optional<AppError> failure;
    try {
        for (;;) {
            std::optional<vrax::ServerEvent> event = co_await events.next();
            if (!event)
                break;
            if (event->event == QLatin1String("connected") || event->event == QLatin1String("checkpoint_added"))
                continue;
            if (event->event == QLatin1String("terminal"))
                terminal = true;
            std::optional<vrax::VRAXClient> client;
            if (auto model = self.lock())
                client = model->m_client;
            if (!client)
                continue; // the model is gone: events are read and dropped
            // The event says the mission changed: it is read again. The next
            // event waits until the read is done.
            std::optional<vrax::Mission> fetched;
            try {
                const vrax::MissionsAPI missions{*client};
                vrax::Mission received = co_await missions.getMission(missionId);
                fetched = std::move(received);
            } catch (...) {
            }
            if (cancellation.isCancelled())
                co_return;
            auto model = self.lock();
            if (!model || !fetched || model->m_isTornDown)
                continue;
            model->upsertMission(MissionItem(*fetched));
        }
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (cancellation.isCancelled() || (failure && failure->kind == AppError::Kind::cancelled))
        co_return;
    {
        auto model = self.lock();
        if (!model)
            co_return;
        if (failure && failure->kind == AppError::Kind::sessionEnded && model->onSessionEnded)
            model->onSessionEnded();
        if (!model->endMissionWatcher(missionId, token, terminal, failure))
            co_return;
    }
    try {
        co_await vrax::sleep(std::chrono::seconds(ConversationActivity::missionWatchRestartSeconds));
    } catch (...) {
    }
    if (cancellation.isCancelled())
        co_return;
    auto model = self.lock();
    if (model && model->m_isWatching && !model->m_isTornDown && !model->m_missionWatchers.contains(missionId))
        model->startMissionWatcher(missionId);
}

bool ConversationActivity::endMissionWatcher(const QString &missionId, const QUuid &token, bool terminal,
                                             const std::optional<AppError> &failure)
{
    const auto it = m_missionWatchers.find(missionId);
    if (it == m_missionWatchers.end() || it->second.token != token)
        return false; // replaced or removed meanwhile
    // This very task is running: its handle is kept, not destroyed under it.
    retireTask(std::move(it->second.task));
    m_missionWatchers.erase(it);
    if (terminal || (failure && failure->kind == AppError::Kind::notFound) || !m_isWatching || m_isTornDown)
        return false;
    const QList<MissionItem> missions = currentMissions();
    const auto listed = std::find_if(missions.cbegin(), missions.cend(),
                                     [&missionId](const MissionItem &m) { return m.id == missionId; });
    return listed != missions.cend() && !isFinalMissionStatus(listed->status);
}

void ConversationActivity::upsertMission(MissionItem mission)
{
    const QString id = mission.id;
    const bool awaiting = mission.status.is(MissionKind::awaitingAuthorization);
    QList<MissionItem> list = currentMissions();
    const auto known =
        std::find_if(list.begin(), list.end(), [&mission](const MissionItem &m) { return m.id == mission.id; });
    if (known != list.end()) {
        if (mission.objectives.isIdle())
            mission.objectives = known->objectives;
        if (!mission.isPausing && known->isPausing && !mission.status.is(MissionKind::paused)
            && !isFinalMissionStatus(mission.status))
            mission.isPausing = true;
        *known = std::move(mission);
    } else {
        list.prepend(std::move(mission));
    }
    setMissions(Missions::loaded(std::move(list)));
    if (awaiting)
        readPlanIfMissing(id);
}

// --- Mission plans ---------------------------------------------------------------------------

void ConversationActivity::updateObjectives(
    const QString &missionId, const std::function<void(LoadState<QList<MissionItem::Objective>> &)> &change)
{
    std::optional<QList<MissionItem>> list = m_missions.carriedValue();
    if (!list)
        return;
    const auto row =
        std::find_if(list->begin(), list->end(), [&missionId](const MissionItem &m) { return m.id == missionId; });
    if (row == list->end())
        return; // the mission has left the list
    change(row->objectives);
    setMissions(Missions::loaded(std::move(*list)));
}

void ConversationActivity::markObjectivesLoading(const QString &missionId)
{
    updateObjectives(missionId,
                     [](LoadState<QList<MissionItem::Objective>> &objectives) { objectives = objectives.reloading(); });
}

void ConversationActivity::loadMissionObjectives(const QString &missionId)
{
    keepDetailRead(spawnWeak(this, &ConversationActivityTasks::readObjectives, missionId));
}

void ConversationActivity::keepDetailRead(vrax::TaskHandle<> task)
{
    std::erase_if(m_detailReads, [](const vrax::TaskHandle<> &t) { return t.isDone(); });
    m_detailReads.push_back(std::move(task));
}

// --- Run steps and reviews -------------------------------------------------------------------

void ConversationActivity::loadRunSteps(const QString &runId)
{
    const LoadState<RunStepsReport> entry = loadStateFor(m_runSteps, runId);
    if (entry.isLoading())
        return;
    m_runSteps.insert(runId, entry.reloading());
    notifyChanged();
    const QString path =
        QStringLiteral("/api/v1/runs/") + vrax::VRAXClient::pathSegment(runId) + QStringLiteral("/steps");
    keepDetailRead(spawnWeak(this, &ConversationActivityTasks::readDetail<RunStepsReport>, path,
                             &ConversationActivity::m_runSteps, runId));
}

void ConversationActivity::loadReview(const QString &missionId)
{
    const QList<MissionItem> missions = currentMissions();
    const auto row = std::find_if(missions.cbegin(), missions.cend(),
                                  [&missionId](const MissionItem &m) { return m.id == missionId; });
    if (row != missions.cend()
        && (row->objectives.isIdle() || (row->objectives.isFailed() && !row->objectives.carriedValue()))) {
        markObjectivesLoading(missionId);
        loadMissionObjectives(missionId);
    }
    const LoadState<MissionReview> entry = loadStateFor(m_reviews, missionId);
    if (entry.isLoading() || entry.isLoaded())
        return; // a review does not change once written
    m_reviews.insert(missionId, entry.reloading());
    notifyChanged();
    const QString path =
        QStringLiteral("/api/v1/missions/") + vrax::VRAXClient::pathSegment(missionId) + QStringLiteral("/aar");
    keepDetailRead(spawnWeak(this, &ConversationActivityTasks::readDetail<MissionReview>, path,
                             &ConversationActivity::m_reviews, missionId));
}

template <class T>
vrax::Task<> ConversationActivityTasks::readDetail(Self self, QString path,
                                                   QHash<QString, LoadState<T>> ConversationActivity::*table,
                                                   QString key)
{
    std::optional<vrax::VRAXClient> client;
    if (auto model = self.lock())
        client = model->m_client;
    if (!client)
        co_return;
    vrax::RequestSpec spec;
    spec.path = path;
    std::optional<T> value;
    std::optional<AppError> failure;
    try {
        T received = co_await sendDecoding<T>(*client, spec);
        value = std::move(received);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto model = self.lock();
    if (!model)
        co_return;
    if (failure && failure->kind == AppError::Kind::sessionEnded && model->onSessionEnded)
        model->onSessionEnded();
    QHash<QString, LoadState<T>> &entries = (*model).*table;
    // A failure keeps what the entry holds now beside the error.
    entries.insert(key, value ? LoadState<T>::loaded(std::move(*value)) : loadStateFor(entries, key).failing(*failure));
    model->notifyChanged();
}

void ConversationActivity::readPlanIfMissing(const QString &missionId)
{
    const QList<MissionItem> missions = currentMissions();
    const auto row = std::find_if(missions.cbegin(), missions.cend(),
                                  [&missionId](const MissionItem &m) { return m.id == missionId; });
    if (row == missions.cend() || row->objectives.carriedValue())
        return;
    markObjectivesLoading(missionId);
    loadMissionObjectives(missionId);
}

vrax::Task<> ConversationActivityTasks::readObjectives(Self self, QString missionId)
{
    std::optional<vrax::VRAXClient> client;
    if (auto model = self.lock())
        client = model->m_client;
    if (!client)
        co_return;
    std::optional<QList<MissionItem::Objective>> objectives;
    std::optional<AppError> failure;
    try {
        const vrax::MissionsAPI missions{*client};
        vrax::ListMissionObjectivesResponse reply = co_await missions.listObjectives(missionId);
        QList<MissionItem::Objective> list;
        list.reserve(reply.items.size());
        for (const vrax::Objective &objective : reply.items)
            list.append(MissionItem::Objective{objective.objectiveId, objective.title});
        objectives = std::move(list);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto model = self.lock();
    if (!model || (failure && failure->kind == AppError::Kind::cancelled))
        co_return; // a cancelled read leaves the plan loading
    model->updateObjectives(missionId, [&](LoadState<QList<MissionItem::Objective>> &state) {
        state = objectives ? LoadState<QList<MissionItem::Objective>>::loaded(*objectives) : state.failing(*failure);
    });
}

// --- Teardown ------------------------------------------------------------------------------

void ConversationActivity::tearDown()
{
    m_isTornDown = true;
    m_refreshTask.cancel();
    stopWatchingMissions();
    for (auto &task : m_retiredTasks)
        task.cancel();
    onRunStarted = nullptr;
    onSessionEnded = nullptr;
}

} // namespace velko
