#include "app/agents/AgentsOverviewModel.h"

#include "app/agents/AgentDirectory.h"
#include "tests/app/agents/AgentsTestSupport.h"

using velko::AgentDirectory;
using velko::AgentInfo;
using velko::AgentsOverviewModel;
using velko::AppError;
using velko::RunStatusValue;
using velko::test::HeldReply;
using velko::test::RecordedRequest;
using velko::test::ScriptedReply;
using K = AppError::Kind;
using S = AgentInfo::StatusKind;

namespace {

QByteArray runJSON(const QByteArray &id, const QByteArray &agent, const QByteArray &status, const QByteArray &created,
                   const QByteArray &input = {})
{
    QByteArray out = R"({"run_id":")" + id + R"(","tenant_id":"t","agent_id":")" + agent + R"(","status":")" + status
                     + R"(","created_at":")" + created + "\"";
    if (!input.isEmpty())
        out += R"(,"input":)" + input;
    return out + "}";
}

QByteArray runs(const QList<QByteArray> &items)
{
    QByteArray joined;
    for (const auto &i : items)
        joined += (joined.isEmpty() ? "" : ",") + i;
    return R"({"items":[)" + joined + R"(],"has_more":false})";
}

class AgentsOverviewModelTest : public velko::test::AgentsTest
{
protected:
    void onTearDown() override
    {
        overview->tearDown();
        directory->tearDown();
    }

    void seedDirectory(const QByteArray &status)
    {
        server.on("GET", "/api/v1/agents",
                  ScriptedReply::json(200, R"({"items":[{"agent_id":"a1","name":"A","status":")" + status + R"("}]})"));
        ASSERT_TRUE(complete(directory->refreshRoster()));
        server.clearRequests();
    }

    void seedSchedule(const QByteArray &record)
    {
        server.on("GET", "/api/v1/agents/a1/schedule", ScriptedReply::json(200, record));
        ASSERT_TRUE(complete(overview->loadSchedule("a1")));
        server.clearRequests();
    }

    std::shared_ptr<AgentsOverviewModel> overview = velko::makeModel<AgentsOverviewModel>(makeClient(), true);
    std::shared_ptr<AgentDirectory> directory = velko::makeModel<AgentDirectory>(makeClient());
};

TEST_F(AgentsOverviewModelTest, ActivityCountsWorkingRunsAndTheLatestTime)
{
    server.on("GET", "/api/v1/runs",
              ScriptedReply::json(200, runs({runJSON("r1", "a1", "running", "2026-01-01T10:00:00Z"),
                                             runJSON("r2", "a1", "queued", "not a time"),
                                             runJSON("r3", "a1", "awaiting_approval", "2026-01-01T12:00:00Z"),
                                             runJSON("r4", "a2", "paused", "soon"),
                                             runJSON("r5", "a2", "mystery", "2026-01-01T09:00:00Z")})));
    ASSERT_TRUE(complete(overview->refreshActivity()));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests()[0].query, (QList<std::pair<QString, QString>>{{"limit", "100"}}));
    const auto *activity = overview->activity().loadedValue();
    ASSERT_TRUE(activity);
    ASSERT_EQ(activity->size(), 2);
    EXPECT_EQ(activity->value("a1").working, 2);
    EXPECT_EQ(activity->value("a1").lastActivity, QDateTime::fromString("2026-01-01T12:00:00Z", Qt::ISODate));
    EXPECT_EQ(activity->value("a2").working, 0);
    EXPECT_EQ(activity->value("a2").lastActivity, QDateTime::fromString("2026-01-01T09:00:00Z", Qt::ISODate));
}

TEST_F(AgentsOverviewModelTest, ARefreshUnderWayServesEveryCaller)
{
    HeldReply held(ScriptedReply::json(200, runs({})));
    server.on("GET", "/api/v1/runs", held.handler());
    auto first = vrax::spawn(overview->refreshActivity());
    auto second = vrax::spawn(overview->refreshActivity());
    EXPECT_TRUE(second.isDone());
    ASSERT_TRUE(spin([&] { return held.arrived() == 1; }));
    held.release();
    ASSERT_TRUE(spin([&] { return first.isDone(); }));
    EXPECT_EQ(server.requestCount(), 1);
    ASSERT_TRUE(overview->activity().loadedValue());
    EXPECT_TRUE(overview->activity().loadedValue()->isEmpty());

    // A later failure keeps the map as the carried value; an ended session is told.
    int ends = 0;
    overview->setOnSessionEnded([&ends] { ++ends; });
    server.on("GET", "/api/v1/runs", ScriptedReply::json(401, "{}"));
    ASSERT_TRUE(complete(overview->refreshActivity()));
    ASSERT_TRUE(overview->activity().isFailed());
    EXPECT_EQ(ends, 1) << overview->activity().error()->detail.value_or("").toStdString();
    EXPECT_TRUE(overview->activity().carriedValue());
}

