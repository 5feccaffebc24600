// The conversation's activity against the loopback platform: its three lists,
// which refresh wins, how failures show, and the live mission watchers.

#include "app/conversations/ConversationActivity.h"

#include "tests/app/conversations/ConversationModelFixture.h"

namespace convotest {
namespace {

using velko::ConversationActivity;
using velko::MissionStatusValueKind;
using velko::TaskStatusKind;
using Availability = ConversationActivity::MissionsAvailability;

QByteArray missionJSON(const QByteArray &id, const QByteArray &status)
{
    return R"({"mission_id":")" + id + R"(","tenant_id":"t1","session_id":"s1","created_by":"u1","goal":"Goal )" + id
           + R"(","classification":"mission","status":")" + status
           + R"(","objective_ids":[],"checkpoint_ids":[],"created_at":"2026-01-01T00:00:00Z",)"
           + R"("updated_at":"2026-01-01T00:00:00Z"})";
}

QByteArray missionList(const QList<QByteArray> &missions)
{
    return R"({"items":[)" + missions.join(',') + R"(],"total":)" + QByteArray::number(missions.size()) + "}";
}

QByteArray todoJSON(const QByteArray &id, const QByteArray &status)
{
    return R"({"todo_id":")" + id + R"(","session_id":"s1","tenant_id":"t1","title":"Task )" + id + R"(","status":")"
           + status + R"(","created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z"})";
}

QByteArray runJSON(const QByteArray &id, const QByteArray &extra = {})
{
    return R"({"run_id":")" + id + R"(","tenant_id":"t1","agent_id":"a1","status":"completed",)"
           + R"("created_at":"2026-01-01T00:00:00Z")" + extra + "}";
}

QByteArray objectiveJSON(const QByteArray &id, const QByteArray &title)
{
    return R"({"objective_id":")" + id + R"(","tenant_id":"t1","title":")" + title
           + R"(","description":"d","success_criteria":[],"status":"pending","priority":"low","dependencies":[],)"
           + R"("budget":{"max_runs":1,"max_tokens":1,"max_cost_usd":1,"spent_runs":0,"spent_tokens":0,)"
           + R"("spent_cost_usd":0},"progress_notes":[],"created_at":"2026-01-01T00:00:00Z",)"
           + R"("updated_at":"2026-01-01T00:00:00Z"})";
}

QStringList ids(const auto &rows)
{
    QStringList out;
    for (const auto &row : rows)
        out.append(row.id);
    return out;
}

class ConversationActivityTest : public ConversationModelFixture
{
protected:
    void SetUp() override
    {
        ConversationModelFixture::SetUp();
        server.on("GET", "/api/v1/sessions/s1/todos", ScriptedReply::json(200, R"({"todos":[]})"));
        server.on("GET", "/api/v1/missions", ScriptedReply::json(200, missionList({})));
        server.on("GET", "/api/v1/runs", ScriptedReply::json(200, R"({"items":[],"has_more":false})"));
    }

    void TearDown() override
    {
        for (auto &activity : activities)
            activity->tearDown();
        activities.clear();
        ConversationModelFixture::TearDown();
    }

    std::shared_ptr<ConversationActivity> makeActivity(std::optional<QString> sessionId = QStringLiteral("s1"))
    {
        auto activity = velko::makeModel<ConversationActivity>(client(), std::move(sessionId), true, true);
        activities.append(activity);
        return activity;
    }

    bool settled(const ConversationActivity &activity)
    {
        return spin([&] {
            return !activity.tasks().isLoading() && !activity.missions().isLoading() && !activity.runs().isLoading()
                   && !activity.tasks().isIdle();
        });
    }

    QList<std::shared_ptr<ConversationActivity>> activities;
};

