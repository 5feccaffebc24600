#include "app/files/FileByteCache.h"

#include "app/files/FileCachePaths.h"
#include "app/platform/Log.h"
#include "app/platform/Preferences.h"

#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/SerialQueue.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>

#include <variant>

namespace velko {

namespace {

const QString fileCacheEpochKey = QStringLiteral("fileCacheEpoch");

qint64 s_epoch = 0;
QPointer<Preferences> s_epochStore;

QString cacheLocalPath(const QUrl &url)
{
    return url.isLocalFile() ? QDir::cleanPath(url.toLocalFile()) : QString();
}

QUrl cacheFileURL(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

} // namespace

// --- Shared instance and epoch ---------------------------------------------

std::optional<QString> FileByteCache::defaultRoot()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        return std::nullopt;
    return QDir::cleanPath(base + QStringLiteral("/ai.velko.mac/Files"));
}

std::shared_ptr<FileByteCache> FileByteCache::shared()
{
    // Kept to the very end of the process on purpose: its queue's thread must
    // not be stopped from a static destructor, after the application is gone.
    static const auto *instance = new std::shared_ptr<FileByteCache>([]() -> std::shared_ptr<FileByteCache> {
        const auto root = defaultRoot();
        if (!root)
            return nullptr;
        Settings settings;
        settings.root = *root;
        return makeFileByteCache(std::move(settings));
    }());
    return *instance;
}

qint64 FileByteCache::epoch()
{
    return s_epoch;
}

void FileByteCache::attachEpochStore(Preferences *preferences)
{
    s_epochStore = preferences;
    if (preferences)
        s_epoch = preferences->integerValue(fileCacheEpochKey).value_or(0);
}

void FileByteCache::setEpochForTesting(qint64 epoch)
{
    s_epoch = epoch;
}

void FileByteCache::signOut(const std::shared_ptr<FileByteCache> &cache)
{
    // Raised and stored before the folder goes, so that even a failed removal
    // leaves every kept address stale, also after a restart.
    ++s_epoch;
    if (s_epochStore)
        s_epochStore->setValue(fileCacheEpochKey, s_epoch);
    if (cache)
        cache->clear();
}

// --- Making ----------------------------------------------------------------

std::shared_ptr<FileByteCache> makeFileByteCache(FileByteCache::Settings settings)
{
    auto cache = makeModel<FileByteCache>(std::move(settings));
    cache->start();
    return cache;
}

FileByteCache::FileByteCache(Settings settings)
    : m_queue(std::make_unique<vrax::SerialQueue>(QStringLiteral("ai.velko.file-cache"))),
      m_worker(std::make_shared<FileCacheDiskWorker>(std::move(settings)))
{
}

FileByteCache::~FileByteCache()
{
    // The queue first: its thread ends (with the cleanup timer) before the
    // worker it runs jobs on goes.
    m_queue.reset();
}

std::shared_ptr<FileByteCache> FileByteCache::self()
{
    return std::static_pointer_cast<FileByteCache>(shared_from_this());
}

QString FileByteCache::root() const
{
    return m_worker->root();
}

void FileByteCache::post(std::function<void(FileCacheDiskWorker &)> job)
{
    QObject *context = m_queue->context();
    if (!context)
        return;
    QMetaObject::invokeMethod(
        context, [worker = m_worker, job = std::move(job)]() { job(*worker); }, Qt::QueuedConnection);
}

void FileByteCache::start()
{
    std::weak_ptr<FileByteCache> weak = self();
    // Called on the queue's thread; hands the snapshot to the main thread.
    auto observer = [weak](const FileCacheDiskWorker::Snapshot &snapshot) {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [weak, snapshot]() {
                if (auto cache = weak.lock())
                    cache->apply(snapshot);
            },
            Qt::QueuedConnection);
    };
    post([observer](FileCacheDiskWorker &worker) { worker.setObserver(observer); });
    // The first snapshot lists every file already on disk.
    std::function<bool(FileCacheDiskWorker &)> index = [](FileCacheDiskWorker &worker) {
        worker.indexDiskIfNeeded();
        return true;
    };
    m_startup = vrax::spawn(gate<bool>(self(), index));
}

void FileByteCache::apply(const FileCacheDiskWorker::Snapshot &snapshot)
{
    if (snapshot.generation != m_generation || m_appliedRevision >= snapshot.revision)
        return;
    m_appliedRevision = snapshot.revision;
    QSet<QUrl> urls;
    urls.reserve(snapshot.paths.size());
    for (const QString &path : snapshot.paths)
        urls.insert(cacheFileURL(path));
    m_knownURLs.set(std::move(urls));
}

// --- The gate --------------------------------------------------------------

