#include "app/files/WorkspaceFilePreview.h"

#include "app/files/FileByteCache.h"
#include "app/files/FileDirectory.h"
#include "app/files/WorkspaceFiles.h"
#include "app/platform/WorkspaceThumbnailGenerating.h"

#include "sdk/core/async/CancellationError.h"

#include <QtCore/QMimeDatabase>
#include <QtGui/QImageReader>

namespace velko {

struct WorkspaceFilePreview::Job
{
    QUuid id = QUuid::createUuid();
    WorkspaceFileItem file;
    std::optional<QUuid> previewRequestID;
    QSizeF size{40, 40};
    qreal scale = 2;
    std::optional<QUrl> localURL;
    bool isGenerating = false;
    bool hasTask = false;
    bool taskCancelled = false;
};

namespace {

bool thumbnailableType(const QMimeType &type)
{
    if (!type.isValid())
        return false;
    if (type.name().startsWith(QStringLiteral("image/")))
        return QImageReader::supportedMimeTypes().contains(type.name().toUtf8());
    return type.inherits(QStringLiteral("application/pdf")) || type.inherits(QStringLiteral("text/plain"));
}

} // namespace

WorkspaceFilePreview::WorkspaceFilePreview(Setup setup) : m_setup(std::move(setup))
{
    if (!m_setup.readCacheEpoch)
        m_setup.readCacheEpoch = []() { return FileByteCache::epoch(); };
    m_cacheEpoch = m_setup.readCacheEpoch();
    if (const auto directory = m_setup.directory.lock())
        m_byteCache = directory->byteCache();
}

WorkspaceFilePreview::~WorkspaceFilePreview() = default;

// --- Currency ------------------------------------------------------------

bool WorkspaceFilePreview::isCurrent() const
{
    if (m_isClosed)
        return false;
    const auto directory = m_setup.directory.lock();
    if (!directory || directory->isTornDown())
        return false;
    const auto catalog = m_setup.catalog.lock();
    if (!catalog || !catalog->isUsable())
        return false;
    if (m_setup.readCacheEpoch() != m_cacheEpoch)
        return false;
    return !m_setup.contextIsCurrent || m_setup.contextIsCurrent();
}

bool WorkspaceFilePreview::requestedFileStillFits(const WorkspaceFileItem &file) const
{
    const auto catalog = m_setup.catalog.lock();
    return isCurrent() && catalog && catalog->contains(file);
}

// --- The preview ---------------------------------------------------------

void WorkspaceFilePreview::open(const QList<WorkspaceFileItem> &chosen)
{
    QList<WorkspaceFileItem> files;
    QSet<QString> seen;
    for (const WorkspaceFileItem &file : chosen) {
        if (seen.contains(file.id()))
            continue;
        seen.insert(file.id());
        files.append(file);
    }
    if (files.isEmpty())
        return;
    const auto catalog = m_setup.catalog.lock();
    for (const WorkspaceFileItem &file : std::as_const(files))
        if (!isCurrent() || !catalog->contains(file) || catalog->unavailableError(file))
            return;
    ChangeBatch batch(this);
    dismiss();
    const QUuid requestID = QUuid::createUuid();
    m_previewRequestID = requestID;
    setIfChanged(m_requestedFiles, files);
    setIfChanged(m_pendingIDs, seen);
    for (qsizetype i = files.size() - 1; i >= 0; --i)
        enqueue(files[i], requestID,
                m_visible.contains(files[i].id()) ? std::optional(m_visible[files[i].id()]) : std::nullopt, true);
    startJobs();
}

void WorkspaceFilePreview::setPreviewURL(const QUrl &url)
{
    if (isCurrent() && m_previewURLs.contains(url))
        setIfChanged(m_previewURL, std::optional<QUrl>(url));
}

void WorkspaceFilePreview::rebuildPreviewURLs()
{
    QList<QUrl> urls;
    for (const WorkspaceFileItem &file : std::as_const(m_requestedFiles))
        if (const auto it = m_localURLs.constFind(file.id()); it != m_localURLs.cend())
            urls.append(*it);
    setIfChanged(m_previewURLs, urls);
}

vrax::Task<> WorkspaceFilePreview::deliverPreview(WeakModel<WorkspaceFilePreview> self, JobPointer job, QUrl url)
{
    std::optional<QUuid> requestID;
    std::shared_ptr<FileDirectory> directory;
    {
        auto model = self.lock();
        if (!model || !model->isNeededForPreview(*job) || !model->m_previewRequestID)
            co_return;
        requestID = model->m_previewRequestID;
        directory = model->m_setup.directory.lock();
    }
    std::optional<QUuid> lease;
    if (directory) {
        try {
            const QList<QUrl> urls{url};
            lease = co_await directory->leaseFiles(urls, true);
        } catch (const std::exception &) {
            lease.reset();
        }
    }
    directory.reset();
    auto model = self.lock();
    if (!model) {
        co_return;
    }
    const bool holds =
        model->isCurrentJob(*job) && model->isNeededForPreview(*job) && model->m_previewRequestID == requestID;
    if (!lease) {
        if (holds) {
            ChangeBatch batch(model.get());
            model->m_errors.insert(job->file.id(),
                                   AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry()));
            model->m_pendingIDs.remove(job->file.id());
            model->notifyChanged();
        }
        co_return;
    }
    if (!holds) {
        if (model->m_byteCache)
            model->m_byteCache->endLease(*lease);
        co_return;
    }
    ChangeBatch batch(model.get());
    const QString id = job->file.id();
    const std::optional<QUuid> previous =
        model->m_previewLeases.contains(id) ? std::optional(model->m_previewLeases.value(id)) : std::nullopt;
    model->m_previewLeases.insert(id, *lease);
    model->m_localURLs.insert(id, url);
    model->m_pendingIDs.remove(id);
    model->notifyChanged();
    model->rebuildPreviewURLs();
    if (previous && model->m_byteCache)
        model->m_byteCache->endLease(*previous);
    if (model->m_pendingIDs.isEmpty() && !model->previewError() && !model->m_previewURL
        && !model->m_previewURLs.isEmpty())
        model->setIfChanged(model->m_previewURL, std::optional<QUrl>(model->m_previewURLs.first()));
}

