#include "app/company/CompanyLaunch.h"

#include "tests/support/ClientFixture.h"
#include "tests/support/SpinUntil.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

using namespace velko;
using namespace std::chrono_literals;
using velko::test::ScriptedReply;

namespace {

const QByteArray readinessPath = "/api/v1/tenants/me/readiness";
const QByteArray runningReadiness =
    R"({"ready": false, "status": "draft", "version": 3, "test_run": {"run_id": "r1", "version": 3, "finished": false}})";
const QByteArray finishedReadiness =
    R"({"ready": true, "status": "draft", "version": 3, "test_run": {"run_id": "r1", "version": 3, "finished": true, "passed": true}})";

TEST(CompanyReadinessTest, ReadsTheReadinessReply)
{
    const auto plain = CompanyReadiness::parse(R"({"ready": true, "version": 3, "blockers": [], "warnings": []})");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->isReady);
    EXPECT_EQ(plain->status, CompanyStatus::other(QString()));
    EXPECT_EQ(plain->version, 3);
    EXPECT_FALSE(plain->testRun);
    EXPECT_FALSE(CompanyReadiness::parse("[]"));

    const auto full = CompanyReadiness::parse(R"({"ready": 1, "status": "draft",
        "blockers": [{"message": "no code"}, {"code": "PLAN_OVER_LIMIT"}, {"code": "", "message": "m"}],
        "test_run": {"run_id": "r1", "error": "", "withheld_tools": ["mail", 2], "finished": true}})");
    ASSERT_TRUE(full);
    EXPECT_FALSE(full->isReady) << "readiness is a JSON Boolean";
    EXPECT_EQ(full->status, CompanyStatus::draft());
    EXPECT_EQ(full->blockers, QList<CompanyReadiness::Item>({{"PLAN_OVER_LIMIT", "PLAN_OVER_LIMIT"}, {"", "m"}}));
    ASSERT_TRUE(full->testRun);
    EXPECT_FALSE(full->testRun->error);
    EXPECT_EQ(full->testRun->withheldTools, QStringList({"mail"}));
    EXPECT_FALSE(full->showsTestRunInFlight());
    EXPECT_FALSE(CompanyReadiness::parse(R"({"test_run": {"version": 3}})")->testRun);
    EXPECT_TRUE(CompanyReadiness::parse(R"({"blockers": [{"code": "TEST_RUN_IN_PROGRESS"}]})")->showsTestRunInFlight());
}

class CompanyLaunchTest : public velko::test::ClientFixture
{
protected:
    std::shared_ptr<CompanyLaunch> makeLaunch()
    {
        // The model never retries by itself; the client's own retries stay out of these counts.
        vrax::Configuration once = configuration();
        once.maxRetries = 0;
        clockHeld = true; // the watch's waits pass only where a test lets them (spinUntil)
        auto launch = makeModel<CompanyLaunch>(client(once));
        launch->setOnLaunched([this] { ++launched; });
        launch->setOnSessionEnded([this] { ++sessionsEnded; });
        return launch;
    }
    // Lets the event loop and the manual clock move until `done`, passing
    // over every short wait (the watch's 3 seconds) and recording it; a
    // request's time-out never falls due.
    void spinUntil(const std::function<bool()> &done)
    {
        ASSERT_TRUE(velkotest::spinUntil(done, std::chrono::seconds(5), [this]() {
            if (const auto due = clock.nextDueIn(); due && *due <= autoAdvanceLimit) {
                waits.append(*due);
                clock.advance(*due);
            }
        }));
    }
    int launched = 0;
    int sessionsEnded = 0;
};

TEST_F(CompanyLaunchTest, RefreshFailsOnAReplyThatIsNoObjectKeepingTheLastReadiness)
{
    server.on("GET", readinessPath,
              {ScriptedReply::json(200, finishedReadiness), ScriptedReply::json(200, "[]"),
               ScriptedReply::json(401, R"({"code": "UNAUTHORIZED"})")});
    auto launch = makeLaunch();
    run(launch->refresh());
    ASSERT_TRUE(launch->readiness().isLoaded());
    EXPECT_FALSE(launch->isWatching()) << "a finished run needs no watch";
    run(launch->refresh());
    ASSERT_TRUE(launch->readiness().isFailed());
    EXPECT_EQ(launch->readiness().error()->detail, QStringLiteral("Readiness is not a JSON object"));
    EXPECT_EQ(launch->readiness().carriedValue()->version, 3);
    run(launch->refresh());
    EXPECT_EQ(launch->readiness().error()->kind, AppError::Kind::sessionEnded);
    EXPECT_EQ(sessionsEnded, 1);
}

TEST_F(CompanyLaunchTest, WatchesARunningTestEveryThreeSecondsUntilItEnds)
{
    server.on("GET", readinessPath,
              {ScriptedReply::json(200, runningReadiness), ScriptedReply::json(200, runningReadiness),
               ScriptedReply::json(200, runningReadiness), ScriptedReply::json(200, finishedReadiness)});
    auto launch = makeLaunch();
    run(launch->refresh());
    EXPECT_TRUE(launch->isWatching());
    EXPECT_EQ(server.requestCount(), 1) << "the first poll waits 3 seconds";
    run(launch->refresh());
    EXPECT_EQ(server.requestCount(), 2) << "a second refresh starts no second watch";

    waits.clear();
    spinUntil([&] { return !launch->isWatching(); });
    EXPECT_EQ(server.requestCount(), 4);
    EXPECT_EQ(waitedSeconds(), QList<qint64>({3, 3}));
    ASSERT_TRUE(launch->readiness().isLoaded());
    EXPECT_TRUE(launch->readiness().loadedValue()->testRun->passed);
}