TEST_F(ConversationActivityTest, ListsTheConversationsTasksMissionsAndRecentRunsOnceItExists)
{
    server.on("GET", "/api/v1/sessions/s1/todos",
              ScriptedReply::json(200, R"({"items":[)" + todoJSON("t1", "pending") + "]}")); // no "todos": items count
    server.on("GET", "/api/v1/missions", ScriptedReply::json(200, missionList({missionJSON("m1", "executing")})));
    server.on("GET", "/api/v1/runs",
              ScriptedReply::json(200, R"({"items":[)" + runJSON("r1", R"(,"metrics":{"total_cost_usd":0.25})") + ","
                                           + runJSON("r2") + R"(],"has_more":true})"));

    auto activity = makeActivity(std::nullopt);
    activity->refresh(); // a draft: nothing to ask
    EXPECT_TRUE(activity->tasks().isLoaded());
    EXPECT_TRUE(activity->missions().isLoaded());
    EXPECT_TRUE(activity->runs().isLoaded());
    EXPECT_EQ(server.requestCount(), 0);

    activity->setSessionId(QStringLiteral("s1"));
    activity->refresh();
    ASSERT_TRUE(settled(*activity));
    EXPECT_EQ(ids(activity->currentTasks()), QStringList{"t1"});
    EXPECT_EQ(ids(activity->currentMissions()), QStringList{"m1"});
    EXPECT_EQ(ids(activity->currentRuns()), (QStringList{"r1", "r2"}));
    EXPECT_EQ(activity->runCostSummary(), (velko::RunCostSummary{1, 0.25}));

    const auto missions = server.requestsTo("GET", "/api/v1/missions");
    ASSERT_EQ(missions.size(), 1);
    EXPECT_EQ(missions[0].queryItem("session_id"), "s1");
    EXPECT_FALSE(missions[0].queryItem("limit"));
    const auto runs = server.requestsTo("GET", "/api/v1/runs");
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].queryItem("session_id"), "s1");
    EXPECT_EQ(runs[0].queryItem("limit"), "20");
    EXPECT_FALSE(server.requestsTo("GET", "/api/v1/sessions/s1/todos")[0].header("idempotency-key"));
}

TEST_F(ConversationActivityTest, OnlyTheNewestRefreshIsApplied)
{
    auto slow = ScriptedReply::json(200, R"({"todos":[)" + todoJSON("old", "pending") + "]}");
    slow.delay = 400ms;
    server.on("GET", "/api/v1/sessions/s1/todos",
              {slow, ScriptedReply::json(200, R"({"todos":[)" + todoJSON("new", "pending") + "]}")});

    auto activity = makeActivity();
    activity->refresh();
    ASSERT_TRUE(server.waitForRequests(3));
    const qint64 before = activity->refreshGeneration();
    activity->refresh();
    EXPECT_EQ(activity->refreshGeneration(), before + 1);
    ASSERT_TRUE(settled(*activity));
    EXPECT_EQ(ids(activity->currentTasks()), QStringList{"new"});

    // Whatever the older refresh still gets changes nothing.
    QElapsedTimer wait;
    wait.start();
    spin([&] { return wait.elapsed() > 600; });
    EXPECT_EQ(ids(activity->currentTasks()), QStringList{"new"});
}

TEST_F(ConversationActivityTest, EachListKeepsItsOwnFailureBesideWhatItShowed)
{
    server.on(
        "GET", "/api/v1/sessions/s1/todos",
        {ScriptedReply::json(200, R"({"todos":[)" + todoJSON("t1", "pending") + "]}"), ScriptedReply::empty(500)});
    server.on("GET", "/api/v1/missions", ScriptedReply::json(403, R"({"detail":"no"})"));
    auto activity = makeActivity();

    activity->refresh();
    ASSERT_TRUE(settled(*activity));
    EXPECT_TRUE(activity->tasks().isLoaded());
    // Missions the key may not list are an empty list, not an error.
    EXPECT_EQ(activity->missionsAvailability(), Availability::noPermission);
    EXPECT_TRUE(activity->missions().isLoaded());
    EXPECT_TRUE(activity->currentMissions().isEmpty());

    activity->refresh();
    ASSERT_TRUE(settled(*activity));
    ASSERT_TRUE(activity->tasks().isFailed());
    EXPECT_EQ(ids(activity->currentTasks()), QStringList{"t1"}); // still shown under the error
    EXPECT_TRUE(activity->runs().isLoaded());
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/missions").size(), 1); // never asked again
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/runs").size(), 2);
}

TEST_F(ConversationActivityTest, AnEndedSessionIsToldToTheOwner)
{
    server.on("GET", "/api/v1/runs", ScriptedReply::json(401, R"({"detail":"expired"})"));
    auto activity = makeActivity();
    int ended = 0;
    activity->onSessionEnded = [&ended] { ++ended; };
    activity->refresh();
    ASSERT_TRUE(settled(*activity));
    EXPECT_TRUE(activity->runs().isFailed());
    EXPECT_EQ(ended, 1);
}

