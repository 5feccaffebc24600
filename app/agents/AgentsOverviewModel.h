#pragma once

// AgentsOverviewModel: what the agents table and the agent card show about
// each agent beyond its directory record: how many of its runs work and when
// it last acted (one request of the workspace's latest 100 runs serves every
// agent), its recent runs (30, asked per agent), its schedule with the switch
// that turns it on or off, and suspending or reactivating it.
//
//   auto overview = velko::makeModel<velko::AgentsOverviewModel>(client, identity.allows("runs:read"));
//   overview->setOnSessionEnded(handler);
//   co_await overview->refreshActivity();
//   overview->setPaused(true, agentId, directory);      // Suspend
//
// Main thread only. Loads run as tasks of their own that the caller waits for
// without owning them; overlapping loads are kept apart by the loading state.
// A schedule switch and a suspend or reactivate request of one agent never
// overlap (busyIds); a failed one is shown through failure(), and a failed
// suspend or reactivate request can be tried again under its idempotency key.

#include "app/agents/AgentInfo.h"
#include "app/agents/AgentSchedule.h"

#include "app/conversations/RunStatusValue.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/service/LoadState.h"

#include "sdk/core/RequestSpec.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QUuid>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>

namespace vrax {
struct Run;
}

namespace velko {

class AgentDirectory;

struct AgentActivity
{
    qint64 working = 0; // runs queued or running among the workspace's latest
    std::optional<QDateTime> lastActivity;

    friend bool operator==(const AgentActivity &, const AgentActivity &) = default;
};

struct AgentRun
{
    QString id;
    RunStatusValue status;
    std::optional<QString> summary; // one-line preview of the message that started it
    std::optional<QDateTime> createdAt;
    std::optional<QString> sessionId;

    // The same reading for both loads.
    static AgentRun fromRun(const vrax::Run &run);

    friend bool operator==(const AgentRun &, const AgentRun &) = default;
};

class AgentsOverviewModel : public Model
{
    Q_OBJECT

public:
    struct Failure
    {
        QString agentId;
        AppError error;
    };

    // A suspend or reactivate request, made once and kept until it succeeds
    // or is given up.
    struct PauseRequest
    {
        QString agentID;
        bool paused = true;
        AgentInfo::Status sourceStatus;
        vrax::RequestSpec spec;
    };
    struct FailedPauseRequest
    {
        QUuid errorID;
        PauseRequest request;
        bool needsFreshAttempt = false;
    };

    // Use makeModel<AgentsOverviewModel>(client, canReadRuns).
    AgentsOverviewModel(vrax::VRAXClient client, bool canReadRuns);
    ~AgentsOverviewModel() override;

    const LoadState<QHash<QString, AgentActivity>> &activity() const { return m_activity; }
    const QHash<QString, LoadState<QList<AgentRun>>> &runs() const { return m_runs; }
    const QHash<QString, LoadState<std::optional<AgentSchedule>>> &schedules() const { return m_schedules; }
    const QSet<QString> &busyIds() const { return m_busyIds; }
    const QHash<QString, bool> &requestedScheduleEnabled() const { return m_requestedScheduleEnabled; }
    const std::optional<Failure> &failure() const { return m_failure; }
    bool canReadRuns() const { return m_canReadRuns; }
    bool isTornDown() const { return m_isTornDown; }
    qint64 failureGeneration() const { return m_failureGeneration; }
    void setOnSessionEnded(std::function<void()> handler) { m_onSessionEnded = std::move(handler); }

    // Activity of every agent among the workspace's latest 100 runs.
    vrax::Task<void> refreshActivity();
    // The agent's 30 most recent runs, newest first.
    vrax::Task<void> loadRuns(QString agentId, bool force = false);
    // The agent's runs; failed (noPermission) when runs may not be read.
    LoadState<QList<AgentRun>> runState(const QString &agentId) const;
    void clearFailure();
    void tearDown();

    // --- Schedules -----------------------------------------------------------

    // Reads the schedule in the caller's task; cancelling the caller puts the
    // entry back as it was. Unforced, it returns at once while a read runs.
    vrax::Task<void> loadSchedule(QString agentId, bool force = false);
    // Switches the schedule the entry carries on or off, then reads it again.
    void setScheduleEnabled(bool enabled, const QString &agentId);

    // --- Suspension ----------------------------------------------------------

    // Suspends an active agent (true) or reactivates a suspended one (false),
    // as the directory knows its status.
    void setPaused(bool paused, const QString &agentId, const std::shared_ptr<AgentDirectory> &directory);
    // The failed request behind the shown error, when it may be tried again.
    std::optional<FailedPauseRequest> retryablePauseRequest(const QUuid &errorID, const QString &agentId,
                                                            const std::shared_ptr<AgentDirectory> &directory) const;
    void tryAgain(const QUuid &errorID, const QString &agentId, const std::shared_ptr<AgentDirectory> &directory,
                  std::function<bool()> canProceed);

private:
    using RunsState = LoadState<QList<AgentRun>>;
    using ScheduleState = LoadState<std::optional<AgentSchedule>>;

    static vrax::Task<void> runActivityRefresh(WeakModel<AgentsOverviewModel> weak);
    static vrax::Task<void> runRunsLoad(WeakModel<AgentsOverviewModel> weak, QString agentId);
    static vrax::Task<void> runScheduleLoad(WeakModel<AgentsOverviewModel> weak, QString agentId, bool force);
    static vrax::Task<void> runScheduleWrite(WeakModel<AgentsOverviewModel> weak, QString agentId,
                                             vrax::JSONObject record, bool enabled);
    static vrax::Task<void> runPauseRequest(WeakModel<AgentsOverviewModel> weak,
                                            std::weak_ptr<AgentDirectory> directory, PauseRequest request,
                                            std::function<bool()> canProceed, bool needsFreshAttempt,
                                            qint64 generation);

    void startPauseRequest(PauseRequest request, const std::shared_ptr<AgentDirectory> &directory,
                           std::function<bool()> canProceed, bool needsFreshAttempt);
    void finishPauseRequest(const QString &agentId);
    void finishScheduleWrite(const QString &agentId);
    void setRunsEntry(const QString &agentId, std::optional<RunsState> state);
    void setScheduleEntry(const QString &agentId, std::optional<ScheduleState> state);
    void setFailure(std::optional<Failure> failure);
    void endSession();
    template <class T>
    void keep(vrax::TaskHandle<T> handle);

    LoadState<QHash<QString, AgentActivity>> m_activity;
    QHash<QString, RunsState> m_runs;
    QHash<QString, ScheduleState> m_schedules;
    QSet<QString> m_busyIds;
    QHash<QString, bool> m_requestedScheduleEnabled;
    std::optional<Failure> m_failure;
    vrax::VRAXClient m_client;
    bool m_canReadRuns;
    std::function<void()> m_onSessionEnded;
    std::optional<FailedPauseRequest> m_failedPauseRequest;
    qint64 m_failureGeneration = 0;
    bool m_isTornDown = false;
    std::map<QString, vrax::TaskHandle<void>> m_pauseTasks;
    // Loads and schedule writes run to their end whoever waits for them.
    std::list<vrax::TaskHandle<void>> m_unowned;
};

} // namespace velko
