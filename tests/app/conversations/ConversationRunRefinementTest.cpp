// Pausing a live run, adding a note and resuming it with the note, against the
// loopback platform, through the conversation model that opens the refinement.
#include "app/conversations/ConversationRunRefinement.h"

#include "tests/app/conversations/ConversationModelFixture.h"

using namespace convotest;
using velko::ConversationRunRefinement;
using Phase = ConversationRunRefinement::Phase;

namespace {

const QByteArray runningRun = R"({"run_id":"r1","tenant_id":"t1","agent_id":"a1","status":"running",)"
                              R"("created_at":"2026-01-01T00:00:00Z"})";
const QByteArray pausedRun = R"({"run_id":"r1","tenant_id":"t1","agent_id":"a1","status":"paused",)"
                             R"("created_at":"2026-01-01T00:00:00Z"})";
const QByteArray completedRun = R"({"run_id":"r1","tenant_id":"t1","agent_id":"a1","status":"completed",)"
                                R"("created_at":"2026-01-01T00:00:00Z"})";
const QByteArray pauseAccepted = R"({"paused":true,"run_id":"r1"})";
const QByteArray resumeAccepted = R"({"resumed":true,"run_id":"r1"})";

class ConversationRunRefinementTest : public ConversationModelFixture
{
protected:
    // A conversation following run r1 with a note in the composer, and its
    // refinement opened.
    std::shared_ptr<ConversationRunRefinement> open(S status = S::running)
    {
        model = make(QStringLiteral("s1"));
        model->setLive(LiveRun::started(QStringLiteral("r1"), RunStatusValue(status)));
        model->setDraftText(QStringLiteral(" be brief "));
        model->beginRunRefinement();
        return model->runRefinement();
    }
    void runReads(QList<ScriptedReply> replies) { server.on("GET", "/api/v1/runs/r1", std::move(replies)); }
    qsizetype runReadCount() const { return server.requestsTo("GET", "/api/v1/runs/r1").size(); }
    QList<velko::test::RecordedRequest> writes(const QByteArray &action) const
    {
        return server.requestsTo("POST", "/api/v1/runs/r1/" + action);
    }

    std::shared_ptr<ConversationModel> model;
};

TEST_F(ConversationRunRefinementTest, PauseWaitsUntilThePlatformReportsPausedThenResumesWithTheNote)
{
    runReads({ScriptedReply::json(200, runningRun), ScriptedReply::json(200, runningRun),
              ScriptedReply::json(200, pausedRun), ScriptedReply::json(200, pausedRun)});
    server.on("POST", "/api/v1/runs/r1/pause", ScriptedReply::json(200, pauseAccepted));
    server.on("POST", "/api/v1/runs/r1/resume", ScriptedReply::json(200, resumeAccepted));
    const auto refinement = open();
    ASSERT_TRUE(refinement);
    EXPECT_EQ(refinement->note(), QStringLiteral(" be brief ")) << "the note starts as the draft";
    EXPECT_EQ(refinement->phase(), Phase::ready);
    EXPECT_FALSE(refinement->canResume());

    const auto startedAt = clock.now(vrax::ClockKind::monotonic);
    refinement->pause();
    EXPECT_EQ(refinement->phase(), Phase::pausing);
    EXPECT_TRUE(refinement->isWorking());
    ASSERT_TRUE(spin([&] { return refinement->phase() == Phase::paused && !refinement->isWorking(); }, true));
    EXPECT_TRUE(refinement->pauseWasAccepted());
    EXPECT_EQ(runReadCount(), 3) << "a read before the pause, then reads until the run is paused";
    EXPECT_EQ(clock.now(vrax::ClockKind::monotonic) - startedAt, 500ms) << "half a second between the two reads";
    EXPECT_TRUE(model->live()->status.is(S::paused)) << "the conversation adopted the paused run";
    ASSERT_EQ(writes("pause").size(), 1);
    EXPECT_EQ(header(writes("pause")[0], "Idempotency-Key"), refinement->pauseKey());

    ASSERT_TRUE(refinement->canResume());
    refinement->resumeWithNote();
    EXPECT_EQ(refinement->phase(), Phase::resuming);
    ASSERT_TRUE(spin([&] { return refinement->phase() == Phase::accepted; }));
    ASSERT_EQ(writes("resume").size(), 1);
    EXPECT_EQ(writes("resume")[0].body, QByteArray(R"({"input":{"note":"be brief"}})")) << "the trimmed note";
    EXPECT_FALSE(header(writes("resume")[0], "Idempotency-Key").isEmpty());
    EXPECT_TRUE(model->draftText().isEmpty()) << "the untouched draft went with the note";
    EXPECT_TRUE(model->live()->status.is(S::queued));
    const auto entries = model->transcriptEntries().value_or(QList<TranscriptEntry>());
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].text, QStringLiteral("be brief"));
}

