#include "app/files/FileCacheDiskWorker.h"

#include "app/files/FileCachePaths.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace velko {

struct FileCacheDiskWorker::Partial
{
    QString path;
    std::unique_ptr<QSaveFile> file;
    std::optional<FileCacheError> error;
};

namespace {

constexpr QFileDevice::Permissions privateFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

FileCacheError cacheIOError(const QString &what)
{
    return FileCacheError(FileCacheError::Kind::io, what);
}

FileCacheError cacheSystemError(const QString &what)
{
    return cacheIOError(what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
}

// lstat: a symbolic link is never taken for the file it points at.
bool statCacheFile(const QString &path, struct stat *info)
{
    const QByteArray native = QFile::encodeName(path);
    return ::lstat(native.constData(), info) == 0 && S_ISREG(info->st_mode);
}

bool cachePathExists(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Makes `folder` and every missing folder above it, each 0700.
void makePrivateCacheFolders(const QString &folder)
{
    QStringList missing;
    QString path = folder;
    while (!path.isEmpty() && path != QStringLiteral("/") && !cachePathExists(path)) {
        missing.prepend(path);
        path = QFileInfo(path).path();
    }
    for (const QString &each : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(each).constData(), 0700) != 0 && errno != EEXIST)
            throw cacheSystemError(QStringLiteral("Could not create a cache folder"));
    }
}

qint64 cacheModificationTime(const struct stat &info)
{
    return qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

} // namespace

FileCacheDiskWorker::FileCacheDiskWorker(Settings settings) : m_settings(std::move(settings))
{
    m_settings.root = QDir::cleanPath(m_settings.root);
}

FileCacheDiskWorker::~FileCacheDiskWorker() = default;

qint64 FileCacheDiskWorker::now() const
{
    return m_settings.now ? m_settings.now() : QDateTime::currentMSecsSinceEpoch();
}

void FileCacheDiskWorker::beforeDiskOperation()
{
    if (m_settings.beforeDiskOperation)
        m_settings.beforeDiskOperation();
}

FileCacheDiskWorker::Snapshot FileCacheDiskWorker::publish()
{
    ++m_revision;
    Snapshot snapshot{m_generation, m_revision, {}};
    snapshot.paths.reserve(m_entries.size());
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        snapshot.paths.insert(it.key());
    if (m_observer)
        m_observer(snapshot);
    return snapshot;
}

void FileCacheDiskWorker::publishIfObserved()
{
    if (m_observer)
        publish();
}

bool FileCacheDiskWorker::isInsideRoot(const QString &path) const
{
    return path.size() > m_settings.root.size() + 1 && path.startsWith(m_settings.root)
           && path.at(m_settings.root.size()) == u'/';
}

void FileCacheDiskWorker::indexDiskIfNeeded()
{
    if (m_hasIndexedDisk)
        return;
    m_hasIndexedDisk = true;
    // Hidden files are skipped, symbolic links neither listed nor followed.
    QDirIterator it(m_settings.root, QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(it.next());
        struct stat info;
        if (!statCacheFile(path, &info))
            continue;
        m_entries.insert(path, Entry{qint64(info.st_size), cacheModificationTime(info), distantPast});
    }
}

bool FileCacheDiskWorker::refreshEntry(const QString &rawPath)
{
    indexDiskIfNeeded();
    const QString path = QDir::cleanPath(rawPath);
    struct stat info;
    if (!m_needsCleanRoot && isInsideRoot(path) && statCacheFile(path, &info)) {
        const auto old = m_entries.constFind(path);
        Entry entry;
        entry.bytes = qint64(info.st_size);
        entry.accessed = old != m_entries.cend() ? old->accessed : cacheModificationTime(info);
        entry.handoffUntil = old != m_entries.cend() ? old->handoffUntil : distantPast;
        m_entries.insert(path, entry);
        return true;
    }
    m_entries.remove(path);
    return false;
}

bool FileCacheDiskWorker::touch(const QString &rawPath)
{
    if (!refreshEntry(rawPath))
        return false;
    Entry &entry = m_entries[QDir::cleanPath(rawPath)];
    const qint64 at = now();
    entry.accessed = at;
    entry.handoffUntil = at + m_settings.handoffMs;
    scheduleCleanup();
    return true;
}

void FileCacheDiskWorker::prepareFolder(const QString &path)
{
    if (m_needsCleanRoot) {
        if (cachePathExists(m_settings.root) && !QDir(m_settings.root).removeRecursively())
            throw cacheIOError(QStringLiteral("Could not remove the old cache folder"));
        m_needsCleanRoot = false;
    }
    makePrivateCacheFolders(QFileInfo(path).path());
}

QString FileCacheDiskWorker::write(const QByteArray &bytes, const QString &fileID, const QString &name)
{
    const auto path = fileCachePath(m_settings.root, fileID, name);
    if (!path)
        throw FileCacheError(FileCacheError::Kind::noSuchFile,
                             QStringLiteral("The file identifier gives no cache path"));
    indexDiskIfNeeded();
    prepareFolder(*path);
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly))
        throw cacheIOError(file.errorString());
    file.setPermissions(privateFileMode);
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw cacheIOError(file.errorString());
    QFile::setPermissions(*path, privateFileMode);
    touch(*path);
    trimToLimits();
    return *path;
}

