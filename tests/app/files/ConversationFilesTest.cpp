#include "app/files/ConversationFiles.h"

#include "tests/app/files/FilesTestSupport.h"

using velko::AppError;
using velko::ConversationFile;
using velko::ConversationFiles;
using velko::TranscriptEntry;
using velko::test::FilesFixture;
using velko::test::ScriptedReply;
using Origin = ConversationFile::Origin;
using namespace std::chrono_literals;

namespace {

QDateTime at(int minute)
{
    return QDateTime(QDate(2026, 1, 1), QTime(10, minute), Qt::UTC);
}

TranscriptEntry entry(const QString &run, std::optional<QDateTime> when, QList<TranscriptEntry::Attachment> attachments,
                      QList<QString> createdIDs = {})
{
    TranscriptEntry e;
    e.runId = run;
    e.timestamp = when;
    e.attachments = attachments;
    if (!createdIDs.isEmpty()) {
        TranscriptEntry::ToolCall call;
        call.fileIds = createdIDs;
        e.toolCalls = {call};
    }
    return e;
}

QByteArray artifactJSON(const QByteArray &id, const QByteArray &storage, const QByteArray &created)
{
    return R"({"artifact_id":")" + id + R"(","run_id":"r9","name":"art.txt","mime_type":"text/plain",)"
           + R"("size_bytes":12,"storage_ref":")" + storage + R"(","created_at":")" + created + R"("})";
}

class ConversationFilesTest : public FilesFixture
{
protected:
    std::shared_ptr<ConversationFiles> make(std::optional<QString> session = QStringLiteral("s1"))
    {
        return velko::makeModel<ConversationFiles>(std::move(session), client());
    }
    bool waitLoaded(const std::shared_ptr<ConversationFiles> &files)
    {
        return spin([&files]() { return !files->artifacts().isLoading(); });
    }
};

TEST_F(ConversationFilesTest, TheListJoinsAttachmentsCreatedFilesAndArtifactsNewestFirst)
{
    server.on("GET", "/api/v1/sessions/s1/artifacts",
              ScriptedReply::json(200, "{\"artifacts\":[" + artifactJSON("a1", "store_1", "2026-01-01T10:30:00Z") + ","
                                           + artifactJSON("a2", "", "not a date") + "]}"));
    auto files = make();
    files->reload();
    ASSERT_TRUE(waitLoaded(files));
    EXPECT_FALSE(files->artifactsTruncated()) << "an absent flag reads false";

    const TranscriptEntry::Attachment doc{QStringLiteral("d1"), QStringLiteral("doc.pdf"),
                                          QStringLiteral("application/pdf"), 5};
    const TranscriptEntry::Attachment again{QStringLiteral("d1"), QStringLiteral("doc v2.pdf"),
                                            QStringLiteral("application/pdf"), 6};
    const TranscriptEntry::Attachment same{QStringLiteral("a1"), QStringLiteral("mine.txt"),
                                           QStringLiteral("text/plain"), 1};
    const QList<TranscriptEntry> entries = {
        entry(QStringLiteral("r1"), at(1), {doc, same}),
        entry(QStringLiteral("r2"), at(5), {}, {QStringLiteral("c2"), QStringLiteral("c1")}),
        entry(QStringLiteral("r3"), at(3), {again}),
        entry(QStringLiteral("r4"), std::nullopt, {}, {QStringLiteral("c0")}),
    };
    const QList<ConversationFile> list = files->files(entries);
    QStringList ids;
    for (const auto &file : list)
        ids.append(file.id);
    EXPECT_EQ(ids, (QStringList{QStringLiteral("a1"), QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("d1"),
                                QStringLiteral("a2"), QStringLiteral("c0")}));
    EXPECT_EQ(list[0].origin, Origin::artifact) << "an artifact replaces an attached file";
    EXPECT_EQ(list[0].knownName, QStringLiteral("art.txt"));
    EXPECT_EQ(list[0].alternateId, QStringLiteral("store_1"));
    EXPECT_EQ(list[0].runId, QStringLiteral("r9"));
    EXPECT_EQ(list[1].origin, Origin::created);
    EXPECT_FALSE(list[1].knownName);
    EXPECT_EQ(list[3].knownName, QStringLiteral("doc v2.pdf")) << "the later message wins";
    EXPECT_FALSE(list[4].alternateId) << "an empty storage reference is none";
    EXPECT_FALSE(list[4].date);
}

TEST_F(ConversationFilesTest, ADraftListsOnlyTheTranscriptAndLoadsNothing)
{
    auto files = make(std::nullopt);
    ASSERT_TRUE(files->artifacts().isLoaded());
    files->reload();
    EXPECT_TRUE(files->artifacts().isLoaded());
    EXPECT_EQ(server.requestCount(), 0);
    const auto list = files->files({entry(QStringLiteral("r1"), at(1), {}, {QStringLiteral("c1")})});
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].id, QStringLiteral("c1"));
}

TEST_F(ConversationFilesTest, OnlyTheLatestLoadIsAppliedAndAFailureKeepsTheEarlierList)
{
    server.on("GET", "/api/v1/sessions/s1/artifacts",
              {ScriptedReply::json(200, R"({"artifacts":null,"truncated":true})"),
               ScriptedReply::json(200, "{\"artifacts\":[" + artifactJSON("old", "", "2026-01-01T10:00:00Z") + "]}")
                   .after(300ms),
               ScriptedReply::json(200, "{\"artifacts\":[" + artifactJSON("new", "", "2026-01-01T10:00:00Z") + "]}"),
               ScriptedReply::json(401, R"({"title":"Unauthorized","status":401})")});
    auto files = make();
    files->reload();
    ASSERT_TRUE(waitLoaded(files));
    EXPECT_TRUE(files->artifactsTruncated());
    EXPECT_TRUE(files->artifacts().loadedValue()->isEmpty());

    files->reload();
    ASSERT_TRUE(server.waitForRequests(2));
    files->reload();
    ASSERT_TRUE(waitLoaded(files));
    spin([]() { return false; }, 400ms);
    ASSERT_TRUE(files->artifacts().isLoaded());
    EXPECT_EQ(files->artifacts().loadedValue()->at(0).id, QStringLiteral("new"));

    int ended = 0;
    files->onSessionEnded = [&ended]() { ++ended; };
    files->reload();
    ASSERT_TRUE(waitLoaded(files));
    ASSERT_TRUE(files->artifacts().isFailed());
    EXPECT_EQ(files->files({}).size(), 1) << "the earlier artifacts still show";
    EXPECT_FALSE(files->artifactsTruncated()) << "the last successful load said nothing of a cut";
    EXPECT_EQ(ended, 1);
}

} // namespace