TEST_F(ConversationRunRefinementTest, TheWaitForThePauseEndsAfterTwentyReadsAndCanBeCheckedAgain)
{
    QList<ScriptedReply> reads;
    for (int i = 0; i < 21; ++i)
        reads.append(ScriptedReply::json(200, runningRun));
    reads.append(ScriptedReply::json(200, pausedRun));
    runReads(reads);
    server.on("POST", "/api/v1/runs/r1/pause", ScriptedReply::json(200, pauseAccepted));
    const auto refinement = open();
    refinement->pause();
    ASSERT_TRUE(spin([&] { return refinement->pauseWasAccepted() && !refinement->isWorking(); }, true));
    EXPECT_EQ(runReadCount(), 1 + ConversationRunRefinement::maxPauseReads);
    EXPECT_EQ(refinement->phase(), Phase::waitingForPause);
    EXPECT_FALSE(refinement->actionError()) << "running on is no failure";

    refinement->readPausedState();
    ASSERT_TRUE(spin([&] { return !refinement->isWorking(); }));
    EXPECT_EQ(refinement->phase(), Phase::paused);
    EXPECT_TRUE(writes("pause").size() == 1) << "checking again never pauses a second time";
}

TEST_F(ConversationRunRefinementTest, ARunThatEndsOrMovesOnGivesUpTheRefinement)
{
    {
        SCOPED_TRACE("the run completes during the wait");
        runReads({ScriptedReply::json(200, runningRun), ScriptedReply::json(200, completedRun)});
        server.on("POST", "/api/v1/runs/r1/pause", ScriptedReply::json(200, pauseAccepted));
        const auto refinement = open();
        refinement->pause();
        ASSERT_TRUE(spin([&] { return !refinement->isWorking(); }, true));
        EXPECT_EQ(refinement->phase(), Phase::changed);
        EXPECT_TRUE(model->live()->status.is(S::completed)) << "the read went to the conversation";
        EXPECT_EQ(refinement->note(), QStringLiteral(" be brief ")) << "the note is kept";
    }
    {
        SCOPED_TRACE("the read before the pause finds it paused by someone else");
        server.clearRequests();
        runReads({ScriptedReply::json(200, pausedRun)});
        const auto refinement = open();
        refinement->pause();
        ASSERT_TRUE(spin([&] { return !refinement->isWorking(); }));
        EXPECT_EQ(refinement->phase(), Phase::changed);
        EXPECT_TRUE(writes("pause").isEmpty()) << "no write once the platform's view differs";
    }
    {
        SCOPED_TRACE("the live run reports paused while the pause is on its way");
        runReads({ScriptedReply::json(200, runningRun)});
        server.on("POST", "/api/v1/runs/r1/pause", ScriptedReply::json(200, pauseAccepted).after(200ms));
        const auto refinement = open();
        refinement->pause();
        ASSERT_TRUE(spin([&] { return writes("pause").size() == 1; }));
        LiveRun run = *model->live();
        run.status = RunStatusValue(S::paused);
        model->setLive(run);
        EXPECT_EQ(refinement->phase(), Phase::paused);
        ASSERT_TRUE(spin([&] { return refinement->pauseWasAccepted() && !refinement->isWorking(); }, true));
        EXPECT_EQ(refinement->phase(), Phase::paused) << "the late reply leaves it paused";
    }
}

