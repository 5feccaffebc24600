#include "tests/app/conversations/ConversationModelFixture.h"

using namespace std::chrono_literals;
using namespace convotest;
using velko::PendingToolCall;
using velko::StreamConnection;

namespace {

class ConversationModelLiveRunTest : public ConversationModelFixture
{
protected:
    qsizetype queueReads() const { return server.requestsTo("GET", "/api/v1/runs/r1/queue-position").size(); }

    // Advances the manual clock in steps, turning the event loop between them.
    void pass(std::chrono::seconds total)
    {
        for (auto step = 0s; step < total; step += 1s) {
            clock.advance(1s);
            spin([] { return false; }, false, 5ms);
        }
        spin([] { return false; }, false, 100ms);
    }
};

TEST_F(ConversationModelLiveRunTest, RunEventsShowActivityAndAClosingFailureKeepsEarlierDetails)
{
    server.on("GET", "/api/v1/runs/r1/events",
              ScriptedReply::stream(
                  {SseChunk::event(R"({"seq":1,"payload":{"delta":"Hi"}})", "llm.chunk"),
                   SseChunk::event(R"({"seq":2,"payload":{"delta":"hmm","chunk_type":"thinking"}})", "llm.chunk"),
                   SseChunk::event(R"({"seq":3,"payload":{"error_code":"run_stalled","error":"stuck",)"
                                   R"("error_details":{"stale_seconds":30,"partial_response":"Hi there"}}})",
                                   "run.failed"),
                   SseChunk::event(R"({"status":"failed","error_code":"run_stalled","error":"stuck"})", "done")},
                  StreamEnd::Silent));
    auto model = make(QStringLiteral("s1"));
    QList<LiveRun::Activity> activities;
    QObject::connect(model.get(), &ConversationModel::liveChanged, [&] {
        if (model->live() && (activities.isEmpty() || activities.constLast() != model->live()->activity))
            activities.append(model->live()->activity);
    });
    int finished = 0;
    model->onRunFinished = [&](auto &&...) { ++finished; };
    model->followRun(QStringLiteral("r1"));
    ASSERT_TRUE(spin([&] { return finished == 1; }));
    EXPECT_EQ(activities, (QList<LiveRun::Activity>{LiveRun::Activity::starting, LiveRun::Activity::writing}))
        << "thinking after the reply began leaves it writing";
    ASSERT_TRUE(model->lastOutcome());
    const auto *failed = model->lastOutcome()->getIf<velko::RunOutcome::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->failure.details.staleSeconds, 30.0) << "the bare closing failure kept the details";
    const auto entries = model->transcriptEntries().value();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].text, QStringLiteral("Hi")) << "streamed text is never replaced by the partial reply";
}

TEST_F(ConversationModelLiveRunTest, QueuePositionIsReadEveryFiveSecondsAndWaitsAsThePlatformAsks)
{
    server.on("GET", "/api/v1/runs/r1/queue-position",
              {ScriptedReply::json(200, R"({"queue_position":3})"),
               ScriptedReply::json(429, R"({"detail":"slow down"})").header("Retry-After", "30"),
               ScriptedReply::json(500, R"({"detail":"boom"})"), ScriptedReply::json(200, R"({})"),
               ScriptedReply::json(404, R"({"detail":"gone"})")});
    auto model = make(QStringLiteral("s1"));
    model->followRun(QStringLiteral("r1"));
    ASSERT_TRUE(spin([&] { return model->live()->queuePosition == 3; })) << "the first read goes out at once";
    EXPECT_EQ(queueReads(), 1);

    pass(4s);
    EXPECT_EQ(queueReads(), 1);
    pass(1s);
    ASSERT_TRUE(spin([&] { return queueReads() == 2; })) << "five seconds later";
    spin([] { return false; }, false, 100ms);
    pass(29s);
    EXPECT_EQ(queueReads(), 2) << "the platform asked for thirty seconds";
    pass(1s);
    ASSERT_TRUE(spin([&] { return queueReads() == 3; }));
    spin([] { return false; }, false, 100ms);
    pass(29s);
    EXPECT_EQ(queueReads(), 3) << "a server error keeps the last wait";
    pass(1s);
    ASSERT_TRUE(spin([&] { return !model->live()->queuePosition; })) << "a reply without a position clears it";
    EXPECT_EQ(queueReads(), 4);
    pass(5s);
    ASSERT_TRUE(spin([&] { return queueReads() == 5; })) << "a success brings the wait back to five seconds";
    pass(20s);
    EXPECT_EQ(queueReads(), 5) << "a run the platform does not know ends the polling";
    EXPECT_FALSE(model->actionError()) << "the polling never shows an error";
}