std::optional<QString> FileCacheDiskWorker::existingPath(const QString &fileID, const QString &name, bool touchIt)
{
    const auto path = fileCachePath(m_settings.root, fileID, name);
    if (!path)
        return std::nullopt;
    const bool present = touchIt ? touch(*path) : refreshEntry(*path);
    return present ? path : std::nullopt;
}

std::optional<QUuid> FileCacheDiskWorker::lease(const QList<QString> &paths, bool refresh)
{
    indexDiskIfNeeded();
    QSet<QString> set;
    for (const QString &path : paths)
        set.insert(QDir::cleanPath(path));
    for (const QString &path : std::as_const(set))
        if (!isInsideRoot(path))
            return std::nullopt;
    for (const QString &path : std::as_const(set)) {
        if (!refreshEntry(path))
            return std::nullopt;
        if (refresh) {
            Entry &entry = m_entries[path];
            const qint64 at = now();
            entry.accessed = at;
            entry.handoffUntil = at + m_settings.handoffMs;
            scheduleCleanup();
        }
    }
    const QUuid id = QUuid::createUuid();
    m_leases.insert(id, set);
    return id;
}

void FileCacheDiskWorker::endLease(const QUuid &id, qint64 generation)
{
    if (generation != m_generation)
        return;
    m_leases.remove(id);
    trimToLimits();
    publishIfObserved();
}

void FileCacheDiskWorker::trimToLimits()
{
    indexDiskIfNeeded();
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (cachePathExists(it.key()))
            ++it;
        else
            it = m_entries.erase(it);
    }
    QSet<QString> leased;
    for (const auto &set : std::as_const(m_leases))
        leased.unite(set);
    const qint64 at = now();
    qint64 total = 0;
    for (const Entry &entry : std::as_const(m_entries))
        total += entry.bytes;
    qint64 count = m_entries.size();
    if (total <= m_settings.byteLimit && count <= m_settings.entryLimit)
        return;

    struct Candidate
    {
        qint64 accessed;
        QString path;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(size_t(m_entries.size()));
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        candidates.push_back({it->accessed, it.key()});
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate &a, const Candidate &b) { return a.accessed < b.accessed; });

    for (const Candidate &candidate : candidates) {
        if (total <= m_settings.byteLimit && count <= m_settings.entryLimit)
            break;
        if (leased.contains(candidate.path))
            continue;
        const auto entry = m_entries.constFind(candidate.path);
        if (entry->handoffUntil > at)
            continue;
        if (::unlink(QFile::encodeName(candidate.path).constData()) != 0)
            continue;
        total -= entry->bytes;
        count -= 1;
        m_entries.erase(entry);
        // Fails, and is meant to, while the folder still holds anything.
        ::rmdir(QFile::encodeName(QFileInfo(candidate.path).path()).constData());
    }
}

