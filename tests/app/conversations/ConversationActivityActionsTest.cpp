// The mission and task actions of a conversation's activity against the
// loopback platform: what they send, how replies patch the lists, and how a
// failure is kept and retried.

#include "app/conversations/ConversationActivity.h"

#include "tests/app/conversations/ConversationModelFixture.h"

#include <QtCore/QMutex>
#include <QtCore/QSet>

namespace convotest {
namespace {

using velko::ConversationActivity;
using velko::MissionStatusValueKind;

QByteArray actionTodo(const QByteArray &id, const QByteArray &status, const QByteArray &extra = {})
{
    return R"({"todo_id":")" + id + R"(","session_id":"s1","tenant_id":"t1","title":"Task )" + id + R"(","status":")"
           + status + R"(","created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z")" + extra + "}";
}

QByteArray actionMission(const QByteArray &id, const QByteArray &status)
{
    return R"({"mission_id":")" + id + R"(","tenant_id":"t1","session_id":"s1","created_by":"u1","goal":"Goal )" + id
           + R"(","classification":"mission","status":")" + status
           + R"(","objective_ids":[],"checkpoint_ids":[],"created_at":"2026-01-01T00:00:00Z",)"
           + R"("updated_at":"2026-01-01T00:00:00Z"})";
}

// A platform that does each write once per idempotency key and answers a
// repeated key with the first outcome, as the real one does.
struct IdempotentTaskRuns
{
    QMutex lock;
    QSet<QByteArray> keys;
    int runs = 0;
};

class ConversationActivityActionsTest : public ConversationModelFixture
{
protected:
    void SetUp() override
    {
        ConversationModelFixture::SetUp();
        server.on("GET", "/api/v1/sessions/s1/todos",
                  ScriptedReply::json(200, R"({"todos":[)" + actionTodo("t1", "pending", R"(,"assign_agent_id":"a1")")
                                               + "," + actionTodo("t2", "pending_confirmation") + "]}"));
        server.on("GET", "/api/v1/missions",
                  ScriptedReply::json(200, R"({"items":[)" + actionMission("m1", "executing") + R"(],"total":1})"));
        server.on("GET", "/api/v1/runs", ScriptedReply::json(200, R"({"items":[],"has_more":false})"));
    }
    void TearDown() override
    {
        if (activity)
            activity->tearDown();
        activity.reset();
        ConversationModelFixture::TearDown();
    }

    void makeLoaded(bool canManageTasks = true, bool canAuthorizeMissions = true)
    {
        activity = velko::makeModel<ConversationActivity>(client(), QStringLiteral("s1"), canManageTasks,
                                                          canAuthorizeMissions);
        activity->refresh();
        ASSERT_TRUE(spin([&] {
            return activity->tasks().isLoaded() && activity->missions().isLoaded() && activity->runs().isLoaded();
        }));
        server.clearRequests();
    }
    bool idle()
    {
        return spin([&] { return activity->busyIds().isEmpty(); });
    }

    std::shared_ptr<ConversationActivity> activity;
};

