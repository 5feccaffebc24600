#include "tests/app/conversations/ConversationModelFixture.h"

#include "app/conversations/ConversationAttachments.h"

using namespace std::chrono_literals;
using namespace convotest;

namespace {

class ConversationModelTest : public ConversationModelFixture
{
};

// --- Sending ---------------------------------------------------------------------------

TEST_F(ConversationModelTest, NewConversationIsCreatedThenTheMessageIsPostedUnderItsOwnKeyAndItsRunFollowed)
{
    server.on("POST", "/api/v1/sessions", ScriptedReply::json(201, sessionJSON));
    server.on("POST", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, R"({"run_id":"r1"})"));
    auto model = make(std::nullopt);
    std::optional<velko::ConversationSummary> created;
    QList<QString> sent;
    model->onSessionCreated = [&](const velko::ConversationSummary &summary) { created = summary; };
    model->onMessageSent = [&](const QString &id) { sent.append(id); };

    EXPECT_TRUE(model->transcript().isLoaded()) << "a new draft starts loaded and empty";
    model->setDraftText(QStringLiteral("  Hello there \n"));
    ASSERT_TRUE(model->canSend());
    model->send();
    EXPECT_EQ(model->draftText(), QString());
    ASSERT_EQ(model->outbox().size(), 1);
    const QString messageKey = model->outbox().first().requestKey;
    EXPECT_EQ(messageKey, vrax::uuidString(model->outbox().first().id));
    EXPECT_FALSE(model->canSend()) << "one message at a time";

    ASSERT_TRUE(spin([&] { return model->outbox().isEmpty() && model->isRunStreamOpen(); }));
    ASSERT_TRUE(server.waitForRequests(3));
    const auto creation = posts("/api/v1/sessions");
    ASSERT_EQ(creation.size(), 1);
    EXPECT_EQ(creation[0].body, QByteArray(R"({"agent_id":"a1"})"));
    EXPECT_EQ(header(creation[0], "Idempotency-Key"), vrax::uuidString(model->sessionCreationKey()));
    const auto message = posts("/api/v1/sessions/s1/messages");
    ASSERT_EQ(message.size(), 1);
    EXPECT_EQ(message[0].body, QByteArray(R"({"content":"Hello there"})"));
    EXPECT_EQ(header(message[0], "Idempotency-Key"), messageKey);

    EXPECT_EQ(model->sessionId(), QStringLiteral("s1"));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->id, QStringLiteral("s1"));
    EXPECT_EQ(sent, QList<QString>{QStringLiteral("s1")});
    ASSERT_TRUE(model->live());
    EXPECT_EQ(model->live()->runId, QStringLiteral("r1"));
    EXPECT_EQ(model->lastSent()->text, QStringLiteral("Hello there"));
    const auto entries = model->transcriptEntries().value();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].id, QStringLiteral("local-r1"));
    EXPECT_TRUE(entries[0].isLocal);

    ASSERT_TRUE(spin([&] { return !server.requestsTo("GET", "/api/v1/runs/r1/events").isEmpty(); }));
    const auto stream = server.requestsTo("GET", "/api/v1/runs/r1/events").first();
    EXPECT_EQ(header(stream, "Accept"), QStringLiteral("text/event-stream"));
    EXPECT_FALSE(stream.hasHeader("Last-Event-ID"));
}

TEST_F(ConversationModelTest, FailedCreationIsResentByteForByteUnderTheSameKeyEvenAfterTheDraftChanged)
{
    server.on("POST", "/api/v1/sessions", {ScriptedReply::empty(503), ScriptedReply::json(201, sessionJSON)});
    server.on("POST", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, R"({"run_id":"r1"})"));
    auto model = make(std::nullopt);
    model->setDraftProjectId(QStringLiteral("p1"));
    model->setDraftText(QStringLiteral("Plan"));
    model->send();
    ASSERT_TRUE(spin([&] {
        return !model->outbox().isEmpty() && model->outbox().first().state.is<OutgoingMessage::State::Retrying>();
    }));
    EXPECT_TRUE(model->outbox().first().failedWhileCreatingSession);
    model->setDraftProjectId(QStringLiteral("p2"));

    ASSERT_TRUE(spin([&] { return model->outbox().isEmpty(); }, true));
    EXPECT_EQ(waits.value(0), 2);
    const auto creation = posts("/api/v1/sessions");
    ASSERT_EQ(creation.size(), 2);
    EXPECT_EQ(creation[0].body, QByteArray(R"({"agent_id":"a1","metadata":{"project_id":"p1"}})"));
    EXPECT_EQ(creation[1].body, creation[0].body);
    EXPECT_EQ(header(creation[1], "Idempotency-Key"), header(creation[0], "Idempotency-Key"));
}