TEST_F(ConversationActivityTest, RowsAnActionChangedKeepTheActionsVersionDuringTheRefresh)
{
    server.on("GET", "/api/v1/sessions/s1/todos",
              {ScriptedReply::json(200, R"({"todos":[)" + todoJSON("t1", "pending_confirmation") + ","
                                            + todoJSON("t2", "pending_confirmation") + "]}"),
               ScriptedReply::json(200, R"({"todos":[)" + todoJSON("t1", "pending") + "," + todoJSON("t2", "pending")
                                            + "]}")});
    auto activity = makeActivity();
    activity->refresh();
    ASSERT_TRUE(settled(*activity));

    activity->refresh();
    activity->markTouched(QStringLiteral("t1")); // confirmed while the refresh runs
    ASSERT_TRUE(settled(*activity));
    const auto tasks = activity->currentTasks();
    ASSERT_EQ(tasks.size(), 2);
    EXPECT_TRUE(tasks[0].status.is(TaskStatusKind::pendingConfirmation));
    EXPECT_TRUE(tasks[1].status.is(TaskStatusKind::pending));
}

TEST_F(ConversationActivityTest, GroupsTasksByWhatHappensToThemNext)
{
    const QDateTime now = clock.wallNow();
    const auto todo = [&](const char *id, const char *status, bool assigned, bool repeats,
                          std::optional<QDateTime> next, std::optional<QDateTime> updated = std::nullopt) {
        QByteArray json = R"({"todo_id":")" + QByteArray(id) + R"(","session_id":"s1","tenant_id":"t1","title":"x",)"
                          + R"("status":")" + status + R"(","created_at":"2026-01-01T00:00:00Z","updated_at":")"
                          + (updated ? updated->toString(Qt::ISODate).toUtf8() : QByteArray("never")) + "\"";
        if (assigned)
            json += R"(,"assign_agent_id":"a2")";
        if (repeats)
            json += R"(,"recurrence":{"cron":"0 9 * * *"})";
        if (next)
            json += R"(,"next_fire_at":")" + next->toString(Qt::ISODate).toUtf8() + "\"";
        return json + "}";
    };
    const QList<QByteArray> todos = {
        todo("repeating", "pending", true, true, std::nullopt),
        todo("later", "pending", true, false, now.addSecs(7200)),
        todo("soon", "pending", true, false, now.addSecs(60)),
        todo("passed", "pending", true, false, now.addSecs(-60)),
        todo("nobody", "pending", false, true, now.addSecs(60)),
        todo("done-old", "done", false, false, std::nullopt, now.addDays(-2)),
        todo("done-unknown", "cancelled", false, false, std::nullopt),
        todo("done-new", "done", false, false, std::nullopt, now.addDays(-1)),
        todo("asking", "pending_confirmation", true, false, std::nullopt),
    };
    server.on("GET", "/api/v1/sessions/s1/todos", ScriptedReply::json(200, R"({"todos":[)" + todos.join(',') + "]}"));
    auto activity = makeActivity();
    activity->refresh();
    ASSERT_TRUE(settled(*activity));

    EXPECT_EQ(ids(activity->scheduledTasks()), (QStringList{"soon", "later", "repeating"}));
    EXPECT_EQ(ids(activity->unscheduledTasks()), (QStringList{"passed", "nobody"}));
    EXPECT_EQ(ids(activity->finishedTasks()), (QStringList{"done-new", "done-old", "done-unknown"}));
    EXPECT_EQ(ids(activity->tasksAwaitingConfirmation()), QStringList{"asking"});
    EXPECT_FALSE(activity->runCostSummary());
}

