#include "app/files/WorkspaceFilePreview.h"

#include "app/files/WorkspaceFiles.h"
#include "app/platform/WorkspaceThumbnailGenerating.h"
#include "tests/app/files/FilesTestSupport.h"

using velko::AppError;
using velko::FileByteCache;
using velko::FileInfo;
using velko::PageLoadState;
using velko::WorkspaceFileItem;
using velko::WorkspaceFilePreview;
using velko::WorkspaceFiles;
using velko::test::FilesFixture;
using velko::test::ScriptedReply;
using namespace std::chrono_literals;

namespace {

constexpr qint64 twoMiB = 2097152;

// Answers at once with an image of the asked size, recording each request.
class ThumbnailsDouble : public velko::WorkspaceThumbnailGenerating
{
public:
    vrax::Task<std::optional<QImage>> image(QUrl url, QSizeF size, qreal scale, QUuid) override
    {
        asked.append({url, size, scale});
        QImage image((size * scale).toSize(), QImage::Format_ARGB32);
        image.fill(Qt::red);
        co_return image;
    }
    void cancel(const QUuid &id) override { cancelled.append(id); }

    struct Asked
    {
        QUrl url;
        QSizeF size;
        qreal scale;
    };
    QList<Asked> asked;
    QList<QUuid> cancelled;
};

QByteArray entryJSON(const QByteArray &id, const QByteArray &name, qint64 size, const QByteArray &mime)
{
    return R"({"file_id":")" + id + R"(","tenant_id":"w1","filename":")" + name + R"(","mime_type":")" + mime
           + R"(","size_bytes":)" + QByteArray::number(size) + R"(,"sha256":"00","created_at":"2026-01-02T03:04:05Z"})";
}

class WorkspaceFilePreviewTest : public FilesFixture
{
protected:
    // The company's files: `entries` as one page, each file's content "bytes of <id>".
    void serve(const QList<QByteArray> &entries)
    {
        QByteArray items;
        for (const QByteArray &e : entries)
            items += (items.isEmpty() ? "" : ",") + e;
        server.on("GET", "/api/v1/files", ScriptedReply::json(200, "{\"items\":[" + items + "]}"));
        server.onMatch(
            "GET", QRegularExpression("^/api/v1/files/[^/]+/content$"), [](const velko::test::RecordedRequest &r) {
                const QByteArray id = r.path.split('/').value(4);
                if (id.startsWith("missing"))
                    return ScriptedReply::json(404, R"({"title":"Not Found","status":404})");
                const QByteArray body = "bytes of " + id;
                if (!r.hasHeader("Range"))
                    return velko::test::exactly(200, body);
                const QByteArray size = QByteArray::number(body.size());
                return velko::test::exactly(206, body, "bytes 0-" + QByteArray::number(body.size() - 1) + "/" + size);
            });
    }

    void makeAll()
    {
        directory = makeDirectory(makeCache());
        catalog = velko::makeModel<WorkspaceFiles>(QStringLiteral("w1"), client(), directory);
        catalog->reload();
        ASSERT_TRUE(spin([this]() { return catalog->items().isLoaded(); }));
        WorkspaceFilePreview::Setup setup;
        setup.catalog = catalog;
        setup.directory = directory;
        setup.contextIsCurrent = [this]() { return contextHolds; };
        setup.generator = thumbnails;
        preview = velko::makeModel<WorkspaceFilePreview>(setup);
    }

    WorkspaceFileItem item(const QString &id) const { return catalog->recordsByID().value(id); }

    bool idle() const
    {
        return spin([this]() { return preview->activeJobCount() == 0 && preview->queuedJobCount() == 0; });
    }

    QList<velko::test::RecordedRequest> limitedReads() const
    {
        QList<velko::test::RecordedRequest> out;
        for (const auto &r : server.requests())
            if (r.path.endsWith("/content") && r.hasHeader("Range"))
                out.append(r);
        return out;
    }

    bool contextHolds = true;
    std::shared_ptr<ThumbnailsDouble> thumbnails = std::make_shared<ThumbnailsDouble>();
    std::shared_ptr<velko::FileDirectory> directory;
    std::shared_ptr<WorkspaceFiles> catalog;
    std::shared_ptr<WorkspaceFilePreview> preview;
};

TEST_F(WorkspaceFilePreviewTest, NinePicturesOnScreenMakeEightLimitedReads)
{
    QList<QByteArray> entries;
    for (int i = 0; i < 9; ++i)
        entries.append(
            entryJSON("p" + QByteArray::number(i), "photo" + QByteArray::number(i) + ".png", twoMiB, "image/png"));
    serve(entries);
    makeAll();
    for (int i = 0; i < 9; ++i)
        preview->show(item(QStringLiteral("p%1").arg(i)), QSizeF(40, 30), 2);
    EXPECT_EQ(preview->activeJobCount(), 2);
    ASSERT_TRUE(idle());
    const auto reads = limitedReads();
    EXPECT_EQ(reads.size(), 8);
    for (const auto &r : reads)
        EXPECT_EQ(r.header("Range"), QByteArray("bytes=0-2097151"));
    EXPECT_EQ(preview->automaticBytesRemaining(), 0);
    EXPECT_EQ(preview->thumbnails().size(), 8);
    ASSERT_TRUE(preview->thumbnail(item(QStringLiteral("p0"))));
    EXPECT_EQ(preview->thumbnail(item(QStringLiteral("p0")))->size(), QSize(80, 60));
    EXPECT_FALSE(preview->thumbnail(item(QStringLiteral("p8"))));

    // Scrolling the ninth away and back does not try it again.
    preview->hide(QStringLiteral("p8"));
    preview->show(item(QStringLiteral("p8")), QSizeF(40, 30), 2);
    ASSERT_TRUE(idle());
    EXPECT_EQ(limitedReads().size(), 8);
}

