#include "tests/app/conversations/ConversationModelFixture.h"

#include "app/conversations/ConversationAttachments.h"
#include "app/conversations/ConversationFollowUpQueue.h"

#include <QtGui/QUndoStack>

using namespace std::chrono_literals;
using namespace convotest;
using velko::DraftAttachment;
using velko::QueuedFollowUp;

namespace {

class ConversationModelFollowUpsTest : public ConversationModelFixture
{
protected:
    // A conversation with its queue, its transcript loaded and a run working.
    std::shared_ptr<ConversationModel> busyConversation()
    {
        auto model = make(QStringLiteral("s1"));
        model->attachFollowUpQueue();
        EXPECT_TRUE(model->followUpQueue());
        auto reloaded = vrax::spawn(model->reload(false));
        EXPECT_TRUE(spin([&] { return reloaded.isDone(); }));
        model->setLive(LiveRun::started(QStringLiteral("r1"), RunStatusValue(S::running)));
        return model;
    }

    static void queue(ConversationModel &model, const QString &text,
                      const QList<TranscriptEntry::Attachment> &files = {})
    {
        QList<DraftAttachment> attachments;
        for (const auto &file : files)
            attachments.append(DraftAttachment::uploadedFile(file));
        model.attachmentStore().setDraftAttachments(attachments);
        model.setDraftText(text);
        ASSERT_TRUE(model.canQueueFollowUp());
        model.queueDraftAsFollowUp();
    }

    static QList<QString> queuedTexts(const ConversationModel &model)
    {
        QList<QString> texts;
        for (const auto &message : model.followUpQueue()->messages())
            texts.append(message.text);
        return texts;
    }

    static TranscriptEntry::Attachment file(const QString &id)
    {
        return {id, id + QStringLiteral(".txt"), QStringLiteral("text/plain"), 3};
    }

    static const inline QString goFirst =
        QStringLiteral("Your queued messages go first. Your current draft is kept until the queue finishes.");
    static const inline QString resolveFirst =
        QStringLiteral("Resolve the first queued message before sending a new one. Review its recovery options, "
                       "edit it into your draft, or remove it from the queue.");
};

TEST_F(ConversationModelFollowUpsTest, QueuedFollowUpWaitsForTheRunThenGoesOutUnderItsOwnKeyAndBody)
{
    server.on("POST", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, R"({"run_id":"r2"})"));
    auto model = busyConversation();
    model->setDraftText(QStringLiteral(" next "));
    EXPECT_FALSE(model->canSend()) << "a run is working";
    queue(*model, QStringLiteral(" next "), {file(QStringLiteral("f1"))});
    EXPECT_TRUE(model->draftText().isEmpty());
    EXPECT_TRUE(model->attachmentStore().draftAttachments().isEmpty());
    ASSERT_EQ(queuedTexts(*model), QList<QString>{QStringLiteral("next")});
    const QueuedFollowUp queued = model->followUpQueue()->messages().first();
    EXPECT_EQ(model->followUpQueueNote(), goFirst);
    spin([] { return false; }, false, 100ms);
    EXPECT_TRUE(posts("/api/v1/sessions/s1/messages").isEmpty()) << "nothing goes out while the run works";

    // The run waits for an answer: the composer answers, no note.
    LiveRun asking = *model->live();
    asking.status = RunStatusValue(S::awaitingInput);
    model->setLive(asking);
    EXPECT_FALSE(model->followUpQueueNote());

    QList<QString> sent;
    model->onMessageSent = [&](const QString &id) { sent.append(id); };
    model->setLive(std::nullopt);
    model->deliverNextFollowUp();
    ASSERT_TRUE(spin([&] { return model->followUpQueue()->messages().isEmpty() && model->live().has_value(); }));
    const auto posted = posts("/api/v1/sessions/s1/messages");
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].body, *queued.encodedMessageBody);
    EXPECT_EQ(posted[0].body, QByteArray(R"({"content":"next","file_ids":["f1"]})"));
    EXPECT_EQ(header(posted[0], "Idempotency-Key"), queued.requestKey);
    EXPECT_EQ(model->live()->runId, QStringLiteral("r2"));
    EXPECT_EQ(model->transcriptEntries()->constLast().id, QStringLiteral("local-r2"));
    EXPECT_EQ(model->transcriptEntries()->constLast().attachments.size(), 1);
    EXPECT_EQ(sent, QList<QString>{QStringLiteral("s1")});
    EXPECT_FALSE(model->followUpQueueNote());
}

