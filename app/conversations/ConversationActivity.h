#pragma once

// ConversationActivity: what happens around one conversation besides its
// messages: its scheduled tasks (the platform's to-dos), its missions and its
// most recent runs, loaded from the platform and grouped the way the views
// show them; while the conversation is shown, every unfinished mission is
// followed through its live event stream. A run's steps, a mission's plan
// and its after-action review are read on demand and kept per identifier.
//
// Each conversation model owns one: it fills in the session identifier once
// the conversation exists, asks for a refresh whenever it learns of a change
// to its runs, switches mission watching on and off as the conversation is
// shown and hidden, and tears it down with itself. Main thread only.
//
// Only the latest refresh applies its results: every refresh advances the
// refresh generation and cancels the one before it, and a load whose
// generation has moved on (or whose model was torn down) drops its reply.

#include "app/conversations/MissionItem.h"
#include "app/conversations/MissionReview.h"
#include "app/conversations/RunItem.h"
#include "app/conversations/RunStepsReport.h"
#include "app/conversations/TaskItem.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/service/AppError.h"
#include "app/foundation/service/LoadState.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/RequestSpec.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vrax {
class EventStream;
}

namespace velko {

struct ConversationActivityTasks;

// A user action that failed: the error to show and the means to try it again.
// The retry holds its model weakly; run after the model is gone it does nothing.
struct ActivityFailedAction
{
    AppError error;
    std::function<void()> retry;
};

// The runs that carry a cost, and what they cost together.
struct RunCostSummary
{
    qint64 count = 0;
    double totalUsd = 0;
    friend bool operator==(const RunCostSummary &, const RunCostSummary &) = default;
};

class ConversationActivity : public Model
{
    Q_OBJECT

public:
    using Tasks = LoadState<QList<TaskItem>>;
    using Missions = LoadState<QList<MissionItem>>;
    using Runs = LoadState<QList<RunItem>>;
    using FailedAction = ActivityFailedAction;

    // Whether the conversation's missions can be listed at all. Once the
    // platform has said no, the missions list stays empty for the model's life.
    enum class MissionsAvailability { available, disabled, noPermission };

    // The most runs listed.
    static constexpr int runsListLimit = 20;
    // The wait before a mission's ended event stream is opened again.
    static constexpr int missionWatchRestartSeconds = 5;

    // Made with makeModel<ConversationActivity>(client, sessionId, canManageTasks,
    // canAuthorizeMissions). Without a session identifier the three lists are
    // loaded and empty, and refresh() does nothing until one is set.
    ConversationActivity(vrax::VRAXClient client, std::optional<QString> sessionId, bool canManageTasks,
                         bool canAuthorizeMissions);
    ~ConversationActivity() override;

    // --- Observed ---------------------------------------------------------------------
    const Tasks &tasks() const { return m_tasks; }
    const Missions &missions() const { return m_missions; }
    const Runs &runs() const { return m_runs; }
    MissionsAvailability missionsAvailability() const { return m_missionsAvailability; }

    // The lists as shown: loaded, else kept by a loading or failed state, else empty.
    QList<TaskItem> currentTasks() const { return m_tasks.carriedValue().value_or(QList<TaskItem>()); }
    QList<MissionItem> currentMissions() const { return m_missions.carriedValue().value_or(QList<MissionItem>()); }
    QList<RunItem> currentRuns() const { return m_runs.carriedValue().value_or(QList<RunItem>()); }

    // The groups the views show, computed from the current lists on every read.
    QList<MissionItem> missionsAwaitingAuthorization() const;
    QList<MissionItem> missionsInProgress() const; // an unrecognised status counts as in progress
    QList<MissionItem> pausedMissions() const;
    QList<MissionItem> finishedMissions() const;
    QList<TaskItem> tasksAwaitingConfirmation() const;
    QList<TaskItem> tasksInProgress() const;
    // Pending tasks that run by themselves: assigned, and repeating or due
    // later than now; soonest first.
    QList<TaskItem> scheduledTasks() const;
    // Pending tasks that will not run by themselves.
    QList<TaskItem> unscheduledTasks() const;
    // Done and cancelled tasks, most recently updated first.
    QList<TaskItem> finishedTasks() const;
    // None when no run carries a cost.
    std::optional<RunCostSummary> runCostSummary() const;

