#pragma once

// The disk side of the byte cache (FileByteCache): the cache folder, an index
// of the files in it, the leases that keep files from eviction, and the
// eviction pass that keeps the cache within its limits. Every member runs on
// the cache's one serial queue ("ai.velko.file-cache"); the main thread only
// sends it jobs and applies the snapshots it publishes.
//
// Paths are absolute and clean (QDir::cleanPath); a snapshot lists the paths
// of the index. Times are milliseconds since 1970 from the injected clock.
//
// Folders are made 0700 and files 0600; files are written through QSaveFile,
// so a reader never sees half a file. Downloads stream into a partial file
// (openPartial/appendPartial) that becomes the cache file when committed, or
// goes when discarded or when the cache is cleared.

#include "app/files/FileCacheError.h"

#include "sdk/core/async/CancellationError.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

class QSaveFile;

namespace velko {

class FileCacheDiskWorker : public std::enable_shared_from_this<FileCacheDiskWorker>
{
public:
    static constexpr qint64 distantPast = std::numeric_limits<qint64>::min();
    static constexpr qint64 defaultByteLimit = 268435456; // 256 MiB
    static constexpr qint64 defaultEntryLimit = 1024;
    static constexpr qint64 defaultHandoffMs = 10000;

    struct Entry
    {
        qint64 bytes = 0;
        qint64 accessed = distantPast;     // the eviction order
        qint64 handoffUntil = distantPast; // not evicted before this moment
    };

    struct Snapshot
    {
        qint64 generation = 0;
        qint64 revision = 0;
        QSet<QString> paths;
    };

    struct Settings
    {
        QString root;
        qint64 byteLimit = defaultByteLimit;
        qint64 entryLimit = defaultEntryLimit;
        qint64 handoffMs = defaultHandoffMs;
        std::function<qint64()> now;               // default: the wall clock
        std::function<void()> beforeDiskOperation; // default: nothing
    };

    using Observer = std::function<void(const Snapshot &)>;
    // What a clearing gives: the empty snapshot, or why the folder could not go.
    using ClearOutcome = std::variant<Snapshot, FileCacheError>;

    explicit FileCacheDiskWorker(Settings settings);
    ~FileCacheDiskWorker();
    FileCacheDiskWorker(const FileCacheDiskWorker &) = delete;
    FileCacheDiskWorker &operator=(const FileCacheDiskWorker &) = delete;

    const QString &root() const { return m_settings.root; }

    void setObserver(Observer observer) { m_observer = std::move(observer); }

    // One job: fails with CancellationError when `generation` is not the
    // worker's; otherwise runs the hook and the body and publishes a snapshot
    // after a body that succeeded.
    template <class R>
    std::pair<R, Snapshot> perform(qint64 generation, const std::function<R(FileCacheDiskWorker &)> &body)
    {
        if (generation != m_generation)
            throw vrax::CancellationError();
        beforeDiskOperation();
        R value = body(*this);
        return {std::move(value), publish()};
    }

    // Inside a job. Throws FileCacheError.
    QString write(const QByteArray &bytes, const QString &fileID, const QString &name);
    std::optional<QString> existingPath(const QString &fileID, const QString &name, bool touch);
    std::optional<QUuid> lease(const QList<QString> &paths, bool refresh);
    void trimToLimits();
    void indexDiskIfNeeded();
    bool refreshEntry(const QString &path);
    bool touch(const QString &path);

    // Jobs of their own.
    void endLease(const QUuid &id, qint64 generation);
    ClearOutcome clear(qint64 generation);
    void runCleanup(qint64 generation);

    // Streaming writes. openPartial and appendPartial are jobs of their own
    // that report nothing: a failure is kept and thrown by commitPartial.
    void openPartial(qint64 generation, const QUuid &id, const QString &fileID, const QString &name);
    void appendPartial(const QUuid &id, const QByteArray &bytes);
    // Inside a job: the partial file becomes the cache file; its path. Throws
    // FileCacheError, or CancellationError when the partial is gone (a
    // clearing dropped it).
    QString commitPartial(const QUuid &id);
    void discardPartial(const QUuid &id);

    // Read by tests.
    const QHash<QString, Entry> &entries() const { return m_entries; }
    qint64 generation() const { return m_generation; }
    qint64 revision() const { return m_revision; }
    bool needsCleanRoot() const { return m_needsCleanRoot; }
    bool hasPendingCleanup() const { return m_cleanupPending; }
    int leaseCount() const { return int(m_leases.size()); }
    int partialCount() const { return int(m_partials.size()); }

private:
    struct Partial;

    qint64 now() const;
    void beforeDiskOperation();
    Snapshot publish();
    void publishIfObserved();
    void scheduleCleanup();
    // Removes an old root that a failed clearing left, then makes the
    // identifier's folder. Throws FileCacheError.
    void prepareFolder(const QString &path);
    bool isInsideRoot(const QString &path) const;

    Settings m_settings;
    QHash<QString, Entry> m_entries;
    QHash<QUuid, QSet<QString>> m_leases;
    QHash<QUuid, std::shared_ptr<Partial>> m_partials;
    bool m_hasIndexedDisk = false;
    bool m_needsCleanRoot = false;
    qint64 m_generation = 0;
    qint64 m_revision = 0;
    bool m_cleanupPending = false;
    quint64 m_cleanupSerial = 0;
    Observer m_observer;
};

} // namespace velko