TEST_F(ConversationModelFollowUpsTest, FailedFirstFollowUpHoldsTheRestAndARetryIsBoundToTheErrorShown)
{
    server.on("POST", "/api/v1/sessions/s1/messages",
              {ScriptedReply::json(503, R"({"detail":"busy"})"), ScriptedReply::json(503, R"({"detail":"busy"})"),
               ScriptedReply::json(200, R"({"run_id":"r2"})")});
    auto model = busyConversation();
    queue(*model, QStringLiteral("first"));
    queue(*model, QStringLiteral("second"));
    model->setLive(std::nullopt);
    model->deliverNextFollowUp();
    const auto headError = [&]() -> std::optional<AppError> {
        const auto &head = model->followUpQueue()->messages().first();
        if (const auto *failed = head.state.getIf<QueuedFollowUp::State::Failed>())
            return failed->error;
        return std::nullopt;
    };
    ASSERT_TRUE(spin([&] { return headError().has_value(); }));
    spin([] { return false; }, false, 100ms);
    EXPECT_EQ(posts("/api/v1/sessions/s1/messages").size(), 1) << "the second never overtakes the first";
    EXPECT_EQ(queuedTexts(*model), (QList<QString>{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(model->followUpQueueNote(), resolveFirst);
    EXPECT_FALSE(model->canSend());

    const QUuid firstID = model->followUpQueue()->messages().first().id;
    const AppError shown = *headError();
    EXPECT_FALSE(model->queuedFollowUpRetryAction(firstID, QUuid::createUuid())) << "another error's retry";
    auto staleRetry = model->queuedFollowUpRetryAction(firstID, shown.id);
    ASSERT_TRUE(staleRetry);
    staleRetry();
    ASSERT_TRUE(spin([&] { return headError() && headError()->id != shown.id; }));
    EXPECT_EQ(posts("/api/v1/sessions/s1/messages").size(), 2);

    staleRetry();
    spin([] { return false; }, false, 100ms);
    EXPECT_EQ(posts("/api/v1/sessions/s1/messages").size(), 2) << "a kept button never retries a newer failure";

    auto retry = model->queuedFollowUpRetryAction(firstID, headError()->id);
    ASSERT_TRUE(retry);
    retry();
    ASSERT_TRUE(spin([&] { return queuedTexts(*model) == QList<QString>{QStringLiteral("second")}; }));
    const auto posted = posts("/api/v1/sessions/s1/messages");
    EXPECT_EQ(header(posted[0], "Idempotency-Key"), header(posted[2], "Idempotency-Key"));
    EXPECT_EQ(posted[0].body, posted[2].body);
    EXPECT_EQ(model->live()->runId, QStringLiteral("r2")) << "the second waits for the new run";
}

TEST_F(ConversationModelFollowUpsTest, TeardownDuringAPostLeavesTheFollowUpForReviewNeverResent)
{
    server.on("POST", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, R"({"run_id":"r2"})").after(300ms));
    auto model = busyConversation();
    queue(*model, QStringLiteral("maybe sent"));
    model->setLive(std::nullopt);
    model->deliverNextFollowUp();
    ASSERT_TRUE(spin([&] { return !posts("/api/v1/sessions/s1/messages").isEmpty(); }));
    model->tearDown();
    const auto &head = model->followUpQueue()->messages().first();
    EXPECT_TRUE(head.state.is<QueuedFollowUp::State::NeedsReview>());
    spin([] { return false; }, false, 500ms);
    EXPECT_EQ(posts("/api/v1/sessions/s1/messages").size(), 1);
    EXPECT_TRUE(model->followUpQueue()->messages().first().state.is<QueuedFollowUp::State::NeedsReview>())
        << "the late acceptance is not applied by a model that is gone";
    EXPECT_FALSE(model->live());
}

TEST_F(ConversationModelFollowUpsTest, EditingTakesAFollowUpIntoTheDraftAndRemovalUndoesAndRedoes)
{
    auto model = busyConversation();
    queue(*model, QStringLiteral("one"), {file(QStringLiteral("f1")), file(QStringLiteral("f2"))});
    queue(*model, QStringLiteral("two"));
    queue(*model, QStringLiteral("three"));
    const auto idOf = [&](int i) { return model->followUpQueue()->messages().at(i).id; };

    // Removal with undo and redo: it comes back where it stood.
    QUndoStack undo;
    model->removeQueuedFollowUp(idOf(1), &undo);
    EXPECT_EQ(queuedTexts(*model), (QList<QString>{QStringLiteral("one"), QStringLiteral("three")}));
    EXPECT_EQ(undo.undoText(), QStringLiteral("Remove from Queue"));
    undo.undo();
    EXPECT_EQ(queuedTexts(*model),
              (QList<QString>{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    undo.redo();
    EXPECT_EQ(queuedTexts(*model), (QList<QString>{QStringLiteral("one"), QStringLiteral("three")}));
    undo.undo();
    EXPECT_EQ(queuedTexts(*model),
              (QList<QString>{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));

    // Into an empty draft: exactly its text; its files first, none twice.
    model->attachmentStore().setDraftAttachments({DraftAttachment::uploadedFile(file(QStringLiteral("f2")))});
    model->editQueuedFollowUp(idOf(0));
    EXPECT_EQ(model->draftText(), QStringLiteral("one"));
    QList<QString> files;
    for (const auto &attachment : model->attachmentStore().draftAttachments())
        files.append(attachment.fileId().value_or(QString()));
    EXPECT_EQ(files, (QList<QString>{QStringLiteral("f1"), QStringLiteral("f2")}));

    // Into a draft with text: the follow-up, a blank line, the draft unchanged.
    model->setDraftText(QStringLiteral("mine "));
    model->editQueuedFollowUp(idOf(0));
    EXPECT_EQ(model->draftText(), QStringLiteral("two\n\nmine "));
    EXPECT_EQ(queuedTexts(*model), QList<QString>{QStringLiteral("three")});
}

TEST_F(ConversationModelFollowUpsTest, QueueGatesFollowTheRunTheAttachmentsAndTheQueue)
{
    auto model = make(QStringLiteral("s1"));
    model->setDraftText(QStringLiteral("x"));
    model->setLive(LiveRun::started(QStringLiteral("r1"), RunStatusValue(S::running)));
    EXPECT_FALSE(model->canQueueFollowUp()) << "no queue";
    model->attachFollowUpQueue();
    EXPECT_TRUE(model->canQueueFollowUp());

    DraftAttachment uploading = DraftAttachment::uploadedFile(file(QStringLiteral("f1")));
    uploading.state = DraftAttachment::State::uploading();
    model->attachmentStore().setDraftAttachments({uploading});
    EXPECT_FALSE(model->canQueueFollowUp()) << "an upload still running";
    model->attachmentStore().setDraftAttachments({});

    model->setLive(std::nullopt);
    EXPECT_FALSE(model->canQueueFollowUp()) << "nothing to wait behind";
    model->setLive(LiveRun::started(QStringLiteral("r1"), RunStatusValue(S::completed)));
    EXPECT_FALSE(model->canQueueFollowUp());
}

TEST_F(ConversationModelFollowUpsTest, UploadedAttachmentsAloneCanBeSent)
{
    server.on("POST", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, R"({"run_id":"r1"})"));
    auto model = make(QStringLiteral("s1"));
    auto reloaded = vrax::spawn(model->reload(false));
    ASSERT_TRUE(spin([&] { return reloaded.isDone(); }));
    DraftAttachment done = DraftAttachment::uploadedFile(file(QStringLiteral("f9")));
    DraftAttachment uploading = DraftAttachment::uploadedFile(file(QStringLiteral("f8")));
    uploading.state = DraftAttachment::State::uploading();
    model->setDraftText(QStringLiteral("  "));
    model->attachmentStore().setDraftAttachments({done, uploading});
    EXPECT_FALSE(model->canSend()) << "an upload still running";
    model->attachmentStore().setDraftAttachments({done});
    ASSERT_TRUE(model->canSend());
    model->send();
    EXPECT_TRUE(model->attachmentStore().draftAttachments().isEmpty());
    ASSERT_TRUE(spin([&] { return model->outbox().isEmpty(); }));
    EXPECT_EQ(posts("/api/v1/sessions/s1/messages").first().body, QByteArray(R"({"content":"","file_ids":["f9"]})"));
}

// --- Unsent work of an ended conversation ---------------------------------------------------------

TEST_F(ConversationModelFollowUpsTest, EndedConversationHandsItsUnsentWorkOverOnlyAsShown)
{
    server.on("POST", "/api/v1/sessions/s1/messages",
              ScriptedReply::json(422, R"({"detail":"Session is not active"})"));
    auto model = make(QStringLiteral("s1"));
    EXPECT_FALSE(model->endedUnsentDraft()) << "not ended";
    model->enqueue(QStringLiteral("lost"), {file(QStringLiteral("f1"))});
    ASSERT_TRUE(spin([&] {
        return model->isEnded() && !model->outbox().isEmpty()
               && !model->outbox().first().state.is<OutgoingMessage::State::Sending>();
    }));
    model->adoptOutbox({OutgoingMessage::make(QStringLiteral("second"), {file(QStringLiteral("f1"))})});
    DraftAttachment uploading = DraftAttachment::uploadedFile(file(QStringLiteral("f7")));
    uploading.state = DraftAttachment::State::uploading();
    model->attachmentStore().setDraftAttachments(
        {DraftAttachment::uploadedFile(file(QStringLiteral("f1"))), uploading});
    model->setDraftText(QStringLiteral("  "));

    const auto snapshot = model->endedUnsentDraft();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->text, QStringLiteral("lost\n\nsecond\n\n  ")) << "a draft of spaces is carried as it is";
    ASSERT_EQ(snapshot->attachments.size(), 2) << "a file shared by the messages and the draft comes once";
    EXPECT_EQ(snapshot->attachments[0].fileId(), QStringLiteral("f1"));
    EXPECT_EQ(snapshot->attachments[1], uploading) << "an upload still running is carried as it is";

    model->setDraftText(QStringLiteral("  x"));
    model->setDraftText(QStringLiteral("  "));
    EXPECT_FALSE(model->takeEndedUnsentDraft(*snapshot)) << "an edit undone since the snapshot was shown";
    const auto fresh = model->endedUnsentDraft();
    const auto taken = model->takeEndedUnsentDraft(*fresh);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->first, QStringLiteral("lost\n\nsecond\n\n  "));
    EXPECT_EQ(taken->second.size(), 2);
    EXPECT_TRUE(model->outbox().isEmpty());
    EXPECT_TRUE(model->draftText().isEmpty());
    EXPECT_TRUE(model->attachmentStore().draftAttachments().isEmpty());
}

TEST_F(ConversationModelFollowUpsTest, EndedConversationRetiresItsQueueForRecovery)
{
    auto model = busyConversation();
    queue(*model, QStringLiteral("kept"));
    bool asked = false;
    model->onRecoverQueuedMessages = [&] { asked = true; };
    EXPECT_FALSE(model->canRecoverQueuedMessages()) << "not ended";

    server.on("GET", "/api/v1/sessions/s1",
              ScriptedReply::json(200, R"({"session_id":"s1","tenant_id":"t1","agent_id":"a1","status":"closed",)"
                                       R"("created_at":"2026-01-01T00:00:00Z"})"));
    auto refreshed = vrax::spawn(model->refreshLifetime(false));
    ASSERT_TRUE(spin([&] { return refreshed.isDone(); }));
    ASSERT_TRUE(model->isEnded());
    EXPECT_EQ(model->followUpQueueNote(),
              QStringLiteral("This conversation has ended. Review your queued messages to restore their text and "
                             "files into a new draft."));
    ASSERT_TRUE(model->canRecoverQueuedMessages());
    model->recoverQueuedMessages();
    EXPECT_TRUE(asked);

    const auto messages = model->suspendFollowUpQueueForRecovery();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, QStringLiteral("kept"));
    EXPECT_TRUE(model->followUpQueue()->isSuspendedForRecovery());

    auto draft = make(std::nullopt);
    EXPECT_TRUE(draft->suspendFollowUpQueueForRecovery().isEmpty()) << "a draft has no queue";
}

TEST_F(ConversationModelFollowUpsTest, ContinuingAnEndedConversationRecoversItsQueuedFollowUpsFirst)
{
    auto model = busyConversation();
    queue(*model, QStringLiteral("queued"));
    model->setDraftText(QStringLiteral("draft"));
    int asked = 0;
    QList<QString> handedOn;
    model->onRecoverQueuedMessages = [&] { ++asked; };
    model->onContinueInNewConversation = [&](const QString &text) { handedOn.append(text); };

    server.on("GET", "/api/v1/sessions/s1",
              ScriptedReply::json(200, R"({"session_id":"s1","tenant_id":"t1","agent_id":"a1","status":"closed",)"
                                       R"("created_at":"2026-01-01T00:00:00Z"})"));
    auto refreshed = vrax::spawn(model->refreshLifetime(false));
    ASSERT_TRUE(spin([&] { return refreshed.isDone(); }));
    ASSERT_TRUE(model->isEnded());

    model->continueInNewConversation();
    EXPECT_EQ(asked, 1) << "the queued follow-ups are recovered as a whole";
    EXPECT_TRUE(handedOn.isEmpty());
    EXPECT_EQ(model->draftText(), QStringLiteral("draft")) << "the draft waits for the recovery";
    EXPECT_EQ(queuedTexts(*model), QList<QString>{QStringLiteral("queued")});

    // Once the recovery has taken the queue's messages, the rest goes on.
    model->suspendFollowUpQueueForRecovery();
    model->followUpQueue()->purge();
    model->continueInNewConversation();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(handedOn, QList<QString>{QStringLiteral("draft")});
    EXPECT_TRUE(model->draftText().isEmpty());
}

} // namespace
