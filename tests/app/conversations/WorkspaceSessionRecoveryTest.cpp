#include "tests/app/conversations/WorkspaceSessionFixture.h"

#include "app/conversations/TranscriptEntry.h"

namespace sessiontest {

using velko::QueuedConversationRecovery;
using velko::TranscriptEntry;

inline TranscriptEntry::Attachment file(const QString &id)
{
    return TranscriptEntry::Attachment{id, id + QStringLiteral(".pdf"), QStringLiteral("application/pdf"), 10};
}

class WorkspaceSessionRecoveryTest : public WorkspaceSessionTest
{
protected:
    // Queues messages for a conversation before any model of it exists.
    void queue(const QString &conversationId, const QList<std::pair<QString, std::optional<QString>>> &messages,
               const QList<TranscriptEntry::Attachment> &files = {})
    {
        auto q = queueOf(conversationId);
        for (const auto &message : messages)
            q->enqueue(message.first, files, message.second);
    }

    // A closed conversation: its model never delivers what is queued.
    std::shared_ptr<ConversationModel> open(const std::shared_ptr<WorkspaceSession> &session, const QString &id)
    {
        session->setSelection(ConversationSelection::session(id));
        auto model = session->models().value(id);
        EXPECT_TRUE(model && model->isEnded() && model->followUpQueue());
        return model;
    }
};

TEST_F(WorkspaceSessionRecoveryTest, AMissingConversationsQueuedMessagesAreAnnouncedReviewedAndRestoredIntoADraft)
{
    listItems = {listedConversation("c1", "a1", "closed")};
    queue(QStringLiteral("c1"), {{QStringLiteral("one"), QStringLiteral("a1")}, {QString(), QStringLiteral("a1")}},
          {file(QStringLiteral("f1"))});
    auto session = make();
    start(session, ConversationSelection::company());
    auto model = open(session, QStringLiteral("c1"));

    session->handleMissingConversation(QStringLiteral("c1"));
    EXPECT_TRUE(model->isTornDown());
    EXPECT_FALSE(session->models().contains(QStringLiteral("c1")));
    EXPECT_FALSE(session->openConversationIds().contains(QStringLiteral("c1")));
    EXPECT_FALSE(session->list()->summary(QStringLiteral("c1")));
    EXPECT_FALSE(session->selection()) << "nothing else to show";
    ASSERT_EQ(session->queuedRecoveries().size(), 1);
    const QueuedConversationRecovery recovery = session->queuedRecoveries().first();
    EXPECT_EQ(recovery.agentID, QStringLiteral("a1"));
    EXPECT_EQ(recovery.messages.size(), 2);
    EXPECT_TRUE(session->hasUnsentWork());
    ASSERT_TRUE(session->notice());
    EXPECT_EQ(session->notice()->title, QStringLiteral("Conversation Not Available"));
    EXPECT_FALSE(session->notice()->isTransient);
    ASSERT_TRUE(session->notice()->action);
    EXPECT_EQ(session->notice()->action->title, QStringLiteral("Review Queued Messages…"));

    session->notice()->action->perform();
    ASSERT_TRUE(spin([&] { return session->queuedRecoveryReview().has_value(); }));
    EXPECT_FALSE(session->queuedRecoveryBlockReason(recovery));

    session->restoreQueuedRecovery(recovery);
    session->restoreQueuedRecovery(recovery);
    ASSERT_TRUE(spin([&] { return !session->queuedRecoveryIsBusy(); }));
    EXPECT_FALSE(session->queuedRecoveryError());
    ASSERT_TRUE(session->draftModel());
    EXPECT_EQ(session->draftModel()->agentId(), QStringLiteral("a1"));
    EXPECT_EQ(session->draftModel()->draftText(), QStringLiteral("one")) << "empty texts add no paragraph";
    const auto attachments = session->draftModel()->attachmentStore().draftAttachments();
    ASSERT_EQ(attachments.size(), 1) << "a file of two messages is attached once";
    EXPECT_EQ(attachments.first().fileId(), QStringLiteral("f1"));
    EXPECT_TRUE(session->queuedRecoveries().isEmpty());
    EXPECT_FALSE(session->queuedRecoveryReview());
    EXPECT_TRUE(queueOf(QStringLiteral("c1"))->messages().isEmpty());
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/sessions").isEmpty()) << "restoring never sends";
}

// The messages of a conversation that went away live only in the recovery:
// closing the window must not lose them, and the next session of the
// workspace lists them again.
TEST_F(WorkspaceSessionRecoveryTest, RecoveriesOfAConversationThatWentAwayComeBackInTheNextSession)
{
    listItems = {listedConversation("c1", "a1", "closed")};
    queue(QStringLiteral("c1"), {{QStringLiteral("keep me"), std::nullopt}});
    auto first = make();
    start(first, ConversationSelection::company());
    open(first, QStringLiteral("c1"));
    first->handleMissingConversation(QStringLiteral("c1"));
    ASSERT_EQ(first->queuedRecoveries().size(), 1);
    EXPECT_EQ(first->queuedRecoveries().first().agentID, QStringLiteral("a1")) << "the listed agent";
    EXPECT_TRUE(first->hasUnsentWork()) << "closing the window would leave them behind";
    EXPECT_EQ(first->queuedRecoveryPreviews(), QStringList{QStringLiteral("keep me")});
    first->tearDown();
    EXPECT_TRUE(first->queuedRecoveries().isEmpty());

    listItems = {};
    auto second = make();
    start(second, ConversationSelection::company());
    ASSERT_TRUE(spin([&] { return !second->queuedRecoveries().isEmpty(); }));
    const auto recovery = second->queuedRecoveries().first();
    EXPECT_EQ(recovery.id, QStringLiteral("c1"));
    EXPECT_EQ(recovery.agentID, QStringLiteral("a1"));
    ASSERT_EQ(recovery.messages.size(), 1);
    EXPECT_EQ(recovery.messages.first().text, QStringLiteral("keep me"));
    EXPECT_TRUE(second->hasUnsentWork());

    second->reviewQueuedRecovery(recovery);
    second->restoreQueuedRecovery(recovery);
    ASSERT_TRUE(spin([&] { return !second->queuedRecoveryIsBusy(); }));
    ASSERT_TRUE(second->draftModel());
    EXPECT_EQ(second->draftModel()->draftText(), QStringLiteral("keep me"));
    second->tearDown();

    auto third = make();
    start(third, ConversationSelection::company());
    settle();
    EXPECT_TRUE(third->queuedRecoveries().isEmpty()) << "a restored recovery is not listed again";
}

TEST_F(WorkspaceSessionRecoveryTest, TheMessagesChooseTheRestoredDraftsAgentOrNone)
{
    struct Case
    {
        QString id;
        std::optional<QString> first, second;
        std::optional<QString> expected;
    };
    const QList<Case> cases = {
        {QStringLiteral("c1"), QStringLiteral("a1"), QStringLiteral("a1"), QStringLiteral("a1")},
        {QStringLiteral("c2"), QStringLiteral("a1"), QStringLiteral("a2"), std::nullopt},
        {QStringLiteral("c3"), QStringLiteral("a1"), std::nullopt, std::nullopt},
        {QStringLiteral("c4"), std::nullopt, std::nullopt, QStringLiteral("listed")},
    };
    for (const auto &c : cases)
        listItems.append(listedConversation(c.id.toUtf8(), "listed", "closed"));
    for (const auto &c : cases)
        queue(c.id, {{QStringLiteral("x"), c.first}, {QStringLiteral("y"), c.second}});
    auto session = make();
    start(session, ConversationSelection::company());
    for (const auto &c : cases) {
        open(session, c.id);
        session->handleMissingConversation(c.id);
        ASSERT_FALSE(session->queuedRecoveries().isEmpty());
        const auto recovery = session->queuedRecoveries().last();
        EXPECT_EQ(recovery.id, c.id);
        EXPECT_EQ(recovery.agentID, c.expected) << c.id.toStdString();
    }
    const auto unknown = session->queuedRecoveries().at(1);
    EXPECT_EQ(session->queuedRecoveryBlockReason(unknown),
              QStringLiteral("The original agent could not be confirmed. You can copy your text; the queued messages "
                             "are kept."));
    session->restoreQueuedRecovery(unknown);
    EXPECT_FALSE(session->queuedRecoveryIsBusy());

    session->startNewConversation(QStringLiteral("a9"));
    EXPECT_EQ(session->queuedRecoveryBlockReason(session->queuedRecoveries().first()),
              QStringLiteral("Finish or discard your existing draft before restoring messages for another agent. Your "
                             "queued messages are kept."));
}

TEST_F(WorkspaceSessionRecoveryTest, AMissingConversationWithNothingQueuedShowsAShortNotice)
{
    listItems = {listedConversation("c1")};
    auto session = make();
    start(session, ConversationSelection::company());
    session->handleMissingConversation(QStringLiteral("c1"));
    ASSERT_TRUE(session->notice());
    EXPECT_EQ(session->notice()->title, QStringLiteral("Conversation No Longer Exists"));
    EXPECT_EQ(session->notice()->message,
              QStringLiteral("“Chat c1” was deleted on another device or by another member."));
    EXPECT_TRUE(session->notice()->isTransient);
    session->handleMissingConversation(QStringLiteral("unknown"));
    EXPECT_EQ(session->notice()->message, QStringLiteral("It may have been deleted, or it isn't shared with you."));
    EXPECT_TRUE(session->queuedRecoveries().isEmpty());
}

TEST_F(WorkspaceSessionRecoveryTest, AnEndedConversationsMessagesAreReviewedAndAChangedDraftBlocksTheRestore)
{
    listItems = {listedConversation("c1", "a1", "closed")};
    queue(QStringLiteral("c1"), {{QStringLiteral("later"), std::nullopt}});
    auto session = make();
    start(session, ConversationSelection::company());
    auto model = open(session, QStringLiteral("c1"));
    model->recoverQueuedMessages();
    ASSERT_EQ(session->queuedRecoveries().size(), 1);
    ASSERT_TRUE(session->queuedRecoveryReview());
    const auto recovery = *session->queuedRecoveryReview();
    EXPECT_EQ(recovery.agentID, QStringLiteral("a1"));
    EXPECT_FALSE(session->notice());
    EXPECT_FALSE(model->isTornDown()) << "an ended conversation stays";

    model->setDraftText(QStringLiteral("typed since"));
    EXPECT_EQ(session->queuedRecoveryBlockReason(recovery),
              QStringLiteral("The original draft changed. Review the queued messages again before restoring it. Your "
                             "messages are kept."));
    session->restoreQueuedRecovery(recovery);
    EXPECT_FALSE(session->queuedRecoveryIsBusy());
}

// --- Deleting ------------------------------------------------------------------------------------------------

// Conversations the platform reports it could not delete keep everything
// the session holds for them: their model, their queued messages and their
// recovery; the call reports a partial failure.
TEST_F(WorkspaceSessionRecoveryTest, DeletingSeveralCleansUpOnlyWhatThePlatformDeleted)
{
    listItems = {listedConversation("c1", "a1", "closed"), listedConversation("c2", "a1", "closed"),
                 listedConversation("c3", "a1", "closed")};
    server.on("POST", "/api/v1/sessions/bulk-delete", ScriptedReply::json(200, R"({"deleted":2,"failed":["c2"]})"));
    for (const auto *id : {"c1", "c2", "c3"})
        queue(QString::fromLatin1(id), {{QStringLiteral("queued"), QStringLiteral("a1")}});
    auto session = make();
    start(session, ConversationSelection::company());
    auto c2 = open(session, QStringLiteral("c2"));
    open(session, QStringLiteral("c1"));

    auto outcome = drive<AppError>(
        session->deleteConversations({QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3")}));
    ASSERT_TRUE(outcome.error) << "a partial failure is reported";
    EXPECT_TRUE(session->deletingIds().isEmpty());
    EXPECT_FALSE(session->models().contains(QStringLiteral("c1")));
    EXPECT_EQ(session->models().value(QStringLiteral("c2")), c2);
    EXPECT_FALSE(c2->isTornDown());
    EXPECT_TRUE(session->list()->summary(QStringLiteral("c2")));
    EXPECT_FALSE(session->list()->summary(QStringLiteral("c1")));
    auto &queues = velko::ConversationFollowUpQueues::shared();
    EXPECT_FALSE(queues.existingQueue(std::nullopt, workspaceId, QStringLiteral("c1"), theClient));
    EXPECT_FALSE(queues.existingQueue(std::nullopt, workspaceId, QStringLiteral("c3"), theClient));
    const auto kept = queues.existingQueue(std::nullopt, workspaceId, QStringLiteral("c2"), theClient);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->messages().size(), 1) << "nothing queued is lost";
    EXPECT_EQ(session->selection(), ConversationSelection::session(QStringLiteral("c2")))
        << "the deleted selection moves to the first conversation left";
}

TEST_F(WorkspaceSessionRecoveryTest, DeletingAConversationDropsItsRecoveryAndAFailedDeleteChangesNothing)
{
    listItems = {listedConversation("c1", "a1", "closed"), listedConversation("c2")};
    server.on("DELETE", "/api/v1/sessions/c1", ScriptedReply::json(200, "{}"));
    server.on("DELETE", "/api/v1/sessions/c2", ScriptedReply::json(500, R"({"error":"x"})"));
    queue(QStringLiteral("c1"), {{QStringLiteral("queued"), QStringLiteral("a1")}});
    auto session = make();
    start(session, ConversationSelection::company());
    open(session, QStringLiteral("c1"))->recoverQueuedMessages();
    ASSERT_TRUE(session->queuedRecoveryReview());

    auto failed = drive<AppError>(session->deleteConversation(QStringLiteral("c2")));
    ASSERT_TRUE(failed.error);
    EXPECT_TRUE(session->list()->summary(QStringLiteral("c2")));
    auto done = drive<AppError>(session->deleteConversation(QStringLiteral("c1")));
    ASSERT_TRUE(done.value);
    EXPECT_TRUE(session->queuedRecoveries().isEmpty());
    EXPECT_FALSE(session->queuedRecoveryReview());
    EXPECT_FALSE(session->models().contains(QStringLiteral("c1")));
    EXPECT_EQ(session->selection(), ConversationSelection::session(QStringLiteral("c2")));
    EXPECT_TRUE(session->deletingIds().isEmpty());
}

} // namespace sessiontest