TEST_F(ConversationModelTest, TransientFailuresRetryAfterTwoFourAndEightSecondsWithIdenticalWritesThenFail)
{
    server.on("POST", "/api/v1/sessions/s1/messages", ScriptedReply::empty(503));
    auto model = make(QStringLiteral("s1"));
    model->enqueue(QStringLiteral("again"), {});
    ASSERT_TRUE(spin(
        [&] {
            return !model->outbox().isEmpty() && model->outbox().first().state.is<OutgoingMessage::State::Failed>();
        },
        true));
    const auto sent = posts("/api/v1/sessions/s1/messages");
    ASSERT_EQ(sent.size(), 4);
    for (const auto &request : sent) {
        EXPECT_EQ(request.body, QByteArray(R"({"content":"again"})"));
        EXPECT_EQ(header(request, "Idempotency-Key"), model->outbox().first().requestKey);
    }
    QList<qint64> retryWaits;
    for (qint64 wait : waits) {
        if (wait != 3) // the queue-position poll is not part of the send road
            retryWaits.append(wait);
    }
    EXPECT_EQ(retryWaits, (QList<qint64>{2, 4, 8}));
    EXPECT_EQ(model->outbox().first().state.getIf<OutgoingMessage::State::Failed>()->error.kind, K::serverUnavailable);
    EXPECT_FALSE(model->hasRetryScheduled(model->outbox().first().id));
}

TEST_F(ConversationModelTest, RateLimitWaitsThePlatformsDelay)
{
    server.on("POST", "/api/v1/sessions/s1/messages",
              {ScriptedReply::json(429, R"({"detail":"slow down"})").header("retry-after", "30"),
               ScriptedReply::json(200, R"({"run_id":"r1"})")});
    auto model = make(QStringLiteral("s1"));
    model->enqueue(QStringLiteral("hi"), {});
    ASSERT_TRUE(spin([&] { return model->outbox().isEmpty(); }, true));
    EXPECT_EQ(waits.value(0), 30);
    EXPECT_EQ(posts("/api/v1/sessions/s1/messages").size(), 2);
}

TEST_F(ConversationModelTest, OfflineMessageWaitsForTheConnectionAndIsPostedOnceWhenItReturns)
{
    server.on("POST", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, R"({"run_id":"r1"})"));
    connectivity->setOnline(false);
    auto model = make(QStringLiteral("s1"));
    model->enqueue(QStringLiteral("later"), {});
    ASSERT_EQ(model->outbox().size(), 1);
    EXPECT_TRUE(model->outbox().first().state.is<OutgoingMessage::State::WaitingForConnection>());
    EXPECT_FALSE(model->outbox().first().encodedMessageBody) << "encoded at the first online attempt";
    spin([] { return false; }, false, 200ms);
    EXPECT_TRUE(posts("/api/v1/sessions/s1/messages").isEmpty());

    connectivity->setOnline(true);
    ASSERT_TRUE(spin([&] { return model->outbox().isEmpty(); }));
    spin([] { return false; }, false, 200ms);
    EXPECT_EQ(posts("/api/v1/sessions/s1/messages").size(), 1);
}

TEST_F(ConversationModelTest, SessionNotActiveEndsTheConversationAndClosesTheComposer)
{
    server.on("POST", "/api/v1/sessions/s1/messages",
              ScriptedReply::json(422, R"({"detail":"Session is not active"})"));
    server.on("GET", "/api/v1/sessions/s1",
              ScriptedReply::json(200, R"({"session_id":"s1","tenant_id":"t1","agent_id":"a1","status":"active"})"));
    auto model = make(QStringLiteral("s1"));
    model->enqueue(QStringLiteral("anyone?"), {});
    ASSERT_TRUE(spin([&] {
        return !model->outbox().isEmpty() && model->outbox().first().state.is<OutgoingMessage::State::Failed>();
    }));
    EXPECT_TRUE(model->isEnded());
    const AppError error = model->outbox().first().state.getIf<OutgoingMessage::State::Failed>()->error;
    EXPECT_EQ(error.kind, K::conversationEnded);
    EXPECT_EQ(error.status, 422);
    EXPECT_FALSE(model->isComposerEnabled());
    model->setDraftText(QStringLiteral("more"));
    EXPECT_FALSE(model->canSend());
    EXPECT_EQ(model->unsentTexts(), (QList<QString>{QStringLiteral("anyone?"), QStringLiteral("more")}));
}

TEST_F(ConversationModelTest, PersonsRetryKeepsTheKeyOnlyWhenThePlatformSaysItWasReused)
{
    struct Case
    {
        const char *name;
        QByteArray code;
        bool freshKey;
    };
    for (const Case &c : {Case{"reused", "IDEMPOTENCY_KEY_REUSED", false}, Case{"conflict", "BUSY", true}}) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        server.on("POST", "/api/v1/sessions/s1/messages",
                  {ScriptedReply::json(409, R"({"detail":"conflict","code":")" + c.code + R"("})"),
                   ScriptedReply::json(200, R"({"run_id":"r9"})")});
        auto model = make(QStringLiteral("s1"));
        model->enqueue(QStringLiteral("once"), {});
        ASSERT_TRUE(spin([&] {
            return !model->outbox().isEmpty() && model->outbox().first().state.is<OutgoingMessage::State::Failed>();
        }));
        const QString firstKey = model->outbox().first().requestKey;
        model->retryMessage(model->outbox().first().id);
        ASSERT_TRUE(spin([&] { return model->outbox().isEmpty(); }));
        const auto sent = posts("/api/v1/sessions/s1/messages");
        ASSERT_EQ(sent.size(), 2);
        EXPECT_EQ(header(sent[1], "Idempotency-Key") != firstKey, c.freshKey);
        EXPECT_EQ(sent[1].body, sent[0].body);
        EXPECT_EQ(server.requestsTo("GET", "/api/v1/sessions/s1/messages").size(), c.freshKey ? 1 : 0)
            << "a fresh key reads the conversation first";
        model->tearDown();
    }
}

