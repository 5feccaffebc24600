#include "app/files/FileDirectory.h"

#include "app/files/FileContentFetch.h"
#include "tests/app/files/FilesTestSupport.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>

#include <algorithm>
#include <atomic>
#include <thread>

using velko::AppError;
using velko::DownloadState;
using velko::FileByteCache;
using velko::FileInfo;
using velko::test::exactly;
using velko::test::fileRecordJSON;
using velko::test::FilesFixture;
using velko::test::ScriptedReply;
using namespace std::chrono_literals;

namespace {

class FileDirectoryTest : public FilesFixture
{
protected:
    void SetUp() override
    {
        FilesFixture::SetUp();
        cache = makeCache();
        directory = makeDirectory(cache);
    }

    QList<velko::test::RecordedRequest> contentRequests(const QByteArray &id) const
    {
        return server.requestsTo("GET", "/api/v1/files/" + id + "/content");
    }

    std::shared_ptr<FileByteCache> cache;
    std::shared_ptr<velko::FileDirectory> directory;
};

TEST_F(FileDirectoryTest, RecordsAreFetchedAtMostFourAtATime)
{
    // Replies wait while `hold` is set: no first result can free a slot
    // while the test counts the requests in flight.
    auto hold = std::make_shared<std::atomic<bool>>(true);
    const auto releaseReplies = qScopeGuard([hold]() { hold->store(false); });
    server.onMatch("GET", QRegularExpression("^/api/v1/files/[^/]+$"), [hold](const velko::test::RecordedRequest &r) {
        while (hold->load())
            std::this_thread::sleep_for(1ms);
        const QByteArray id = r.path.mid(r.path.lastIndexOf('/') + 1);
        if (id == "gone")
            return ScriptedReply::json(404, R"({"title":"Not Found","status":404})");
        return ScriptedReply::json(200, fileRecordJSON(id, id + ".txt"));
    });
    QList<QString> ids;
    for (int i = 0; i < 9; ++i)
        ids.append(QStringLiteral("f%1").arg(i));
    ids.append(QStringLiteral("f0")); // asked twice: fetched once
    ids.append(QStringLiteral("gone"));
    directory->requestRecords(ids);
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(directory->record(QStringLiteral("f%1").arg(i)).isLoading());
    ASSERT_TRUE(server.waitForRequests(4));
    spin([]() { return false; }, 150ms);
    EXPECT_EQ(server.requestCount(), 4) << "the fifth waits for a first result";
    hold->store(false);

    // The queue's order is not promised: every record is waited for.
    ASSERT_TRUE(spin([this, &ids]() {
        return std::none_of(ids.cbegin(), ids.cend(),
                            [this](const QString &id) { return directory->record(id).isLoading(); });
    }));
    EXPECT_EQ(server.requestCount(), 10);
    const auto record = directory->record(QStringLiteral("f3"));
    const FileInfo *info = record.loadedValue();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, QStringLiteral("f3.txt"));
    EXPECT_EQ(info->sizeBytes, 3);
    EXPECT_TRUE(info->createdAt.has_value());

    // Not found is final: never asked again, never replaced by a list's copy.
    EXPECT_FALSE(directory->needsRecord(QStringLiteral("gone")));
    EXPECT_FALSE(directory->hasRetryableFailure(QStringLiteral("gone")));
    directory->seedRecord(FileInfo{QStringLiteral("gone"), QStringLiteral("g"), QStringLiteral("text/plain"), 1, {}});
    directory->requestRecords({QStringLiteral("gone"), QStringLiteral("f1")});
    EXPECT_TRUE(directory->record(QStringLiteral("gone")).isFailed());
    spin([]() { return false; }, 50ms);
    EXPECT_EQ(server.requestCount(), 10);
}

TEST_F(FileDirectoryTest, ARetryableFailureKeepsTheEarlierRecord)
{
    server.on("GET", "/api/v1/files/f1", ScriptedReply::json(503, R"({"title":"Unavailable","status":503})"));
    const FileInfo seeded{QStringLiteral("f1"), QStringLiteral("a.txt"), QStringLiteral("text/plain"), 3, {}};
    directory->seedRecord(seeded);
    directory->requestRecords({QStringLiteral("f1")});
    EXPECT_EQ(server.requestCount(), 0) << "a loaded record needs no request";

    auto other = makeDirectory(cache);
    other->requestRecords({QStringLiteral("f1")});
    ASSERT_TRUE(spin([&other]() { return other->record(QStringLiteral("f1")).isFailed(); }));
    EXPECT_TRUE(other->hasRetryableFailure(QStringLiteral("f1")));
    EXPECT_TRUE(other->needsRecord(QStringLiteral("f1")));
    other->tearDown();
    EXPECT_FALSE(other->hasRetryableFailure(QStringLiteral("f1")));
}

