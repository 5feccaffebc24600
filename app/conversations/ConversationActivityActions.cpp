// The mission and task actions of a conversation's activity, and the runner
// they all go through: busy marks, the reply applied to the lists, and the
// failure kept with its retry.

#include "app/conversations/AuthorizeMissionReply.h"
#include "app/conversations/ConversationActivity.h"
#include "app/conversations/MissionEnvelopeReply.h"
#include "app/conversations/PauseMissionReply.h"
#include "app/foundation/service/RequestHelper.h"
#include "sdk/core/Formats.h"
#include "sdk/schema/types/Mission.h"
#include "sdk/schema/types/Todo.h"

#include <algorithm>
#include <utility>

namespace velko {

namespace {

// Whether the platform may have done a write whose reply did not come: no
// answer at all (a dropped connection, a time-out), a write still in flight
// when the wait gave up, or a server failure. A retry must then repeat the
// same write under the same key; any other answer is a decision.
bool actionOutcomeIsUnknown(const AppError &error)
{
    if (error.kind == AppError::Kind::timeout || !error.status)
        return true;
    return *error.status >= 500 || *error.status == 202;
}

const MissionItem *activityMission(const QList<MissionItem> &missions, const QString &id)
{
    const auto found =
        std::find_if(missions.begin(), missions.end(), [&id](const MissionItem &m) { return m.id == id; });
    return found == missions.end() ? nullptr : &*found;
}

const TaskItem *activityTask(const QList<TaskItem> &tasks, const QString &id)
{
    const auto found = std::find_if(tasks.begin(), tasks.end(), [&id](const TaskItem &t) { return t.id == id; });
    return found == tasks.end() ? nullptr : &*found;
}

} // namespace

struct ConversationActivityActionTasks
{
    template <class Reply>
    static vrax::Task<> run(WeakModel<ConversationActivity> self, QString id, vrax::RequestSpec request,
                            std::function<void(ConversationActivity &, const Reply &)> onSuccess,
                            ConversationActivity::ActionRetry retry)
    {
        std::optional<vrax::VRAXClient> client;
        {
            const auto model = self.lock();
            if (!model)
                co_return;
            if (model->m_isTornDown) {
                model->finishAction(id);
                co_return;
            }
            client = model->m_client;
        }
        std::optional<Reply> reply;
        std::optional<AppError> failure;
        try {
            Reply decoded = co_await sendDecoding<Reply>(*client, request);
            reply = std::move(decoded);
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
        const auto model = self.lock();
        if (!model)
            co_return;
        ChangeBatch batch(model.get());
        if (reply && !model->m_isTornDown) {
            model->markTouched(id);
            onSuccess(*model, *reply);
        } else if (failure) {
            model->sortActionFailure(*failure, request.options.idempotencyKey.value_or(QString()), retry);
        }
        model->finishAction(id);
    }
};

void ConversationActivity::setFailedAction(std::optional<FailedAction> failed)
{
    if (!m_failedAction && !failed)
        return;
    m_failedAction = std::move(failed);
    notifyChanged();
}

void ConversationActivity::retryFailedAction()
{
    if (!m_failedAction)
        return;
    const std::function<void()> retry = m_failedAction->retry;
    setFailedAction(std::nullopt);
    if (retry)
        retry();
}

template <class Reply>
void ConversationActivity::runAction(const QString &id, vrax::RequestSpec request,
                                     std::function<void(ConversationActivity &, const Reply &)> onSuccess,
                                     ActionRetry retry)
{
    if (m_isTornDown || m_busyIds.contains(id))
        return;
    ChangeBatch batch(this);
    m_busyIds.insert(id);
    notifyChanged();
    setFailedAction(std::nullopt);
    std::erase_if(m_actionTasks, [](const vrax::TaskHandle<> &t) { return t.isDone(); });
    m_actionTasks.push_back(spawnWeak(this, &ConversationActivityActionTasks::run<Reply>, id, std::move(request),
                                      std::move(onSuccess), std::move(retry)));
}

void ConversationActivity::finishAction(const QString &id)
{
    if (m_busyIds.remove(id))
        notifyChanged();
}

void ConversationActivity::sortActionFailure(const AppError &error, const QString &key, const ActionRetry &retry)
{
    switch (error.kind) {
    case AppError::Kind::notFound:
    case AppError::Kind::conflict:
        refresh(); // gone or changed elsewhere: the lists show what it is now
        return;
    case AppError::Kind::sessionEnded:
        if (onSessionEnded)
            onSessionEnded();
        return;
    case AppError::Kind::cancelled:
        return;
    default:
        break;
    }
    const std::optional<QString> keptKey =
        actionOutcomeIsUnknown(error) && !key.isEmpty() ? std::optional<QString>(key) : std::nullopt;
    setFailedAction(FailedAction{error, [retry, keptKey]() {
                                     if (retry)
                                         retry(keptKey);
                                 }});
}

std::optional<vrax::RequestBody> ConversationActivity::encodeActionBody(const vrax::JSONObject &body)
{
    try {
        return m_client.encode(vrax::JSONValue(body));
    } catch (const std::exception &error) {
        setFailedAction(FailedAction{
            AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), QString::fromUtf8(error.what())), []() {}});
        return std::nullopt;
    }
}