TEST_F(ConversationModelTest, FreshKeyRetryFailsAsConflictWhileTheConversationStillWorks)
{
    server.on("POST", "/api/v1/sessions/s1/messages", ScriptedReply::json(409, R"({"detail":"conflict"})"));
    server.on("GET", "/api/v1/sessions/s1/messages",
              ScriptedReply::json(200, page({}, R"(,"active_run_id":"r5","active_run_status":"running")")));
    auto model = make(QStringLiteral("s1"));
    model->enqueue(QStringLiteral("once"), {});
    ASSERT_TRUE(spin([&] {
        return !model->outbox().isEmpty() && model->outbox().first().state.is<OutgoingMessage::State::Failed>();
    }));
    model->retryMessage(model->outbox().first().id);
    ASSERT_TRUE(spin([&] {
        return model->live().has_value() && !model->outbox().isEmpty()
               && model->outbox().first().state.is<OutgoingMessage::State::Failed>();
    }));
    EXPECT_EQ(model->outbox().first().state.getIf<OutgoingMessage::State::Failed>()->error.kind, K::conflict);
    EXPECT_TRUE(model->outbox().first().requiresFreshRetryPreflight);
    EXPECT_EQ(posts("/api/v1/sessions/s1/messages").size(), 1) << "nothing is posted while a run works";
}

TEST_F(ConversationModelTest, TeardownWhileADeliveryWaitsTouchesNothingAfterwards)
{
    server.on("POST", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, R"({"run_id":"r1"})").after(300ms));
    auto model = make(QStringLiteral("s1"));
    int calls = 0;
    model->onMessageSent = [&](const QString &) { ++calls; };
    model->onActivity = [&](const QString &, const auto &, const auto &) { ++calls; };
    model->enqueue(QStringLiteral("bye"), {});
    ASSERT_TRUE(server.waitForRequests(1));
    std::weak_ptr<ConversationModel> weak = model;
    model->tearDown();
    models.clear();
    model.reset();
    spin([] { return false; }, false, 600ms);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(weak.expired()) << "the cancelled delivery lets go of the model";
}

// --- Editing the outbox ---------------------------------------------------------------------

TEST_F(ConversationModelTest, FailedMessagesGoBackToTheDraftAndAdoptedSendsWaitForTheirRetry)
{
    auto model = make(QStringLiteral("s1"));
    OutgoingMessage failed = OutgoingMessage::make(QStringLiteral("first"));
    failed.state = OutgoingMessage::State::Failed{AppError(K::unknown, velko::ErrorRecovery::retry())};
    OutgoingMessage sending = OutgoingMessage::make(QStringLiteral("second"));
    model->adoptOutbox({failed, sending, failed});
    ASSERT_EQ(model->outbox().size(), 2) << "each message once";
    const auto *adopted = model->outbox().at(1).state.getIf<OutgoingMessage::State::Failed>();
    ASSERT_TRUE(adopted) << "a send of another model cannot be known to have arrived";
    EXPECT_EQ(adopted->error.kind, K::cancelled);
    EXPECT_EQ(adopted->error.recovery, velko::ErrorRecovery::retry());

    model->setDraftText(QStringLiteral("draft"));
    model->editFailedMessage(failed.id);
    EXPECT_EQ(model->draftText(), QStringLiteral("first\n\ndraft"));
    EXPECT_EQ(model->outbox().size(), 1);

    model->restoreDraft(QStringLiteral("restored"));
    EXPECT_EQ(model->draftText(), QStringLiteral("restored\n\nfirst\n\ndraft"));
    const qint64 revision = model->draftRevision();
    model->restoreDraft(QString());
    EXPECT_EQ(model->draftRevision(), revision) << "an empty text keeps the draft";

    QString handedOn;
    model->onContinueInNewConversation = [&](const QString &text) { handedOn = text; };
    model->continueInNewConversation();
    EXPECT_EQ(handedOn, QStringLiteral("second\n\nrestored\n\nfirst\n\ndraft"));
    EXPECT_TRUE(model->outbox().isEmpty());
    EXPECT_TRUE(model->draftText().isEmpty());
}

