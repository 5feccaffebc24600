// The quick-entry controller against the loopback platform: who may send,
// sending a draft as a new conversation through the conversation model,
// stopping (and when the draft must be checked before a resend), imports and
// the guard of the file picker.

#include "app/quickentry/QuickEntryController.h"
#include "app/agents/AgentDirectory.h"
#include "app/conversations/ConversationAttachments.h"
#include "app/conversations/ConversationModel.h"
#include "app/conversations/MessageTextMarkers.h"
#include "app/foundation/service/ConnectivityMonitor.h"
#include "app/platform/NetworkPath.h"
#include "tests/support/app/ModelClientTest.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

namespace {

using velko::QuickEntryController;
using velko::QuickEntryImport;
using velko::test::ScriptedReply;
using namespace std::chrono_literals;

const QByteArray quickSessionJSON =
    R"({"session_id":"s1","tenant_id":"t1","agent_id":"a1","status":"active","created_at":"2026-01-01T00:00:00Z"})";

QByteArray quickUploadJSON(const QByteArray &fileId)
{
    return R"({"file_id":")" + fileId
           + R"(","tenant_id":"t","filename":"f","mime_type":"text/plain","size_bytes":5,"sha256":"x","created_at":"2026-12-17T02:00:00Z","url":"https://f"})";
}

velko::Identity quickIdentity(velko::WorkspaceRole role, QSet<QString> scopes)
{
    velko::Identity identity;
    identity.workspace.id = QStringLiteral("w1");
    identity.workspace.name = QStringLiteral("Company");
    identity.workspace.headAgentId = QStringLiteral("a1");
    identity.workspace.role = role;
    identity.role = role;
    identity.scopes = std::move(scopes);
    return identity;
}

class QuickEntryControllerTest : public velko::test::ModelClientTest
{
protected:
    void SetUp() override
    {
        ModelClientTest::SetUp();
        server.on("GET", "/api/v1/agents",
                  ScriptedReply::json(200, R"({"items":[{"agent_id":"a2","name":"Writer","status":"active"},)"
                                           R"({"agent_id":"a1","name":"Chief","status":"active"},)"
                                           R"({"agent_id":"a3","name":"Asleep","status":"suspended"}]})"));
        server.on("GET", "/api/v1/runs/*", ScriptedReply::stream({}, velko::test::StreamEnd::Silent));
        server.onMatch(
            "GET", QRegularExpression("^/api/v1/runs/[^/]+$"),
            {ScriptedReply::json(200, R"({"run_id":"r1","tenant_id":"t1","agent_id":"a1","status":"running"})")});
        server.on("GET", "/api/v1/sessions/s1/events", ScriptedReply::stream({}, velko::test::StreamEnd::Silent));
        server.on("GET", "/api/v1/sessions/s1", ScriptedReply::json(200, quickSessionJSON));
        server.on("GET", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, R"({"items":[],"total":0})"));
        server.on("POST", "/api/v1/sessions", ScriptedReply::json(201, quickSessionJSON));
    }
    void onTearDown() override { quick.reset(); }

    // Turns the event loop, moving the manual clock on to each short wait (the
    // send's polls) while nothing else happens.
    bool spin(const std::function<bool()> &done)
    {
        return velkotest::spinUntil(done, std::chrono::seconds(8), [this, &done]() {
            const auto due = clock.nextDueIn();
            if (!done() && due && *due <= 1s)
                clock.advance(*due);
        });
    }

    void bindAndLoad(const velko::Identity &identity)
    {
        quick->bind(
            identity, boundClient, connectivity, [this](const vrax::VRAXClient &) { ++sessionEnds; },
            [this](const QString &workspace, const velko::ConversationSummary &summary) {
                opened.append(workspace + QLatin1Char('/') + summary.id);
            });
        quick->present();
        ASSERT_TRUE(spin([this]() { return quick->agents().size() == 2 && quick->selectedAgentID(); }));
    }
    QUrl file(const QString &name)
    {
        QFile f(folder.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("hello");
        return QUrl::fromLocalFile(f.fileName());
    }

    QTemporaryDir folder;
    vrax::VRAXClient boundClient = makeClient();
    std::shared_ptr<velko::ConnectivityMonitor> connectivity =
        velko::makeModel<velko::ConnectivityMonitor>(true, nullptr);
    std::shared_ptr<QuickEntryController> quick = velko::makeModel<QuickEntryController>();
    int sessionEnds = 0;
    QStringList opened;
    const QSet<QString> allScopes{QStringLiteral("*")};
};

