#pragma once

// The per-workspace model of files stored on the platform, by file
// identifier: each file's metadata record (FileInfo) and the state of its
// download into the process-wide byte cache. The workspace session owns one
// and tears it down with its other models.
//
//   directory->requestRecords({id});                   // record(for: id) goes loading -> loaded
//   auto url = co_await directory->localURL(id, name); // the cached copy, downloaded once
//
// - Records: at most 4 record requests of one requestRecords() run at once;
//   a "not found" is final for its identifier.
// - Downloads: one per file identifier at a time, shared by every caller
//   that asks meanwhile; callers get the cached file's address or nothing,
//   never an error (downloadState() tells views what went wrong). Automatic
//   previews ask with a byte limit and get nothing, without an error, for a
//   larger file.
// - An operation is current while the directory is not torn down, its task
//   is not cancelled and the file-cache epoch is the one it began with;
//   results obtained otherwise are dropped.

#include "app/files/DownloadState.h"
#include "app/files/FileInfo.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/runtime/ObservedMap.h"
#include "app/foundation/service/LoadState.h"

#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velko {

class FileByteCache;

class FileDirectory : public Model
{
    Q_OBJECT

public:
    FileDirectory(vrax::VRAXClient client, std::shared_ptr<FileByteCache> byteCache);
    ~FileDirectory() override;

    const vrax::VRAXClient &client() const { return m_client; }
    const std::shared_ptr<FileByteCache> &byteCache() const { return m_byteCache; }
    bool isTornDown() const { return m_isTornDown; }
    // Called when a request fails because the sign-in session ended.
    std::function<void()> onSessionEnded;

    // --- Records ---------------------------------------------------------

    // Idle for a file never asked about. Observed (changed()).
    LoadState<FileInfo> record(const QString &fileID) const;
    bool needsRecord(const QString &fileID) const;
    bool hasRetryableFailure(const QString &fileID) const;
    // A record a list already holds: stored as loaded unless the file is
    // known not to exist.
    void seedRecord(const FileInfo &info);
    void requestRecords(const QList<QString> &fileIDs);

    // --- Downloads -------------------------------------------------------

    // Observed per file (downloads().watch) and by changed() when files come or go.
    DownloadState downloadState(const QString &fileID) const;
    ObservedMap<DownloadState> &downloads() { return m_downloads; }
    bool isDownloadInFlight(const QString &fileID) const { return m_inflight.contains(fileID); }

    // The cached file of `fileID`, downloading it first when the cache lacks
    // it; nothing on any failure. An empty name counts as none.
    vrax::Task<std::optional<QUrl>> localURL(QString fileID, std::optional<QString> name = std::nullopt,
                                             std::optional<QString> alternateId = std::nullopt,
                                             std::optional<qint64> maximumBytes = std::nullopt);
    // A lease on cached files; ending it is the caller's duty
    // (FileByteCache::endLease).
    vrax::Task<std::optional<QUuid>> leaseFiles(QList<QUrl> urls, bool refresh);
    // The cache's copy of the file when it holds one; nothing also when torn
    // down, cancelled, without a cache, or when the epoch moved meanwhile.
    vrax::Task<std::optional<QUrl>> cachedFile(QString fileID, QString name, bool touch);

    void tearDown();

private:
    struct Inflight
    {
        QUuid id;
        std::optional<qint64> maximumBytes;
        std::shared_ptr<vrax::TaskHandle<std::optional<QUrl>>> task;
    };
    struct Resolved
    {
        QString fetchID;
        QString name;
    };

    void setRecord(const QString &fileID, LoadState<FileInfo> state);
    void endDownloading(const QString &fileID);
    bool isCurrent(qint64 epoch, const vrax::CancellationToken &token) const;

    static vrax::Task<void> fetchRecords(WeakModel<FileDirectory> self, QList<QString> fileIDs);
    static vrax::Task<std::optional<QUrl>> localURLTask(std::shared_ptr<FileDirectory> self, QString fileID,
                                                        std::optional<QString> name, std::optional<QString> alternateId,
                                                        std::optional<qint64> maximumBytes);
    static vrax::Task<std::optional<QUrl>> download(WeakModel<FileDirectory> self, QString fileID,
                                                    std::optional<QString> name, std::optional<QString> alternateId,
                                                    qint64 epoch, std::optional<qint64> maximumBytes);
    static vrax::Task<std::optional<QUrl>> downloadBody(WeakModel<FileDirectory> self, QString fileID,
                                                        std::optional<QString> name, std::optional<QString> alternateId,
                                                        qint64 epoch, std::optional<qint64> maximumBytes);
    static vrax::Task<Resolved> resolveDownload(WeakModel<FileDirectory> self, QString fileID,
                                                std::optional<QString> name, std::optional<QString> alternateId);
    static vrax::Task<std::optional<QUuid>> leaseTask(std::shared_ptr<FileDirectory> self, QList<QUrl> urls,
                                                      bool refresh);
    static vrax::Task<std::optional<QUrl>> cachedFileTask(std::shared_ptr<FileDirectory> self, QString fileID,
                                                          QString name, bool touch);

    vrax::VRAXClient m_client;
    std::shared_ptr<FileByteCache> m_byteCache;
    QHash<QString, LoadState<FileInfo>> m_records;
    ObservedMap<DownloadState> m_downloads{this};
    QHash<QString, Inflight> m_inflight;
    bool m_isTornDown = false;
    std::vector<vrax::TaskHandle<>> m_recordTasks;
};

} // namespace velko