TEST_F(ConversationActivityTest, WatchesUnfinishedMissionsAndReadsThemAgainOnTheirEvents)
{
    server.on("GET", "/api/v1/missions",
              ScriptedReply::json(200, missionList({missionJSON("m1", "executing"), missionJSON("m2", "completed"),
                                                    missionJSON("m3", "some_new_state")})));
    server.on("GET", "/api/v1/missions/m1/events",
              ScriptedReply::stream({SseChunk::event("{}", "connected"), SseChunk::event("{}", "checkpoint_added"),
                                     SseChunk::event("{}", "objective_done"), SseChunk::event("{}", "terminal")},
                                    StreamEnd::Silent));
    server.on("GET", "/api/v1/missions/m3/events", ScriptedReply::stream({}, StreamEnd::Silent));
    server.on("GET", "/api/v1/missions/m1", ScriptedReply::json(200, missionJSON("m1", "verifying")));

    auto activity = makeActivity();
    activity->setWatching(true);
    activity->refresh();
    ASSERT_TRUE(settled(*activity));
    EXPECT_EQ(activity->missionsInProgress().size(), 2); // a status this client does not know counts too
    ASSERT_TRUE(spin([&] { return server.requestsTo("GET", "/api/v1/missions/m1").size() == 2; }));
    ASSERT_TRUE(spin([&] { return activity->currentMissions()[0].status.is(MissionStatusValueKind::verifying); }));
    // After "terminal" the mission's watch is over and nothing restarts it.
    ASSERT_TRUE(spin([&] { return activity->watchedMissionIds() == QSet<QString>{"m3"}; }));
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/missions/m2/events").size(), 0);
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/missions/m1/events").size(), 1);
    EXPECT_EQ(ids(activity->currentMissions()), (QStringList{"m1", "m2", "m3"})); // merged in place

    activity->watchMissions(); // once more: no second watcher
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/missions/m3/events").size(), 1);
}

TEST_F(ConversationActivityTest, AMissionStreamThatEndsOpensAgainWhileTheMissionIsUnfinished)
{
    server.on("GET", "/api/v1/missions", ScriptedReply::json(200, missionList({missionJSON("m1", "executing")})));
    server.on("GET", "/api/v1/missions/m1/events", ScriptedReply::stream({}, StreamEnd::Finish));
    auto activity = makeActivity();
    activity->setWatching(true);
    activity->refresh();
    ASSERT_TRUE(settled(*activity));
    // One stream gives up after its own five reconnects; the watcher then
    // opens a new one, five seconds later.
    const auto streams = [&] { return server.requestsTo("GET", "/api/v1/missions/m1/events").size(); };
    ASSERT_TRUE(spin([&] { return streams() >= 7; }, true));
    EXPECT_TRUE(waits.contains(ConversationActivity::missionWatchRestartSeconds));
    EXPECT_EQ(activity->watchedMissionIds(), QSet<QString>{"m1"});
}

TEST_F(ConversationActivityTest, AMissionAwaitingAuthorizationReadsItsPlanOnceAndKeepsItThroughAFailedRetry)
{
    using Objective = velko::MissionItem::Objective;
    server.on("GET", "/api/v1/missions",
              ScriptedReply::json(
                  200, missionList({missionJSON("m1", "awaiting_authorization"), missionJSON("m2", "executing")})));
    server.on("GET", "/api/v1/missions/m1/objectives",
              {ScriptedReply::json(200, R"({"items":[)" + objectiveJSON("o2", "Second") + ","
                                            + objectiveJSON("o1", "First") + R"(],"total":2})"),
               ScriptedReply::empty(503)});
    auto activity = makeActivity();
    activity->refresh();
    ASSERT_TRUE(settled(*activity));
    const auto plan = [&] { return activity->currentMissions()[0].objectives; };
    ASSERT_TRUE(spin([&] { return plan().isLoaded(); }));
    const QList<Objective> read{{"o2", "Second"}, {"o1", "First"}}; // the reply's order
    EXPECT_EQ(*plan().loadedValue(), read);
    EXPECT_TRUE(activity->currentMissions()[1].objectives.isIdle()) << "only a mission awaiting authorization";

    activity->refresh(); // a plan already read is kept, not read again
    ASSERT_TRUE(settled(*activity));
    EXPECT_EQ(*plan().loadedValue(), read);
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/missions/m1/objectives").size(), 1);

    activity->markObjectivesLoading(QStringLiteral("m1")); // the card's retry
    activity->loadMissionObjectives(QStringLiteral("m1"));
    EXPECT_TRUE(plan().isLoading());
    EXPECT_EQ(plan().carriedValue(), read);
    ASSERT_TRUE(spin([&] { return plan().isFailed(); }));
    EXPECT_EQ(plan().carriedValue(), read);
    EXPECT_TRUE(server.requestsTo("GET", "/api/v1/missions/m2/objectives").isEmpty());
}

