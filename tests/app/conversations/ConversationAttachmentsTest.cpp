// The draft's attachments: adding, staging, drops, removal with undo, and the
// idempotent upload against the loopback platform.
#include "app/conversations/ConversationAttachments.h"
#include "app/conversations/AttachmentStaging.h"
#include "tests/app/conversations/FollowUpTesting.h"

#include "sdk/core/Formats.h"
#include "sdk/core/QtHTTPTransport.h"
#include "sdk/core/async/WorkerPool.h"
#include "tests/support/LoopbackServer.h"

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QUndoStack>

#include <gtest/gtest.h>

#include <mutex>

using velko::AppError;
using velko::AttachmentRefusal;
using velko::AttachmentStaging;
using velko::ConversationAttachments;
using velko::DraftAttachment;
using velko::ErrorRecovery;
using velko::test::LoopbackServer;
using velko::test::ScriptedReply;
using velkotest::waitUntil;
using AttachmentState = DraftAttachment::State;
using K = AppError::Kind;

namespace {

QByteArray uploaded(const QByteArray &fileId)
{
    return R"({"file_id":")" + fileId
           + R"(","tenant_id":"t","filename":"f","mime_type":"text/plain","size_bytes":5,"sha256":"x","created_at":"2026-12-17T02:00:00Z","url":"https://f"})";
}

class AttachmentsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        store->setAllowsUpload([this]() { return allowed; });
        store->setStaging(&staging);
        store->setFileReadPool(&pool);
    }
    void TearDown() override
    {
        store->tearDown();
        LoopbackServer::releaseClientConnections(*transport->networkAccessManager());
        server.stop();
    }

    vrax::VRAXClient client()
    {
        vrax::Configuration c;
        c.apiKey = QStringLiteral("sk-test");
        c.baseURL = server.url();
        c.maxRetries = 0; // every failure reaches the attachment
        return vrax::VRAXClient(c, transport);
    }
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(velkotest::writeBytes(path, bytes));
        return path;
    }
    const DraftAttachment &only() const
    {
        EXPECT_EQ(store->draftAttachments().size(), 1);
        return store->draftAttachments().first();
    }
    bool settled(qsizetype index = 0)
    {
        return waitUntil([this, index]() {
            return store->draftAttachments().size() > index
                   && !store->draftAttachments()[index].state.is<AttachmentState::Uploading>();
        });
    }
    QList<velko::test::RecordedRequest> uploads() const { return server.requestsTo("POST", "/api/v1/files"); }

    QTemporaryDir dir;
    LoopbackServer server;
    std::shared_ptr<vrax::QtHTTPTransport> transport = std::make_shared<vrax::QtHTTPTransport>();
    vrax::WorkerPool pool{2};
    AttachmentStaging staging{dir.filePath(QStringLiteral("cache/ai.velko.mac/Staging"))};
    std::shared_ptr<ConversationAttachments> store = velko::makeModel<ConversationAttachments>(client());
    bool allowed = true;
};

} // namespace

TEST(DraftAttachmentRecord, RefusalsAndEquality)
{
    EXPECT_EQ(velko::attachmentRefusalMessage(AttachmentRefusal::folder),
              QStringLiteral("Folders can\u2019t be attached. Add the files inside them instead."));
    EXPECT_EQ(velko::attachmentRefusalMessage(AttachmentRefusal::unreadable),
              QStringLiteral("A dropped item couldn\u2019t be read. Try dragging it again."));

    DraftAttachment a;
    a.id = QUuid::createUuid();
    a.state = AttachmentState::failed(AppError(K::offline, ErrorRecovery::retry(), QStringLiteral("one")));
    DraftAttachment b = a;
    b.state = AttachmentState::failed(AppError(K::offline, ErrorRecovery::retry(), QStringLiteral("two")));
    EXPECT_EQ(a, b); // errors compare without their id and detail
    b.uploadAttempt = DraftAttachment::UploadAttempt{QStringLiteral("K"), std::nullopt};
    EXPECT_NE(a, b);

    const auto taken = DraftAttachment::uploadedFile(
        {QStringLiteral("f1"), QStringLiteral("n.txt"), QStringLiteral("text/plain"), std::nullopt});
    EXPECT_EQ(taken.fileId(), QStringLiteral("f1"));
    EXPECT_EQ(taken.sizeBytes, 0);
    EXPECT_FALSE(taken.source);
    EXPECT_EQ(velko::uploadedAttachments({a, taken}).size(), 1);
}