TEST_F(ConversationModelLiveRunTest, DroppedRunStreamResumesFromTheLastEventAndAppliesEachOnce)
{
    server.on("GET", "/api/v1/runs/r1/events",
              {ScriptedReply::stream({SseChunk::event(R"({"seq":1})", "run.started", "r1:1"),
                                      SseChunk::event(R"({"seq":2,"payload":{"delta":"Hel"}})", "llm.chunk", "r1:2")},
                                     StreamEnd::Drop),
               ScriptedReply::stream({SseChunk::event(R"({"seq":2,"payload":{"delta":"Hel"}})", "llm.chunk", "r1:2"),
                                      SseChunk::event(R"({"seq":3,"payload":{"delta":"lo"}})", "llm.chunk", "r1:3")},
                                     StreamEnd::Silent)});
    auto model = make(QStringLiteral("s1"));
    model->followRun(QStringLiteral("r1"));
    ASSERT_TRUE(spin([&] { return server.requestsTo("GET", "/api/v1/runs/r1/events").size() >= 2; }, true));
    ASSERT_TRUE(spin([&] { return model->liveText().content() == QStringLiteral("Hello"); }, true));
    const auto requests = server.requestsTo("GET", "/api/v1/runs/r1/events");
    EXPECT_EQ(header(requests.first(), "Accept"), QStringLiteral("text/event-stream"));
    EXPECT_EQ(header(requests.last(), "Last-Event-ID"), QStringLiteral("r1:2"));
    EXPECT_EQ(model->live()->activity, LiveRun::Activity::writing);
    EXPECT_TRUE(model->connection().is<StreamConnection::Live>());
}

TEST_F(ConversationModelLiveRunTest, StreamLostBeforeTheRunEndedShowsWhyAndReopensWhenTheConnectionReturns)
{
    server.on("GET", "/api/v1/runs/r1/events",
              {ScriptedReply::stream({SseChunk::event(R"({"seq":1})", "run.started", "r1:1")}, StreamEnd::Finish),
               ScriptedReply::json(404, R"({"detail":"gone"})")});
    auto model = make(QStringLiteral("s1"));
    model->followRun(QStringLiteral("r1"));
    ASSERT_TRUE(spin([&] { return model->connection().is<StreamConnection::Lost>(); }, true));
    EXPECT_EQ(model->connection().getIf<StreamConnection::Lost>()->error.kind, K::notFound);
    ASSERT_TRUE(model->live()) << "the run is still followed";

    server.on("GET", "/api/v1/runs/r1/events",
              ScriptedReply::stream({SseChunk::event(R"({"seq":1,"payload":{"delta":"ok"}})", "llm.chunk")},
                                    StreamEnd::Silent));
    connectivity->setOnline(false);
    connectivity->setOnline(true);
    ASSERT_TRUE(spin([&] { return model->live()->activity == LiveRun::Activity::writing; }, true))
        << "a new stream counts its events afresh";
}

TEST_F(ConversationModelLiveRunTest, ApprovalWithoutItsCallsIsReadBackBeforeTheNextEvent)
{
    server.on("GET", "/api/v1/runs/r1/events",
              ScriptedReply::stream({SseChunk::event(R"({"seq":1,"payload":{}})", "run.awaiting_approval"),
                                     SseChunk::event(R"({"seq":2,"payload":{"delta":"x"}})", "llm.chunk")},
                                    StreamEnd::Silent));
    server.onMatch("GET", QRegularExpression("^/api/v1/runs/r1$"),
                   {ScriptedReply::json(200, R"({"run_id":"r1","tenant_id":"t1","agent_id":"a1",)"
                                             R"("status":"awaiting_approval","created_at":"2026-01-01T00:00:00Z",)"
                                             R"("execution_mode":"async",)"
                                             R"("pending_approvals":[{"id":"c1","name":"shell","args":{}}]})")
                        .after(200ms)});
    auto model = make(QStringLiteral("s1"));
    bool sawEmptyApproval = false;
    QObject::connect(model.get(), &ConversationModel::liveChanged, [&] {
        if (model->live() && model->live()->pending && model->isMissingPendingDetails())
            sawEmptyApproval = true;
    });
    model->followRun(QStringLiteral("r1"));
    ASSERT_TRUE(spin([&] { return model->canAllowPendingApproval(); }));
    EXPECT_TRUE(sawEmptyApproval) << "the card shows the approval while its details load";
    const auto *approval = model->live()->pending->getIf<PendingDecision::Approval>();
    ASSERT_TRUE(approval);
    ASSERT_EQ(approval->calls.size(), 1);
    EXPECT_EQ(approval->calls[0].name, QStringLiteral("shell"));
    EXPECT_TRUE(model->live()->approvalOwnerWasRead);
    EXPECT_EQ(model->live()->executionMode, QStringLiteral("async"));
    EXPECT_FALSE(model->live()->pendingDetailsError);
    ASSERT_TRUE(spin([&] { return model->live()->activity == LiveRun::Activity::writing; }))
        << "the next event follows the read";
}

