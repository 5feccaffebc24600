#include "app/files/FileCacheDiskWorker.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

using velko::FileCacheDiskWorker;

namespace {

constexpr qint64 MiB = 1024 * 1024;

// A worker over a private folder whose clock the test moves.
class FileCacheDiskWorkerTest : public ::testing::Test
{
protected:
    std::shared_ptr<FileCacheDiskWorker> make(qint64 byteLimit = FileCacheDiskWorker::defaultByteLimit,
                                              qint64 entryLimit = FileCacheDiskWorker::defaultEntryLimit)
    {
        FileCacheDiskWorker::Settings settings;
        settings.root = root();
        settings.byteLimit = byteLimit;
        settings.entryLimit = entryLimit;
        settings.now = [this]() { return now; };
        return std::make_shared<FileCacheDiskWorker>(settings);
    }

    QString root() const { return temp.path() + QStringLiteral("/ai.velko.mac/Files"); }

    // A file put into the cache folder by an earlier run: `size` bytes
    // (sparse, so large ones cost no disk), modified at `modified` (ms).
    QString plant(const QString &folder, const QString &name, qint64 size, qint64 modified)
    {
        QDir().mkpath(root() + u'/' + folder);
        const QString path = root() + u'/' + folder + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));
        EXPECT_TRUE(file.setFileTime(QDateTime::fromMSecsSinceEpoch(modified), QFileDevice::FileModificationTime));
        return path;
    }

    static int mode(const QString &path)
    {
        struct stat info;
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
    }

    QTemporaryDir temp;
    qint64 now = 1'000'000'000'000;
};

TEST_F(FileCacheDiskWorkerTest, WritesPrivateFilesIntoPrivateFolders)
{
    auto worker = make();
    const QString path = worker->write("hello", QStringLiteral("f1"), QStringLiteral("a.txt"));
    EXPECT_EQ(path, root() + QStringLiteral("/f1/a.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "hello");
    EXPECT_EQ(mode(path), 0600);
    EXPECT_EQ(mode(root() + QStringLiteral("/f1")), 0700);
    EXPECT_EQ(mode(root()), 0700);
    EXPECT_EQ(mode(QFileInfo(root()).path()), 0700);

    EXPECT_EQ(worker->existingPath(QStringLiteral("f1"), QStringLiteral("a.txt"), false), path);
    EXPECT_FALSE(worker->existingPath(QStringLiteral("f1"), QStringLiteral("b.txt"), false));
    EXPECT_THROW(worker->write("x", QStringLiteral("./"), QStringLiteral("a")), velko::FileCacheError);
}

TEST_F(FileCacheDiskWorkerTest, SimilarIdentifiersNeverServeEachOthersBytes)
{
    auto worker = make();
    worker->write("first", QStringLiteral("art_1"), QStringLiteral("a.txt"));
    worker->write("second", QStringLiteral("art1"), QStringLiteral("a.txt"));
    const auto first = worker->existingPath(QStringLiteral("art_1"), QStringLiteral("a.txt"), false);
    ASSERT_TRUE(first);
    QFile file(*first);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "first");
}

TEST_F(FileCacheDiskWorkerTest, AboveTheEntryLimitTheOldestFileAndItsFolderGo)
{
    for (int i = 0; i < 1024; ++i)
        plant(QStringLiteral("id%1").arg(i), QStringLiteral("f"), 1, 1000 + i);
    plant(QStringLiteral("id0"), QStringLiteral(".keep"), 1, 0); // hidden: not indexed, keeps its folder
    plant(QStringLiteral("id1"), QStringLiteral("g"), 0, 999);   // the 1025th file, the oldest
    auto worker = make();
    worker->trimToLimits();
    EXPECT_EQ(worker->entries().size(), 1024);
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("/id1/g"))) << "the oldest access goes first";
    EXPECT_TRUE(QFile::exists(root() + QStringLiteral("/id1/f")));
    EXPECT_TRUE(QFile::exists(root() + QStringLiteral("/id0/f")));

    worker->write("x", QStringLiteral("new"), QStringLiteral("n"));
    EXPECT_EQ(worker->entries().size(), 1024);
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("/id0/f")));
    EXPECT_TRUE(QDir(root() + QStringLiteral("/id0")).exists()) << "a folder that still holds a file stays";

    worker->write("y", QStringLiteral("newer"), QStringLiteral("n"));
    EXPECT_FALSE(QDir(root() + QStringLiteral("/id1")).exists()) << "an emptied folder goes";
}

