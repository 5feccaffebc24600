// The composer's gates for mentions and typed commands, routing a mention to
// another agent, and company files attached to the draft.
#include "tests/app/conversations/ConversationModelFixture.h"

#include "app/conversations/ConversationAttachments.h"
#include "app/files/FileByteCache.h"
#include "app/files/FileDirectory.h"
#include "app/files/WorkspaceFiles.h"

#include <QtCore/QTemporaryDir>

using namespace std::chrono_literals;
using namespace convotest;
using velko::DraftAttachment;
using velko::MentionRefusal;
using velko::MentionRouting;
using velko::WorkspaceFileItem;

namespace {

class ConversationModelComposerTest : public ConversationModelFixture
{
protected:
    std::shared_ptr<ConversationModel> conversation(bool running)
    {
        auto model = make(QStringLiteral("s1"));
        model->attachFollowUpQueue();
        auto reloaded = vrax::spawn(model->reload(false));
        EXPECT_TRUE(spin([&] { return reloaded.isDone(); }));
        if (running)
            model->setLive(LiveRun::started(QStringLiteral("r1"), RunStatusValue(S::running)));
        model->mentionNames = [] { return QStringList{QStringLiteral("Research"), QStringLiteral("Ops")}; };
        return model;
    }
};

TEST_F(ConversationModelComposerTest, MentionsAndTypedCommandsCloseTheGatesTheyMust)
{
    auto idle = conversation(false);
    auto busy = conversation(true);
    const struct
    {
        const char *draft;
        bool canSend;          // no run
        bool canQueueFollowUp; // a run working
    } cases[] = {
        {"hello", true, true},
        {"@Res", false, false},     // a name still being typed
        {"@Research", true, false}, // a whole name routes: sent, never queued
        {"@research, find the figures", true, false},
        {"@Researcher", true, true},          // no such name: plain text
        {"/remember buy milk", false, false}, // a local command, run by the composer
        {"/remember", true, true},            // the word alone is still being typed
        {"/note buy milk", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.draft);
        idle->setDraftText(QString::fromUtf8(c.draft));
        busy->setDraftText(QString::fromUtf8(c.draft));
        EXPECT_EQ(idle->canSend(), c.canSend);
        EXPECT_EQ(busy->canQueueFollowUp(), c.canQueueFollowUp);
    }
}

TEST_F(ConversationModelComposerTest, RoutedMentionLeavesTheConversationAndARefusalKeepsTheDraft)
{
    auto model = conversation(false);
    const TranscriptEntry::Attachment file{QStringLiteral("f1"), QStringLiteral("f1.txt"), QStringLiteral("text/plain"),
                                           3};
    model->attachmentStore().setDraftAttachments({DraftAttachment::uploadedFile(file)});
    MentionRouting answer{MentionRouting::Kind::refused, MentionRefusal::noPermission()};
    QString routedText;
    qsizetype routedFiles = 0;
    model->routeMention = [&](const QString &text, const QList<DraftAttachment> &attachments) {
        routedText = text;
        routedFiles = attachments.size();
        return answer;
    };

    model->setDraftText(QStringLiteral("  @Ops check the servers "));
    model->send();
    EXPECT_EQ(routedText, QStringLiteral("@Ops check the servers"));
    ASSERT_TRUE(model->mentionRefusal());
    EXPECT_EQ(model->draftText(), QStringLiteral("  @Ops check the servers ")) << "a refused mention keeps the draft";
    EXPECT_EQ(model->attachmentStore().draftAttachments().size(), 1);
    model->setDraftText(QStringLiteral("@Ops check the servers"));
    EXPECT_FALSE(model->mentionRefusal()) << "the next edit clears the refusal";

    answer = MentionRouting{MentionRouting::Kind::routed, std::nullopt};
    model->send();
    EXPECT_EQ(routedFiles, 1);
    EXPECT_TRUE(model->draftText().isEmpty());
    EXPECT_TRUE(model->attachmentStore().draftAttachments().isEmpty());
    EXPECT_TRUE(model->outbox().isEmpty()) << "nothing is posted to this conversation";
    spin([] { return false; }, false, 100ms);
    EXPECT_TRUE(posts("/api/v1/sessions/s1/messages").isEmpty());
}

TEST_F(ConversationModelComposerTest, CompanyFilesJoinTheDraftOnceAndOnlyFromTheConversationsCompanyWhileTheyExist)
{
    server.on("GET", "/api/v1/files",
              ScriptedReply::json(200, R"({"items":[)"
                                       R"({"file_id":"a","tenant_id":"w1","filename":"a.txt","mime_type":"text/plain",)"
                                       R"("size_bytes":3,"sha256":"00","created_at":"2026-01-02T03:04:05Z"},)"
                                       R"({"file_id":"b","tenant_id":"w1","filename":"b.pdf",)"
                                       R"("mime_type":"application/pdf","size_bytes":5,"sha256":"00",)"
                                       R"("created_at":"2026-01-02T03:04:05Z"},)"
                                       R"({"file_id":"gone","tenant_id":"w1","filename":"gone.txt",)"
                                       R"("mime_type":"text/plain","size_bytes":1,"sha256":"00",)"
                                       R"("created_at":"2026-01-02T03:04:05Z"}]})"));
    server.on("GET", "/api/v1/files/gone/content", ScriptedReply::json(404, R"({"title":"Not Found","status":404})"));
    QTemporaryDir cacheFolder;
    velko::FileByteCache::Settings settings;
    settings.root = cacheFolder.path();
    auto directory = velko::makeModel<velko::FileDirectory>(client(), velko::makeFileByteCache(settings));
    auto list = velko::makeModel<velko::WorkspaceFiles>(QStringLiteral("w1"), client(), directory);
    list->reload();
    ASSERT_TRUE(spin([&] { return list->items().isLoaded(); }));
    const QList<WorkspaceFileItem> chosen = list->items().carriedValue().value();
    ASSERT_EQ(chosen.size(), 3);
    // The directory learns that one of them was deleted.
    auto download = vrax::spawn(directory->localURL(QStringLiteral("gone"), QStringLiteral("gone.txt")));
    ASSERT_TRUE(spin([&] { return download.isDone(); }));
    ASSERT_FALSE(list->isAvailable(list->recordsByID().value(QStringLiteral("gone"))));

    velko::ConversationModelSetup setup;
    setup.sessionId = QStringLiteral("s1");
    setup.agentId = QStringLiteral("a1");
    setup.canWrite = true;
    setup.canReadFiles = true;
    setup.workspaceID = QStringLiteral("w1");
    auto model = velko::makeModel<ConversationModel>(client(), connectivity, setup);
    models.append(model);
    setup.workspaceID = QStringLiteral("w2");
    auto elsewhere = velko::makeModel<ConversationModel>(client(), connectivity, setup);
    models.append(elsewhere);

    model->attachWorkspaceFiles(chosen, *list);
    model->attachWorkspaceFiles({chosen[0]}, *list); // chosen again
    elsewhere->attachWorkspaceFiles(chosen, *list);

    const auto attached = model->attachmentStore().draftAttachments();
    ASSERT_EQ(attached.size(), 2);
    EXPECT_EQ(attached[0].fileId(), QStringLiteral("a"));
    EXPECT_EQ(attached[0].sizeBytes, 3);
    EXPECT_EQ(attached[1].fileId(), QStringLiteral("b"));
    EXPECT_EQ(attached[1].sizeBytes, 5);
    EXPECT_FALSE(attached[1].source) << "nothing local to upload";
    EXPECT_TRUE(elsewhere->attachmentStore().draftAttachments().isEmpty()) << "another company's files";

    // While the run waits for an answer, the composer answers and takes no files.
    setup.workspaceID = QStringLiteral("w1");
    auto answering = velko::makeModel<ConversationModel>(client(), connectivity, setup);
    models.append(answering);
    LiveRun run = LiveRun::started(QStringLiteral("r1"), RunStatusValue(S::awaitingInput));
    answering->setLive(run);
    answering->attachWorkspaceFiles(chosen, *list);
    EXPECT_TRUE(answering->attachmentStore().draftAttachments().isEmpty());

    list->close();
    directory->tearDown();
}

} // namespace