TEST_F(AttachmentsTest, AnAddedFileUploadsAtOnceUnderItsOwnIdentifier)
{
    server.on("POST", "/api/v1/files", ScriptedReply::json(201, uploaded("file-9")));
    const QString path = file(QStringLiteral("notes.txt"), "hello");
    store->addFiles({path});
    const QUuid id = only().id;
    EXPECT_EQ(only().filename, QStringLiteral("notes.txt"));
    EXPECT_EQ(only().mimeType, QStringLiteral("text/plain"));
    EXPECT_EQ(only().sizeBytes, 5);
    EXPECT_EQ(only().state, AttachmentState::uploading());
    ASSERT_TRUE(settled());
    EXPECT_EQ(only().state, AttachmentState::uploaded(QStringLiteral("file-9")));
    EXPECT_FALSE(only().uploadAttempt);
    ASSERT_EQ(uploads().size(), 1);
    const auto request = uploads().first();
    EXPECT_EQ(request.header("idempotency-key"), vrax::uuidString(id).toUtf8());
    EXPECT_TRUE(request.body.contains("filename=\"notes.txt\"\r\nContent-Type: text/plain\r\n\r\nhello\r\n"));
    EXPECT_TRUE(request.header("content-type")->startsWith("multipart/form-data; boundary=velko-"));
}

TEST_F(AttachmentsTest, ARetryAfterAnUnavailableServerSendsTheSameBytesUnderTheSameKey)
{
    server.on("POST", "/api/v1/files", {ScriptedReply::empty(503), ScriptedReply::json(201, uploaded("file-1"))});
    const QString path = file(QStringLiteral("a.bin"), QByteArray("\x00\x01 bytes", 8));
    store->addFiles({path});
    ASSERT_TRUE(settled());
    ASSERT_TRUE(only().state.is<AttachmentState::Failed>());
    EXPECT_EQ(only().state.getIf<AttachmentState::Failed>()->error.kind, K::serverUnavailable);
    ASSERT_TRUE(only().uploadAttempt && only().uploadAttempt->part);

    ASSERT_TRUE(QFile::remove(path)); // the bytes are kept: the file is not read again
    store->retryUpload(only().id);
    ASSERT_TRUE(settled());
    EXPECT_EQ(only().state, AttachmentState::uploaded(QStringLiteral("file-1")));
    ASSERT_EQ(uploads().size(), 2);
    EXPECT_EQ(uploads()[1].header("idempotency-key"), uploads()[0].header("idempotency-key"));
    EXPECT_EQ(uploads()[1].body, uploads()[0].body);
}

TEST_F(AttachmentsTest, AConflictRenewsTheKeyUnlessItWasAReusedKey)
{
    const struct
    {
        const char *name;
        QByteArray problem;
        bool freshKey;
    } cases[] = {
        {"no code", R"({"detail":"conflict"})", true},
        {"reused key", R"({"code":"IDEMPOTENCY_KEY_REUSED"})", false},
    };
    for (const auto &c : cases) {
        server.clearRequests();
        server.on("POST", "/api/v1/files",
                  {ScriptedReply::json(409, c.problem), ScriptedReply::json(201, uploaded("f"))});
        store->takeAll();
        store->addFiles({file(QStringLiteral("c.txt"), "conflict")});
        ASSERT_TRUE(settled()) << c.name;
        ASSERT_TRUE(only().state.is<AttachmentState::Failed>()) << c.name;
        store->retryUpload(only().id);
        ASSERT_TRUE(settled()) << c.name;
        EXPECT_EQ(only().state, AttachmentState::uploaded(QStringLiteral("f"))) << c.name;
        ASSERT_EQ(uploads().size(), 2) << c.name;
        EXPECT_EQ(uploads()[1].header("idempotency-key") != uploads()[0].header("idempotency-key"), c.freshKey)
            << c.name;
        EXPECT_TRUE(vrax::isCanonicalUUIDString(QString::fromLatin1(*uploads()[1].header("idempotency-key"))))
            << c.name;
        // The same bytes either way (the boundary follows the key).
        const QByteArray part = "\r\n\r\nconflict\r\n";
        EXPECT_TRUE(uploads()[1].body.contains(part)) << c.name;
    }
}