TEST_F(ConversationModelTest, EditingAFailedMessageBringsBackItsFilesBeforeTheDraftsOwn)
{
    server.on("POST", "/api/v1/sessions/s1/messages", ScriptedReply::json(403, R"({"detail":"no"})"));
    auto model = make(QStringLiteral("s1"));
    const TranscriptEntry::Attachment report{QStringLiteral("f1"), QStringLiteral("report.pdf"),
                                             QStringLiteral("application/pdf"), 2048};
    const TranscriptEntry::Attachment photo{QStringLiteral("f2"), QStringLiteral("photo.png"),
                                            QStringLiteral("image/png"), std::nullopt};
    model->enqueue(QStringLiteral("See these"), {report, photo});
    ASSERT_TRUE(spin([&] {
        return !model->outbox().isEmpty() && model->outbox().first().state.is<OutgoingMessage::State::Failed>();
    }));

    // Meanwhile the person started a new draft with a file of its own.
    const velko::DraftAttachment own = velko::DraftAttachment::uploadedFile(
        {QStringLiteral("f9"), QStringLiteral("notes.txt"), QStringLiteral("text/plain"), 12});
    model->attachmentStore().setDraftAttachments({own});
    model->setDraftText(QStringLiteral("and more"));

    model->editFailedMessage(model->outbox().first().id);
    EXPECT_TRUE(model->outbox().isEmpty());
    EXPECT_EQ(model->draftText(), QStringLiteral("See these\n\nand more"));
    const QList<velko::DraftAttachment> draft = model->attachmentStore().draftAttachments();
    ASSERT_EQ(draft.size(), 3);
    EXPECT_EQ(draft[0].fileId(), QStringLiteral("f1"));
    EXPECT_EQ(draft[0].filename, QStringLiteral("report.pdf"));
    EXPECT_EQ(draft[0].mimeType, QStringLiteral("application/pdf"));
    EXPECT_EQ(draft[0].sizeBytes, 2048);
    EXPECT_EQ(draft[1].fileId(), QStringLiteral("f2"));
    EXPECT_EQ(draft[1].sizeBytes, 0) << "an unknown size reads 0";
    EXPECT_EQ(draft[2], own);
    EXPECT_NE(draft[0].id, draft[1].id);
    EXPECT_TRUE(model->canSend()) << "the files are uploaded already";

    // Sent again, the message carries its files once more.
    server.on("POST", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, R"({"run_id":"r1"})"));
    model->send();
    ASSERT_TRUE(spin([&] { return model->outbox().isEmpty() && model->live().has_value(); }));
    const auto sent = posts("/api/v1/sessions/s1/messages");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].body, QByteArray(R"({"content":"See these\n\nand more","file_ids":["f1","f2","f9"]})"));
}

// --- Run controls ---------------------------------------------------------------------------

TEST_F(ConversationModelTest, StoppingTwiceSendsOneCancel)
{
    server.on("POST", "/api/v1/runs/r1/cancel",
              ScriptedReply::json(200, R"({"cancelled":true,"run_id":"r1"})").after(100ms));
    auto model = make(QStringLiteral("s1"));
    model->followRun(QStringLiteral("r1"));
    ASSERT_TRUE(model->canCancelRun());
    const qint64 generation = model->decisionContextGeneration();
    model->cancelRun();
    model->cancelRun();
    EXPECT_TRUE(model->live()->isCancelling);
    EXPECT_EQ(model->decisionContextGeneration(), generation + 1);
    EXPECT_FALSE(model->canSend());
    ASSERT_TRUE(server.waitForRequests(1));
    spin([] { return false; }, false, 400ms);
    const auto cancels = posts("/api/v1/runs/r1/cancel");
    ASSERT_EQ(cancels.size(), 1);
    EXPECT_FALSE(header(cancels[0], "Idempotency-Key").isEmpty());
}

TEST_F(ConversationModelTest, FailedStopLetsThePersonTryAgain)
{
    server.on("POST", "/api/v1/runs/r1/cancel", ScriptedReply::json(403, R"({"detail":"no"})"));
    auto model = make(QStringLiteral("s1"));
    model->followRun(QStringLiteral("r1"));
    const qint64 generation = model->decisionContextGeneration();
    model->cancelRun();
    ASSERT_TRUE(spin([&] { return model->actionError().has_value(); }));
    EXPECT_FALSE(model->live()->isCancelling);
    EXPECT_TRUE(model->canCancelRun());
    EXPECT_EQ(model->decisionContextGeneration(), generation + 1) << "the failure does not advance it again";
}

TEST_F(ConversationModelTest, OverlongApprovalNoteIsRefusedOutLoud)
{
    auto model = make(QStringLiteral("s1"));
    model->followRun(QStringLiteral("r1"));
    LiveRun run = *model->live();
    run.status = RunStatusValue(S::awaitingApproval);
    velko::PendingToolCall call;
    call.id = QStringLiteral("c1");
    call.name = QStringLiteral("shell");
    run.pending = PendingDecision(PendingDecision::Approval{{call}});
    model->setLive(run);
    ASSERT_TRUE(model->canAllowPendingApproval());
    model->allowPendingApproval(QString(ConversationModel::maxApprovalNoteLength + 1, QLatin1Char('x')));
    ASSERT_TRUE(model->actionError());
    EXPECT_EQ(model->actionError()->kind, K::invalidInput);
    EXPECT_FALSE(model->live()->isDeciding) << "nothing was sent";
}