void WorkspaceFilePreview::startDelivery(const JobPointer &job, const QUrl &url)
{
    std::erase_if(m_deliveries, [](const vrax::TaskHandle<> &task) { return task.isDone(); });
    m_deliveries.push_back(spawnWeak(this, &WorkspaceFilePreview::deliverPreview, job, url));
}

std::optional<WorkspaceFileItem> WorkspaceFilePreview::failedPreviewFile() const
{
    for (const WorkspaceFileItem &file : m_requestedFiles)
        if (m_errors.contains(file.id()))
            return file;
    return std::nullopt;
}

std::optional<AppError> WorkspaceFilePreview::previewError() const
{
    const auto file = failedPreviewFile();
    if (!file)
        return std::nullopt;
    return *m_errors.constFind(file->id());
}

bool WorkspaceFilePreview::failureIsCurrent(const QUuid &errorID) const
{
    const auto file = failedPreviewFile();
    const auto catalog = m_setup.catalog.lock();
    return isCurrent() && file && catalog && catalog->contains(*file) && m_errors.constFind(file->id())->id == errorID;
}

void WorkspaceFilePreview::retryFailure(const QUuid &errorID)
{
    if (!failureIsCurrent(errorID))
        return;
    const WorkspaceFileItem file = *failedPreviewFile();
    const auto catalog = m_setup.catalog.lock();
    if (!isCurrent() || !catalog->isAvailable(file) || !m_previewRequestID)
        return;
    ChangeBatch batch(this);
    m_errors.remove(file.id());
    m_pendingIDs.insert(file.id());
    notifyChanged();
    enqueue(file, m_previewRequestID,
            m_visible.contains(file.id()) ? std::optional(m_visible[file.id()]) : std::nullopt, true);
    startJobs();
}

void WorkspaceFilePreview::dismiss()
{
    ChangeBatch batch(this);
    if (m_byteCache)
        for (const QUuid &lease : std::as_const(m_previewLeases))
            m_byteCache->endLease(lease);
    m_previewLeases.clear();
    m_previewRequestID.reset();
    setIfChanged(m_previewURL, std::nullopt);
    setIfChanged(m_previewURLs, QList<QUrl>());
    setIfChanged(m_requestedFiles, QList<WorkspaceFileItem>());
    setIfChanged(m_pendingIDs, QSet<QString>());
    if (!m_errors.isEmpty()) {
        m_errors.clear();
        notifyChanged();
    }
    m_localURLs.clear();
    m_queue.removeIf([this](const JobPointer &job) { return !isOnScreenAsSame(*job); });
    const auto active = m_active.values();
    for (const JobPointer &job : active)
        if (!isOnScreenAsSame(*job))
            cancelJob(job);
}