TEST_F(QuickEntryControllerTest, OnlyAWriterWithADestinationAndTheRightScopesMaySubmit)
{
    const QUrl attached = file(QStringLiteral("a.txt"));
    const QSet<QString> noFiles{QStringLiteral("sessions:write"), QStringLiteral("runs:create"),
                                QStringLiteral("agents:read")};
    struct Case
    {
        const char *name;
        velko::WorkspaceRole role;
        QSet<QString> scopes;
        QString text;
        bool withFile;
        bool canSubmit;
    };
    const Case cases[] = {
        {"developer, text", velko::WorkspaceRole::developer(), allScopes, QStringLiteral("Hi"), false, true},
        {"viewer", velko::WorkspaceRole::viewer(), allScopes, QStringLiteral("Hi"), false, false},
        {"no runs:create",
         velko::WorkspaceRole::admin(),
         {QStringLiteral("sessions:write"), QStringLiteral("agents:read")},
         QStringLiteral("Hi"),
         false,
         false},
        {"file without files:write", velko::WorkspaceRole::owner(), noFiles, QStringLiteral("Hi"), true, false},
        {"text without files:write", velko::WorkspaceRole::owner(), noFiles, QStringLiteral("Hi"), false, true},
        {"white space only", velko::WorkspaceRole::owner(), allScopes, QStringLiteral(" \n "), false, false},
        {"only a file", velko::WorkspaceRole::owner(), allScopes, QString(), true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        quick = velko::makeModel<QuickEntryController>();
        bindAndLoad(quickIdentity(c.role, c.scopes));
        EXPECT_EQ(quick->selectedAgentID(), QStringLiteral("a1")) << "the head agent is the default";
        quick->currentDraft()->setText(c.text);
        if (c.withFile)
            quick->addFiles({attached});
        EXPECT_EQ(quick->canSubmit(), c.canSubmit);
    }
    // A destination that is not offered (suspended) cannot be sent to.
    quick->setSelectedAgentID(QStringLiteral("a3"));
    EXPECT_FALSE(quick->canSubmit());
}

TEST_F(QuickEntryControllerTest, SendingCreatesTheConversationThenRemovesExactlyTheSentDraft)
{
    server.on("POST", "/api/v1/files", ScriptedReply::json(201, quickUploadJSON("f1")));
    server.on("POST", "/api/v1/sessions/s1/messages", ScriptedReply::json(200, R"({"run_id":"r1"})"));
    bindAndLoad(quickIdentity(velko::WorkspaceRole::developer(), allScopes));
    quick->setSelectedAgentID(QStringLiteral("a2"));
    quick->currentDraft()->setText(QStringLiteral("Summarise this"));
    quick->addFiles({file(QStringLiteral("notes.txt"))});
    const QUuid sent = quick->currentDraft()->id();

    quick->submit();
    ASSERT_TRUE(quick->submission());
    EXPECT_TRUE(quick->isPreparing());
    // Text that arrives during the send waits in a draft of its own.
    quick->importFromServices(QuickEntryImport{QStringLiteral("Next one"), {}});
    ASSERT_EQ(quick->drafts().size(), 2);

    ASSERT_TRUE(spin([this]() { return !quick->submission(); }));
    EXPECT_FALSE(quick->isPreparing());
    ASSERT_EQ(quick->drafts().size(), 1);
    EXPECT_NE(quick->currentDraft()->id(), sent);
    EXPECT_EQ(quick->currentDraft()->text(), QStringLiteral("Next one"));
    EXPECT_EQ(quick->notice(), QStringLiteral("Message sent in a new conversation."));

    const auto creation = server.requestsTo("POST", "/api/v1/sessions");
    ASSERT_EQ(creation.size(), 1);
    EXPECT_TRUE(creation.first().body.contains(R"("agent_id":"a2")"));
    const auto message = server.requestsTo("POST", "/api/v1/sessions/s1/messages");
    ASSERT_EQ(message.size(), 1);
    EXPECT_TRUE(message.first().body.contains("Summarise this"));
    EXPECT_TRUE(message.first().body.contains("f1"));

    ASSERT_TRUE(quick->createdConversation());
    quick->openCreatedConversation();
    EXPECT_EQ(opened, QStringList({QStringLiteral("w1/s1")}));

    // Sending the only draft leaves one fresh, empty draft.
    quick->submit();
    ASSERT_TRUE(spin([this]() { return !quick->submission(); }));
    ASSERT_EQ(quick->drafts().size(), 1);
    EXPECT_TRUE(quick->currentDraft()->isEmpty());
}

TEST_F(QuickEntryControllerTest, StoppingFlagsTheDraftOnlyWhenTheMessageMayHaveArrived)
{
    ScriptedReply slowUpload = ScriptedReply::json(201, quickUploadJSON("f1"));
    slowUpload.delay = 5s;
    server.on("POST", "/api/v1/files", slowUpload);
    server.on("POST", "/api/v1/sessions/s1/messages", ScriptedReply::json(422, R"({"detail":"refused"})"));
    bindAndLoad(quickIdentity(velko::WorkspaceRole::developer(), allScopes));

    // Stopped while the file uploads: nothing was created or queued.
    quick->currentDraft()->setText(QStringLiteral("With a file"));
    quick->addFiles({file(QStringLiteral("a.txt"))});
    quick->submit();
    ASSERT_TRUE(quick->submission());
    quick->stopSending();
    EXPECT_FALSE(quick->submission());
    EXPECT_FALSE(quick->currentDraft()->requiresDeliveryReview());
    EXPECT_TRUE(quick->canSubmit());

    // Stopped after the conversation was created and the message failed.
    quick->removeFile(quick->currentDraft()->files().first());
    quick->submit();
    ASSERT_TRUE(spin([this]() { return quick->submission() && !quick->isPreparing(); }));
    EXPECT_TRUE(quick->submission()->sessionId());
    quick->returnToDraft();
    EXPECT_TRUE(quick->submission()) << "a conversation exists: no way back to the draft";
    quick->stopSending();
    EXPECT_TRUE(quick->currentDraft()->requiresDeliveryReview());
    EXPECT_FALSE(quick->canSubmit());
    quick->submit();
    EXPECT_FALSE(quick->submission());
    quick->acknowledgeDeliveryReview();
    EXPECT_TRUE(quick->canSubmit());
}

TEST_F(QuickEntryControllerTest, SigningOutWhileTheMessageWaitsForTheNetworkFlagsTheDraft)
{
    server.on("POST", "/api/v1/sessions/s1/messages", ScriptedReply::json(422, R"({"detail":"refused"})"));
    bindAndLoad(quickIdentity(velko::WorkspaceRole::developer(), allScopes));
    quick->currentDraft()->setText(QStringLiteral("Hello"));
    quick->submit();
    ASSERT_TRUE(quick->submission());
    EXPECT_FALSE(quick->submission()->outbox().isEmpty());
    const auto before = server.requests().size();

    // The same identity and client again changes nothing.
    quick->bind(quickIdentity(velko::WorkspaceRole::developer(), allScopes), boundClient, connectivity, {}, {});
    EXPECT_TRUE(quick->submission());

    quick->bind(std::nullopt, std::nullopt, connectivity, {}, {});
    EXPECT_FALSE(quick->submission());
    EXPECT_TRUE(quick->currentDraft()->requiresDeliveryReview());
    EXPECT_EQ(quick->currentDraft()->text(), QStringLiteral("Hello"));
    EXPECT_TRUE(quick->agents().isEmpty());
    EXPECT_FALSE(quick->selectedAgentID());
    settle();
    for (qsizetype i = before; i < server.requests().size(); ++i)
        EXPECT_FALSE(server.requests().at(i).method == "POST") << "nothing of the abandoned send goes out";
}

TEST_F(QuickEntryControllerTest, ImportsFillAnEmptyDraftQueueBehindTextAndReportRefusals)
{
    int presented = 0;
    quick->onPresent = [&presented]() { ++presented; };
    quick->importFromServices(QuickEntryImport{QStringLiteral("First"), {}});
    ASSERT_EQ(quick->drafts().size(), 1);
    EXPECT_EQ(quick->currentDraft()->text(), QStringLiteral("First"));

    const QUrl a = file(QStringLiteral("a.txt"));
    quick->importFromServices(QuickEntryImport{QString(), {a, a}});
    ASSERT_EQ(quick->drafts().size(), 2);
    EXPECT_EQ(quick->currentDraft()->text(), QStringLiteral("First"));
    EXPECT_EQ(quick->drafts().at(1)->files(), QList<QUrl>({a}));

    QDir(folder.path()).mkdir(QStringLiteral("sub"));
    quick->importFromServices(
        QuickEntryImport{QStringLiteral("x"), {a, QUrl::fromLocalFile(folder.filePath(QStringLiteral("sub")))}});
    EXPECT_EQ(quick->notice(), QStringLiteral("Choose accessible files, rather than folders or web addresses."));
    quick->importFromServices(QuickEntryImport{QString(velko::quickEntryMaxTextLength + 1, u'x'), {}});
    EXPECT_TRUE(quick->notice()->startsWith(QStringLiteral("The text is longer than")));
    quick->importFromServices(QuickEntryImport{QStringLiteral(" \n "), {}});
    EXPECT_EQ(quick->drafts().size(), 2) << "refusals and empty imports change no draft";
    EXPECT_EQ(presented, 5) << "every import opens the panel";

    // Lines conversations would hide later are pointed out at once.
    quick->importFromServices(
        QuickEntryImport{QStringLiteral("See below\n") + velko::MessageTextMarkers::attachedFilesHeader, {}});
    ASSERT_EQ(quick->drafts().size(), 3);
    EXPECT_TRUE(quick->notice()->startsWith(QStringLiteral("Part of this text looks like what Velko adds")));

    const QUuid second = quick->drafts().at(1)->id();
    quick->selectDraft(second);
    EXPECT_EQ(quick->currentDraft()->id(), second);
    EXPECT_FALSE(quick->notice());
}

TEST_F(QuickEntryControllerTest, APickerAnswerForAnotherDraftOrDestinationIsRefused)
{
    bindAndLoad(quickIdentity(velko::WorkspaceRole::developer(), allScopes));
    const QUrl a = file(QStringLiteral("a.txt"));

    auto choice = quick->fileChoice();
    ASSERT_TRUE(choice);
    quick->setSelectedAgentID(QStringLiteral("a2"));
    auto refusal = quick->addChosenFiles({a}, *choice);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind(), velko::QuickEntryImportError::Kind::destinationChanged);
    EXPECT_TRUE(quick->currentDraft()->files().isEmpty());

    choice = quick->fileChoice();
    quick->importFromServices(QuickEntryImport{QStringLiteral("other"), {}});
    quick->importFromServices(QuickEntryImport{QStringLiteral("third"), {}});
    quick->selectDraft(quick->drafts().at(1)->id());
    EXPECT_TRUE(quick->addChosenFiles({a}, *choice));

    choice = quick->fileChoice();
    EXPECT_FALSE(quick->addChosenFiles({a}, *choice));
    EXPECT_EQ(quick->currentDraft()->files(), QList<QUrl>({a}));
}

} // namespace