TEST_F(ConversationModelLiveRunTest, DetailsOfAnotherAgentsRunAreRefusedOnTheCard)
{
    server.on(
        "GET", "/api/v1/runs/r1/events",
        ScriptedReply::stream({SseChunk::event(R"({"seq":1,"payload":{}})", "run.awaiting_input")}, StreamEnd::Silent));
    server.onMatch("GET", QRegularExpression("^/api/v1/runs/r1$"),
                   {ScriptedReply::json(200, R"({"run_id":"r1","tenant_id":"t1","agent_id":"a2",)"
                                             R"("status":"awaiting_input","created_at":"2026-01-01T00:00:00Z"})")});
    auto model = make(QStringLiteral("s1"));
    model->followRun(QStringLiteral("r1"));
    ASSERT_TRUE(spin([&] { return model->live()->pendingDetailsError.has_value(); }));
    EXPECT_EQ(model->live()->pendingDetailsError->kind, K::unexpectedResponse);
    EXPECT_EQ(model->live()->pendingDetailsError->detail,
              QStringLiteral("Run owner does not match the reviewed agent."));
    EXPECT_TRUE(model->isMissingPendingDetails());

    // The card's retry reads the run again, only for the error it shows.
    EXPECT_FALSE(model->pendingDetailsRetry(QStringLiteral("r1"), QUuid::createUuid()));
    const auto retry = model->pendingDetailsRetry(QStringLiteral("r1"), model->live()->pendingDetailsError->id);
    ASSERT_TRUE(retry);
    server.onMatch("GET", QRegularExpression("^/api/v1/runs/r1$"),
                   {ScriptedReply::json(200, R"({"run_id":"r1","tenant_id":"t1","agent_id":"a1",)"
                                             R"("status":"awaiting_input","created_at":"2026-01-01T00:00:00Z",)"
                                             R"("pending_input":{"question":"Which?"}})")});
    retry();
    ASSERT_TRUE(spin([&] { return !model->isMissingPendingDetails(); }));
    EXPECT_FALSE(model->live()->pendingDetailsError);
    EXPECT_TRUE(model->canAnswerQuestion());
}

TEST_F(ConversationModelLiveRunTest, AcceptedRefinementLeavesAnUntouchedComposerAndRequeuesTheRun)
{
    struct Case
    {
        const char *name;
        bool typedMeanwhile;
        bool contextMoved;
        bool ended;
    };
    const QList<Case> cases{
        {"untouched", false, false, false},
        {"person typed", true, false, false},
        {"context moved", false, true, false},
        {"run ended", false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto model = make(QStringLiteral("s1"));
        model->setLive(LiveRun::started(QStringLiteral("r1"), RunStatusValue(S::running)));
        model->setDraftText(QStringLiteral(" be brief "));
        const QString textAtStart = model->draftText();
        const qint64 revisionAtStart = model->draftRevision();
        const auto context = model->runRefinementContext();
        ASSERT_TRUE(context);
        if (c.typedMeanwhile)
            model->setDraftText(QStringLiteral("be brief!"));
        if (c.contextMoved || c.ended) {
            LiveRun run = *model->live();
            run.status = RunStatusValue(c.ended ? S::completed : S::paused);
            model->setLive(run);
        }
        model->runRefinementAccepted(QStringLiteral("be brief"), *context, textAtStart, revisionAtStart);
        EXPECT_EQ(model->draftText().isEmpty(), !c.typedMeanwhile);
        const auto entries = model->transcriptEntries().value_or(QList<TranscriptEntry>());
        ASSERT_EQ(entries.size(), c.ended ? 0 : 1);
        if (!c.ended) {
            EXPECT_TRUE(entries[0].id.startsWith(QStringLiteral("local-r1-answer-")));
            EXPECT_EQ(entries[0].text, QStringLiteral("be brief"));
        }
        EXPECT_EQ(model->live()->status.is(S::queued), !c.contextMoved && !c.ended);
    }
}

TEST_F(ConversationModelLiveRunTest, CutRepliesAreNamedExceptForTheRunWhoseOutcomeIsShown)
{
    server.on("GET", "/api/v1/sessions/s1",
              ScriptedReply::json(200, sessionJSON.chopped(1)
                                           + R"(,"conversation_history":[)"
                                             R"({"role":"assistant","message_id":"m1",)"
                                             R"("error_code":"run_stalled"}]})"));
    auto model = make(QStringLiteral("s1"));
    TranscriptEntry reply;
    reply.id = QStringLiteral("m1");
    reply.role = TranscriptEntry::Role(velko::TranscriptRoleKind::assistant);
    reply.runId = QStringLiteral("r1");
    EXPECT_FALSE(model->cutReplyFailure(reply)) << "no cut replies known yet";
    model->load();
    ASSERT_TRUE(spin([&] { return !model->cutReplies().isEmpty(); }));
    const auto failure = model->cutReplyFailure(reply);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, QStringLiteral("run_stalled"));
    TranscriptEntry question = reply;
    question.role = TranscriptEntry::Role(velko::TranscriptRoleKind::user);
    EXPECT_FALSE(model->cutReplyFailure(question)) << "only replies are cut";
    TranscriptEntry other = reply;
    other.id = QStringLiteral("m2");
    EXPECT_FALSE(model->cutReplyFailure(other));
}