TEST_F(AgentsOverviewModelTest, RecentRunsNewestFirst)
{
    server.on(
        "GET", "/api/v1/runs",
        ScriptedReply::json(
            200, runs({runJSON("old", "a1", "completed", "2026-01-01T08:00:00Z", R"({"message":"# Fix the *bug*"})"),
                       runJSON("blank", "a1", "failed", "never", R"({"message":"   "})"),
                       runJSON("new", "a1", "running", "2026-01-02T08:00:00Z", R"({"message":7})"),
                       runJSON("twin", "a1", "completed", "2026-01-01T08:00:00Z")})));
    ASSERT_TRUE(complete(overview->loadRuns("a1")));
    EXPECT_EQ(server.requests()[0].query, (QList<std::pair<QString, QString>>{{"agent_id", "a1"}, {"limit", "30"}}));
    const auto state = overview->runState("a1");
    const auto *list = state.loadedValue();
    ASSERT_TRUE(list);
    QStringList order;
    for (const auto &r : *list)
        order.append(r.id);
    EXPECT_EQ(order, QStringList({"new", "old", "twin", "blank"}));
    EXPECT_EQ((*list)[1].summary, "Fix the bug");
    EXPECT_FALSE((*list)[0].summary);
    EXPECT_FALSE((*list)[3].summary);
    EXPECT_EQ((*list)[0].status, RunStatusValue(RunStatusValue::Kind::running));
}

TEST_F(AgentsOverviewModelTest, WithoutTheRightToReadRunsNothingIsAsked)
{
    auto blind = velko::makeModel<AgentsOverviewModel>(makeClient(), false);
    ASSERT_TRUE(complete(blind->refreshActivity()));
    ASSERT_TRUE(complete(blind->loadRuns("a1")));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(blind->activity().isIdle());
    const auto state = blind->runState("a1");
    ASSERT_TRUE(state.error());
    EXPECT_EQ(state.error()->kind, K::noPermission);
    EXPECT_FALSE(state.carriedValue());
}

TEST_F(AgentsOverviewModelTest, ScheduleReads)
{
    server.on("GET", "/api/v1/agents/a1/schedule", ScriptedReply::json(200, "null"));
    ASSERT_TRUE(complete(overview->loadSchedule("a1")));
    const auto first = overview->schedules().value("a1");
    const auto *none = first.loadedValue();
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    server.on("GET", "/api/v1/agents/a1/schedule", ScriptedReply::empty(200));
    ASSERT_TRUE(complete(overview->loadSchedule("a1")));
    ASSERT_TRUE(overview->schedules().value("a1").error());
    EXPECT_EQ(overview->schedules().value("a1").error()->kind, K::unexpectedResponse);

    // A cancelled first read leaves no entry.
    HeldReply held(ScriptedReply::json(200, "{}"));
    server.on("GET", "/api/v1/agents/a2/schedule", held.handler());
    auto reading = vrax::spawn(overview->loadSchedule("a2"));
    ASSERT_TRUE(spin([&] { return held.arrived() == 1; }));
    reading.cancel();
    ASSERT_TRUE(spin([&] { return reading.isDone(); }));
    EXPECT_FALSE(overview->schedules().contains("a2"));
    held.release();
}

TEST_F(AgentsOverviewModelTest, ScheduleDerivedValues)
{
    velko::AgentSchedule schedule{json(R"({"consecutive_failures":2.9,"timezone":5})").asObject()};
    EXPECT_EQ(schedule.consecutiveFailures(), 2);
    EXPECT_EQ(schedule.timezone(), "UTC");
    schedule.record = json(R"({"consecutive_failures":"3","timezone":"Europe/Kyiv"})").asObject();
    EXPECT_EQ(schedule.consecutiveFailures(), 0);
    EXPECT_EQ(schedule.timezone(), "Europe/Kyiv");
}

TEST_F(AgentsOverviewModelTest, ScheduleSwitchSendsTheWritableKeysOnly)
{
    seedSchedule(
        R"({"cron":"*/5 * * * *","timezone":"UTC","next_fire_at":"2026-01-01T00:00:00Z","consecutive_failures":1})");
    HeldReply put(ScriptedReply::json(200, "{}"));
    server.on("PUT", "/api/v1/agents/a1/schedule", put.handler());
    server.on("GET", "/api/v1/agents/a1/schedule",
              ScriptedReply::json(200, R"({"cron":"*/5 * * * *","enabled":true})"));

    overview->setScheduleEnabled(true, "a1");
    EXPECT_TRUE(overview->busyIds().contains("a1"));
    EXPECT_EQ(overview->requestedScheduleEnabled().value("a1"), true);
    overview->setScheduleEnabled(false, "a1");  // busy: ignored
    overview->setPaused(true, "a1", directory); // busy: ignored
    ASSERT_TRUE(spin([&] { return put.arrived() == 1; }));
    put.release();
    ASSERT_TRUE(spin([&] { return overview->busyIds().isEmpty(); }));

    const auto puts = server.requestsTo("PUT", "/api/v1/agents/a1/schedule");
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(json(puts[0].body), json(R"({"cron":"*/5 * * * *","timezone":"UTC","enabled":true})"));
    EXPECT_TRUE(puts[0].header("idempotency-key"));
    EXPECT_TRUE(overview->requestedScheduleEnabled().isEmpty());
    const auto after = overview->schedules().value("a1");
    const auto *reread = after.loadedValue();
    ASSERT_TRUE(reread && *reread);
    EXPECT_EQ((*reread)->enabled(), true);
    EXPECT_FALSE(overview->failure());
}

TEST_F(AgentsOverviewModelTest, ScheduleSwitchNeedsASchedule)
{
    overview->setScheduleEnabled(true, "a1"); // no entry
    seedSchedule("[]");                       // loaded without a schedule
    overview->setScheduleEnabled(true, "a1");
    settle();
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(overview->busyIds().isEmpty());
}

TEST_F(AgentsOverviewModelTest, FailedScheduleSwitchIsShown)
{
    seedSchedule(R"({"cron":"0 9 * * *","enabled":true})");
    server.on("PUT", "/api/v1/agents/a1/schedule", ScriptedReply::json(403, R"({"title":"no"})"));
    overview->setScheduleEnabled(false, "a1");
    ASSERT_TRUE(spin([&] { return overview->busyIds().isEmpty(); }));
    ASSERT_TRUE(overview->failure());
    EXPECT_EQ(overview->failure()->agentId, "a1");
    EXPECT_EQ(overview->failure()->error.kind, K::noPermission);
    // Not offered for Try Again: only suspension requests are.
    EXPECT_FALSE(overview->retryablePauseRequest(overview->failure()->error.id, "a1", directory));
    EXPECT_EQ((*overview->schedules().value("a1").loadedValue())->enabled(), true);
}

TEST_F(AgentsOverviewModelTest, SuspendSendsItsReasonAndUpdatesTheDirectory)
{
    seedDirectory("active");
    server.on("POST", "/api/v1/agents/a1/suspend", ScriptedReply::json(200, "{}"));
    overview->setPaused(false, "a1", directory); // an active agent is not reactivated
    overview->setPaused(true, "a1", directory);
    ASSERT_TRUE(spin([&] { return overview->busyIds().isEmpty(); }));
    ASSERT_EQ(server.requestCount(), 1);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.path, "/api/v1/agents/a1/suspend");
    EXPECT_EQ(json(request.body), json(R"({"reason":"Paused from the Velko AI Linux app"})"));
    EXPECT_TRUE(request.header("idempotency-key"));
    EXPECT_EQ(directory->agentInfo("a1")->status, AgentInfo::Status(S::suspended));
    EXPECT_FALSE(overview->failure());
}

