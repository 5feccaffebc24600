#include "app/files/FileByteCache.h"

#include "app/platform/Preferences.h"
#include "tests/app/files/FilesTestSupport.h"
#include "tests/support/doubles/PreferencesStorageDouble.h"

#include "sdk/core/async/CancellationError.h"

#include <atomic>
#include <thread>

using velko::FileByteCache;
using velko::test::FilesFixture;
using namespace std::chrono_literals;

namespace {

class FileByteCacheTest : public FilesFixture
{
};

TEST_F(FileByteCacheTest, StoredFilesBecomeKnownAndCanBeFoundAgain)
{
    auto cache = makeCache();
    EXPECT_FALSE(cache->cachedURL(QStringLiteral("f1"), QStringLiteral("a.txt")));
    const QUrl url = await(cache->store("bytes", QStringLiteral("f1"), QStringLiteral("a.txt")));
    EXPECT_EQ(contents(url), "bytes");
    EXPECT_TRUE(cache->knownURLs().contains(url));
    EXPECT_EQ(cache->cachedURL(QStringLiteral("f1"), QStringLiteral("a.txt")), url);
    EXPECT_EQ(await(cache->existingURL(QStringLiteral("f1"), QStringLiteral("a.txt"), true)), url);
    EXPECT_FALSE(await(cache->existingURL(QStringLiteral("f2"), QStringLiteral("a.txt"), true)));
    EXPECT_THROW(await(cache->store("x", QStringLiteral("--").mid(2), QStringLiteral("a"))), velko::FileCacheError);

    // A second process (a new cache over the same folder) sees it from the start.
    auto again = makeCache();
    EXPECT_TRUE(spin([&again, &url]() { return again->knownURLs().contains(url); }));
}

TEST_F(FileByteCacheTest, LeasesRefuseFilesOutsideTheCacheAndPinnedFilesSurviveEviction)
{
    auto cache = makeCache([](FileByteCache::Settings &s) {
        s.entryLimit = 1;
        s.handoffMs = 0;
    });
    const QUrl pinned = await(cache->store("p", QStringLiteral("p"), QStringLiteral("p")));
    EXPECT_TRUE(await(cache->pin(pinned)));
    const QUrl other = await(cache->store("o", QStringLiteral("o"), QStringLiteral("o")));
    await(cache->trim());
    EXPECT_TRUE(QFile::exists(pinned.toLocalFile()));
    EXPECT_FALSE(QFile::exists(other.toLocalFile()));
    EXPECT_FALSE(await(cache->lease({QUrl::fromLocalFile(temp.path())}, false)));
    EXPECT_FALSE(await(cache->lease({QUrl(QStringLiteral("https://example.com/a"))}, false)));

    const auto lease = await(cache->lease({pinned}, false));
    ASSERT_TRUE(lease);
    cache->endLease(*lease);
}

TEST_F(FileByteCacheTest, AStoreOvertakenByClearingIsCancelledAndLeavesNothing)
{
    // The disk work waits while `hold` is set, so the clearing surely comes
    // while the store is still in flight.
    auto hold = std::make_shared<std::atomic<bool>>(false);
    auto cache = makeCache([hold](FileByteCache::Settings &settings) {
        settings.beforeDiskOperation = [hold]() {
            while (hold->load())
                std::this_thread::sleep_for(1ms);
        };
    });
    await(cache->store("old", QStringLiteral("old"), QStringLiteral("a")));
    hold->store(true);
    auto store = vrax::spawn(cache->store("mine", QStringLiteral("f1"), QStringLiteral("a.txt")));
    cache->clear();
    hold->store(false);
    ASSERT_TRUE(spin([&store]() { return store.isDone(); }));
    EXPECT_THROW(store.takeResult(), vrax::CancellationError);
    EXPECT_TRUE(cache->knownURLs().isEmpty());
    EXPECT_TRUE(spin([this]() { return filesOnDisk().isEmpty(); }));
    EXPECT_EQ(cache->generation(), 1);

    // A store after the clearing waits for it and then writes.
    const QUrl url = await(cache->store("new", QStringLiteral("f2"), QStringLiteral("b.txt")));
    EXPECT_EQ(contents(url), "new");
    EXPECT_EQ(filesOnDisk(), QStringList{QStringLiteral("f2/b.txt")});
}

TEST_F(FileByteCacheTest, SignOutRaisesTheStoredEpochBeforeTheCacheIsCleared)
{
    auto storage = std::make_unique<velko::test::PreferencesStorageDouble>();
    velko::Preferences preferences(std::move(storage));
    preferences.setValue(QStringLiteral("fileCacheEpoch"), 4);
    FileByteCache::attachEpochStore(&preferences);
    EXPECT_EQ(FileByteCache::epoch(), 4);
    auto cache = makeCache();
    await(cache->store("a", QStringLiteral("a"), QStringLiteral("a")));
    FileByteCache::signOut(cache);
    EXPECT_EQ(FileByteCache::epoch(), 5);
    EXPECT_EQ(preferences.integerValue(QStringLiteral("fileCacheEpoch")), 5);
    EXPECT_TRUE(spin([this]() { return !QDir(cacheRoot()).exists(); }));
    FileByteCache::attachEpochStore(nullptr);
}

} // namespace
