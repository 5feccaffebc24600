#pragma once

// The one process-wide store of downloaded file bytes on this machine, under
// "$XDG_CACHE_HOME/ai.velko.mac/Files". A main-thread model; every disk
// access is done for it by its FileCacheDiskWorker on the serial queue
// "ai.velko.file-cache".
//
//   auto cache = velko::FileByteCache::shared();           // null without a cache folder
//   QUrl url = co_await cache->store(bytes, fileID, name); // throws
//   auto lease = co_await cache->lease({url}, true);       // keeps it from eviction
//   cache->endLease(*lease);
//
// - Two counters separate sign-ins: the generation (raised by clear(); an
//   operation started before it gives up its result) and the persisted epoch
//   (raised at sign-out; a cache address kept across waits, windows or a
//   restart is stale once the epoch moved).
// - Gated operations (existingURL, lease, pin, trim) answer nothing for every
//   failure; store and commitPartial throw.
// - knownURLs() is the set of files on disk as of the last snapshot; changed()
//   is emitted only when it changes.
// - Downloads stream into a partial file (beginPartial, appendPartial) that
//   becomes the cache file on commitPartial; a clearing drops partials, so a
//   download in flight at sign-out leaves nothing behind.

#include "app/files/FileCacheDiskWorker.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/Observed.h"

#include "sdk/core/async/Promise.h"
#include "sdk/core/async/SharedTask.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QSet>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <memory>
#include <optional>

namespace vrax {
class SerialQueue;
}

namespace velko {

class Preferences;

class FileByteCache : public Model
{
    Q_OBJECT

public:
    // The worker's settings; the shared cache uses the defaults under its root.
    using Settings = FileCacheDiskWorker::Settings;

    // The shared cache, made on first use; null when there is no cache folder.
    static std::shared_ptr<FileByteCache> shared();
    // "$XDG_CACHE_HOME/ai.velko.mac/Files", or nothing.
    static std::optional<QString> defaultRoot();

    // The persisted epoch ("fileCacheEpoch"); 0 until a store is attached and
    // while the key is absent.
    static qint64 epoch();
    // Reads the epoch from the application's preferences; sign-out writes it
    // back there. Main thread.
    static void attachEpochStore(Preferences *preferences);
    // Sign-out: raises the epoch, stores it, then clears `cache` (the shell
    // passes shared()).
    static void signOut(const std::shared_ptr<FileByteCache> &cache);
    // Tests: the epoch as if read from the store.
    static void setEpochForTesting(qint64 epoch);

    ~FileByteCache() override;

    QString root() const;
    // Observed: the files on disk, as local file URLs.
    const QSet<QUrl> &knownURLs() const { return m_knownURLs; }
    qint64 generation() const { return m_generation; }

    // Writes the bytes as the cache file of that identifier and name, marks it
    // used now with a hand-off of 10 seconds, then trims the cache. Throws
    // CancellationError (a clearing or a cancelled caller), FileCacheError.
    vrax::Task<QUrl> store(QByteArray bytes, QString fileID, QString name);
    vrax::Task<std::optional<QUrl>> existingURL(QString fileID, QString name, bool touch);
    // The cache file's URL when knownURLs holds it.
    std::optional<QUrl> cachedURL(const QString &fileID, const QString &name) const;
    // Nothing when a URL lies outside the cache or a file is not on disk.
    vrax::Task<std::optional<QUuid>> lease(QList<QUrl> urls, bool refresh);
    // lease(urls, true) on the shared cache; nothing without one.
    static vrax::Task<std::optional<QUuid>> leaseShared(QList<QUrl> urls);
    // A lease on one file, kept until the next clearing.
    vrax::Task<bool> pin(QUrl url);
    void endLease(const QUuid &id);
    // Sign-out: forgets every file and removes the cache folder.
    void clear();
    // Quit: one eviction pass, waited for.
    vrax::Task<void> trim();

    // Streaming writes: the partial file of a download, written off the main
    // thread in the order the pieces came.
    // `generation`: the cache generation the download began in; a partial of
    // an older one is never written and its commit fails as cancelled.
    QUuid beginPartial(const QString &fileID, const QString &name, std::optional<qint64> generation = std::nullopt);
    void appendPartial(const QUuid &id, const QByteArray &bytes);
    // The partial file becomes the cache file (as store()); throws as store().
    vrax::Task<QUrl> commitPartial(QUuid id);
    void discardPartial(const QUuid &id);

    // Use makeFileByteCache(), which also starts it.
    explicit FileByteCache(Settings settings);

private:
    friend std::shared_ptr<FileByteCache> makeFileByteCache(Settings settings);

    // One job behind the last clearing. Throws CancellationError when a
    // clearing came meanwhile or the caller was cancelled (`onStale` then gets
    // the job's value), and the body's own errors.
    template <class R>
    static vrax::Task<R> run(std::shared_ptr<FileByteCache> self, std::function<R(FileCacheDiskWorker &)> body,
                             std::function<void(FileByteCache &, const R &, qint64)> onStale = {});
    template <class R>
    static vrax::Task<std::optional<R>> gate(std::shared_ptr<FileByteCache> self,
                                             std::function<R(FileCacheDiskWorker &)> body,
                                             std::function<void(FileByteCache &, const R &, qint64)> onStale = {});
    static vrax::Task<void> followClearing(std::weak_ptr<FileByteCache> weak,
                                           vrax::Pending<FileCacheDiskWorker::ClearOutcome> pending, qint64 generation);
    static vrax::Task<QUrl> storeTask(std::shared_ptr<FileByteCache> self, QByteArray bytes, QString fileID,
                                      QString name);
    static vrax::Task<std::optional<QUrl>> existingTask(std::shared_ptr<FileByteCache> self, QString fileID,
                                                        QString name, bool touch);
    static vrax::Task<std::optional<QUuid>> leaseTask(std::shared_ptr<FileByteCache> self, QList<QUrl> urls,
                                                      bool refresh);
    static vrax::Task<QUrl> commitTask(std::shared_ptr<FileByteCache> self, QUuid id);
    static vrax::Task<void> trimTask(std::shared_ptr<FileByteCache> self);
    void start();
    void apply(const FileCacheDiskWorker::Snapshot &snapshot);
    void post(std::function<void(FileCacheDiskWorker &)> job);
    std::shared_ptr<FileByteCache> self();

    Observed<QSet<QUrl>> m_knownURLs{this};
    std::unique_ptr<vrax::SerialQueue> m_queue;
    std::shared_ptr<FileCacheDiskWorker> m_worker;
    qint64 m_generation = 0;
    qint64 m_appliedRevision = -1;
    vrax::SharedTask<void> m_maintenance;
    vrax::TaskHandle<std::optional<bool>> m_startup;
    QHash<QUuid, qint64> m_partialGenerations;
};

// A cache over its own root (tests, benchmarks); the shared one is made by
// FileByteCache::shared().
std::shared_ptr<FileByteCache> makeFileByteCache(FileByteCache::Settings settings);

} // namespace velko