void WorkspaceFilePreview::close()
{
    m_isClosed = true;
    dismiss();
    m_visible.clear();
    m_queue.clear();
    const auto active = m_active.values();
    for (const JobPointer &job : active)
        cancelJob(job);
    if (!m_thumbnails.isEmpty()) {
        m_thumbnails.clear();
        notifyChanged();
    }
}

void WorkspaceFilePreview::revalidate()
{
    if (!isCurrent()) {
        close();
        return;
    }
    for (const WorkspaceFileItem &file : std::as_const(m_requestedFiles)) {
        if (!requestedFileStillFits(file)) {
            dismiss();
            break;
        }
    }
    const auto catalog = m_setup.catalog.lock();
    const auto ids = m_visible.keys();
    for (const QString &id : ids) {
        const auto it = m_visible.constFind(id);
        if (it == m_visible.cend())
            continue;
        if (!requestedFileStillFits(it->file) || !catalog->isAvailable(it->file)) {
            hide(id);
            if (m_thumbnails.remove(id))
                notifyChanged();
        }
    }
    startJobs();
}

// --- Rows on screen ------------------------------------------------------

void WorkspaceFilePreview::show(const WorkspaceFileItem &file, QSizeF size, qreal scale)
{
    const auto catalog = m_setup.catalog.lock();
    if (!isCurrent() || !catalog->isAvailable(file) || !(size.width() > 0) || !(size.height() > 0))
        return;
    const VisibleFile visible{file, size, qMax<qreal>(scale, 1)};
    m_visible.insert(file.id(), visible);
    if (const auto it = m_thumbnails.constFind(file.id());
        it != m_thumbnails.cend() && it->file == file && it->size == size && it->scale == visible.scale)
        return;
    std::optional<QUrl> cached;
    const auto directory = m_setup.directory.lock();
    if (directory && !directory->isTornDown() && directory->byteCache())
        cached = directory->byteCache()->cachedURL(file.id(), file.info.name);
    if (!cached && m_automaticAttempts.contains(file.id()) && m_automaticAttempts.value(file.id()) == file.info)
        return;
    enqueue(file, std::nullopt, visible, false);
    startJobs();
}

void WorkspaceFilePreview::hide(const QString &fileID)
{
    m_visible.remove(fileID);
    m_queue.removeIf(
        [this, &fileID](const JobPointer &job) { return job->file.id() == fileID && !isNeededForPreview(*job); });
    if (const auto job = m_active.value(fileID); job && !isNeededForPreview(*job))
        cancelJob(job);
}

std::optional<QImage> WorkspaceFilePreview::thumbnail(const WorkspaceFileItem &file) const
{
    const auto catalog = m_setup.catalog.lock();
    if (!isCurrent() || !catalog->isAvailable(file))
        return std::nullopt;
    const auto it = m_thumbnails.constFind(file.id());
    if (it == m_thumbnails.cend() || !(it->file == file))
        return std::nullopt;
    return it->image;
}

// --- Automatic downloads -------------------------------------------------

bool WorkspaceFilePreview::isAutomaticCandidate(const WorkspaceFileItem &file) const
{
    const auto size = file.info.sizeBytes;
    if (!size || *size < 1 || *size > automaticFileLimit)
        return false;
    // Only what this machine can make a thumbnail of is worth the budget.
    const QMimeDatabase types;
    QMimeType type = types.mimeTypeForName(file.info.mimeType);
    if (!type.isValid() || type.isDefault())
        type = types.mimeTypeForFile(file.info.name, QMimeDatabase::MatchExtension);
    return thumbnailableType(type);
}

std::optional<qint64> WorkspaceFilePreview::automaticAllowance(const WorkspaceFileItem &file)
{
    if (!isAutomaticCandidate(file))
        return std::nullopt;
    const qint64 size = *file.info.sizeBytes;
    const auto directory = m_setup.directory.lock();
    if (directory && directory->isDownloadInFlight(file.id()))
        return size;
    if (m_automaticBytesRemaining >= size) {
        m_automaticBytesRemaining -= size;
        return size;
    }
    m_automaticAttempts.insert(file.id(), file.info);
    return std::nullopt;
}

// --- Jobs ----------------------------------------------------------------

bool WorkspaceFilePreview::isNeededForPreview(const Job &job) const
{
    return job.previewRequestID && job.previewRequestID == m_previewRequestID && m_pendingIDs.contains(job.file.id())
           && m_requestedFiles.contains(job.file);
}

bool WorkspaceFilePreview::isOnScreenAsSame(const Job &job) const
{
    const auto it = m_visible.constFind(job.file.id());
    return it != m_visible.cend() && it->file == job.file;
}