    // Missions and tasks whose action is running: their controls wait.
    const QSet<QString> &busyIds() const { return m_busyIds; }
    // The last action that failed, kept until another starts, it is retried
    // or dismissed.
    const std::optional<FailedAction> &failedAction() const { return m_failedAction; }
    void dismissFailedAction() { setFailedAction(std::nullopt); }
    // Clears the kept failure, then runs its retry.
    void retryFailedAction();

    // --- Mission and task actions ------------------------------------------------------
    // Each returns at once; the result shows in the lists, busyIds and
    // failedAction. An action that does not apply (no permission, the item
    // busy or no longer in the state it needs) does nothing. A retry after a
    // failure whose outcome is unknown (no answer, a time-out, a 5xx) repeats
    // the write under the same idempotency key, so the platform does it once.
    //
    // Authorizes the mission when its goal and plan are still those the
    // person reviewed.
    void authorizeMission(const QString &id, const QString &reviewedGoal,
                          const QList<MissionItem::Objective> &reviewedObjectives);
    // Starts a mission that waits for a free run slot.
    void runMission(const QString &id);
    void pauseMission(const QString &id);
    void resumeMission(const QString &id);
    void abortMission(const QString &id);
    // Confirms a task; with `execute` it runs at once (only when assigned).
    void confirmTask(const QString &id, bool execute);
    void runTask(const QString &id);
    // Cancels the task, which takes it off the schedule.
    void setTaskStatus(const QString &id);

    // --- Given ------------------------------------------------------------------------
    bool canManageTasks() const { return m_canManageTasks; }
    bool canAuthorizeMissions() const { return m_canAuthorizeMissions; }
    const vrax::VRAXClient &client() const { return m_client; }
    const std::optional<QString> &sessionId() const { return m_sessionId; }
    // Taken once, when the conversation was created on the platform; a model
    // that has an identifier keeps it. Tells nobody: the owner refreshes next.
    void setSessionId(const QString &sessionId);

    // --- Loading ----------------------------------------------------------------------
    // Reloads the three lists in the background; a newer refresh replaces a
    // running one. Nothing without a session identifier or after tearDown().
    void refresh();
    qint64 refreshGeneration() const { return m_refreshGeneration; }
    // An action changed this row: a refresh already under way keeps the
    // action's version of it. The next refresh takes the platform's again.
    void markTouched(const QString &id) { m_touchedDuringRefresh.insert(id); }

    // --- Mission watching -------------------------------------------------------------
    bool isWatching() const { return m_isWatching; }
    // The conversation is shown (true) or hidden; set before watchMissions().
    void setWatching(bool watching) { m_isWatching = watching; }
    // While watching: a watcher for every unfinished listed mission, none for
    // the others.
    void watchMissions();
    // Ends all watching.
    void stopWatchingMissions();
    // The missions followed now (for views and tests).
    QSet<QString> watchedMissionIds() const;
    // Merges one fresh mission into the list: in place when known (keeping
    // its objectives and pausing mark where they still hold), else first.
    void upsertMission(MissionItem mission);
    // Merges one fresh task into the list: in place when known, else last.
    void upsertTask(const TaskItem &task);

    // --- Details read on demand ---------------------------------------------------------
    // Observed; an entry is made by the first read of its identifier.
    const QHash<QString, LoadState<RunStepsReport>> &runSteps() const { return m_runSteps; }
    const QHash<QString, LoadState<MissionReview>> &reviews() const { return m_reviews; }
    // Reads a run's steps unless a read is under way; a loaded report is read
    // again, and shown until the new one arrives.
    void loadRunSteps(const QString &runId);
    // Reads a mission's after-action review unless one is held or on its way,
    // and the mission's plan when it has none.
    void loadReview(const QString &missionId);

    // --- Mission plans -----------------------------------------------------------------
    // The mission's objectives show as loading, keeping the list they hold.
    void markObjectivesLoading(const QString &missionId);
    // Reads the mission's objectives (its plan) into its row in the
    // background; a failure stays beside the list the row held. A mission that
    // awaits authorization reads its plan by itself when it has none.
    void loadMissionObjectives(const QString &missionId);

    // Ends the model's work for good: the refresh and every watcher stop, the
    // callbacks are cleared, and nothing late is applied. The lists stay.
    void tearDown();
    bool isTornDown() const { return m_isTornDown; }