TEST_F(FileDirectoryTest, ConcurrentAskersShareOneDownload)
{
    server.on("GET", "/api/v1/files/f1/content", ScriptedReply::text(200, "content").after(200ms));
    auto first = vrax::spawn(directory->localURL(QStringLiteral("f1"), QStringLiteral("a.txt")));
    auto second = vrax::spawn(directory->localURL(QStringLiteral("f1"), QStringLiteral("a.txt")));
    EXPECT_TRUE(directory->isDownloadInFlight(QStringLiteral("f1")));
    EXPECT_EQ(directory->downloadState(QStringLiteral("f1")).kind(), DownloadState::Kind::downloading);
    ASSERT_TRUE(spin([&]() { return first.isDone() && second.isDone(); }));
    const auto a = first.takeResult();
    const auto b = second.takeResult();
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(contents(*a), "content");
    EXPECT_EQ(contentRequests("f1").size(), 1);
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/files/f1").size(), 0) << "the caller's name needs no record";
    EXPECT_EQ(directory->downloadState(QStringLiteral("f1")), DownloadState::ready(*a));
    spin([this]() { return !directory->isDownloadInFlight(QStringLiteral("f1")); });
    EXPECT_FALSE(directory->isDownloadInFlight(QStringLiteral("f1")));

    // Cached: answered without a request. Evicted: fetched again.
    EXPECT_EQ(await(directory->localURL(QStringLiteral("f1"))), a);
    EXPECT_EQ(contentRequests("f1").size(), 1);
    QFile::remove(a->toLocalFile());
    EXPECT_EQ(await(directory->localURL(QStringLiteral("f1"), QStringLiteral("a.txt"))), a);
    EXPECT_EQ(contentRequests("f1").size(), 2);
}