TEST_F(AttachmentsTest, TooLargeIsNeverRetriedAndAFileAboveTheLimitIsNotRead)
{
    server.on("POST", "/api/v1/files", ScriptedReply::json(413, R"({"detail":"too large"})"));
    store->addFiles({file(QStringLiteral("big.txt"), "refused by the platform")});
    ASSERT_TRUE(settled());
    ASSERT_TRUE(only().state.is<AttachmentState::Failed>());
    EXPECT_EQ(only().state.getIf<AttachmentState::Failed>()->error.kind, K::payloadTooLarge);
    store->retryUpload(only().id);
    QCoreApplication::processEvents();
    EXPECT_TRUE(only().state.is<AttachmentState::Failed>());
    EXPECT_FALSE(store->hasUploadTask(only().id));
    EXPECT_EQ(uploads().size(), 1);

    store->takeAll();
    store->setMaxUploadBytes(16);
    store->addFiles({file(QStringLiteral("huge.bin"), QByteArray(17, 'z'))});
    ASSERT_TRUE(settled());
    ASSERT_TRUE(only().state.is<AttachmentState::Failed>());
    EXPECT_EQ(only().state.getIf<AttachmentState::Failed>()->error.kind, K::payloadTooLarge);
    EXPECT_FALSE(only().uploadAttempt);
    EXPECT_EQ(uploads().size(), 1);

    // A file that cannot be read fails for good.
    store->takeAll();
    store->addFiles({dir.filePath(QStringLiteral("missing.txt"))});
    ASSERT_TRUE(settled());
    const auto *failed = only().state.getIf<AttachmentState::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error.kind, K::unknown);
    EXPECT_EQ(failed->error.recovery, ErrorRecovery::none());
    EXPECT_EQ(only().sizeBytes, 0);
}

TEST_F(AttachmentsTest, FoldersAreLeftOutWithTheirNote)
{
    server.on("POST", "/api/v1/files", ScriptedReply::json(201, uploaded("f")));
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    store->addFiles({dir.filePath(QStringLiteral("folder")), file(QStringLiteral("a.txt"), "a")});
    EXPECT_EQ(store->draftAttachments().size(), 1);
    EXPECT_EQ(store->attachmentRefusal(), AttachmentRefusal::folder);
    store->addFiles({});
    EXPECT_FALSE(store->attachmentRefusal());

    store->addFiles({dir.filePath(QStringLiteral("folder"))});
    EXPECT_EQ(store->attachmentRefusal(), AttachmentRefusal::folder);
    store->setDraftAttachments({}); // emptying the draft clears the note
    EXPECT_FALSE(store->attachmentRefusal());
}

TEST_F(AttachmentsTest, RemovalIsUndoneInPlace)
{
    server.on("POST", "/api/v1/files", ScriptedReply::json(201, uploaded("f")));
    QStringList paths;
    for (const char *name : {"0.txt", "1.txt", "2.txt", "3.txt"})
        paths.append(file(QString::fromLatin1(name), name));
    store->addFiles(paths);
    ASSERT_TRUE(waitUntil([this]() { return uploads().size() == 4; }));
    ASSERT_TRUE(settled(3));
    QUndoStack undo;
    const QUuid removed = store->draftAttachments()[2].id;
    store->remove(removed, &undo);
    EXPECT_EQ(store->draftAttachments().size(), 3); // pushing did not remove another one
    EXPECT_EQ(undo.undoText(), QStringLiteral("Remove Attachment"));
    undo.undo();
    ASSERT_EQ(store->draftAttachments().size(), 4);
    EXPECT_EQ(store->draftAttachments()[2].id, removed);
    EXPECT_FALSE(undo.canRedo());

    // Undone after the list shrank: at the end.
    store->remove(removed, &undo);
    store->discard(store->draftAttachments()[0].id);
    store->discard(store->draftAttachments()[0].id);
    undo.undo();
    ASSERT_EQ(store->draftAttachments().size(), 2);
    EXPECT_EQ(store->draftAttachments()[1].id, removed);

    // Undone after it came back another way: one copy.
    const DraftAttachment copy = store->draftAttachments()[1];
    store->remove(removed, &undo);
    store->restore({copy});
    undo.undo();
    EXPECT_EQ(store->draftAttachments().size(), 2);
    EXPECT_EQ(uploads().size(), 4);
}