vrax::RequestSpec ConversationActivity::actionRequest(const QString &method, const QString &path,
                                                      std::optional<vrax::RequestBody> body,
                                                      const std::optional<QString> &key) const
{
    vrax::RequestSpec spec;
    spec.method = method;
    spec.path = path;
    spec.body = std::move(body);
    spec.idempotent = true;
    spec.options.idempotencyKey = key ? *key : vrax::uuidString(QUuid::createUuid());
    return spec;
}

void ConversationActivity::upsertTask(const TaskItem &task)
{
    QList<TaskItem> list = currentTasks();
    const auto known = std::find_if(list.begin(), list.end(), [&task](const TaskItem &t) { return t.id == task.id; });
    if (known != list.end())
        *known = task;
    else
        list.append(task);
    setTasks(Tasks::loaded(std::move(list)));
}

// --- Missions ----------------------------------------------------------------------------------

namespace {

QString activityMissionPath(const QString &id, const char *action)
{
    return QStringLiteral("/api/v1/missions/") + vrax::VRAXClient::pathSegment(id) + QLatin1Char('/')
           + QLatin1String(action);
}

} // namespace

void ConversationActivity::authorizeMission(const QString &id, const QString &reviewedGoal,
                                            const QList<MissionItem::Objective> &reviewedObjectives)
{
    sendAuthorize(id, reviewedGoal, reviewedObjectives, std::nullopt);
}

void ConversationActivity::sendAuthorize(const QString &id, const QString &goal,
                                         const QList<MissionItem::Objective> &objectives,
                                         const std::optional<QString> &key)
{
    if (!m_canAuthorizeMissions || m_isTornDown || m_busyIds.contains(id))
        return;
    const QList<MissionItem> missions = currentMissions();
    const MissionItem *mission = activityMission(missions, id);
    // Only the plan the person reviewed is authorized.
    if (!mission || !mission->status.is(MissionStatusValueKind::awaitingAuthorization) || mission->goal != goal)
        return;
    const auto plan = mission->objectives.carriedValue();
    if (!plan || *plan != objectives)
        return;
    const WeakModel<ConversationActivity> weak(weak_from_this());
    runAction<AuthorizeMissionReply>(
        id, actionRequest(QStringLiteral("POST"), activityMissionPath(id, "authorize"), std::nullopt, key),
        [](ConversationActivity &model, const AuthorizeMissionReply &reply) {
            model.upsertMission(reply.missionItem());
            if (model.m_isWatching)
                model.watchMissions();
        },
        [weak, id, goal, objectives](const std::optional<QString> &retryKey) {
            if (const auto model = weak.lock())
                model->sendAuthorize(id, goal, objectives, retryKey);
        });
}

void ConversationActivity::runMission(const QString &id)
{
    sendMissionAction(id, QStringLiteral("run"), std::nullopt);
}

void ConversationActivity::pauseMission(const QString &id)
{
    sendMissionAction(id, QStringLiteral("pause"), std::nullopt);
}

void ConversationActivity::resumeMission(const QString &id)
{
    sendMissionAction(id, QStringLiteral("resume"), std::nullopt);
}

void ConversationActivity::abortMission(const QString &id)
{
    sendMissionAction(id, QStringLiteral("abort"), std::nullopt);
}

void ConversationActivity::sendMissionAction(const QString &id, const QString &action,
                                             const std::optional<QString> &key)
{
    if (!m_canAuthorizeMissions)
        return;
    if (action == QLatin1String("run")) {
        if (m_isTornDown || m_busyIds.contains(id))
            return;
        const QList<MissionItem> missions = currentMissions();
        const MissionItem *mission = activityMission(missions, id);
        if (!mission || !mission->status.is(MissionStatusValueKind::executing) || !mission->waitingForSlot)
            return;
    }
    const WeakModel<ConversationActivity> weak(weak_from_this());
    ActionRetry retry = [weak, id, action](const std::optional<QString> &retryKey) {
        if (const auto model = weak.lock())
            model->sendMissionAction(id, action, retryKey);
    };
    const vrax::RequestSpec request = actionRequest(
        QStringLiteral("POST"), activityMissionPath(id, action.toLatin1().constData()), std::nullopt, key);
    const auto reconcile = [](ConversationActivity &model) {
        if (model.m_isWatching)
            model.watchMissions();
    };
    if (action == QLatin1String("pause")) {
        runAction<PauseMissionReply>(
            id, request,
            [reconcile](ConversationActivity &model, const PauseMissionReply &reply) {
                model.upsertMission(reply.missionItem());
                reconcile(model);
            },
            std::move(retry));
    } else if (action == QLatin1String("abort")) {
        runAction<vrax::Mission>(
            id, request,
            [](ConversationActivity &model, const vrax::Mission &reply) { model.upsertMission(MissionItem(reply)); },
            std::move(retry));
    } else {
        const bool reconciles = action == QLatin1String("resume");
        runAction<MissionEnvelopeReply>(
            id, request,
            [reconcile, reconciles](ConversationActivity &model, const MissionEnvelopeReply &reply) {
                model.upsertMission(reply.missionItem());
                if (reconciles)
                    reconcile(model);
            },
            std::move(retry));
    }
}