TEST_F(AgentsOverviewModelTest, SuspendOnlyFromTheRightStatus)
{
    for (const QByteArray status : {"inactive", "terminated", "deposed", "suspended", "sleeping"}) {
        directory->setStatus(AgentInfo::Status::fromWire(QString::fromUtf8(status)), "a1");
        seedDirectory(status);
        overview->setPaused(true, "a1", directory);
        EXPECT_TRUE(overview->busyIds().isEmpty()) << status.constData();
    }
    settle();
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(AgentsOverviewModelTest, AConflictThatTookEffectIsNoFailure)
{
    seedDirectory("active");
    server.on("POST", "/api/v1/agents/a1/suspend", ScriptedReply::json(409, R"({"title":"busy"})"));
    server.on("GET", "/api/v1/agents/a1",
              ScriptedReply::json(200, R"({"agent_id":"a1","name":"A","status":"suspended"})"));
    overview->setPaused(true, "a1", directory);
    ASSERT_TRUE(spin([&] { return overview->busyIds().isEmpty(); }));
    EXPECT_FALSE(overview->failure());
    EXPECT_EQ(directory->agentInfo("a1")->status, AgentInfo::Status(S::suspended));
}

TEST_F(AgentsOverviewModelTest, TryAgainKeepsOrRenewsTheKey)
{
    seedDirectory("active");
    server.on("POST", "/api/v1/agents/a1/suspend",
              {ScriptedReply::json(503, R"({"title":"down"})"), ScriptedReply::json(200, "{}")});
    overview->setPaused(true, "a1", directory);
    ASSERT_TRUE(spin([&] { return overview->busyIds().isEmpty(); }));
    ASSERT_TRUE(overview->failure());
    const QUuid errorId = overview->failure()->error.id;
    const auto failed = overview->retryablePauseRequest(errorId, "a1", directory);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->needsFreshAttempt);
    EXPECT_FALSE(overview->retryablePauseRequest(QUuid::createUuid(), "a1", directory));

    // Refused while the person may not act.
    overview->tryAgain(errorId, "a1", directory, [] { return false; });
    EXPECT_TRUE(overview->busyIds().isEmpty());

    overview->tryAgain(errorId, "a1", directory, [] { return true; });
    ASSERT_TRUE(spin([&] { return overview->busyIds().isEmpty(); }));
    const auto sent = server.requestsTo("POST", "/api/v1/agents/a1/suspend");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].header("idempotency-key"), sent[1].header("idempotency-key"));
    EXPECT_EQ(sent[0].body, sent[1].body);
    EXPECT_FALSE(overview->failure());
    EXPECT_EQ(directory->agentInfo("a1")->status, AgentInfo::Status(S::suspended));
}