TEST_F(AttachmentsTest, ARemovedUploadChangesNothingAndItsUndoSendsTheSameWrite)
{
    // Requests as they arrive (one the client gave up on is not recorded otherwise).
    struct Seen
    {
        std::mutex mutex;
        QList<QByteArray> keys;
        QList<QByteArray> bodies;
    };
    auto seen = std::make_shared<Seen>();
    server.on("POST", "/api/v1/files", [seen](const velko::test::RecordedRequest &request) {
        std::lock_guard lock(seen->mutex);
        seen->keys.append(request.header("idempotency-key").value_or(QByteArray()));
        seen->bodies.append(request.body);
        return seen->keys.size() == 1 ? ScriptedReply::json(201, uploaded("late")).after(std::chrono::milliseconds(300))
                                      : ScriptedReply::json(201, uploaded("again"));
    });
    const auto count = [seen]() {
        std::lock_guard lock(seen->mutex);
        return seen->keys.size();
    };
    store->addFiles({file(QStringLiteral("r.txt"), "racing")});
    ASSERT_TRUE(waitUntil([&count]() { return count() == 1; }));
    QUndoStack undo;
    const QUuid id = only().id;
    store->remove(id, &undo);
    EXPECT_FALSE(store->hasUploadTask(id));
    waitUntil([]() { return false; }, 400); // the late reply would have arrived by now
    EXPECT_TRUE(store->draftAttachments().isEmpty());

    undo.undo();
    ASSERT_TRUE(settled());
    EXPECT_EQ(only().state, AttachmentState::uploaded(QStringLiteral("again")));
    ASSERT_EQ(count(), 2);
    std::lock_guard lock(seen->mutex);
    EXPECT_EQ(seen->keys[0], vrax::uuidString(id).toUtf8());
    EXPECT_EQ(seen->keys[1], seen->keys[0]);
    EXPECT_EQ(seen->bodies[1], seen->bodies[0]);
}

TEST_F(AttachmentsTest, TakingAndRestoringMoveAttachmentsBetweenDrafts)
{
    server.on("POST", "/api/v1/files", ScriptedReply::json(201, uploaded("f")).after(std::chrono::milliseconds(200)));
    store->addFiles({file(QStringLiteral("t.txt"), "take")});
    const QUuid id = only().id;
    const auto taken = store->takeAll();
    ASSERT_EQ(taken.size(), 1);
    EXPECT_EQ(taken[0].state, AttachmentState::uploading());
    EXPECT_TRUE(store->draftAttachments().isEmpty());
    EXPECT_FALSE(store->hasUploadTask(id));

    // Into a draft whose uploads are not allowed: failed as cancelled, no upload.
    auto other = velko::makeModel<ConversationAttachments>(client());
    other->setFileReadPool(&pool);
    other->setDraftAttachments(
        {DraftAttachment::uploadedFile({QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("t"), 1})});
    other->restore(taken + taken);
    ASSERT_EQ(other->draftAttachments().size(), 2);
    EXPECT_EQ(other->draftAttachments()[0].id, id);
    EXPECT_EQ(other->draftAttachments()[0].state,
              AttachmentState::failed(AppError(K::cancelled, ErrorRecovery::retry())));
    EXPECT_FALSE(other->hasUploadTask(id));

    store->restore(taken);
    EXPECT_TRUE(store->hasUploadTask(id));
    ASSERT_TRUE(settled());
    EXPECT_EQ(only().state, AttachmentState::uploaded(QStringLiteral("f")));
    other->tearDown();
}

TEST_F(AttachmentsTest, AClosedGateOrATornDownStoreTakesNothing)
{
    allowed = false;
    store->addFiles({file(QStringLiteral("a.txt"), "a")});
    EXPECT_TRUE(store->draftAttachments().isEmpty());
    allowed = true;
    store->tearDown();
    store->addFiles({file(QStringLiteral("a.txt"), "a")});
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.txt")))});
    EXPECT_FALSE(store->acceptMimeData(&drop));
    EXPECT_TRUE(store->draftAttachments().isEmpty());
    EXPECT_TRUE(uploads().isEmpty());
}

