#pragma once

// The files attached to the composer's draft of one conversation model (its
// `attachmentStore`). Files come from the file picker, paste, drag and drop,
// the window capture and quick entry; each is uploaded as soon as it is
// attached, so a message later carries only the platform's file identifiers.
//
// Uploads are idempotent: the first key is the attachment's identifier in
// upper case, and the key and the exact bytes sent are kept on the attachment
// (`uploadAttempt`) until the upload succeeds, so a retry sends the same
// write even when the file changed or was deleted meanwhile. Files are read
// and the request body is built on a worker thread; a file above
// maxUploadBytes() is refused before it is read (payloadTooLarge).
//
// Main thread only. Views redraw on changed().

#include "app/conversations/AttachmentRefusal.h"
#include "app/conversations/DraftAttachment.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/runtime/Observed.h"

#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QMimeData;
class QUndoStack;

namespace vrax {
class WorkerPool;
}

namespace velko {

class AttachmentStaging;

class ConversationAttachments : public Model
{
    Q_OBJECT

public:
    // The largest file uploaded; larger ones fail as payloadTooLarge unread.
    static constexpr qint64 defaultMaxUploadBytes = 512LL * 1024 * 1024;

    // Made with makeModel<ConversationAttachments>(client); the upload gate
    // stays closed until setAllowsUpload() opens it.
    explicit ConversationAttachments(vrax::VRAXClient client);
    ~ConversationAttachments() override;

    const QList<DraftAttachment> &draftAttachments() const { return m_draftAttachments; }
    // Stores the list (the conversation model empties it on send, puts back
    // messages' files). Emptying a list that was not empty clears the refusal.
    void setDraftAttachments(QList<DraftAttachment> attachments);
    const std::optional<AttachmentRefusal> &attachmentRefusal() const { return m_attachmentRefusal; }
    void setAttachmentRefusal(std::optional<AttachmentRefusal> refusal) { m_attachmentRefusal.set(refusal); }

    // The upload gate, asked afresh by every operation.
    void setAllowsUpload(std::function<bool()> allowsUpload) { m_allowsUpload = std::move(allowsUpload); }
    bool isTornDown() const { return m_isTornDown; }
    const vrax::VRAXClient &client() const { return m_client; }
    bool hasUploadTask(const QUuid &id) const { return m_uploadTasks.count(id) > 0; }

    // Where picture data is staged, which pool reads files, and the size
    // limit; the defaults suit the application.
    void setStaging(AttachmentStaging *staging) { m_staging = staging; }
    void setFileReadPool(vrax::WorkerPool *pool) { m_pool = pool; }
    void setMaxUploadBytes(qint64 bytes) { m_maxUploadBytes = bytes; }
    qint64 maxUploadBytes() const { return m_maxUploadBytes; }

    // Local files (absolute paths), each uploaded at once. A folder is left
    // out and noted as a refusal; an add without folders clears the refusal.
    void addFiles(const QStringList &paths);
    // Bytes written to a staged file of their own, then added like a file. When
    // they cannot be staged: a failed attachment without source.
    void addData(const QByteArray &data, const QString &filename, const QString &mimeType);
    // A drop or paste: local files, and picture data of a known type. True when
    // at least one item was taken; text alone is not taken.
    bool acceptMimeData(const QMimeData *data);

    // Removes the attachment; with an undo stack, "Remove Attachment" puts it
    // back where it was.
    void remove(const QUuid &id, QUndoStack *undoStack = nullptr);
    void discard(const QUuid &id);
    void reinsert(DraftAttachment attachment, qsizetype index);
    // Attachments put back at the front (those not already here); uploading
    // ones restart, or fail as cancelled while uploads are not allowed.
    void restore(QList<DraftAttachment> attachments);
    // Hands every attachment over (uploads stopped, their attempts kept).
    QList<DraftAttachment> takeAll();
    void tearDown();

    void startUpload(const QUuid &id);
    // Retries a failed upload when its error allows it (never payloadTooLarge),
    // with a fresh key when the error demands one.
    void retryUpload(const QUuid &id);
    void finishUpload(const QUuid &id, DraftAttachment::State state);

private:
    bool isGateOpen() const;
    void dropUploadTask(const QUuid &id);
    void dropUploadTasks();
    qsizetype indexOf(const QUuid &id) const;
    void appendFile(const QString &path);
    AttachmentStaging &staging() const;
    vrax::WorkerPool &pool() const;
    static AppError cancelledUpload();
    static vrax::Task<> upload(WeakModel<ConversationAttachments> self, DraftAttachment &copy, vrax::VRAXClient &client,
                               vrax::WorkerPool *&pool, qint64 &maxBytes);

    Observed<QList<DraftAttachment>> m_draftAttachments{this};
    Observed<std::optional<AttachmentRefusal>> m_attachmentRefusal{this};
    std::function<bool()> m_allowsUpload = []() { return false; };
    vrax::VRAXClient m_client;
    bool m_isTornDown = false;
    std::map<QUuid, vrax::TaskHandle<>> m_uploadTasks;
    AttachmentStaging *m_staging = nullptr;
    vrax::WorkerPool *m_pool = nullptr;
    qint64 m_maxUploadBytes = defaultMaxUploadBytes;
};

} // namespace velko