    // --- Told to the owner ------------------------------------------------------------
    // A task action has started a run.
    std::function<void(const QString &runId)> onRunStarted;
    // The platform has ended the key's session.
    std::function<void()> onSessionEnded;

private:
    friend struct ConversationActivityTasks;
    friend struct ConversationActivityActionTasks;

    // A retry of an action: with a key, the same write is sent again under it.
    using ActionRetry = std::function<void(const std::optional<QString> &key)>;
    void setFailedAction(std::optional<FailedAction> failed);
    // Marks `id` busy and sends `request`, decoding its reply as Reply and
    // applying it with `onSuccess`; a failure is sorted by its kind.
    template <class Reply>
    void runAction(const QString &id, vrax::RequestSpec request,
                   std::function<void(ConversationActivity &, const Reply &)> onSuccess, ActionRetry retry);
    void finishAction(const QString &id);
    void sortActionFailure(const AppError &error, const QString &key, const ActionRetry &retry);
    // The body of an action, or none after keeping an `invalidInput` failure.
    std::optional<vrax::RequestBody> encodeActionBody(const vrax::JSONObject &body);
    vrax::RequestSpec actionRequest(const QString &method, const QString &path, std::optional<vrax::RequestBody> body,
                                    const std::optional<QString> &key) const;
    void sendAuthorize(const QString &id, const QString &goal, const QList<MissionItem::Objective> &objectives,
                       const std::optional<QString> &key);
    void sendMissionAction(const QString &id, const QString &action, const std::optional<QString> &key);
    void sendConfirmTask(const QString &id, bool execute, const std::optional<QString> &key);
    void sendRunTask(const QString &id, const std::optional<QString> &key);
    void sendCancelTask(const QString &id, const std::optional<QString> &key);

    struct MissionWatcher
    {
        QUuid token;
        vrax::TaskHandle<> task;
    };

    void setTasks(Tasks state);
    void setMissions(Missions state);
    void setRuns(Runs state);
    template <class T>
    void applyLoadFailure(LoadState<QList<T>> &list, const AppError &error);
    bool isCurrentLoad(qint64 generation) const { return !m_isTornDown && generation == m_refreshGeneration; }
    template <class T>
    QList<T> mergeKeepingTouched(const QList<T> &fresh, const QList<T> &current) const;
    void startMissionWatcher(const QString &missionId);
    // A watcher's stream has ended; whether to open it again, by its rules.
    bool endMissionWatcher(const QString &missionId, const QUuid &token, bool terminal,
                           const std::optional<AppError> &failure);
    // Keeps a cancelled or ending task until it is done: destroying its
    // handle would unwind it on the spot, possibly under its own feet.
    void retireTask(vrax::TaskHandle<> task);
    void updateObjectives(const QString &missionId,
                          const std::function<void(LoadState<QList<MissionItem::Objective>> &)> &change);
    // A mission that awaits authorization and holds no plan starts reading it.
    void readPlanIfMissing(const QString &missionId);
    void keepDetailRead(vrax::TaskHandle<> task);

    const vrax::VRAXClient m_client;
    const bool m_canManageTasks;
    const bool m_canAuthorizeMissions;
    std::optional<QString> m_sessionId;

    Tasks m_tasks;
    Missions m_missions;
    Runs m_runs;
    MissionsAvailability m_missionsAvailability = MissionsAvailability::available;

    vrax::TaskHandle<> m_refreshTask;
    qint64 m_refreshGeneration = 0;
    QSet<QString> m_touchedDuringRefresh;
    std::map<QString, MissionWatcher> m_missionWatchers;
    // Tasks no longer current but still running: an older refresh, a watcher
    // that was stopped or waits to restart.
    std::vector<vrax::TaskHandle<>> m_retiredTasks;
    // Plan, steps and review reads: never cancelled by the model, they end with it.
    std::vector<vrax::TaskHandle<>> m_detailReads;
    QHash<QString, LoadState<RunStepsReport>> m_runSteps;
    QHash<QString, LoadState<MissionReview>> m_reviews;
    bool m_isWatching = false;
    bool m_isTornDown = false;
    QSet<QString> m_busyIds;
    std::optional<FailedAction> m_failedAction;
    // Action tasks: never cancelled by the model; teardown stops them through isTornDown.
    std::vector<vrax::TaskHandle<>> m_actionTasks;
};

} // namespace velko
