#include "tests/app/conversations/WorkspaceSessionFixture.h"

#include "sdk/core/Formats.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QUndoStack>

namespace sessiontest {

// A draft whose first message is on its way: the conversation's creation
// answers only after a moment.
class WorkspaceSessionDraftsTest : public WorkspaceSessionTest
{
protected:
    void SetUp() override
    {
        WorkspaceSessionTest::SetUp();
        server.on("POST", "/api/v1/sessions", ScriptedReply::json(201, createdSession("n1")).after(300ms));
        server.on("POST", "/api/v1/sessions/n1/messages", ScriptedReply::json(200, R"({"run_id":"r1"})"));
    }

    std::shared_ptr<ConversationModel> sendingDraft(const std::shared_ptr<WorkspaceSession> &session)
    {
        session->startNewConversation(std::nullopt);
        auto draft = session->draftModel();
        draft->setDraftText(QStringLiteral("Plan the launch"));
        draft->send();
        EXPECT_EQ(draft->outbox().size(), 1);
        draft->setDraftText(QStringLiteral("typed after sending"));
        return draft;
    }
};

// Discarding or closing a draft whose first message is in the outbox (its
// conversation being created) lets the delivery finish: the message reaches
// the platform and the conversation opens, unseen.
TEST_F(WorkspaceSessionDraftsTest, ClosingOrDiscardingADraftThatIsSendingLetsItsDeliveryFinish)
{
    for (const bool discard : {false, true}) {
        SCOPED_TRACE(discard ? "discard" : "close");
        server.clearRequests();
        auto session = make();
        start(session, ConversationSelection::company());
        auto draft = sendingDraft(session);
        QUndoStack undo;
        if (discard)
            session->discardDraft(&undo);
        else
            session->closeDraft();
        EXPECT_FALSE(session->draftModel());
        EXPECT_FALSE(session->hasDraft());
        EXPECT_FALSE(draft->isTornDown());
        EXPECT_EQ(session->deliveringDrafts(), QList<std::shared_ptr<ConversationModel>>{draft});
        EXPECT_TRUE(session->hasUnsentWork());

        ASSERT_TRUE(spin([&] { return !server.requestsTo("POST", "/api/v1/sessions/n1/messages").isEmpty(); }));
        EXPECT_EQ(server.requestsTo("POST", "/api/v1/sessions").size(), 1);
        EXPECT_EQ(server.requestsTo("POST", "/api/v1/sessions/n1/messages").first().body,
                  QByteArray(R"({"content":"Plan the launch"})"));
        EXPECT_EQ(session->models().value(QStringLiteral("n1")), draft);
        EXPECT_TRUE(session->deliveringDrafts().isEmpty());
        EXPECT_FALSE(session->selection()) << "closed while shown, with nothing listed; the promotion selects nothing";
        EXPECT_TRUE(session->list()->summary(QStringLiteral("n1")));

        if (discard) {
            ASSERT_EQ(undo.count(), 1);
            EXPECT_EQ(undo.undoText(), QStringLiteral("Discard Draft"));
            undo.undo();
            ASSERT_TRUE(session->draftModel());
            EXPECT_EQ(session->draftModel()->draftText(), QStringLiteral("typed after sending"));
            EXPECT_EQ(session->selection(), ConversationSelection::draft());
        }
        session->tearDown();
        velko::ConversationFollowUpQueues::shared().discardQueue(std::nullopt, workspaceId, QStringLiteral("n1"),
                                                                 theClient);
    }
}

TEST_F(WorkspaceSessionDraftsTest, DiscardingAnEmptyDraftRegistersNoUndoAndClosingSelectsTheFirstConversation)
{
    listItems = {listedConversation("c1"), listedConversation("c2", "a1", "active", "2026-01-03T10:00:00Z")};
    auto session = make();
    start(session, ConversationSelection::company());
    session->startNewConversation(std::nullopt);
    auto draft = session->draftModel();
    QUndoStack undo;
    session->discardDraft(&undo);
    EXPECT_EQ(undo.count(), 0);
    EXPECT_TRUE(draft->isTornDown());
    EXPECT_EQ(session->selection(), ConversationSelection::session(QStringLiteral("c2")));
}

TEST_F(WorkspaceSessionDraftsTest, SwitchingTheDraftsAgentCarriesTextAndProject)
{
    auto session = make();
    start(session, ConversationSelection::company());
    session->startNewConversationInProject(QStringLiteral("p1"));
    auto first = session->draftModel();
    first->setDraftText(QStringLiteral("Hello"));
    session->startNewConversation(QStringLiteral("head"));
    EXPECT_EQ(session->draftModel(), first) << "the draft's own agent only shows it";

    session->startNewConversation(QStringLiteral("a2"));
    auto second = session->draftModel();
    ASSERT_NE(second, first);
    EXPECT_TRUE(first->isTornDown()) << "it had sent nothing";
    EXPECT_EQ(second->draftText(), QStringLiteral("Hello"));
    EXPECT_EQ(second->draftProjectId(), QStringLiteral("p1"));
    EXPECT_EQ(session->draftAgentId(), QStringLiteral("a2"));
    EXPECT_EQ(session->draftProjectId(), QStringLiteral("p1"));

    session->startNewConversation(QStringLiteral("a3"), QStringLiteral("Continue from here"));
    EXPECT_EQ(session->draftModel()->draftText(), QStringLiteral("Continue from here\n\nHello"));

    session->removeDraftFromProject();
    EXPECT_FALSE(session->draftProjectId());
}

TEST_F(WorkspaceSessionDraftsTest, ANewConversationInAProjectSetsASendingDraftAsideToDeliver)
{
    auto session = make();
    start(session, ConversationSelection::company());
    auto sending = sendingDraft(session);
    session->startNewConversationInProject(QStringLiteral("p1"));
    EXPECT_EQ(session->deliveringDrafts(), QList<std::shared_ptr<ConversationModel>>{sending});
    ASSERT_TRUE(session->draftModel());
    EXPECT_NE(session->draftModel(), sending);
    EXPECT_EQ(session->draftModel()->agentId(), QStringLiteral("head"));
    EXPECT_EQ(session->draftProjectId(), QStringLiteral("p1"));
    ASSERT_TRUE(spin([&] { return session->models().contains(QStringLiteral("n1")); }));
    EXPECT_EQ(session->selection(), ConversationSelection::draft()) << "the new draft stays shown";
}

TEST_F(WorkspaceSessionDraftsTest, PreservedDraftsAreKeptRestoredAndDiscarded)
{
    auto session = make();
    start(session, ConversationSelection::company());
    session->startNewConversation(std::nullopt);
    session->draftModel()->setDraftText(QStringLiteral("  \n  first line\nsecond"));
    auto kept = session->draftModel();
    session->preserveDraft();
    ASSERT_EQ(session->preservedDrafts().size(), 1);
    EXPECT_EQ(session->preservedDrafts().first().title(), QStringLiteral("first line"));
    EXPECT_FALSE(session->draftModel());

    session->startNewConversation(QStringLiteral("a2"));
    auto blank = session->draftModel();
    session->restorePreservedDraft(session->preservedDrafts().first().id);
    EXPECT_EQ(session->draftModel(), kept);
    EXPECT_TRUE(blank->isTornDown()) << "an empty draft is not preserved";
    EXPECT_TRUE(session->preservedDrafts().isEmpty());

    session->draftModel()->setDraftText(QStringLiteral(" "));
    session->preserveDraft();
    ASSERT_EQ(session->preservedDrafts().size(), 1) << "white space counts";
    session->discardPreservedDraft(session->preservedDrafts().first().id);
    EXPECT_TRUE(session->preservedDrafts().isEmpty());
    EXPECT_TRUE(kept->isTornDown());

    auto sending = sendingDraft(session);
    session->preserveDraft();
    ASSERT_EQ(session->preservedDrafts().size(), 1);
    session->discardPreservedDraft(session->preservedDrafts().first().id);
    EXPECT_EQ(session->preservedDrafts().size(), 1) << "its message is still on its way";
    ASSERT_TRUE(spin([&] { return session->models().contains(QStringLiteral("n1")); }));
    EXPECT_TRUE(session->preservedDrafts().isEmpty()) << "promoted out of the preserved drafts";
    EXPECT_FALSE(sending->isTornDown());
}

TEST_F(WorkspaceSessionDraftsTest, ASentDraftIsPromotedAndTheSelectionFollowsItWhenShown)
{
    auto session = make();
    start(session, ConversationSelection::company());
    auto draft = sendingDraft(session);
    ASSERT_TRUE(spin([&] { return session->models().contains(QStringLiteral("n1")); }));
    EXPECT_FALSE(session->draftModel());
    EXPECT_FALSE(session->hasDraft());
    EXPECT_EQ(session->selection(), ConversationSelection::session(QStringLiteral("n1")));
    EXPECT_TRUE(session->openConversationIds().contains(QStringLiteral("n1")));
    const auto summary = session->list()->summary(QStringLiteral("n1"));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->agentId, QStringLiteral("head"));
    EXPECT_EQ(summary->agentName, session->agentName());
}