// A "Run Now" whose reply was lost may have run the task: its retry must be
// the same write, or the task runs twice. A refusal is an answer, and the
// next attempt is a new write.
TEST_F(ConversationActivityActionsTest, ARetryAfterAnUnknownOutcomeRepeatsTheWriteUnderItsKey)
{
    struct Case
    {
        const char *name;
        std::function<ScriptedReply()> firstReply;
        bool sameKey;
        int runs;
    };
    const QByteArray done = actionTodo("t1", "in_progress", R"(,"run_id":"r9")");
    const QList<Case> cases{
        {"reply dropped", [done] { return ScriptedReply::json(200, done).dropAfter(10); }, true, 1},
        {"server failure", [] { return ScriptedReply::empty(503); }, true, 1},
        {"time-out", [] { return ScriptedReply::empty(504); }, true, 1},
        {"refused", [] { return ScriptedReply::json(403, R"({"code":"FORBIDDEN"})"); }, false, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        makeLoaded();
        auto platform = std::make_shared<IdempotentTaskRuns>();
        const bool refusedFirst = QByteArray(c.name) == "refused";
        server.on("POST", "/api/v1/sessions/s1/todos/t1/run",
                  [platform, c, done, refusedFirst](const velko::test::RecordedRequest &request) {
                      QMutexLocker locker(&platform->lock);
                      const QByteArray key = request.header("Idempotency-Key").value_or(QByteArray());
                      const bool first = platform->keys.isEmpty();
                      if (!platform->keys.contains(key)) {
                          platform->keys.insert(key);
                          if (!(first && refusedFirst))
                              ++platform->runs;
                      }
                      return first ? c.firstReply() : ScriptedReply::json(200, done);
                  });
        QStringList started;
        activity->onRunStarted = [&](const QString &runId) { started.append(runId); };

        activity->runTask(QStringLiteral("t1"));
        EXPECT_TRUE(activity->busyIds().contains(QStringLiteral("t1")));
        ASSERT_TRUE(idle());
        ASSERT_TRUE(activity->failedAction());
        activity->retryFailedAction();
        EXPECT_FALSE(activity->failedAction()) << "cleared as the retry starts";
        ASSERT_TRUE(idle());
        EXPECT_FALSE(activity->failedAction());

        const auto sent = server.requestsTo("POST", "/api/v1/sessions/s1/todos/t1/run");
        ASSERT_GE(sent.size(), 2);
        EXPECT_EQ(header(sent.first(), "Idempotency-Key") == header(sent.last(), "Idempotency-Key"), c.sameKey);
        EXPECT_EQ(platform->runs, c.runs) << "the task ran once";
        EXPECT_EQ(started, QStringList{"r9"});
        EXPECT_TRUE(activity->currentTasks()[0].status.is(velko::TaskStatusKind::inProgress));
        activity->tearDown();
    }
}

TEST_F(ConversationActivityActionsTest, FailuresAreSortedByWhatThePersonCanDo)
{
    struct Case
    {
        const char *name;
        ScriptedReply reply;
        bool kept;
        bool refreshes;
        bool endsSession;
    };
    const QList<Case> cases{
        {"gone", ScriptedReply::json(404, R"({"code":"NOT_FOUND"})"), false, true, false},
        {"changed elsewhere", ScriptedReply::json(409, R"({"code":"CONFLICT"})"), false, true, false},
        {"session ended", ScriptedReply::json(401, R"({"code":"UNAUTHORIZED"})"), false, false, true},
        {"offline-like failure", ScriptedReply::empty(503), true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        makeLoaded();
        int sessionEnds = 0;
        activity->onSessionEnded = [&] { ++sessionEnds; };
        server.on("POST", "/api/v1/missions/m1/abort", c.reply);
        activity->abortMission(QStringLiteral("m1"));
        activity->abortMission(QStringLiteral("m1")); // pressed twice: one request
        ASSERT_TRUE(idle());
        EXPECT_EQ(server.requestsTo("POST", "/api/v1/missions/m1/abort").size(), 1);
        EXPECT_EQ(activity->failedAction().has_value(), c.kept);
        EXPECT_EQ(sessionEnds, c.endsSession ? 1 : 0);
        if (c.refreshes) {
            EXPECT_TRUE(server.waitForRequests(3)) << "the lists reload";
        }
        EXPECT_EQ(activity->currentMissions()[0].status.is(MissionStatusValueKind::executing), true)
            << "a failure changes no row";
        activity->tearDown();
    }
}

TEST_F(ConversationActivityActionsTest, ActionsSendOnlyWhatStillApplies)
{
    makeLoaded();
    server.on("POST", "/api/v1/sessions/s1/todos/t2/confirm", ScriptedReply::json(200, actionTodo("t2", "pending")));
    activity->confirmTask(QStringLiteral("t2"), true);  // nobody is assigned: it cannot run now
    activity->confirmTask(QStringLiteral("t1"), false); // not awaiting confirmation
    activity->runMission(QStringLiteral("m1"));         // executes without waiting for a slot
    activity->authorizeMission(QStringLiteral("m1"), QStringLiteral("Goal m1"), {}); // not awaiting authorization
    spin([] { return false; }, false, 200ms);
    EXPECT_EQ(server.requestCount(), 0);

    activity->confirmTask(QStringLiteral("t2"), false);
    ASSERT_TRUE(idle());
    const auto sent = server.requestsTo("POST", "/api/v1/sessions/s1/todos/t2/confirm");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].body, QByteArray(R"({"execute":false})"));
    EXPECT_TRUE(activity->currentTasks()[1].status.is(velko::TaskStatusKind::pending));

    activity->tearDown();
    makeLoaded(false, false);
    activity->runTask(QStringLiteral("t1"));
    activity->pauseMission(QStringLiteral("m1"));
    activity->setTaskStatus(QStringLiteral("t1"));
    spin([] { return false; }, false, 200ms);
    EXPECT_EQ(server.requestCount(), 0) << "without the rights nothing is sent";
}

TEST_F(ConversationActivityActionsTest, RepliesPatchTheRowsTheyDescribe)
{
    makeLoaded();
    server.on("POST", "/api/v1/missions/m1/pause",
              ScriptedReply::json(200, R"({"pausing":true,"mission":)" + actionMission("m1", "executing") + "}"));
    server.on("PATCH", "/api/v1/sessions/s1/todos/t1", ScriptedReply::json(200, actionTodo("t1", "cancelled")));
    server.on("POST", "/api/v1/missions/m2/abort", ScriptedReply::json(200, actionMission("m2", "aborted")));
    activity->pauseMission(QStringLiteral("m1"));
    activity->setTaskStatus(QStringLiteral("t1"));
    activity->abortMission(QStringLiteral("m2"));
    ASSERT_TRUE(idle());
    const auto missions = activity->currentMissions();
    ASSERT_EQ(missions.size(), 2);
    EXPECT_EQ(missions[0].id, QStringLiteral("m2")) << "an unknown mission is put first";
    EXPECT_TRUE(missions[1].isPausing) << "accepted but still executing";
    EXPECT_TRUE(activity->currentTasks()[0].status.is(velko::TaskStatusKind::cancelled));
    const auto patch = server.requestsTo("PATCH", "/api/v1/sessions/s1/todos/t1");
    ASSERT_EQ(patch.size(), 1);
    EXPECT_EQ(patch[0].body, QByteArray(R"({"status":"cancelled"})"));
}

} // namespace
} // namespace convotest
