#include "app/files/FileDirectory.h"

#include "app/files/FileByteCache.h"
#include "app/files/FileCacheError.h"
#include "app/files/FileContentFetch.h"
#include "app/platform/Log.h"

#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/TaskGroup.h"
#include "sdk/endpoints/FilesAPI.h"
#include "sdk/schema/types/FileRecord.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QSet>

#include <utility>
#include <variant>

namespace velko {

namespace {

// How many record requests of one requestRecords() run at once.
constexpr int recordRequestLimit = 4;

struct FileRecordResult
{
    QString fileID;
    std::variant<FileInfo, AppError> result;
};

vrax::Task<FileRecordResult> fetchOneFileRecord(vrax::VRAXClient client, QString fileID)
{
    try {
        const vrax::FilesAPI files{client}; // named: a temporary inside co_await is destroyed twice by g++ 12
        const vrax::FileRecord record = co_await files.getFile(fileID);
        co_return FileRecordResult{fileID, FileInfo::fromRecord(record)};
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        co_return FileRecordResult{fileID, AppError::fromCurrentException()};
    }
}

bool isFileNotFoundFailure(const LoadState<FileInfo> &state)
{
    const AppError *error = state.error();
    return error && error->kind == AppError::Kind::notFound;
}

} // namespace

FileDirectory::FileDirectory(vrax::VRAXClient client, std::shared_ptr<FileByteCache> byteCache)
    : m_client(std::move(client)), m_byteCache(std::move(byteCache))
{
}

FileDirectory::~FileDirectory() = default;

// --- Records -------------------------------------------------------------

LoadState<FileInfo> FileDirectory::record(const QString &fileID) const
{
    return loadStateFor(m_records, fileID);
}

bool FileDirectory::needsRecord(const QString &fileID) const
{
    const LoadState<FileInfo> state = record(fileID);
    if (state.isIdle())
        return true;
    return state.isFailed() && !isFileNotFoundFailure(state);
}

bool FileDirectory::hasRetryableFailure(const QString &fileID) const
{
    if (m_isTornDown)
        return false;
    const LoadState<FileInfo> state = record(fileID);
    return state.isFailed() && !isFileNotFoundFailure(state);
}

void FileDirectory::setRecord(const QString &fileID, LoadState<FileInfo> state)
{
    m_records.insert(fileID, std::move(state));
    notifyChanged();
}

void FileDirectory::seedRecord(const FileInfo &info)
{
    if (m_isTornDown || isFileNotFoundFailure(record(info.id)))
        return;
    const LoadState<FileInfo> current = record(info.id);
    if (const FileInfo *value = current.loadedValue(); value && *value == info)
        return;
    setRecord(info.id, LoadState<FileInfo>::loaded(info));
}

void FileDirectory::requestRecords(const QList<QString> &fileIDs)
{
    QList<QString> wanted;
    QSet<QString> seen;
    for (const QString &id : fileIDs) {
        if (seen.contains(id))
            continue;
        seen.insert(id);
        if (needsRecord(id))
            wanted.append(id);
    }
    if (wanted.isEmpty() || m_isTornDown)
        return;
    {
        ChangeBatch batch(this);
        for (const QString &id : std::as_const(wanted))
            setRecord(id, record(id).reloading());
    }
    std::erase_if(m_recordTasks, [](const vrax::TaskHandle<> &task) { return task.isDone(); });
    m_recordTasks.push_back(spawnWeak(this, &FileDirectory::fetchRecords, wanted));
}

vrax::Task<void> FileDirectory::fetchRecords(WeakModel<FileDirectory> self, QList<QString> fileIDs)
{
    vrax::VRAXClient client = self.require()->m_client;
    vrax::TaskGroup<FileRecordResult> group({.maxConcurrent = recordRequestLimit, .cancelOnFailure = false});
    for (const QString &id : std::as_const(fileIDs))
        group.add(fetchOneFileRecord(client, id));
    for (;;) {
        std::optional<FileRecordResult> next = co_await group.next();
        if (!next)
            break;
        auto directory = self.lock();
        if (!directory || directory->m_isTornDown)
            continue; // dropped; the group drains
        if (const FileInfo *info = std::get_if<FileInfo>(&next->result)) {
            directory->setRecord(next->fileID, LoadState<FileInfo>::loaded(*info));
            continue;
        }
        const AppError error = std::get<AppError>(next->result);
        if (error.kind == AppError::Kind::sessionEnded && directory->onSessionEnded)
            directory->onSessionEnded();
        directory->setRecord(next->fileID, directory->record(next->fileID).failing(error));
    }
}

// --- Downloads -----------------------------------------------------------

DownloadState FileDirectory::downloadState(const QString &fileID) const
{
    return m_downloads.value(fileID).value_or(DownloadState::idle());
}

bool FileDirectory::isCurrent(qint64 epoch, const vrax::CancellationToken &token) const
{
    return !m_isTornDown && !token.isCancelled() && FileByteCache::epoch() == epoch;
}

void FileDirectory::endDownloading(const QString &fileID)
{
    if (downloadState(fileID).kind() == DownloadState::Kind::downloading)
        m_downloads.insert(fileID, DownloadState::idle());
}

vrax::Task<std::optional<QUrl>> FileDirectory::localURL(QString fileID, std::optional<QString> name,
                                                        std::optional<QString> alternateId,
                                                        std::optional<qint64> maximumBytes)
{
    if (name && name->isEmpty())
        name.reset();
    auto self = std::static_pointer_cast<FileDirectory>(shared_from_this());
    return localURLTask(std::move(self), std::move(fileID), std::move(name), std::move(alternateId), maximumBytes);
}

vrax::Task<std::optional<QUrl>> FileDirectory::localURLTask(std::shared_ptr<FileDirectory> self, QString fileID,
                                                            std::optional<QString> name,
                                                            std::optional<QString> alternateId,
                                                            std::optional<qint64> maximumBytes)
{
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    if (self->m_isTornDown || token.isCancelled())
        co_return std::nullopt;
    const qint64 epoch = FileByteCache::epoch();

    const DownloadState state = self->downloadState(fileID);
    if (state.isReady() && self->m_byteCache) {
        const QString cachedName = state.url().fileName();
        const std::optional<QUrl> found = co_await self->m_byteCache->existingURL(fileID, cachedName, true);
        if (found) {
            if (!self->isCurrent(epoch, token))
                co_return std::nullopt;
            co_return found;
        }
    }
    if (!self->isCurrent(epoch, token))
        co_return std::nullopt;

    if (self->m_inflight.contains(fileID)) {
        const Inflight joined = self->m_inflight.value(fileID);
        std::optional<QUrl> url;
        try {
            url = co_await joined.task->join();
        } catch (const std::exception &) {
            url.reset(); // cancelled here, or the download was: nothing either way
        }
        if (!self->isCurrent(epoch, token))
            co_return std::nullopt;
        if (!url && !maximumBytes && joined.maximumBytes) {
            // The joined read was a limited one that did not deliver.
            if (self->downloadState(fileID).isFailed())
                co_return std::nullopt;
            co_return co_await localURLTask(self, fileID, name, alternateId, std::nullopt);
        }
        co_return url;
    }

    Inflight inflight;
    inflight.id = QUuid::createUuid();
    inflight.maximumBytes = maximumBytes;
    inflight.task = std::make_shared<vrax::TaskHandle<std::optional<QUrl>>>(
        spawnWeak(self.get(), &FileDirectory::download, fileID, name, alternateId, epoch, maximumBytes));
    self->m_inflight.insert(fileID, inflight);
    // The registration goes when the download ends, whoever waits for it
    // (a caller cancelled meanwhile does not end the download for the others).
    std::weak_ptr<FileDirectory> weak = self;
    inflight.task->onDone([weak, fileID, id = inflight.id]() {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, fileID, id]() {
                auto directory = weak.lock();
                if (directory && directory->m_inflight.value(fileID).id == id)
                    directory->m_inflight.remove(fileID);
            },
            Qt::QueuedConnection);
    });

    std::optional<QUrl> url;
    try {
        url = co_await inflight.task->join();
    } catch (const std::exception &) {
        url.reset();
    }
    if (self->m_inflight.value(fileID).id == inflight.id && inflight.task->isDone())
        self->m_inflight.remove(fileID);
    if (!self->isCurrent(epoch, token))
        co_return std::nullopt;
    co_return url;
}