TEST_F(ConversationRunRefinementTest, AFailedPauseIsRetriedUnderItsKeyUnlessThePlatformAsksForANewOne)
{
    struct Case
    {
        const char *name;
        bool preReadFails;
        ScriptedReply failure;
        bool freshKey;
    };
    const QList<Case> cases{
        {"server unavailable", false, ScriptedReply::empty(503), false},
        {"key reused", false, ScriptedReply::json(409, R"({"code":"IDEMPOTENCY_KEY_REUSED"})"), false},
        {"conflict", false, ScriptedReply::json(409, R"({"code":"CONFLICT"})"), true},
        {"the read before fails", true, ScriptedReply::empty(503), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        if (c.preReadFails)
            runReads({c.failure, ScriptedReply::json(200, runningRun), ScriptedReply::json(200, pausedRun)});
        else
            runReads({ScriptedReply::json(200, runningRun), ScriptedReply::json(200, runningRun),
                      ScriptedReply::json(200, pausedRun)});
        server.on("POST", "/api/v1/runs/r1/pause",
                  c.preReadFails ? QList<ScriptedReply>{ScriptedReply::json(200, pauseAccepted)}
                                 : QList<ScriptedReply>{c.failure, ScriptedReply::json(200, pauseAccepted)});
        const auto refinement = open();
        const QString firstKey = refinement->pauseKey();
        refinement->pause();
        ASSERT_TRUE(spin([&] { return !refinement->isWorking(); }));
        EXPECT_EQ(refinement->phase(), Phase::ready);
        ASSERT_TRUE(refinement->actionError());
        const auto retry = refinement->retryAction();
        ASSERT_TRUE(retry);
        retry();
        ASSERT_TRUE(spin([&] { return refinement->phase() == Phase::paused; }, true));
        const auto sent = writes("pause");
        ASSERT_FALSE(sent.isEmpty());
        const QString lastKey = header(sent.last(), "Idempotency-Key");
        EXPECT_EQ(lastKey != firstKey, c.freshKey);
        if (sent.size() == 2) {
            EXPECT_EQ(header(sent[0], "Idempotency-Key"), firstKey);
        }
    }
}

TEST_F(ConversationRunRefinementTest, AnOpenRefinementHoldsTheRunControlsUntilItCloses)
{
    server.on("POST", "/api/v1/runs/r1/resume", ScriptedReply::json(200, resumeAccepted).after(300ms));
    const auto refinement = open(S::paused);
    ASSERT_TRUE(refinement);
    EXPECT_EQ(refinement->phase(), Phase::paused) << "a paused run starts paused";
    EXPECT_FALSE(model->canPauseAndRefine());
    EXPECT_FALSE(model->canResumeRun());
    model->beginRunRefinement();
    EXPECT_EQ(model->runRefinement(), refinement) << "one refinement at a time";

    runReads({ScriptedReply::json(200, pausedRun)});
    refinement->resumeWithNote();
    ASSERT_TRUE(server.waitForRequests(server.requestCount() + 2));
    model->closeRunRefinement();
    EXPECT_FALSE(model->runRefinement());
    EXPECT_TRUE(refinement->isClosed());
    EXPECT_TRUE(model->canResumeRun());
    spin([] { return false; }, false, 500ms);
    EXPECT_NE(refinement->phase(), Phase::accepted) << "a reply after closing changes nothing";
    EXPECT_EQ(model->draftText(), QStringLiteral(" be brief "));

    model->beginRunRefinement();
    const auto second = model->runRefinement();
    ASSERT_TRUE(second);
    model->setWatched(true);
    model->setWatched(false);
    EXPECT_FALSE(model->runRefinement()) << "leaving the conversation closes it";
    EXPECT_TRUE(second->isClosed());

    model->beginRunRefinement();
    const auto third = model->runRefinement();
    model->tearDown();
    EXPECT_FALSE(model->runRefinement());
    EXPECT_TRUE(third->isClosed());
}

TEST_F(ConversationRunRefinementTest, TheNoteMustHoldTextWithinTheLimit)
{
    const auto refinement = open(S::paused);
    const struct
    {
        QString note;
        bool allowed;
    } cases[] = {
        {QStringLiteral(" \n\t "), false},
        {QString(ConversationRunRefinement::maxNoteLength, QLatin1Char('a')), true},
        {QString(ConversationRunRefinement::maxNoteLength + 1, QLatin1Char('a')), false},
    };
    for (const auto &c : cases) {
        refinement->setNote(c.note);
        EXPECT_EQ(refinement->canResume(), c.allowed) << c.note.size();
    }
}

} // namespace