void FileCacheDiskWorker::scheduleCleanup()
{
    if (m_cleanupPending)
        return;
    m_cleanupPending = true;
    const quint64 serial = ++m_cleanupSerial;
    const qint64 generation = m_generation;
    std::weak_ptr<FileCacheDiskWorker> weak = weak_from_this();
    // On the queue's thread, from its event loop.
    QTimer::singleShot(int(m_settings.handoffMs), [weak, serial, generation]() {
        auto worker = weak.lock();
        if (worker && worker->m_cleanupSerial == serial)
            worker->runCleanup(generation);
    });
}

void FileCacheDiskWorker::runCleanup(qint64 generation)
{
    if (generation != m_generation)
        return;
    m_cleanupPending = false;
    ++m_cleanupSerial; // a timer still pending for an earlier pass does nothing
    trimToLimits();
    publishIfObserved();
    const qint64 at = now();
    for (const Entry &entry : std::as_const(m_entries)) {
        if (entry.handoffUntil > at) {
            scheduleCleanup();
            break;
        }
    }
}

FileCacheDiskWorker::ClearOutcome FileCacheDiskWorker::clear(qint64 generation)
{
    m_generation = generation;
    m_cleanupPending = false;
    ++m_cleanupSerial;
    m_entries.clear();
    m_leases.clear();
    for (auto &partial : m_partials)
        if (partial->file)
            partial->file->cancelWriting();
    m_partials.clear(); // their temporary files go with them
    m_hasIndexedDisk = true;
    m_needsCleanRoot = true;
    beforeDiskOperation();
    if (cachePathExists(m_settings.root) && !QDir(m_settings.root).removeRecursively())
        return cacheIOError(QStringLiteral("Could not remove the cache folder"));
    m_needsCleanRoot = false;
    return publish();
}

void FileCacheDiskWorker::openPartial(qint64 generation, const QUuid &id, const QString &fileID, const QString &name)
{
    if (generation != m_generation)
        return; // a clearing came first: committing it fails as cancelled
    auto partial = std::make_shared<Partial>();
    m_partials.insert(id, partial);
    beforeDiskOperation();
    try {
        const auto path = fileCachePath(m_settings.root, fileID, name);
        if (!path)
            throw FileCacheError(FileCacheError::Kind::noSuchFile,
                                 QStringLiteral("The file identifier gives no cache path"));
        indexDiskIfNeeded();
        prepareFolder(*path);
        partial->path = *path;
        partial->file = std::make_unique<QSaveFile>(*path);
        if (!partial->file->open(QIODevice::WriteOnly))
            throw cacheIOError(partial->file->errorString());
        partial->file->setPermissions(privateFileMode);
    } catch (const FileCacheError &error) {
        partial->error = error;
        partial->file.reset();
    }
}

void FileCacheDiskWorker::appendPartial(const QUuid &id, const QByteArray &bytes)
{
    const auto it = m_partials.constFind(id);
    if (it == m_partials.cend() || (*it)->error || !(*it)->file)
        return;
    Partial &partial = **it;
    if (partial.file->write(bytes) != bytes.size()) {
        partial.error = cacheIOError(partial.file->errorString());
        partial.file->cancelWriting();
        partial.file.reset();
    }
}

QString FileCacheDiskWorker::commitPartial(const QUuid &id)
{
    const auto partial = m_partials.take(id);
    if (!partial)
        throw vrax::CancellationError();
    if (partial->error)
        throw *partial->error;
    if (!partial->file->commit())
        throw cacheIOError(partial->file->errorString());
    partial->file.reset();
    QFile::setPermissions(partial->path, privateFileMode);
    touch(partial->path);
    trimToLimits();
    return partial->path;
}

void FileCacheDiskWorker::discardPartial(const QUuid &id)
{
    const auto partial = m_partials.take(id);
    if (partial && partial->file)
        partial->file->cancelWriting();
}

} // namespace velko