bool WorkspaceFilePreview::isWanted(const Job &job) const
{
    const auto catalog = m_setup.catalog.lock();
    return isCurrent() && catalog && catalog->contains(job.file) && (isNeededForPreview(job) || isOnScreenAsSame(job));
}

bool WorkspaceFilePreview::isCurrentJob(const Job &job) const
{
    const auto active = m_active.value(job.file.id());
    return active && active->id == job.id && !job.taskCancelled && isWanted(job);
}

void WorkspaceFilePreview::cancelJob(const JobPointer &job)
{
    job->taskCancelled = true;
    if (auto it = m_jobTasks.find(job->id); it != m_jobTasks.end())
        it->second.cancel();
    if (m_setup.generator)
        m_setup.generator->cancel(job->id);
}

void WorkspaceFilePreview::enqueue(const WorkspaceFileItem &file, std::optional<QUuid> previewRequestID,
                                   const std::optional<VisibleFile> &visible, bool atFront)
{
    if (const auto job = m_active.value(file.id()); job && job->file == file && !job->taskCancelled) {
        if (previewRequestID) {
            job->previewRequestID = previewRequestID;
            if (job->localURL)
                startDelivery(job, *job->localURL);
        }
        if (visible) {
            if (!job->isGenerating || (job->size == visible->size && job->scale == visible->scale)) {
                job->size = visible->size;
                job->scale = visible->scale;
            } else {
                cancelJob(job); // generating at another size: a new job makes the new one
            }
        }
        if (!job->taskCancelled)
            return;
    }
    // A queued job moves to its new place with the new size; otherwise a new one queues.
    const auto enqueue = [&](JobPointer job) {
        if (visible) {
            job->size = visible->size;
            job->scale = visible->scale;
        }
        if (atFront)
            m_queue.prepend(std::move(job));
        else
            m_queue.append(std::move(job));
    };
    for (qsizetype i = 0; i < m_queue.size(); ++i) {
        if (!(m_queue[i]->file == file))
            continue;
        JobPointer job = m_queue.takeAt(i);
        if (previewRequestID)
            job->previewRequestID = previewRequestID;
        enqueue(std::move(job));
        return;
    }
    auto job = std::make_shared<Job>();
    job->file = file;
    job->previewRequestID = previewRequestID;
    enqueue(std::move(job));
}

void WorkspaceFilePreview::startJobs()
{
    if (!isCurrent()) {
        m_queue.clear();
        return;
    }
    m_queue.removeIf([this](const JobPointer &job) { return !isWanted(*job); });
    std::erase_if(m_jobTasks, [](const auto &entry) { return entry.second.isDone(); });
    while (m_active.size() < maximumActiveJobs) {
        const auto next = std::find_if(m_queue.begin(), m_queue.end(),
                                       [this](const JobPointer &job) { return !m_active.contains(job->file.id()); });
        if (next == m_queue.end())
            return;
        JobPointer job = *next;
        m_queue.erase(next);
        m_active.insert(job->file.id(), job);
        job->hasTask = true;
        m_jobTasks.emplace(job->id, spawnWeak(this, &WorkspaceFilePreview::run, job));
    }
}

void WorkspaceFilePreview::finish(const JobPointer &job)
{
    if (const auto active = m_active.value(job->file.id()); active && active->id == job->id)
        m_active.remove(job->file.id());
    startJobs();
}