TEST_F(AttachmentsTest, PastedPicturesAreStagedPrivatelyAndRemovedOnceUploaded)
{
    server.on("POST", "/api/v1/files", ScriptedReply::json(201, uploaded("pic")).after(std::chrono::milliseconds(100)));
    QMimeData paste;
    paste.setData(QStringLiteral("image/png"), QByteArray("\x89PNG fake", 9));
    EXPECT_TRUE(store->acceptMimeData(&paste));
    ASSERT_TRUE(only().source);
    const QString staged = *only().source;
    EXPECT_EQ(only().filename, QStringLiteral("Image.png"));
    EXPECT_EQ(only().mimeType, QStringLiteral("image/png"));
    EXPECT_TRUE(staged.startsWith(staging.root() + QLatin1Char('/')));
    EXPECT_FALSE(staged.startsWith(QDir::tempPath() + QStringLiteral("/ai")));
    EXPECT_EQ(velkotest::modeOf(staging.root()), 0700u);
    EXPECT_EQ(velkotest::modeOf(QFileInfo(staged).path()), 0700u);
    EXPECT_EQ(velkotest::modeOf(staged), 0600u);
    EXPECT_FALSE(store->attachmentRefusal());
    ASSERT_TRUE(settled());
    EXPECT_EQ(only().state, AttachmentState::uploaded(QStringLiteral("pic")));
    EXPECT_FALSE(QFileInfo::exists(staged));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(staged).path()));

    // What is left at quit goes too.
    const QString leftover = staging.stage("data", QStringLiteral("../../escape.png"));
    EXPECT_EQ(QFileInfo(leftover).fileName(), QStringLiteral(".._.._escape.png"));
    EXPECT_TRUE(staging.isStaged(leftover));
    staging.removeAll();
    EXPECT_FALSE(QFileInfo::exists(leftover));
}

TEST_F(AttachmentsTest, DataThatCannotBeStagedStaysAsAFailedAttachment)
{
    ASSERT_TRUE(velkotest::writeBytes(dir.filePath(QStringLiteral("blocked")), "a file where the folder should be"));
    AttachmentStaging blocked(dir.filePath(QStringLiteral("blocked/Staging")));
    store->setStaging(&blocked);
    store->addData(QByteArray(42, 'p'), QStringLiteral("Capture.png"), QStringLiteral("image/png"));
    const DraftAttachment &a = only();
    EXPECT_FALSE(a.source);
    EXPECT_EQ(a.sizeBytes, 42);
    EXPECT_EQ(a.filename, QStringLiteral("Capture.png"));
    EXPECT_EQ(a.mimeType, QStringLiteral("image/png"));
    ASSERT_TRUE(a.state.is<AttachmentState::Failed>());
    EXPECT_EQ(a.state.getIf<AttachmentState::Failed>()->error.kind, K::unknown);
    EXPECT_EQ(a.state.getIf<AttachmentState::Failed>()->error.recovery, ErrorRecovery::none());
    EXPECT_FALSE(store->attachmentRefusal());
    store->retryUpload(a.id);
    EXPECT_TRUE(uploads().isEmpty());
}

TEST_F(AttachmentsTest, DropsTakeFilesAndPicturesAndExplainWhatTheyLeaveOut)
{
    server.on("POST", "/api/v1/files", ScriptedReply::json(201, uploaded("f")));
    QMimeData text;
    text.setText(QStringLiteral("just words"));
    EXPECT_FALSE(store->acceptMimeData(&text));
    EXPECT_FALSE(store->attachmentRefusal());

    QMimeData link;
    link.setUrls({QUrl(QStringLiteral("https://example.com/page"))});
    EXPECT_TRUE(store->acceptMimeData(&link));
    EXPECT_TRUE(store->draftAttachments().isEmpty());
    EXPECT_EQ(store->attachmentRefusal(), AttachmentRefusal::unreadable);

    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    for (const auto &urls : {QList<QUrl>{QUrl(QStringLiteral("https://example.com/x")),
                                         QUrl::fromLocalFile(dir.filePath(QStringLiteral("folder")))},
                             QList<QUrl>{QUrl::fromLocalFile(dir.filePath(QStringLiteral("folder"))),
                                         QUrl(QStringLiteral("https://example.com/x"))}}) {
        QMimeData mixed;
        mixed.setUrls(urls);
        EXPECT_TRUE(store->acceptMimeData(&mixed));
        EXPECT_EQ(store->attachmentRefusal(), AttachmentRefusal::folder);
    }

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(file(QStringLiteral("d.txt"), "drop"))});
    EXPECT_TRUE(store->acceptMimeData(&files));
    EXPECT_EQ(store->draftAttachments().size(), 1);
    EXPECT_FALSE(store->attachmentRefusal());
    ASSERT_TRUE(settled());
}