TEST_F(ConversationModelTest, AnswerGoesToTheRunAndShowsAtOnceAndAFailedAnswerReturnsToTheDraft)
{
    // A refusal (not a failure of unknown outcome): the person's next answer
    // is a new decision under a new key.
    server.on("POST", "/api/v1/runs/r1/respond",
              {ScriptedReply::json(400, R"({"detail":"refused"})"), ScriptedReply::json(200, R"({"ok":true})")});
    auto model = make(QStringLiteral("s1"));
    model->followRun(QStringLiteral("r1"));
    LiveRun run = *model->live();
    run.status = RunStatusValue(S::awaitingInput);
    run.pending = PendingDecision(PendingDecision::Question{QStringLiteral("Which one?"), {QStringLiteral("A")}});
    model->setLive(run);
    ASSERT_TRUE(model->isAwaitingAnswer());

    model->setDraftText(QStringLiteral(" A "));
    ASSERT_TRUE(model->canSend());
    model->send();
    EXPECT_TRUE(model->draftText().isEmpty());
    ASSERT_TRUE(spin([&] { return model->actionError().has_value(); }));
    EXPECT_EQ(model->draftText(), QStringLiteral("A")) << "the words are never lost";
    EXPECT_FALSE(model->live()->isDeciding);

    model->send();
    ASSERT_TRUE(spin([&] { return model->live()->status.is(S::queued); }));
    const auto answers = posts("/api/v1/runs/r1/respond");
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers[1].body, QByteArray(R"({"response":"A"})"));
    EXPECT_NE(header(answers[0], "Idempotency-Key"), header(answers[1], "Idempotency-Key"));
    const auto entries = model->transcriptEntries().value();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].id.startsWith(QStringLiteral("local-r1-answer-")));
    ASSERT_TRUE(entries[0].localQuestion);
    EXPECT_EQ(entries[0].localQuestion->answer, QStringLiteral("A"));
    EXPECT_FALSE(model->live()->pending);
}

TEST_F(ConversationModelTest, ExportSendsTheFormatWithoutAnIdempotencyKey)
{
    server.on("GET", "/api/v1/sessions/s1/export", ScriptedReply::text(200, "# Chat"));
    auto model = make(QStringLiteral("s1"));
    auto handle = vrax::spawn(model->exportConversation(ConversationModel::ExportFormat::markdown));
    ASSERT_TRUE(spin([&] { return handle.isDone(); }));
    EXPECT_EQ(handle.takeResult(), QByteArray("# Chat"));
    const auto request = server.requestsTo("GET", "/api/v1/sessions/s1/export").first();
    EXPECT_EQ(request.queryItem("format"), QStringLiteral("md"));
    EXPECT_FALSE(request.hasHeader("Idempotency-Key"));

    auto draft = make(std::nullopt);
    auto none = vrax::spawn(draft->exportConversation(ConversationModel::ExportFormat::json));
    ASSERT_TRUE(spin([&] { return none.isDone(); }));
    try {
        none.takeResult();
        ADD_FAILURE() << "a draft has nothing to export";
    } catch (const AppError &error) {
        EXPECT_EQ(error.kind, K::notFound);
    }
    EXPECT_EQ(ConversationModel::exportFormatFromRaw(QStringLiteral("markdown")), std::nullopt);
    EXPECT_EQ(ConversationModel::exportFormatFromRaw(QStringLiteral("md")), ConversationModel::ExportFormat::markdown);
}

// --- The live-run handler ---------------------------------------------------------------------

TEST_F(ConversationModelTest, DecisionContextMovesOnlyWithRunPendingDecisionStatusOrAStop)
{
    auto model = make(QStringLiteral("s1"));
    model->followRun(QStringLiteral("r1"));
    qint64 generation = model->decisionContextGeneration();
    int liveChanges = 0;
    QObject::connect(model.get(), &ConversationModel::liveChanged, [&] { ++liveChanges; });

    LiveRun run = *model->live();
    run.step = QStringLiteral("Reading");
    run.toolNames = {QStringLiteral("web")};
    model->setLive(run);
    EXPECT_EQ(model->decisionContextGeneration(), generation) << "a new step is no new context";
    EXPECT_EQ(liveChanges, 1);
    model->setLive(run);
    EXPECT_EQ(liveChanges, 1) << "an equal value does not notify";

    run.status = RunStatusValue(S::awaitingApproval);
    model->setLive(run);
    EXPECT_EQ(model->decisionContextGeneration(), ++generation);
    run.pending = PendingDecision(PendingDecision::Approval{});
    model->setLive(run);
    EXPECT_EQ(model->decisionContextGeneration(), ++generation);

    run.isDeciding = true;
    model->setLive(run);
    EXPECT_EQ(model->decisionContextGeneration(), generation);
    run.pending.reset();
    run.status = RunStatusValue(S::running);
    model->setLive(run);
    EXPECT_EQ(model->decisionContextGeneration(), ++generation);
    EXPECT_FALSE(model->live()->isDeciding) << "the handler ends the decision once its context moved on";
}