TEST_F(WorkspaceFilePreviewTest, OnlySmallFilesOfAThumbnailableTypeAreCandidates)
{
    serve({});
    makeAll();
    struct Case
    {
        QString name;
        QString mime;
        std::optional<qint64> size;
        bool candidate;
    };
    const Case cases[] = {
        {QStringLiteral("a.png"), QStringLiteral("image/png"), twoMiB, true},
        {QStringLiteral("a.png"), QStringLiteral("image/png"), twoMiB + 1, false},
        {QStringLiteral("a.png"), QStringLiteral("image/png"), 0, false},
        {QStringLiteral("a.png"), QStringLiteral("image/png"), std::nullopt, false},
        {QStringLiteral("a.pdf"), QStringLiteral("application/pdf"), 10, true},
        {QStringLiteral("a.csv"), QStringLiteral("text/csv"), 10, true},
        {QStringLiteral("notes.md"), QStringLiteral("application/octet-stream"), 10, true},
        {QStringLiteral("clip.mp4"), QStringLiteral("video/mp4"), 10, false},
        {QStringLiteral("a.zip"), QStringLiteral("application/zip"), 10, false},
        {QStringLiteral("deck.pptx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation"), 10, false},
    };
    for (const Case &c : cases) {
        const WorkspaceFileItem file{QStringLiteral("w1"), FileInfo{QStringLiteral("x"), c.name, c.mime, c.size, {}}};
        EXPECT_EQ(preview->isAutomaticCandidate(file), c.candidate)
            << c.name.toStdString() << " " << c.mime.toStdString();
    }
}

TEST_F(WorkspaceFilePreviewTest, OpenedFilesShowTogetherInTheOrderChosen)
{
    serve({entryJSON("a", "a.txt", 5000000, "text/plain"), entryJSON("b", "b.txt", 10, "text/plain")});
    makeAll();
    preview->open({item(QStringLiteral("b")), item(QStringLiteral("a")), item(QStringLiteral("b"))});
    EXPECT_EQ(preview->requestedFiles().size(), 2);
    ASSERT_TRUE(idle());
    ASSERT_EQ(preview->previewURLs().size(), 2);
    EXPECT_TRUE(preview->previewURLs()[0].toLocalFile().endsWith(QStringLiteral("/b/b.txt")));
    EXPECT_EQ(preview->previewURL(), preview->previewURLs()[0]);
    EXPECT_TRUE(preview->pendingIDs().isEmpty());
    EXPECT_TRUE(limitedReads().isEmpty()) << "opened files are fetched whole";
    EXPECT_TRUE(thumbnails->asked.isEmpty()) << "no row is on screen";

    preview->dismiss();
    EXPECT_TRUE(preview->previewURLs().isEmpty());
    EXPECT_FALSE(preview->previewURL());
}

TEST_F(WorkspaceFilePreviewTest, AFailedFileIsShownWithItsErrorAndCanBeRetried)
{
    serve({entryJSON("ok", "ok.txt", 10, "text/plain"), entryJSON("missing1", "m.txt", 10, "text/plain")});
    makeAll();
    preview->open({item(QStringLiteral("ok")), item(QStringLiteral("missing1"))});
    ASSERT_TRUE(idle());
    EXPECT_FALSE(preview->previewURL());
    EXPECT_EQ(preview->previewURLs().size(), 1);
    ASSERT_TRUE(preview->previewError());
    EXPECT_EQ(preview->previewError()->kind, AppError::Kind::notFound);
    EXPECT_EQ(preview->failedPreviewFile()->id(), QStringLiteral("missing1"));

    // A file known gone is not offered again; a transient failure is.
    EXPECT_FALSE(preview->failureIsCurrent(QUuid::createUuid()));
    const QUuid errorID = preview->previewError()->id;
    EXPECT_TRUE(preview->failureIsCurrent(errorID));
    preview->retryFailure(errorID);
    EXPECT_TRUE(preview->previewError()) << "the catalog no longer allows a file that was not found";
}

TEST_F(WorkspaceFilePreviewTest, AfterASignOutNothingIsShownOrQueuedAndRevalidatingCloses)
{
    serve({entryJSON("a", "a.png", 10, "image/png")});
    makeAll();
    preview->show(item(QStringLiteral("a")), QSizeF(0, 40), 2);
    EXPECT_EQ(preview->queuedJobCount() + preview->activeJobCount(), 0) << "a row without width records nothing";
    preview->show(item(QStringLiteral("a")), QSizeF(40, 40), 0.5);
    ASSERT_TRUE(idle());
    ASSERT_EQ(thumbnails->asked.size(), 1);
    EXPECT_EQ(thumbnails->asked[0].scale, 1) << "a scale below 1 counts as 1";

    FileByteCache::setEpochForTesting(FileByteCache::epoch() + 1);
    EXPECT_FALSE(preview->isCurrent());
    EXPECT_FALSE(preview->thumbnail(item(QStringLiteral("a"))));
    preview->open({item(QStringLiteral("a"))});
    EXPECT_TRUE(preview->requestedFiles().isEmpty());
    preview->revalidate();
    EXPECT_TRUE(preview->thumbnails().isEmpty()) << "closed";
}

} // namespace