TEST_F(ConversationActivityTest, RunStepsAndReviewsAreReadOnDemandAndKeepWhatTheyHeld)
{
    const QByteArray steps = R"({"run_id":"r1","total":1,"steps":[{"step_id":"s1"}]})";
    auto slow = ScriptedReply::json(200, steps);
    slow.delay = 200ms;
    server.on("GET", "/api/v1/runs/r1/steps", {slow, ScriptedReply::json(200, steps), ScriptedReply::empty(503)});
    server.on("GET", "/api/v1/missions", ScriptedReply::json(200, missionList({missionJSON("m1", "completed")})));
    server.on(
        "GET", "/api/v1/missions/m1/aar",
        {ScriptedReply::empty(503),
         ScriptedReply::json(
             200, R"({"mission_id":"m1","outcome":"success","phases":[],"objective_outcomes":[],"lessons":[]})")});
    server.on("GET", "/api/v1/missions/m1/objectives", ScriptedReply::json(200, R"({"items":[],"total":0})"));
    auto activity = makeActivity();
    activity->refresh();
    ASSERT_TRUE(settled(*activity));

    const auto stepsOf = [&] { return velko::loadStateFor(activity->runSteps(), QStringLiteral("r1")); };
    activity->loadRunSteps(QStringLiteral("r1"));
    activity->loadRunSteps(QStringLiteral("r1")); // under way: not asked twice
    ASSERT_TRUE(spin([&] { return stepsOf().isLoaded(); }));
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/runs/r1/steps").size(), 1);
    activity->loadRunSteps(QStringLiteral("r1")); // read again, the report shown meanwhile
    EXPECT_TRUE(stepsOf().isLoading());
    EXPECT_TRUE(stepsOf().carriedValue());
    ASSERT_TRUE(spin([&] { return stepsOf().isLoaded(); }));
    activity->loadRunSteps(QStringLiteral("r1"));
    ASSERT_TRUE(spin([&] { return stepsOf().isFailed(); }));
    ASSERT_TRUE(stepsOf().carriedValue()) << "the earlier report stays beside the error";
    EXPECT_EQ(stepsOf().carriedValue()->steps.size(), 1);

    const auto review = [&] { return velko::loadStateFor(activity->reviews(), QStringLiteral("m1")); };
    activity->loadReview(QStringLiteral("m1"));
    ASSERT_TRUE(spin([&] { return review().isFailed(); }));
    ASSERT_TRUE(spin([&] { return activity->currentMissions()[0].objectives.isLoaded(); })) << "its plan is read too";
    activity->loadReview(QStringLiteral("m1"));
    ASSERT_TRUE(spin([&] { return review().isLoaded(); }));
    activity->loadReview(QStringLiteral("m1")); // a review once read is not read again, nor is the plan
    spin([] { return false; }, false, 100ms);
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/missions/m1/aar").size(), 2);
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/missions/m1/objectives").size(), 1);
}

TEST_F(ConversationActivityTest, TeardownStopsTheWatchersAndDropsLateReplies)
{
    server.on("GET", "/api/v1/missions", ScriptedReply::json(200, missionList({missionJSON("m1", "executing")})));
    server.on("GET", "/api/v1/missions/m1/events", ScriptedReply::stream({}, StreamEnd::Silent));
    auto activity = makeActivity();
    int ended = 0;
    activity->onSessionEnded = [&ended] { ++ended; };
    activity->setWatching(true);
    activity->refresh();
    ASSERT_TRUE(server.waitForRequests(4));
    ASSERT_EQ(activity->watchedMissionIds(), QSet<QString>{"m1"});

    auto slow = ScriptedReply::json(401, R"({"detail":"expired"})");
    slow.delay = 300ms;
    server.on("GET", "/api/v1/runs", slow);
    activity->refresh();
    ASSERT_TRUE(spin([&] { return server.requestsTo("GET", "/api/v1/runs").size() == 2; }));
    activity->tearDown();
    EXPECT_TRUE(activity->watchedMissionIds().isEmpty());
    EXPECT_FALSE(activity->isWatching());
    ASSERT_TRUE(server.waitForClientDisconnects(1));

    QElapsedTimer wait;
    wait.start();
    spin([&] { return wait.elapsed() > 500; });
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(activity->runs().isLoading()); // the last state stays
    const qint64 requests = server.requestCount();
    activity->refresh();
    activity->watchMissions();
    spin([] { return false; }, false, 100ms);
    EXPECT_EQ(server.requestCount(), requests);
}

} // namespace
} // namespace convotest