TEST_F(ConversationModelTest, QueuePositionIsPolledOnlyWhileTheRunIsQueued)
{
    auto model = make(QStringLiteral("s1"));
    model->followRun(QStringLiteral("r1"));
    ASSERT_TRUE(spin([&] { return model->live()->queuePosition == 1; }));
    LiveRun run = *model->live();
    run.status = RunStatusValue(S::running);
    model->setLive(run);
    EXPECT_FALSE(model->live()->queuePosition) << "leaving the queue clears its position";
    const auto polls = server.requestsTo("GET", "/api/v1/runs/r1/queue-position").size();
    clock.advance(30s);
    spin([] { return false; }, false, 200ms);
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/runs/r1/queue-position").size(), polls);
}

// --- Gates --------------------------------------------------------------------------------------

TEST_F(ConversationModelTest, SendGateFollowsTheDraftTheTranscriptAndTheLiveRun)
{
    auto model = make(QStringLiteral("s1"));
    EXPECT_TRUE(model->transcript().isIdle());
    model->setDraftText(QStringLiteral("   \n"));
    EXPECT_FALSE(model->canSend()) << "white space only";
    model->setDraftText(QStringLiteral("hi"));
    EXPECT_TRUE(model->canSend()) << "an idle transcript does not hold the send back";

    LiveRun run = LiveRun::started(QStringLiteral("r1"), RunStatusValue::unknown(QStringLiteral("warming")));
    model->setLive(run);
    EXPECT_FALSE(model->canSend()) << "a status the client does not know is not an end";
    EXPECT_TRUE(model->isWorking());
    EXPECT_TRUE(model->canCancelRun());
    run.status = RunStatusValue(S::completed);
    model->setLive(run);
    EXPECT_TRUE(model->canSend());
    EXPECT_FALSE(model->isWorking());

    auto reader = make(QStringLiteral("s1"), false);
    reader->setDraftText(QStringLiteral("hi"));
    EXPECT_FALSE(reader->canSend());
    EXPECT_FALSE(reader->isComposerEnabled());
}

TEST_F(ConversationModelTest, DraftRevisionCountsRealChangesOnly)
{
    auto model = make(std::nullopt);
    int changes = 0;
    QObject::connect(model.get(), &ConversationModel::changed, [&] { ++changes; });
    model->setDraftText(QStringLiteral("a"));
    model->setDraftText(QStringLiteral("a"));
    EXPECT_EQ(model->draftRevision(), 1);
    EXPECT_EQ(changes, 1);
    model->setDraftText(QString());
    EXPECT_EQ(model->draftRevision(), 2) << "clearing is a change too";
}

// --- Transcript ----------------------------------------------------------------------------------

TEST_F(ConversationModelTest, ReloadShowsItemsKeepsUnconfirmedLocalEntriesAndNeverDropsShownOnes)
{
    server.on(
        "GET", "/api/v1/sessions/s1/messages",
        {ScriptedReply::json(200, page(entry("m1", "user", "one", "r1") + "," + entry("m2", "assistant", "two", "r1"))),
         ScriptedReply::json(200, page(entry("m2", "assistant", "two", "r1")))});
    auto model = make(QStringLiteral("s1"));
    auto first = vrax::spawn(model->reload(true));
    ASSERT_TRUE(spin([&] { return first.isDone(); }));
    EXPECT_TRUE(first.takeResult());
    ASSERT_EQ(model->transcriptEntries()->size(), 2);

    TranscriptEntry local;
    local.id = QStringLiteral("local-r2");
    local.role = TranscriptEntry::Role(velko::TranscriptRoleKind::user);
    local.text = QStringLiteral("three");
    local.runId = QStringLiteral("r2");
    local.isLocal = true;
    model->appendLocalEntry(local);

    auto second = vrax::spawn(model->reload(false));
    ASSERT_TRUE(spin([&] { return second.isDone(); }));
    QList<QString> ids;
    const auto entries = model->transcriptEntries();
    for (const auto &e : *entries)
        ids.append(e.id);
    EXPECT_EQ(ids, (QList<QString>{QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("local-r2")}));
}