template <class R>
vrax::Task<R> FileByteCache::run(std::shared_ptr<FileByteCache> self, std::function<R(FileCacheDiskWorker &)> body,
                                 std::function<void(FileByteCache &, const R &, qint64)> onStale)
{
    const qint64 generation = self->m_generation;
    vrax::SharedTask<void> maintenance = self->m_maintenance;
    if (maintenance.isValid()) {
        try {
            co_await maintenance.result();
        } catch (const std::exception &) {
            // its outcome is the clearing's business
        }
        if (self->m_generation != generation)
            throw vrax::CancellationError();
    }
    co_await vrax::checkCancellation();

    auto worker = self->m_worker;
    auto job = [worker, generation, body]() { return worker->perform<R>(generation, body); };
    std::pair<R, FileCacheDiskWorker::Snapshot> done = co_await self->m_queue->run(job);

    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    if (self->m_generation != generation || token.isCancelled()) {
        if (onStale)
            onStale(*self, done.first, generation);
        throw vrax::CancellationError();
    }
    self->apply(done.second);
    co_return std::move(done.first);
}

template <class R>
vrax::Task<std::optional<R>> FileByteCache::gate(std::shared_ptr<FileByteCache> self,
                                                 std::function<R(FileCacheDiskWorker &)> body,
                                                 std::function<void(FileByteCache &, const R &, qint64)> onStale)
{
    std::optional<R> value;
    try {
        value.emplace(co_await run<R>(std::move(self), std::move(body), std::move(onStale)));
    } catch (const std::exception &) {
        // every failure reads as nothing
    }
    co_return value;
}

// --- Operations ------------------------------------------------------------

vrax::Task<QUrl> FileByteCache::store(QByteArray bytes, QString fileID, QString name)
{
    return storeTask(self(), std::move(bytes), std::move(fileID), std::move(name));
}

vrax::Task<QUrl> FileByteCache::storeTask(std::shared_ptr<FileByteCache> self, QByteArray bytes, QString fileID,
                                          QString name)
{
    std::function<QString(FileCacheDiskWorker &)> body = [bytes, fileID, name](FileCacheDiskWorker &worker) {
        return worker.write(bytes, fileID, name);
    };
    const QString path = co_await run<QString>(std::move(self), std::move(body));
    co_return cacheFileURL(path);
}

vrax::Task<std::optional<QUrl>> FileByteCache::existingURL(QString fileID, QString name, bool touch)
{
    return existingTask(self(), std::move(fileID), std::move(name), touch);
}

vrax::Task<std::optional<QUrl>> FileByteCache::existingTask(std::shared_ptr<FileByteCache> self, QString fileID,
                                                            QString name, bool touch)
{
    std::function<std::optional<QString>(FileCacheDiskWorker &)> body =
        [fileID, name, touch](FileCacheDiskWorker &worker) { return worker.existingPath(fileID, name, touch); };
    const auto found = co_await gate<std::optional<QString>>(std::move(self), std::move(body));
    if (!found || !*found)
        co_return std::nullopt;
    co_return cacheFileURL(**found);
}

std::optional<QUrl> FileByteCache::cachedURL(const QString &fileID, const QString &name) const
{
    const auto path = fileCachePath(m_worker->root(), fileID, name);
    if (!path)
        return std::nullopt;
    const QUrl url = cacheFileURL(*path);
    if (!m_knownURLs->contains(url))
        return std::nullopt;
    return url;
}

vrax::Task<std::optional<QUuid>> FileByteCache::lease(QList<QUrl> urls, bool refresh)
{
    return leaseTask(self(), std::move(urls), refresh);
}

vrax::Task<std::optional<QUuid>> FileByteCache::leaseTask(std::shared_ptr<FileByteCache> self, QList<QUrl> urls,
                                                          bool refresh)
{
    QList<QString> paths;
    for (const QUrl &url : std::as_const(urls)) {
        const QString path = cacheLocalPath(url);
        if (path.isEmpty())
            co_return std::nullopt; // not a file on this machine: never inside the cache
        paths.append(path);
    }
    std::function<std::optional<QUuid>(FileCacheDiskWorker &)> body = [paths, refresh](FileCacheDiskWorker &worker) {
        return worker.lease(paths, refresh);
    };
    // A lease whose caller went away (or that a clearing overtook) ends at once.
    std::function<void(FileByteCache &, const std::optional<QUuid> &, qint64)> onStale =
        [](FileByteCache &cache, const std::optional<QUuid> &id, qint64 generation) {
            if (id)
                cache.post([id = *id, generation](FileCacheDiskWorker &worker) { worker.endLease(id, generation); });
        };
    const auto leased = co_await gate<std::optional<QUuid>>(std::move(self), std::move(body), std::move(onStale));
    if (!leased)
        co_return std::nullopt;
    co_return *leased;
}