// --- Tasks -------------------------------------------------------------------------------------

namespace {

QString activityTodoPath(const QString &sessionId, const QString &id)
{
    return QStringLiteral("/api/v1/sessions/") + vrax::VRAXClient::pathSegment(sessionId) + QStringLiteral("/todos/")
           + vrax::VRAXClient::pathSegment(id);
}

// Applies a task reply; with `startsRun`, a run it started is announced.
std::function<void(ConversationActivity &, const vrax::Todo &)> activityTaskReply(bool startsRun)
{
    return [startsRun](ConversationActivity &model, const vrax::Todo &todo) {
        const TaskItem task = TaskItem::fromTodo(todo);
        model.upsertTask(task);
        if (startsRun && task.runId && model.onRunStarted)
            model.onRunStarted(*task.runId);
    };
}

} // namespace

void ConversationActivity::confirmTask(const QString &id, bool execute)
{
    sendConfirmTask(id, execute, std::nullopt);
}

void ConversationActivity::sendConfirmTask(const QString &id, bool execute, const std::optional<QString> &key)
{
    if (!m_canManageTasks || m_isTornDown || m_busyIds.contains(id) || !m_sessionId)
        return;
    const QList<TaskItem> tasks = currentTasks();
    const TaskItem *task = activityTask(tasks, id);
    if (!task || !task->status.is(TaskStatusKind::pendingConfirmation))
        return;
    if (execute && !task->assignAgentId && !task->assignTeamId)
        return;
    vrax::JSONObject object;
    object.insert(QStringLiteral("execute"), vrax::JSONValue(execute));
    auto body = encodeActionBody(object);
    if (!body)
        return;
    const WeakModel<ConversationActivity> weak(weak_from_this());
    runAction<vrax::Todo>(id,
                          actionRequest(QStringLiteral("POST"),
                                        activityTodoPath(*m_sessionId, id) + QStringLiteral("/confirm"),
                                        std::move(body), key),
                          activityTaskReply(execute), [weak, id, execute](const std::optional<QString> &retryKey) {
                              if (const auto model = weak.lock())
                                  model->sendConfirmTask(id, execute, retryKey);
                          });
}

void ConversationActivity::runTask(const QString &id)
{
    sendRunTask(id, std::nullopt);
}

void ConversationActivity::sendRunTask(const QString &id, const std::optional<QString> &key)
{
    if (!m_canManageTasks || !m_sessionId)
        return;
    const WeakModel<ConversationActivity> weak(weak_from_this());
    runAction<vrax::Todo>(id,
                          actionRequest(QStringLiteral("POST"),
                                        activityTodoPath(*m_sessionId, id) + QStringLiteral("/run"), std::nullopt, key),
                          activityTaskReply(true), [weak, id](const std::optional<QString> &retryKey) {
                              if (const auto model = weak.lock())
                                  model->sendRunTask(id, retryKey);
                          });
}

void ConversationActivity::setTaskStatus(const QString &id)
{
    sendCancelTask(id, std::nullopt);
}

void ConversationActivity::sendCancelTask(const QString &id, const std::optional<QString> &key)
{
    if (!m_canManageTasks || !m_sessionId)
        return;
    vrax::JSONObject object;
    object.insert(QStringLiteral("status"), vrax::JSONValue(QStringLiteral("cancelled")));
    auto body = encodeActionBody(object);
    if (!body)
        return;
    const WeakModel<ConversationActivity> weak(weak_from_this());
    runAction<vrax::Todo>(
        id, actionRequest(QStringLiteral("PATCH"), activityTodoPath(*m_sessionId, id), std::move(body), key),
        activityTaskReply(false), [weak, id](const std::optional<QString> &retryKey) {
            if (const auto model = weak.lock())
                model->sendCancelTask(id, retryKey);
        });
}

} // namespace velko