TEST_F(ConversationModelTest, MergeRecognisesConfirmedLocalEntries)
{
    TranscriptEntry user;
    user.id = QStringLiteral("u1");
    user.role = TranscriptEntry::Role(velko::TranscriptRoleKind::user);
    user.text = QStringLiteral("hello");
    user.runId = QStringLiteral("r1");
    TranscriptEntry reply = user;
    reply.id = QStringLiteral("a1");
    reply.role = TranscriptEntry::Role(velko::TranscriptRoleKind::assistant);
    TranscriptEntry localUser = user;
    localUser.id = QStringLiteral("local-r1");
    localUser.text = QStringLiteral(" hello\n");
    localUser.isLocal = true;
    TranscriptEntry localAnswer = localUser;
    localAnswer.id = QStringLiteral("local-r1-answer-X");
    localAnswer.text = QStringLiteral("B");
    TranscriptEntry localOther = localUser;
    localOther.id = QStringLiteral("local-r2");
    localOther.runId = QStringLiteral("r2");

    const auto merged = ConversationModel::mergeTranscript({user, reply}, {localAnswer, localUser, localOther});
    QList<QString> ids;
    for (const auto &e : merged)
        ids.append(e.id);
    EXPECT_EQ(ids, (QList<QString>{QStringLiteral("u1"), QStringLiteral("a1"), QStringLiteral("local-r1-answer-X"),
                                   QStringLiteral("local-r2")}));
}

TEST_F(ConversationModelTest, LocalEntriesOfOneRunKeepTheirOrderAfterAReload)
{
    const auto made = [](const char *id, velko::TranscriptRoleKind role, const char *run, bool isLocal) {
        TranscriptEntry e;
        e.id = QString::fromLatin1(id);
        e.role = TranscriptEntry::Role(role);
        e.text = e.id;
        e.runId = QString::fromLatin1(run);
        e.isLocal = isLocal;
        return e;
    };
    using R = velko::TranscriptRoleKind;
    // The platform has the person's message of r1 and everything of r0; the
    // partial reply and the two answers of r1 are still only local.
    const TranscriptEntry question = made("u1", R::user, "r1", false);
    const TranscriptEntry later = made("u2", R::user, "r2", false);
    const TranscriptEntry partial = made("live-r1", R::assistant, "r1", true);
    const TranscriptEntry firstAnswer = made("r1-answer-1", R::user, "r1", true);
    const TranscriptEntry secondAnswer = made("r1-answer-2", R::user, "r1", true);
    const TranscriptEntry orphanA = made("x-answer-1", R::user, "r9", true);
    const TranscriptEntry orphanB = made("x-answer-2", R::user, "r9", true);

    const auto ids = [](const QList<TranscriptEntry> &entries) {
        QList<QString> out;
        for (const auto &e : entries)
            out.append(e.id);
        return out;
    };
    EXPECT_EQ(ids(ConversationModel::mergeTranscript({question, later},
                                                     {question, partial, firstAnswer, secondAnswer, orphanA, orphanB})),
              (QList<QString>{"u1", "live-r1", "r1-answer-1", "r1-answer-2", "u2", "x-answer-1", "x-answer-2"}));
    EXPECT_EQ(ids(ConversationModel::mergeTranscript({}, {partial, firstAnswer, secondAnswer})),
              (QList<QString>{"live-r1", "r1-answer-1", "r1-answer-2"}))
        << "an empty reload keeps every local entry in order";
}

TEST_F(ConversationModelTest, ReloadFailuresKeepWhatWasShownAndTellTheOwner)
{
    server.on("GET", "/api/v1/sessions/s1/messages", ScriptedReply::json(404, R"({"detail":"gone"})"));
    auto model = make(QStringLiteral("s1"));
    QList<QString> missing;
    model->onSessionMissing = [&](const QString &id) { missing.append(id); };
    auto reload = vrax::spawn(model->reload(true));
    ASSERT_TRUE(spin([&] { return reload.isDone(); }));
    EXPECT_FALSE(reload.takeResult());
    ASSERT_TRUE(model->transcript().isFailed());
    EXPECT_EQ(model->transcript().error()->kind, K::notFound);
    EXPECT_EQ(missing, QList<QString>{QStringLiteral("s1")});
}

TEST_F(ConversationModelTest, LoadAdoptsTheActiveRunAndThenWatchesWhenShown)
{
    server.on("GET", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, page({}, R"(,"active_run_id":"r7")")));
    auto model = make(QStringLiteral("s1"));
    model->load();
    ASSERT_TRUE(spin([&] { return model->live().has_value() && !model->isLoading(); }));
    EXPECT_EQ(model->live()->runId, QStringLiteral("r7"));
    EXPECT_TRUE(model->live()->status.is(S::running)) << "an active run without status is running";
    EXPECT_TRUE(model->connection().is<velko::StreamConnection::Connecting>()
                || model->connection().is<velko::StreamConnection::Live>());
    ASSERT_TRUE(spin([&] { return model->conversationLifetime().has_value(); }));
    EXPECT_TRUE(model->conversationLifetime()->status.is(velko::ConversationStatusKind::active));
    model->setWatched(true);
    EXPECT_FALSE(model->isSessionWatchOpen()) << "no session watch while a run is followed";
}