vrax::Task<std::optional<QUuid>> FileByteCache::leaseShared(QList<QUrl> urls)
{
    auto cache = shared();
    if (!cache)
        co_return std::nullopt;
    co_return co_await cache->lease(std::move(urls), true);
}

vrax::Task<bool> FileByteCache::pin(QUrl url)
{
    // The id is not handed out: the lease lasts until the next clearing.
    const QList<QUrl> urls{url};
    const auto leased = co_await lease(urls, true);
    co_return leased.has_value();
}

void FileByteCache::endLease(const QUuid &id)
{
    const qint64 generation = m_generation;
    post([id, generation](FileCacheDiskWorker &worker) { worker.endLease(id, generation); });
}

void FileByteCache::clear()
{
    const qint64 generation = ++m_generation;
    m_appliedRevision = -1;
    m_knownURLs.set(QSet<QUrl>());
    m_partialGenerations.clear();
    auto made = vrax::makePromise<FileCacheDiskWorker::ClearOutcome>();
    auto promise = std::make_shared<vrax::Promise<FileCacheDiskWorker::ClearOutcome>>(std::move(made.first));
    // Queued now, before any operation that starts after this call.
    post([promise, generation](FileCacheDiskWorker &worker) { promise->fulfil(worker.clear(generation)); });
    // The previous follower is released, not cancelled: the clearing it
    // follows runs on regardless, and its outcome is stale now.
    m_maintenance = vrax::SharedTask<void>(followClearing(self(), std::move(made.second), generation));
}

vrax::Task<void> FileByteCache::followClearing(std::weak_ptr<FileByteCache> weak,
                                               vrax::Pending<FileCacheDiskWorker::ClearOutcome> pending,
                                               qint64 generation)
{
    std::optional<FileCacheDiskWorker::ClearOutcome> outcome;
    try {
        outcome.emplace(co_await std::move(pending));
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (const std::exception &) {
        co_return; // the queue stopped
    }
    auto cache = weak.lock();
    if (!cache || cache->m_generation != generation)
        co_return;
    if (const auto *error = std::get_if<FileCacheError>(&*outcome)) {
        qCCritical(Log::files()).noquote() << "Clearing downloaded files failed:" << error->message();
        co_return;
    }
    cache->apply(std::get<FileCacheDiskWorker::Snapshot>(*outcome));
}

vrax::Task<void> FileByteCache::trim()
{
    return trimTask(self());
}

vrax::Task<void> FileByteCache::trimTask(std::shared_ptr<FileByteCache> self)
{
    std::function<bool(FileCacheDiskWorker &)> body = [](FileCacheDiskWorker &worker) {
        worker.trimToLimits();
        return true;
    };
    co_await gate<bool>(std::move(self), std::move(body));
}

// --- Streaming writes ------------------------------------------------------

QUuid FileByteCache::beginPartial(const QString &fileID, const QString &name, std::optional<qint64> began)
{
    const QUuid id = QUuid::createUuid();
    const qint64 generation = m_generation;
    if (began && *began != generation)
        return id; // unknown to the worker: appending does nothing, committing is cancelled
    m_partialGenerations.insert(id, generation);
    post([id, generation, fileID, name](FileCacheDiskWorker &worker) {
        worker.openPartial(generation, id, fileID, name);
    });
    return id;
}

void FileByteCache::appendPartial(const QUuid &id, const QByteArray &bytes)
{
    if (!m_partialGenerations.contains(id))
        return;
    post([id, bytes](FileCacheDiskWorker &worker) { worker.appendPartial(id, bytes); });
}

void FileByteCache::discardPartial(const QUuid &id)
{
    m_partialGenerations.remove(id);
    post([id](FileCacheDiskWorker &worker) { worker.discardPartial(id); });
}

vrax::Task<QUrl> FileByteCache::commitPartial(QUuid id)
{
    return commitTask(self(), id);
}

vrax::Task<QUrl> FileByteCache::commitTask(std::shared_ptr<FileByteCache> self, QUuid id)
{
    if (!self->m_partialGenerations.contains(id))
        throw vrax::CancellationError(); // a clearing dropped it
    self->m_partialGenerations.remove(id);
    std::function<QString(FileCacheDiskWorker &)> body = [id](FileCacheDiskWorker &worker) {
        return worker.commitPartial(id);
    };
    try {
        const QString path = co_await run<QString>(self, std::move(body));
        co_return cacheFileURL(path);
    } catch (...) {
        // A commit that never ran leaves its partial behind: drop it.
        self->post([id](FileCacheDiskWorker &worker) { worker.discardPartial(id); });
        throw;
    }
}

} // namespace velko