TEST_F(CompanyLaunchTest, WatchStopsAfterThreeFailedPollsInARow)
{
    const auto failing = ScriptedReply::json(503, R"({"code": "UNAVAILABLE"})").header("retry-after", "0");
    server.on("GET", readinessPath,
              {ScriptedReply::json(200, runningReadiness), failing, ScriptedReply::json(200, runningReadiness), failing,
               failing, failing, ScriptedReply::json(200, runningReadiness)});
    auto launch = makeLaunch();
    launch->stopWatch();
    run(launch->refresh());
    ASSERT_TRUE(launch->isWatching());
    spinUntil([&] { return !launch->isWatching(); });
    EXPECT_TRUE(launch->readiness().isFailed()) << "the last failure shows";
    const auto polls = server.requestsTo("GET", readinessPath).size();
    EXPECT_EQ(polls, 6) << "a success between failures resets the count";

    // Stopped from outside, the watch sends nothing more.
    server.on("GET", readinessPath, ScriptedReply::json(200, runningReadiness));
    run(launch->refresh());
    ASSERT_TRUE(launch->isWatching());
    const auto before = server.requestCount();
    launch->stopWatch();
    for (int i = 0; i < 3; ++i)
        clock.advance(CompanyLaunch::watchInterval);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), before);
}

TEST_F(CompanyLaunchTest, TestRunStartsOnceAndKeepsItsKeyForARetry)
{
    server.on("POST", "/api/v1/tenants/me/test-run",
              {ScriptedReply::json(500, R"({"code": "INTERNAL"})").after(50ms), ScriptedReply::json(200, "{}")});
    server.on("GET", readinessPath, ScriptedReply::json(200, finishedReadiness));
    auto launch = makeLaunch();
    auto first = vrax::spawn(launch->startTestRun());
    EXPECT_TRUE(launch->isStartingTestRun());
    run(launch->startTestRun()); // returns at once
    spinUntil([&] { return first.isDone(); });
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/tenants/me/test-run").size(), 1);
    ASSERT_TRUE(launch->failure());
    EXPECT_FALSE(launch->isStartingTestRun());
    EXPECT_FALSE(launch->readiness().isLoaded()) << "a failed start refreshes nothing";

    run(launch->startTestRun());
    const auto sent = server.requestsTo("POST", "/api/v1/tenants/me/test-run");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].body, "{}");
    EXPECT_EQ(sent[0].header("Idempotency-Key"), sent[1].header("Idempotency-Key"));
    EXPECT_FALSE(launch->failure());
    EXPECT_TRUE(launch->readiness().isLoaded());
    EXPECT_TRUE(launch->writeAttempts().keys().isEmpty());
}

TEST_F(CompanyLaunchTest, RefusedLaunchLeavesItsBlockersAndANewKeyForTheNextAttempt)
{
    server.on("POST", "/api/v1/tenants/me/launch",
              {ScriptedReply::json(503, R"({"code": "UNAVAILABLE"})").header("retry-after", "0"),
               ScriptedReply::json(409, R"({"code": "PENDING_PROPOSALS", "detail": "Apply or reject first",
                   "blockers": [{"code": "PENDING_PROPOSALS", "message": "Two proposals wait"}, 4]})"),
               ScriptedReply::json(200, R"({"status": "active"})")});
    server.on("GET", readinessPath, ScriptedReply::json(200, finishedReadiness));
    auto launch = makeLaunch();
    run(launch->launch(7));
    ASSERT_TRUE(launch->failure());
    EXPECT_EQ(launch->failure()->status, 503);
    EXPECT_FALSE(launch->readiness().isLoaded()) << "only a refusal refreshes";

    run(launch->launch(7));
    ASSERT_TRUE(launch->failure());
    EXPECT_EQ(launch->failure()->code, QStringLiteral("PENDING_PROPOSALS"));
    EXPECT_EQ(launch->failure()->status, 409);
    EXPECT_EQ(launch->launchBlockers(), QList<CompanyReadiness::Item>({{"PENDING_PROPOSALS", "Two proposals wait"}}));
    EXPECT_TRUE(launch->readiness().isLoaded()) << "a refusal refreshes the readiness";
    EXPECT_EQ(launched, 0);

    run(launch->launch(7));
    EXPECT_FALSE(launch->failure());
    EXPECT_EQ(launched, 1);
    EXPECT_FALSE(launch->isLaunching());
    EXPECT_EQ(launch->launchBlockers().size(), 1) << "a success refreshes nothing by itself";

    const auto sent = server.requestsTo("POST", "/api/v1/tenants/me/launch");
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].body, R"({"reviewed_version":7})");
    const auto key = [](const velko::test::RecordedRequest &request) { return request.header("Idempotency-Key"); };
    EXPECT_TRUE(key(sent[0]));
    EXPECT_EQ(key(sent[0]), key(sent[1])) << "a retry after a 5xx carries the same key";
    EXPECT_NE(key(sent[1]), key(sent[2])) << "after a 409 the next attempt has a new key";
    EXPECT_EQ(server.requestsTo("GET", readinessPath).size(), 1);
}

} // namespace