TEST_F(ConversationModelTest, ExpiredConversationEndsOnlyWhenAskedTo)
{
    server.on("GET", "/api/v1/sessions/s1",
              ScriptedReply::json(200, R"({"session_id":"s1","tenant_id":"t1","agent_id":"a2","status":"expired"})"));
    auto model = make(QStringLiteral("s1"));
    auto plain = vrax::spawn(model->refreshLifetime(false));
    ASSERT_TRUE(spin([&] { return plain.isDone(); }));
    EXPECT_FALSE(model->isEnded());
    EXPECT_EQ(model->agentId(), QStringLiteral("a2"));
    auto marking = vrax::spawn(model->refreshLifetime(true));
    ASSERT_TRUE(spin([&] { return marking.isDone(); }));
    EXPECT_TRUE(model->isEnded());
}

// --- Streams ---------------------------------------------------------------------------------------

TEST_F(ConversationModelTest, SessionWatchReopensFiveSecondsAfterItEndsResumingFromTheLastEvent)
{
    server.on("GET", "/api/v1/sessions/s1/events",
              {ScriptedReply::stream({SseChunk::event("{}", "run_done", "r0:4"), SseChunk::event("{}", "tick", "s1:5"),
                                      SseChunk::event("{}", "run_done", "r0:done"), SseChunk::raw("data: [DONE]\n\n")}),
               ScriptedReply::stream({}, StreamEnd::Silent)});
    auto model = make(QStringLiteral("s1"));
    model->setWatched(true);
    ASSERT_TRUE(spin([&] { return model->isSessionWatchRestartPending(); }));
    EXPECT_EQ(model->sessionLastEventId(), QStringLiteral("s1:5"));
    clock.advance(4s);
    spin([] { return false; }, false, 100ms);
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/sessions/s1/events").size(), 1);
    clock.advance(1s);
    ASSERT_TRUE(spin([&] { return server.requestsTo("GET", "/api/v1/sessions/s1/events").size() == 2; }));
    const auto reopened = server.requestsTo("GET", "/api/v1/sessions/s1/events").at(1);
    EXPECT_EQ(header(reopened, "Last-Event-ID"), QStringLiteral("s1:5"));
    EXPECT_FALSE(server.requestsTo("GET", "/api/v1/sessions/s1/events").at(0).hasHeader("Last-Event-ID"));
    EXPECT_TRUE(model->isSessionWatchOpen());

    model->watchSession();
    spin([] { return false; }, false, 100ms);
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/sessions/s1/events").size(), 2) << "one watch at a time";
}

TEST_F(ConversationModelTest, SessionWatchFollowsANewRunAndKeepsAGoodContext)
{
    server.on("GET", "/api/v1/sessions/s1/events",
              ScriptedReply::stream(
                  {SseChunk::event(R"({"payload":{"used_tokens":10,"window_tokens":100}})", "session.context"),
                   SseChunk::event(R"(not json)", "session.context"),
                   SseChunk::event(R"({"run_id":"r3"})", "run_added", "r3:1")},
                  StreamEnd::Silent));
    auto model = make(QStringLiteral("s1"));
    model->setWatched(true);
    ASSERT_TRUE(spin([&] { return model->live().has_value(); }));
    EXPECT_EQ(model->live()->runId, QStringLiteral("r3"));
    ASSERT_TRUE(model->context());
    EXPECT_EQ(model->context()->usedTokens, 10) << "an unreadable context does not wipe the meter";
    EXPECT_FALSE(model->isSessionWatchOpen()) << "the run stream replaces the watch";
}

TEST_F(ConversationModelTest, RunEventsApplyOnceAndInOrderAndTheEndReloadsTheTranscript)
{
    server.on("GET", "/api/v1/runs/r1/events",
              ScriptedReply::stream({SseChunk::event(R"({"seq":1})", "run.resumed"),
                                     SseChunk::event(R"({"seq":2,"payload":{"delta":"Hel"}})", "llm.chunk"),
                                     SseChunk::event(R"({"seq":2,"payload":{"delta":"Hel"}})", "llm.chunk"),
                                     SseChunk::event(R"({"seq":3,"payload":{"delta":"lo"}})", "llm.chunk"),
                                     SseChunk::event(R"({"seq":4,"status":"completed"})", "done")}));
    auto model = make(QStringLiteral("s1"));
    int finished = 0;
    model->onRunFinished = [&](auto &&...) { ++finished; };
    model->followRun(QStringLiteral("r1"));
    ASSERT_TRUE(spin([&] { return finished == 1 && !model->isFinishing(); }));
    EXPECT_FALSE(model->live());
    EXPECT_FALSE(model->lastOutcome()) << "a completed run has no outcome note";
    const auto entries = model->transcriptEntries().value();
    ASSERT_EQ(entries.size(), 1) << "the streamed reply stays until the platform shows it";
    EXPECT_EQ(entries[0].text, QStringLiteral("Hello"));
    EXPECT_EQ(entries[0].id, QStringLiteral("local-r1-partial"));
    EXPECT_GE(server.requestsTo("GET", "/api/v1/sessions/s1/messages").size(), 1);
}

} // namespace