vrax::Task<> WorkspaceFilePreview::run(WeakModel<WorkspaceFilePreview> self, JobPointer job)
{
    // Every wait may make the job stale: each is followed by a fresh look at
    // the model, and a job that is no longer current goes straight to finish.
    std::shared_ptr<FileDirectory> directory;
    std::shared_ptr<WorkspaceThumbnailGenerating> generator;
    bool needed = false;
    {
        auto model = self.lock();
        if (!model)
            co_return;
        directory = model->m_setup.directory.lock();
        generator = model->m_setup.generator;
        if (!model->isCurrentJob(*job) || !directory) {
            model->finish(job);
            co_return;
        }
        needed = model->isNeededForPreview(*job);
    }
    const QString id = job->file.id();
    const QString name = job->file.info.name;

    std::optional<QUrl> url;
    try {
        url = co_await directory->cachedFile(id, name, needed);
    } catch (const std::exception &) {
        url.reset();
    }
    if (!url) {
        std::optional<qint64> limit;
        {
            auto model = self.lock();
            if (!model)
                co_return;
            if (!model->isCurrentJob(*job)) {
                model->finish(job);
                co_return;
            }
            if (!model->isNeededForPreview(*job)) {
                limit = model->automaticAllowance(job->file);
                if (!limit) {
                    model->m_automaticAttempts.insert(id, job->file.info);
                    model->finish(job);
                    co_return;
                }
            }
        }
        try {
            url = co_await directory->localURL(id, name, std::nullopt, limit);
        } catch (const std::exception &) {
            url.reset();
        }
        bool again = false;
        {
            auto model = self.lock();
            if (!model)
                co_return;
            again = !url && limit && model->isCurrentJob(*job) && model->isNeededForPreview(*job)
                    && !directory->downloadState(id).isFailed();
        }
        if (again) {
            try {
                url = co_await directory->localURL(id, name);
            } catch (const std::exception &) {
                url.reset();
            }
        }
    }

    {
        auto model = self.lock();
        if (!model)
            co_return;
        if (!model->isCurrentJob(*job)) {
            model->finish(job);
            co_return;
        }
        if (model->isOnScreenAsSame(*job))
            model->m_automaticAttempts.insert(id, job->file.info);
        const auto catalog = model->m_setup.catalog.lock();
        const bool usable = url && model->isCurrent() && catalog && catalog->isAvailable(job->file);
        if (!usable) {
            if (model->isNeededForPreview(*job)) {
                ChangeBatch batch(model.get());
                const DownloadState state = directory->downloadState(id);
                model->m_errors.insert(id, state.isFailed()
                                               ? *state.error()
                                               : AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry()));
                model->m_pendingIDs.remove(id);
                model->notifyChanged();
            }
            model->finish(job);
            co_return;
        }
        job->localURL = url;
        needed = model->isNeededForPreview(*job);
    }
    if (needed) {
        co_await deliverPreview(self, job, *url);
        auto model = self.lock();
        if (!model)
            co_return;
        if (!model->isOnScreenAsSame(*job)) {
            model->finish(job);
            co_return;
        }
    } else {
        auto model = self.lock();
        if (!model)
            co_return;
        if (!model->isOnScreenAsSame(*job)) {
            model->finish(job);
            co_return;
        }
    }

    // The thumbnail, under a lease that keeps the file while it is decoded.
    std::optional<QUuid> lease;
    try {
        const QList<QUrl> urls{*url};
        lease = co_await directory->leaseFiles(urls, false);
    } catch (const std::exception &) {
        lease.reset();
    }
    QSizeF size;
    qreal scale = 1;
    {
        auto model = self.lock();
        if (!model) {
            if (lease && directory->byteCache())
                directory->byteCache()->endLease(*lease);
            co_return;
        }
        if (!lease) {
            model->finish(job);
            co_return;
        }
        if (!model->isCurrentJob(*job) || !generator) {
            if (model->m_byteCache)
                model->m_byteCache->endLease(*lease);
            model->finish(job);
            co_return;
        }
        size = job->size;
        scale = job->scale;
        job->isGenerating = true;
    }
    std::optional<QImage> image;
    try {
        image = co_await generator->image(*url, size, scale, job->id);
    } catch (const std::exception &) {
        image.reset();
    }
    job->isGenerating = false;
    bool deliver = false;
    {
        auto model = self.lock();
        if (!model) {
            if (directory->byteCache())
                directory->byteCache()->endLease(*lease);
            co_return;
        }
        deliver = model->isCurrentJob(*job) && model->isNeededForPreview(*job);
    }
    if (deliver)
        co_await deliverPreview(self, job, *url);
    auto model = self.lock();
    if (!model) {
        if (directory->byteCache())
            directory->byteCache()->endLease(*lease);
        co_return;
    }
    const auto visible = model->m_visible.constFind(id);
    if (model->isCurrentJob(*job) && image && visible != model->m_visible.cend() && visible->file == job->file
        && visible->size == size && visible->scale == scale) {
        model->m_thumbnails.insert(id, WorkspaceThumbnail{job->file, size, scale, *image});
        if (model->m_thumbnails.size() > thumbnailTableLimit) {
            for (auto it = model->m_thumbnails.begin(); it != model->m_thumbnails.end(); ++it) {
                if (!model->m_visible.contains(it.key())) {
                    model->m_thumbnails.erase(it);
                    break;
                }
            }
        }
        model->notifyChanged();
    }
    if (model->m_byteCache)
        model->m_byteCache->endLease(*lease);
    model->finish(job);
}

} // namespace velko