TEST_F(FileCacheDiskWorkerTest, AboveTheByteLimitLeasesAndHandOffsProtectFiles)
{
    const QString oldest = plant(QStringLiteral("a"), QStringLiteral("f"), 100 * MiB, 1000);
    const QString middle = plant(QStringLiteral("b"), QStringLiteral("f"), 100 * MiB, 2000);
    const QString newest = plant(QStringLiteral("c"), QStringLiteral("f"), 100 * MiB, 3000);
    auto worker = make();
    const auto lease = worker->lease({oldest}, false);
    ASSERT_TRUE(lease);
    worker->trimToLimits();
    EXPECT_TRUE(QFile::exists(oldest)) << "leased";
    EXPECT_FALSE(QFile::exists(middle));
    EXPECT_TRUE(QFile::exists(newest));

    // Over the limit again, with only a leased file and one in hand-off: the
    // pass stops over the limit.
    worker->write(QByteArray(int(60 * MiB), 'x'), QStringLiteral("d"), QStringLiteral("f"));
    EXPECT_FALSE(QFile::exists(newest));
    const QString fresh = plant(QStringLiteral("e"), QStringLiteral("f"), 100 * MiB, 500);
    now += 1;
    worker->touch(fresh);
    worker->trimToLimits();
    EXPECT_TRUE(QFile::exists(fresh)) << "a file in hand-off stays";
    EXPECT_TRUE(QFile::exists(oldest));

    // Once the hand-off ended, the delayed cleanup evicts the oldest unleased file.
    now += FileCacheDiskWorker::defaultHandoffMs;
    worker->runCleanup(worker->generation());
    EXPECT_TRUE(QFile::exists(oldest));
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("/d/f"))) << "accessed before the fresh file was";

    worker->endLease(*lease, worker->generation());
    EXPECT_EQ(worker->leaseCount(), 0);
}

TEST_F(FileCacheDiskWorkerTest, LeasesNeedEveryFileInsideTheCache)
{
    auto worker = make();
    const QString a = worker->write("a", QStringLiteral("a"), QStringLiteral("a"));
    EXPECT_FALSE(worker->lease({a, temp.path() + QStringLiteral("/elsewhere")}, false)) << "outside the root";
    EXPECT_FALSE(worker->lease({a, root() + QStringLiteral("/../Files/x/missing")}, false)) << "missing file";
    EXPECT_EQ(worker->leaseCount(), 0);
    EXPECT_TRUE(worker->lease({}, false)) << "an empty lease protects nothing but exists";
    EXPECT_TRUE(worker->lease({a, root() + QStringLiteral("/a/./a")}, true));
}

TEST_F(FileCacheDiskWorkerTest, AFileDeletedElsewhereLeavesTheIndexAtTheNextPass)
{
    auto worker = make();
    const QString a = worker->write("a", QStringLiteral("a"), QStringLiteral("a"));
    QFile::remove(a);
    worker->trimToLimits();
    EXPECT_TRUE(worker->entries().isEmpty());
}

TEST_F(FileCacheDiskWorkerTest, ClearingRemovesTheFolderAndDropsPartialDownloads)
{
    auto worker = make();
    worker->write("a", QStringLiteral("a"), QStringLiteral("a"));
    const QUuid partial = QUuid::createUuid();
    worker->openPartial(0, partial, QStringLiteral("p"), QStringLiteral("p.bin"));
    worker->appendPartial(partial, "half of it");
    QList<qint64> published;
    worker->setObserver([&published](const FileCacheDiskWorker::Snapshot &s) { published.append(s.revision); });

    const auto outcome = worker->clear(1);
    ASSERT_TRUE(std::holds_alternative<FileCacheDiskWorker::Snapshot>(outcome));
    EXPECT_TRUE(std::get<FileCacheDiskWorker::Snapshot>(outcome).paths.isEmpty());
    EXPECT_EQ(published.size(), 1);
    EXPECT_FALSE(QDir(root()).exists());
    EXPECT_THROW(worker->commitPartial(partial), vrax::CancellationError);
    worker->appendPartial(partial, "the rest");
    worker->openPartial(0, QUuid::createUuid(), QStringLiteral("late"), QStringLiteral("x")); // an old generation
    EXPECT_FALSE(QDir(root()).exists()) << "nothing of the old sign-in comes back";

    std::function<int(FileCacheDiskWorker &)> body = [](FileCacheDiskWorker &) { return 1; };
    EXPECT_THROW(worker->perform<int>(0, body), vrax::CancellationError);
    EXPECT_EQ(worker->perform<int>(1, body).first, 1);
}

TEST_F(FileCacheDiskWorkerTest, PartialDownloadsBecomeCacheFilesOnlyWhenCommitted)
{
    auto worker = make();
    const QUuid kept = QUuid::createUuid();
    worker->openPartial(0, kept, QStringLiteral("k"), QStringLiteral("k.txt"));
    worker->appendPartial(kept, "one ");
    worker->appendPartial(kept, "two");
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("/k/k.txt"))) << "never half a file under its name";
    const QString path = worker->commitPartial(kept);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "one two");
    EXPECT_EQ(mode(path), 0600);
    EXPECT_TRUE(worker->entries().contains(path));

    const QUuid dropped = QUuid::createUuid();
    worker->openPartial(0, dropped, QStringLiteral("d"), QStringLiteral("d.txt"));
    worker->appendPartial(dropped, "x");
    worker->discardPartial(dropped);
    EXPECT_TRUE(QDir(root() + QStringLiteral("/d")).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(worker->partialCount(), 0);
}

} // namespace