TEST_F(FileDirectoryTest, ALimitedReadAcceptsOnlyAReplyThatHoldsTheWholeFile)
{
    const QByteArray hundred(100, 'h');
    struct Case
    {
        const char *what;
        ScriptedReply reply;
        bool accepted;
    };
    const Case cases[] = {
        {"a server that honours the range, file within the limit", ScriptedReply::text(200, hundred), true},
        {"a server that honours the range, longer file", ScriptedReply::text(200, hundred + "more"), false},
        {"206 of the whole file", exactly(206, hundred, "bytes 0-99/100"), true},
        {"200 that fits", exactly(200, hundred), true},
        {"206 of a longer file", exactly(206, hundred, "bytes 0-99/101"), false},
        {"206 of unknown length", exactly(206, hundred, "bytes 0-99/*"), false},
        {"206 from another offset", exactly(206, hundred, "bytes 1-100/100"), false},
        {"206 without a range", exactly(206, hundred), false},
        {"200 one byte over", exactly(200, hundred + "x"), false},
        {"200 that ignored the range", exactly(200, QByteArray(4 * 1024 * 1024, 'z')), false},
        {"416", ScriptedReply::empty(416), false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString id = QStringLiteral("lim%1").arg(n++);
        server.on("GET", "/api/v1/files/" + id.toUtf8() + "/content", c.reply);
        const auto url = await(directory->localURL(id, QStringLiteral("f.bin"), std::nullopt, 100));
        const auto requests = contentRequests(id.toUtf8());
        ASSERT_EQ(requests.size(), 1) << "sent once";
        EXPECT_EQ(requests[0].header("Range"), QByteArray("bytes=0-99"));
        EXPECT_EQ(url.has_value(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(contents(*url), hundred);
        } else {
            EXPECT_EQ(directory->downloadState(id).kind(), DownloadState::Kind::idle) << "no error";
            EXPECT_FALSE(QFile::exists(cacheRoot() + u'/' + id + QStringLiteral("/f.bin")));
        }
    }

    // The same file without a limit is downloaded in full.
    const auto full = await(directory->localURL(QStringLiteral("lim9"), QStringLiteral("f.bin")));
    ASSERT_TRUE(full);
    EXPECT_EQ(contents(*full).size(), 4 * 1024 * 1024);
    EXPECT_FALSE(contentRequests("lim9").last().hasHeader("Range"));

    // Below 1 byte nothing is asked.
    EXPECT_FALSE(await(directory->localURL(QStringLiteral("none"), QStringLiteral("f"), std::nullopt, 0)));
    EXPECT_TRUE(contentRequests("none").isEmpty());
}

TEST_F(FileDirectoryTest, AWholeDownloadStopsAtItsCap)
{
    server.on("GET", "/api/v1/files/big/content", ScriptedReply::text(200, QByteArray(5000, 'b')));
    try {
        await(velko::fetchFileContent(cache, client(), QStringLiteral("big"), QStringLiteral("big"),
                                      QStringLiteral("b.bin"), std::nullopt, 1000));
        ADD_FAILURE() << "a body past the cap must fail";
    } catch (const AppError &error) {
        EXPECT_EQ(error.kind, AppError::Kind::payloadTooLarge);
    }
    spin([]() { return false; }, 50ms);
    EXPECT_TRUE(filesOnDisk().isEmpty());
}

TEST_F(FileDirectoryTest, AFileKnownUnderAnAlternateIdentifierIsFetchedByIt)
{
    server.on("GET", "/api/v1/files/art1", ScriptedReply::json(404, R"({"title":"Not Found","status":404})"));
    server.on("GET", "/api/v1/files/store_9", ScriptedReply::json(200, fileRecordJSON("store_9", "alt.txt")));
    server.on("GET", "/api/v1/files/store_9/content", ScriptedReply::text(200, "alternate bytes"));
    const auto url = await(directory->localURL(QStringLiteral("art1"), std::nullopt, QStringLiteral("store_9")));
    ASSERT_TRUE(url);
    EXPECT_EQ(contents(*url), "alternate bytes");
    EXPECT_EQ(*url, QUrl::fromLocalFile(cacheRoot() + QStringLiteral("/art1/alt.txt")))
        << "kept under the asked identifier";
    EXPECT_TRUE(directory->record(QStringLiteral("art1")).isIdle());
    EXPECT_TRUE(directory->record(QStringLiteral("store_9")).isIdle());
}

TEST_F(FileDirectoryTest, AFileThePlatformDoesNotKnowFailsAsNotFound)
{
    server.on("GET", "/api/v1/files/nope", ScriptedReply::json(404, R"({"title":"Not Found","status":404})"));
    EXPECT_FALSE(await(directory->localURL(QStringLiteral("nope"), QString())));
    const DownloadState state = directory->downloadState(QStringLiteral("nope"));
    ASSERT_TRUE(state.isFailed());
    EXPECT_EQ(state.error()->kind, AppError::Kind::notFound);
    ASSERT_TRUE(directory->record(QStringLiteral("nope")).isFailed());
    EXPECT_FALSE(directory->needsRecord(QStringLiteral("nope")));
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/files/nope").size(), 1) << "an empty name asks for the record";
}

TEST_F(FileDirectoryTest, SigningOutDuringADownloadLeavesNothingBehind)
{
    server.on("GET", "/api/v1/files/f1/content", ScriptedReply::text(200, QByteArray(64 * 1024, 's')).after(300ms));
    auto download = vrax::spawn(directory->localURL(QStringLiteral("f1"), QStringLiteral("a.bin")));
    ASSERT_TRUE(server.waitForRequests(1));
    FileByteCache::signOut(cache);
    EXPECT_EQ(FileByteCache::epoch(), 1);
    ASSERT_TRUE(spin([&download]() { return download.isDone(); }));
    EXPECT_FALSE(download.takeResult());
    spin([]() { return false; }, 100ms);
    const DownloadState state = directory->downloadState(QStringLiteral("f1"));
    EXPECT_FALSE(state.isReady() || state.isFailed());
    EXPECT_TRUE(filesOnDisk().isEmpty());
    EXPECT_TRUE(cache->knownURLs().isEmpty());
}

TEST_F(FileDirectoryTest, TearDownCancelsDownloadsAndEmptiesTheirStates)
{
    server.on("GET", "/api/v1/files/f1/content", ScriptedReply::text(200, "x").after(2s));
    auto download = vrax::spawn(directory->localURL(QStringLiteral("f1"), QStringLiteral("a.bin")));
    ASSERT_TRUE(server.waitForRequests(1));
    directory->tearDown();
    ASSERT_TRUE(spin([&download]() { return download.isDone(); }));
    EXPECT_FALSE(download.takeResult());
    EXPECT_FALSE(directory->isDownloadInFlight(QStringLiteral("f1")));
    EXPECT_TRUE(directory->downloads().isEmpty());
    EXPECT_FALSE(await(directory->leaseFiles({}, false)));
}

TEST_F(FileDirectoryTest, LeasesOfCachedFilesEndWhenTheEpochMovesMeanwhile)
{
    // The disk work waits while `hold` is set, so the epoch can move during it.
    auto hold = std::make_shared<std::atomic<bool>>(false);
    auto gated = makeCache([hold](FileByteCache::Settings &settings) {
        settings.beforeDiskOperation = [hold]() {
            while (hold->load())
                std::this_thread::sleep_for(1ms);
        };
    });
    auto files = makeDirectory(gated);
    const QUrl url = await(gated->store("x", QStringLiteral("f1"), QStringLiteral("a.bin")));
    EXPECT_TRUE(await(files->leaseFiles({url}, true)));
    EXPECT_EQ(await(files->cachedFile(QStringLiteral("f1"), QStringLiteral("a.bin"), false)), url);

    FileByteCache::setEpochForTesting(7);
    hold->store(true);
    auto lease = vrax::spawn(files->leaseFiles({url}, true));
    FileByteCache::setEpochForTesting(8); // a sign-out while the lease was being made
    hold->store(false);
    ASSERT_TRUE(spin([&lease]() { return lease.isDone(); }));
    EXPECT_FALSE(lease.takeResult());
}

} // namespace