vrax::Task<std::optional<QUrl>> FileDirectory::download(WeakModel<FileDirectory> self, QString fileID,
                                                        std::optional<QString> name, std::optional<QString> alternateId,
                                                        qint64 epoch, std::optional<qint64> maximumBytes)
{
    std::optional<QUrl> url;
    try {
        url = co_await downloadBody(self, fileID, name, alternateId, epoch, maximumBytes);
    } catch (const std::exception &) {
        url.reset(); // a cancellation: the failure rules found it not current
    }
    if (auto directory = self.lock())
        directory->endDownloading(fileID);
    co_return url;
}

vrax::Task<std::optional<QUrl>> FileDirectory::downloadBody(WeakModel<FileDirectory> self, QString fileID,
                                                            std::optional<QString> name,
                                                            std::optional<QString> alternateId, qint64 epoch,
                                                            std::optional<qint64> maximumBytes)
{
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    auto directory = self.lock();
    if (!directory || !directory->isCurrent(epoch, token))
        co_return std::nullopt;
    directory->m_downloads.insert(fileID, DownloadState::downloading());
    const std::shared_ptr<FileByteCache> cache = directory->m_byteCache;
    const vrax::VRAXClient client = directory->m_client;
    directory.reset();

    std::exception_ptr failure;
    std::optional<Resolved> resolved;
    std::optional<FetchedContent> content;
    try {
        resolved = co_await resolveDownload(self, fileID, name, alternateId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        directory = self.lock();
        if (!directory || !directory->isCurrent(epoch, token))
            co_return std::nullopt;
        directory.reset();
        if (cache) {
            const std::optional<QUrl> found = co_await cache->existingURL(fileID, resolved->name, true);
            directory = self.lock();
            if (found) {
                if (!directory || !directory->isCurrent(epoch, token))
                    co_return std::nullopt;
                directory->m_downloads.insert(fileID, DownloadState::ready(*found));
                co_return found;
            }
            if (!directory || !directory->isCurrent(epoch, token))
                co_return std::nullopt;
            directory.reset();
            try {
                content =
                    co_await fetchFileContent(cache, client, resolved->fetchID, fileID, resolved->name, maximumBytes);
            } catch (...) {
                failure = std::current_exception();
            }
        } else {
            failure = std::make_exception_ptr(
                FileCacheError(FileCacheError::Kind::noSuchFile, QStringLiteral("There is no file cache")));
        }
    }

    directory = self.lock();
    if (!directory)
        co_return std::nullopt;
    if (!failure) {
        if (!directory->isCurrent(epoch, token)) {
            directory->m_downloads.remove(fileID);
            co_return std::nullopt;
        }
        directory->m_downloads.insert(fileID, DownloadState::ready(content->url));
        qCInfo(Log::files()).noquote()
            << QStringLiteral("Downloaded file %1 (%2 bytes)").arg(Log::escaped(fileID)).arg(content->bytes);
        co_return content->url;
    }

    // The failure rules.
    if (!directory->isCurrent(epoch, token))
        co_return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const AutomaticReadLimit &) {
        directory->m_downloads.insert(fileID, DownloadState::idle());
        co_return std::nullopt;
    } catch (...) {
    }
    const AppError error = AppError::fromException(failure);
    if (error.kind == AppError::Kind::sessionEnded && directory->onSessionEnded)
        directory->onSessionEnded();
    qCCritical(Log::files()).noquote()
        << QStringLiteral("Download of %1 failed: %2").arg(Log::escaped(fileID), AppError::kindName(error.kind));
    if (error.kind == AppError::Kind::notFound && !directory->record(fileID).carriedValue())
        directory->setRecord(fileID, LoadState<FileInfo>::failed(error));
    directory->m_downloads.insert(fileID, DownloadState::failed(error));
    co_return std::nullopt;
}