// --- Decisions ---------------------------------------------------------------------------------------

TEST_F(ConversationModelLiveRunTest, DecisionAnsweredWithAnEmptySuccessCountsAsTaken)
{
    server.on("POST", "/api/v1/runs/r1/approve", ScriptedReply::empty(204));
    auto model = make(QStringLiteral("s1"));
    model->followRun(QStringLiteral("r1"));
    LiveRun run = *model->live();
    run.status = RunStatusValue(S::awaitingApproval);
    PendingToolCall call;
    call.id = QStringLiteral("c1");
    call.name = QStringLiteral("shell");
    run.pending = PendingDecision(PendingDecision::Approval{{call}});
    model->setLive(run);
    int decided = 0;
    model->onDecisionMade = [&] { ++decided; };
    model->allowPendingApproval();
    ASSERT_TRUE(spin([&] { return decided == 1 || model->actionError(); }));
    EXPECT_FALSE(model->actionError());
    EXPECT_FALSE(model->live()->pending);
    EXPECT_TRUE(model->live()->status.is(S::running));
}

// --- Session watch and teardown ---------------------------------------------------------------------

TEST_F(ConversationModelLiveRunTest, ClosedSessionReadAfterTeardownTouchesNothing)
{
    server.on("GET", "/api/v1/sessions/s1/events",
              ScriptedReply::stream({SseChunk::event("{}", "session_closed")}, StreamEnd::Silent));
    server.on("GET", "/api/v1/sessions/s1",
              ScriptedReply::json(200, R"({"session_id":"s1","tenant_id":"t1","agent_id":"a1","status":"closed",)"
                                       R"("created_at":"2026-01-01T00:00:00Z"})")
                  .after(300ms));
    auto model = make(QStringLiteral("s1"));
    int told = 0;
    model->onSessionStatusChanged = [&](const QString &, const velko::ConversationStatus &) { ++told; };
    model->onSessionEnded = [&] { ++told; };
    model->setWatched(true);
    ASSERT_TRUE(server.waitForRequests(2));
    ASSERT_TRUE(spin([&] { return !server.requestsTo("GET", "/api/v1/sessions/s1").isEmpty(); }));
    model->tearDown();
    spin([] { return false; }, false, 600ms);
    EXPECT_EQ(told, 0);
    EXPECT_FALSE(model->isEnded());
    EXPECT_FALSE(model->conversationLifetime());
}

TEST_F(ConversationModelLiveRunTest, SessionClosedEndsTheConversationAndTellsTheOwner)
{
    server.on("GET", "/api/v1/sessions/s1/events",
              ScriptedReply::stream({SseChunk::event("{}", "session_closed")}, StreamEnd::Silent));
    server.on("GET", "/api/v1/sessions/s1",
              ScriptedReply::json(200, R"({"session_id":"s1","tenant_id":"t1","agent_id":"a1","status":"closed",)"
                                       R"("created_at":"2026-01-01T00:00:00Z"})"));
    auto model = make(QStringLiteral("s1"));
    std::optional<velko::ConversationStatus> told;
    model->onSessionStatusChanged = [&](const QString &, const velko::ConversationStatus &status) { told = status; };
    model->setWatched(true);
    ASSERT_TRUE(spin([&] { return told.has_value(); }));
    EXPECT_TRUE(model->isEnded());
    EXPECT_FALSE(model->isComposerEnabled());
}

} // namespace