// The drafts of new conversations whose first messages a killed run left on
// disk come back: one as the draft, the other among the delivering drafts,
// each resent only on the person's word and then under its old keys.
TEST_F(WorkspaceSessionDraftsTest, DraftsAKilledRunLeftOnDiskComeBackWithTheirMessagesUnsent)
{
    QTemporaryDir kept;
    QTemporaryDir afterKill;
    const auto makeKept = [this]() {
        auto session = velko::makeModel<WorkspaceSession>(
            identity(), theClient, connectivity, nullptr, QStringLiteral("u1"), preferences, []() {}, bus);
        sessions.append(session);
        return session;
    };
    auto before = makeKept();
    before->keepOutboxesIn(kept.path());
    start(before, ConversationSelection::company());
    auto first = sendingDraft(before);
    const QString firstCreationKey = vrax::uuidString(first->sessionCreationKey());
    before->startNewConversationInProject(QStringLiteral("p1"));
    auto second = before->draftModel();
    ASSERT_NE(second, first);
    second->setDraftText(QStringLiteral("Second plan"));
    second->send();
    // Killed now: what is on disk is all the next run has.
    QDirIterator files(kept.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const QString target = afterKill.path() + file.mid(kept.path().size());
        QDir().mkpath(QFileInfo(target).path());
        ASSERT_TRUE(QFile::copy(file, target));
    }
    before->tearDown();

    auto after = makeKept();
    after->keepOutboxesIn(afterKill.path());
    start(after, ConversationSelection::company());
    ASSERT_TRUE(after->draftModel());
    ASSERT_EQ(after->deliveringDrafts().size(), 1);
    QStringList texts;
    for (const auto &model : {after->draftModel(), after->deliveringDrafts().first()}) {
        ASSERT_EQ(model->outbox().size(), 1);
        EXPECT_TRUE(model->outbox().first().state.is<velko::OutgoingMessage::State::Failed>());
        texts.append(model->outbox().first().text);
    }
    texts.sort();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Plan the launch"), QStringLiteral("Second plan")}));
    EXPECT_TRUE(after->hasDraft());
    EXPECT_TRUE(after->hasUnsentWork());

    server.clearRequests();
    for (const auto &model : {after->draftModel(), after->deliveringDrafts().first()}) {
        if (model->outbox().first().text == QStringLiteral("Plan the launch")) {
            model->retryMessage(model->outbox().first().id);
            ASSERT_TRUE(spin([&] { return !server.requestsTo("POST", "/api/v1/sessions").isEmpty(); }));
            EXPECT_EQ(QString::fromUtf8(server.requestsTo("POST", "/api/v1/sessions")
                                            .first()
                                            .header("Idempotency-Key")
                                            .value_or(QByteArray())),
                      firstCreationKey)
                << "the same conversation, not a second one";
        }
    }
}

} // namespace sessiontest