vrax::Task<FileDirectory::Resolved> FileDirectory::resolveDownload(WeakModel<FileDirectory> self, QString fileID,
                                                                   std::optional<QString> name,
                                                                   std::optional<QString> alternateId)
{
    if (name && !name->isEmpty())
        co_return Resolved{fileID, *name};
    vrax::VRAXClient client = self.require()->m_client;
    if (const auto known = self.require()->record(fileID).carriedValue())
        co_return Resolved{fileID, known->name};

    std::exception_ptr first;
    try {
        const vrax::FilesAPI files{client}; // named: a temporary inside co_await is destroyed twice by g++ 12
        const vrax::FileRecord record = co_await files.getFile(fileID);
        auto directory = self.require();
        const vrax::CancellationToken token = co_await vrax::currentCancellation();
        if (directory->m_isTornDown || token.isCancelled())
            throw vrax::CancellationError();
        directory->setRecord(fileID, LoadState<FileInfo>::loaded(FileInfo::fromRecord(record)));
        co_return Resolved{fileID, record.filename};
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        first = std::current_exception();
    }
    if (alternateId && AppError::fromException(first).kind == AppError::Kind::notFound) {
        const vrax::FilesAPI files{client}; // named: a temporary inside co_await is destroyed twice by g++ 12
        const vrax::FileRecord record = co_await files.getFile(*alternateId);
        co_return Resolved{*alternateId, record.filename};
    }
    std::rethrow_exception(first);
}

