#pragma once

// The model behind the company-file picker: the preview of the files the
// person opened (each ready file held under a byte-cache lease while shown),
// the rows on screen with their size and scale, the thumbnails made for them,
// and the jobs that bring files into the byte cache for both.
//
//   preview->show(item, QSizeF(40, 40), 2);   // a row came on screen
//   preview->open({item});                    // the person opened it
//   ... preview->previewURLs(), preview->thumbnail(item) ...
//   preview->close();                         // the picker went away
//
// - At most two jobs run at a time, never two of one file; opened files go to
//   the front of the queue, rows on screen to the back.
// - Small files (at most 2 MiB, of a type that can be thumbnailed here) are
//   downloaded automatically for rows on screen, with a limited read, within
//   a budget of 16 MiB for the model's life; each version of a file goes
//   through the automatic path at most once.
// - Whatever arrives for a request or job that is no longer current is
//   dropped, and a lease made for it is ended at once.

#include "app/files/WorkspaceFileItem.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/service/AppError.h"

#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QSizeF>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <QtGui/QImage>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velko {

class FileByteCache;
class FileDirectory;
class WorkspaceFiles;
class WorkspaceThumbnailGenerating;

struct VisibleFile
{
    WorkspaceFileItem file;
    QSizeF size; // points, both sides above 0
    qreal scale; // at least 1
};

struct WorkspaceThumbnail
{
    WorkspaceFileItem file;
    QSizeF size;
    qreal scale;
    QImage image;
};

class WorkspaceFilePreview : public Model
{
    Q_OBJECT

public:
    static constexpr qint64 automaticFileLimit = 2097152; // 2 MiB
    static constexpr qint64 automaticBudget = 16777216;   // 16 MiB for the model's life
    static constexpr int maximumActiveJobs = 2;
    static constexpr int thumbnailTableLimit = 128;

    struct Setup
    {
        std::weak_ptr<WorkspaceFiles> catalog;
        std::weak_ptr<FileDirectory> directory;
        std::function<bool()> contextIsCurrent;
        std::function<qint64()> readCacheEpoch; // default: FileByteCache::epoch
        std::shared_ptr<WorkspaceThumbnailGenerating> generator;
    };

    explicit WorkspaceFilePreview(Setup setup);
    ~WorkspaceFilePreview() override;

    // Observed (changed()).
    const QList<QUrl> &previewURLs() const { return m_previewURLs; }
    const std::optional<QUrl> &previewURL() const { return m_previewURL; }
    const QList<WorkspaceFileItem> &requestedFiles() const { return m_requestedFiles; }
    const QSet<QString> &pendingIDs() const { return m_pendingIDs; }
    const QHash<QString, AppError> &errors() const { return m_errors; }
    const QHash<QString, WorkspaceThumbnail> &thumbnails() const { return m_thumbnails; }

    bool isCurrent() const;
    void open(const QList<WorkspaceFileItem> &files);
    void dismiss();
    void close();
    void revalidate();
    void show(const WorkspaceFileItem &file, QSizeF size, qreal scale);
    void hide(const QString &fileID);
    // The owner moves the panel to another ready file.
    void setPreviewURL(const QUrl &url);

    std::optional<WorkspaceFileItem> failedPreviewFile() const;
    std::optional<AppError> previewError() const;
    bool failureIsCurrent(const QUuid &errorID) const;
    void retryFailure(const QUuid &errorID);

    // The thumbnail to draw for the row, if one was made for that very file.
    std::optional<QImage> thumbnail(const WorkspaceFileItem &file) const;

    // Automatic downloads.
    bool isAutomaticCandidate(const WorkspaceFileItem &file) const;
    std::optional<qint64> automaticAllowance(const WorkspaceFileItem &file);
    qint64 automaticBytesRemaining() const { return m_automaticBytesRemaining; }

    // Read by tests.
    int activeJobCount() const { return int(m_active.size()); }
    int queuedJobCount() const { return int(m_queue.size()); }

private:
    struct Job;
    using JobPointer = std::shared_ptr<Job>;

    void enqueue(const WorkspaceFileItem &file, std::optional<QUuid> previewRequestID,
                 const std::optional<VisibleFile> &visible, bool atFront);
    void startJobs();
    void finish(const JobPointer &job);
    bool isWanted(const Job &job) const;
    bool isCurrentJob(const Job &job) const;
    bool isNeededForPreview(const Job &job) const;
    bool isOnScreenAsSame(const Job &job) const;
    void cancelJob(const JobPointer &job);
    void rebuildPreviewURLs();
    bool requestedFileStillFits(const WorkspaceFileItem &file) const;
    void startDelivery(const JobPointer &job, const QUrl &url);

    static vrax::Task<> run(WeakModel<WorkspaceFilePreview> self, JobPointer job);
    static vrax::Task<> deliverPreview(WeakModel<WorkspaceFilePreview> self, JobPointer job, QUrl url);

    QList<QUrl> m_previewURLs;
    std::optional<QUrl> m_previewURL;
    QList<WorkspaceFileItem> m_requestedFiles;
    QSet<QString> m_pendingIDs;
    Setup m_setup;
    qint64 m_cacheEpoch = 0;
    qint64 m_automaticBytesRemaining = automaticBudget;
    std::shared_ptr<FileByteCache> m_byteCache;
    QHash<QString, QUuid> m_previewLeases;
    bool m_isClosed = false;
    std::optional<QUuid> m_previewRequestID;
    QHash<QString, QUrl> m_localURLs;
    QHash<QString, AppError> m_errors;
    QHash<QString, WorkspaceThumbnail> m_thumbnails;
    QHash<QString, VisibleFile> m_visible;
    QHash<QString, FileInfo> m_automaticAttempts;
    QList<JobPointer> m_queue;
    QHash<QString, JobPointer> m_active;
    std::map<QUuid, vrax::TaskHandle<>> m_jobTasks;
    std::vector<vrax::TaskHandle<>> m_deliveries;
};

} // namespace velko