TEST_F(AgentsOverviewModelTest, AFreshAttemptChecksTheAgentFirst)
{
    seedDirectory("suspended");
    server.on(
        "POST", "/api/v1/agents/a1/activate",
        {ScriptedReply::json(409, R"({"title":"stale","code":"version_mismatch"})"), ScriptedReply::json(200, "{}")});
    server.on("GET", "/api/v1/agents/a1",
              ScriptedReply::json(200, R"({"agent_id":"a1","name":"A","status":"suspended"})"));
    overview->setPaused(false, "a1", directory);
    ASSERT_TRUE(spin([&] { return overview->busyIds().isEmpty(); }));
    ASSERT_TRUE(overview->failure());
    const auto failed = overview->retryablePauseRequest(overview->failure()->error.id, "a1", directory);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->needsFreshAttempt);

    overview->tryAgain(overview->failure()->error.id, "a1", directory, [] { return true; });
    ASSERT_TRUE(spin([&] { return overview->busyIds().isEmpty(); }));
    const auto sent = server.requestsTo("POST", "/api/v1/agents/a1/activate");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_NE(sent[0].header("idempotency-key"), sent[1].header("idempotency-key"));
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/agents/a1").size(), 2); // after the conflict, before the resend
    EXPECT_EQ(directory->agentInfo("a1")->status, AgentInfo::Status(S::active));
}

TEST_F(AgentsOverviewModelTest, AFailureDismissedMeanwhileIsDropped)
{
    seedDirectory("active");
    HeldReply held(ScriptedReply::json(500, R"({"title":"boom"})"));
    server.on("POST", "/api/v1/agents/a1/suspend", held.handler());
    overview->setPaused(true, "a1", directory);
    ASSERT_TRUE(spin([&] { return held.arrived() == 1; }));
    overview->clearFailure();
    held.release();
    ASSERT_TRUE(spin([&] { return overview->busyIds().isEmpty(); }));
    EXPECT_FALSE(overview->failure());
}

} // namespace