vrax::Task<std::optional<QUuid>> FileDirectory::leaseFiles(QList<QUrl> urls, bool refresh)
{
    return leaseTask(std::static_pointer_cast<FileDirectory>(shared_from_this()), std::move(urls), refresh);
}

vrax::Task<std::optional<QUuid>> FileDirectory::leaseTask(std::shared_ptr<FileDirectory> self, QList<QUrl> urls,
                                                          bool refresh)
{
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    if (self->m_isTornDown || token.isCancelled())
        co_return std::nullopt;
    const qint64 epoch = FileByteCache::epoch();
    if (!self->m_byteCache)
        co_return std::nullopt;
    const std::optional<QUuid> lease = co_await self->m_byteCache->lease(std::move(urls), refresh);
    if (!lease)
        co_return std::nullopt;
    if (!self->isCurrent(epoch, token)) {
        self->m_byteCache->endLease(*lease);
        co_return std::nullopt;
    }
    co_return lease;
}

vrax::Task<std::optional<QUrl>> FileDirectory::cachedFile(QString fileID, QString name, bool touch)
{
    return cachedFileTask(std::static_pointer_cast<FileDirectory>(shared_from_this()), std::move(fileID),
                          std::move(name), touch);
}

vrax::Task<std::optional<QUrl>> FileDirectory::cachedFileTask(std::shared_ptr<FileDirectory> self, QString fileID,
                                                              QString name, bool touch)
{
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    if (self->m_isTornDown || token.isCancelled() || !self->m_byteCache)
        co_return std::nullopt;
    const qint64 epoch = FileByteCache::epoch();
    const std::optional<QUrl> found =
        co_await self->m_byteCache->existingURL(std::move(fileID), std::move(name), touch);
    if (!found || !self->isCurrent(epoch, token))
        co_return std::nullopt;
    co_return found;
}

void FileDirectory::tearDown()
{
    m_isTornDown = true;
    onSessionEnded = nullptr;
    auto inflight = std::exchange(m_inflight, {});
    for (auto &entry : inflight)
        entry.task->cancel();
    inflight.clear();
    m_downloads.clear();
}

} // namespace velko
