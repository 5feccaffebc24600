#include "app/conversations/ConversationAttachments.h"

#include "app/conversations/AttachmentStaging.h"
#include "app/foundation/service/AppRequests.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/platform/Log.h"

#include "sdk/core/Formats.h"
#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/WorkerPool.h"
#include "sdk/schema/types/UploadFileResponse.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QMimeDatabase>
#include <QtCore/QSet>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtGui/QUndoCommand>
#include <QtGui/QUndoStack>

#include <algorithm>

namespace velko {

using AttachmentState = DraftAttachment::State;

namespace {

constexpr char attachmentTextContext[] = "ConversationAttachments";

// Puts a removed attachment back where it was. The stack runs redo() once
// as the command is pushed, after the removal has happened: that call does
// nothing. Undoing registers no redo: the command goes once it is undone.
class RemoveAttachmentCommand : public QUndoCommand
{
public:
    RemoveAttachmentCommand(std::weak_ptr<Model> model, DraftAttachment copy, qsizetype index)
        : QUndoCommand(QCoreApplication::translate(attachmentTextContext, "Remove Attachment", "Undo action name")),
          m_model(std::move(model)), m_copy(std::move(copy)), m_index(index)
    {
    }
    void redo() override {}
    void undo() override
    {
        if (auto model = std::static_pointer_cast<ConversationAttachments>(m_model.lock()))
            model->reinsert(m_copy, m_index);
        setObsolete(true);
    }

private:
    std::weak_ptr<Model> m_model;
    DraftAttachment m_copy;
    qsizetype m_index;
};

// What the worker hands back: the bytes read (or kept) and the request built from them.
struct PreparedUpload
{
    vrax::FilePart part;
    vrax::RequestSpec spec;
};

AppError tooLarge(qint64 limit)
{
    return AppError(AppError::Kind::payloadTooLarge, ErrorRecovery::none(),
                    QStringLiteral("The file is larger than %1 bytes.").arg(limit));
}

// Reads at most `limit` bytes: a larger file is refused before it is read,
// and one that grows while it is read is refused too. Throws AppError.
vrax::FilePart readFile(const QString &path, const QString &filename, const QString &mimeType, qint64 limit)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw AppError(AppError::Kind::unknown, ErrorRecovery::none(),
                       QStringLiteral("The file \u201C%1\u201D doesn\u2019t exist.").arg(filename));
    if (!info.isFile())
        throw AppError(AppError::Kind::unknown, ErrorRecovery::none(),
                       QStringLiteral("\u201C%1\u201D is not a regular file.").arg(filename));
    if (info.size() > limit)
        throw tooLarge(limit);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(AppError::Kind::unknown, ErrorRecovery::none(), file.errorString());
    QByteArray data = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError)
        throw AppError(AppError::Kind::unknown, ErrorRecovery::none(), file.errorString());
    if (data.size() > limit)
        throw tooLarge(limit);
    return vrax::FilePart{filename, mimeType, std::move(data)};
}

vrax::WorkerPool &sharedFileReadPool()
{
    static auto *pool = new vrax::WorkerPool(2);
    return *pool;
}

} // namespace

ConversationAttachments::ConversationAttachments(vrax::VRAXClient client) : m_client(std::move(client)) {}

ConversationAttachments::~ConversationAttachments() = default;

AttachmentStaging &ConversationAttachments::staging() const
{
    return m_staging ? *m_staging : AttachmentStaging::shared();
}

vrax::WorkerPool &ConversationAttachments::pool() const
{
    return m_pool ? *m_pool : sharedFileReadPool();
}

bool ConversationAttachments::isGateOpen() const
{
    return !m_isTornDown && m_allowsUpload && m_allowsUpload();
}

qsizetype ConversationAttachments::indexOf(const QUuid &id) const
{
    const auto &list = m_draftAttachments.get();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return i;
    return -1;
}

AppError ConversationAttachments::cancelledUpload()
{
    return AppError(AppError::Kind::cancelled, ErrorRecovery::retry());
}

void ConversationAttachments::setDraftAttachments(QList<DraftAttachment> attachments)
{
    ChangeBatch batch(this);
    const bool wasEmpty = m_draftAttachments->isEmpty();
    const bool isEmpty = attachments.isEmpty();
    m_draftAttachments.set(std::move(attachments));
    if (isEmpty && !wasEmpty)
        m_attachmentRefusal.set(std::nullopt);
}

// --- Adding ----------------------------------------------------------------------

void ConversationAttachments::appendFile(const QString &path)
{
    const QFileInfo info(path);
    DraftAttachment a;
    a.id = QUuid::createUuid();
    a.filename = info.fileName();
    a.sizeBytes = info.exists() ? info.size() : 0;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    a.mimeType = type.isValid() ? type.name() : QStringLiteral("application/octet-stream");
    a.source = info.absoluteFilePath();
    a.state = AttachmentState::uploading();
    const QUuid id = a.id;
    QList<DraftAttachment> list = m_draftAttachments;
    list.append(std::move(a));
    setDraftAttachments(std::move(list));
    startUpload(id);
}

void ConversationAttachments::addFiles(const QStringList &paths)
{
    if (!isGateOpen())
        return;
    ChangeBatch batch(this);
    bool folder = false;
    for (const QString &path : paths) {
        if (QFileInfo(path).isDir()) {
            folder = true;
            continue;
        }
        appendFile(path);
    }
    m_attachmentRefusal.set(folder ? std::optional(AttachmentRefusal::folder) : std::nullopt);
}

void ConversationAttachments::addData(const QByteArray &data, const QString &filename, const QString &mimeType)
{
    if (!isGateOpen())
        return;
    QString staged;
    try {
        staged = staging().stage(data, filename);
    } catch (const std::exception &error) {
        DraftAttachment a;
        a.id = QUuid::createUuid();
        a.filename = filename;
        a.mimeType = mimeType;
        a.sizeBytes = data.size();
        a.state = AttachmentState::failed(
            AppError(AppError::Kind::unknown, ErrorRecovery::none(), QString::fromUtf8(error.what())));
        QList<DraftAttachment> list = m_draftAttachments;
        list.append(std::move(a));
        setDraftAttachments(std::move(list));
        return;
    }
    addFiles({staged});
}

bool ConversationAttachments::acceptMimeData(const QMimeData *data)
{
    if (!data || !isGateOpen())
        return false;
    struct Loaded
    {
        enum class Kind { file, image, unreadable } kind;
        QString path;
        QByteArray bytes;
        QString name;
        QString mimeType;
    };
    QList<Loaded> items;
    QList<Loaded> links;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            items.append(Loaded{Loaded::Kind::file, url.toLocalFile(), {}, {}, {}});
        else
            links.append(Loaded{Loaded::Kind::unreadable, {}, {}, {}, {}});
    }
    if (items.isEmpty()) {
        // Picture data: the first picture format offered, by its MIME type.
        const QMimeDatabase types;
        std::optional<Loaded> image;
        for (const QString &format : data->formats()) {
            if (!format.startsWith(QLatin1String("image/")))
                continue;
            const QMimeType type = types.mimeTypeForName(format);
            const QByteArray bytes = data->data(format);
            if (!type.isValid() || bytes.isEmpty()) {
                image = Loaded{Loaded::Kind::unreadable, {}, {}, {}, {}};
            } else {
                const QString suffix =
                    type.preferredSuffix().isEmpty() ? QStringLiteral("png") : type.preferredSuffix();
                image = Loaded{
                    Loaded::Kind::image,
                    {},
                    bytes,
                    QCoreApplication::translate(attachmentTextContext, "Image", "Default name of a dropped picture")
                        + QLatin1Char('.') + suffix,
                    type.name()};
            }
            break;
        }
        if (!image && data->hasImage()) {
            const QImage picture = qvariant_cast<QImage>(data->imageData());
            QByteArray png;
            QBuffer buffer(&png);
            if (!picture.isNull() && buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"))
                image = Loaded{
                    Loaded::Kind::image,
                    {},
                    png,
                    QCoreApplication::translate(attachmentTextContext, "Image", "Default name of a dropped picture")
                        + QStringLiteral(".png"),
                    QStringLiteral("image/png")};
            else
                image = Loaded{Loaded::Kind::unreadable, {}, {}, {}, {}};
        }
        if (image)
            items.append(*image);
    }
    if (items.isEmpty() || items.first().kind != Loaded::Kind::image)
        items.append(links); // a link to something that is no local file cannot be attached
    if (items.isEmpty())
        return false; // text alone, or nothing this composer takes

    ChangeBatch batch(this);
    std::optional<AttachmentRefusal> pending;
    for (const Loaded &item : items) {
        switch (item.kind) {
        case Loaded::Kind::file:
            addFiles({item.path});
            if (m_attachmentRefusal.get() == AttachmentRefusal::folder)
                pending = AttachmentRefusal::folder;
            break;
        case Loaded::Kind::image:
            addData(item.bytes, item.name, item.mimeType);
            break;
        case Loaded::Kind::unreadable:
            if (!pending)
                pending = AttachmentRefusal::unreadable;
            break;
        }
    }
    m_attachmentRefusal.set(pending);
    return true;
}

// --- Removing and putting back -------------------------------------------------------

void ConversationAttachments::remove(const QUuid &id, QUndoStack *undoStack)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    DraftAttachment copy = m_draftAttachments->at(index);
    discard(id);
    if (undoStack)
        undoStack->push(new RemoveAttachmentCommand(weak_from_this(), std::move(copy), index));
}

void ConversationAttachments::dropUploadTask(const QUuid &id)
{
    auto it = m_uploadTasks.find(id);
    if (it == m_uploadTasks.end())
        return;
    // Out of the table first: cancelling unwinds the task on the spot.
    vrax::TaskHandle<> task = std::move(it->second);
    m_uploadTasks.erase(it);
}

void ConversationAttachments::dropUploadTasks()
{
    auto tasks = std::move(m_uploadTasks);
    m_uploadTasks.clear();
    tasks.clear();
}

void ConversationAttachments::discard(const QUuid &id)
{
    dropUploadTask(id); // cancels the upload; a late reply changes nothing
    QList<DraftAttachment> list = m_draftAttachments;
    list.removeIf([&id](const DraftAttachment &a) { return a.id == id; });
    setDraftAttachments(std::move(list));
}

void ConversationAttachments::reinsert(DraftAttachment attachment, qsizetype index)
{
    if (m_isTornDown || indexOf(attachment.id) >= 0)
        return;
    if (attachment.state.is<AttachmentState::Uploading>() && !isGateOpen())
        attachment.state = AttachmentState::failed(cancelledUpload());
    const QUuid id = attachment.id;
    const bool upload = attachment.state.is<AttachmentState::Uploading>() && attachment.source;
    QList<DraftAttachment> list = m_draftAttachments;
    list.insert(std::clamp<qsizetype>(index, 0, list.size()), std::move(attachment));
    setDraftAttachments(std::move(list));
    if (upload)
        startUpload(id);
}

void ConversationAttachments::restore(QList<DraftAttachment> attachments)
{
    if (m_isTornDown)
        return;
    const bool gate = isGateOpen();
    QList<DraftAttachment> kept;
    QSet<QUuid> seen;
    for (auto &a : attachments) {
        // A draft holds each attachment once, however often it is handed back.
        if (indexOf(a.id) >= 0 || seen.contains(a.id))
            continue;
        seen.insert(a.id);
        if (a.state.is<AttachmentState::Uploading>() && !gate)
            a.state = AttachmentState::failed(cancelledUpload());
        kept.append(std::move(a));
    }
    QList<QUuid> uploads;
    for (const auto &a : kept)
        if (a.state.is<AttachmentState::Uploading>() && a.source)
            uploads.append(a.id);
    QList<DraftAttachment> list = kept;
    list.append(m_draftAttachments.get());
    setDraftAttachments(std::move(list));
    for (const QUuid &id : uploads)
        startUpload(id);
}

QList<DraftAttachment> ConversationAttachments::takeAll()
{
    dropUploadTasks();
    QList<DraftAttachment> previous = m_draftAttachments;
    setDraftAttachments({});
    return previous;
}

void ConversationAttachments::tearDown()
{
    m_isTornDown = true;
    dropUploadTasks();
}

// --- Uploading -----------------------------------------------------------------------

void ConversationAttachments::startUpload(const QUuid &id)
{
    if (!isGateOpen())
        return;
    const qsizetype index = indexOf(id);
    if (index < 0 || !m_draftAttachments->at(index).source)
        return;
    dropUploadTask(id); // only the newest task of an attachment may finish it
    auto task = spawnWeak(this, &upload, m_draftAttachments->at(index), m_client, &pool(), m_maxUploadBytes);
    if (!task.isDone())
        m_uploadTasks.emplace(id, std::move(task));
}

vrax::Task<> ConversationAttachments::upload(WeakModel<ConversationAttachments> self, DraftAttachment &copy,
                                             vrax::VRAXClient &client, vrax::WorkerPool *&pool, qint64 &maxBytes)
{
    // A cancelled upload changes nothing, whatever form the cancellation
    // reached this task in.
    const vrax::CancellationToken cancel = co_await vrax::currentCancellation();
    const QUuid id = copy.id;
    const QString key = copy.uploadAttempt ? copy.uploadAttempt->key : vrax::uuidString(copy.id);
    const std::optional<vrax::FilePart> kept = copy.uploadAttempt ? copy.uploadAttempt->part : std::nullopt;
    const QString source = copy.source.value_or(QString());
    const QString filename = copy.filename;
    const QString mimeType = copy.mimeType;
    const qint64 limit = maxBytes;

    // Off the main thread: read the file (unless the bytes are kept from an
    // earlier attempt) and build the body, which copies and searches the bytes.
    auto prepare = [kept, source, filename, mimeType, limit, key]() {
        vrax::FilePart part = kept ? *kept : readFile(source, filename, mimeType, limit);
        vrax::RequestSpec spec = uploadFileRequest(part, key);
        return PreparedUpload{std::move(part), std::move(spec)};
    };
    std::optional<PreparedUpload> prepared;
    std::optional<AppError> readError;
    try {
        prepared = co_await pool->run(prepare);
    } catch (const vrax::CancellationError &) {
        co_return;
    } catch (const vrax::WorkerStopped &) {
        co_return;
    } catch (...) {
        readError = AppError::fromCurrentException();
    }
    auto model = self.lock();
    if (!model || model->m_isTornDown || cancel.isCancelled())
        co_return;
    if (readError) {
        model->finishUpload(id, AttachmentState::failed(*readError));
        co_return;
    }
    const qsizetype index = model->indexOf(id);
    if (index < 0)
        co_return; // removed while the file was read: nothing is sent
    DraftAttachment::UploadAttempt attempt{key, std::move(prepared->part)};
    model->m_draftAttachments.modify(
        [index, &attempt](QList<DraftAttachment> &list) { list[index].uploadAttempt = std::move(attempt); });
    model.reset();

    std::optional<QString> fileId;
    std::optional<AppError> error;
    try {
        vrax::UploadFileResponse reply =
            co_await sendDecoding<vrax::UploadFileResponse>(client, std::move(prepared->spec));
        fileId = reply.fileId;
    } catch (const vrax::CancellationError &) {
        co_return;
    } catch (...) {
        error = AppError::fromCurrentException();
    }
    model = self.lock();
    if (!model || cancel.isCancelled())
        co_return;
    model->finishUpload(id, fileId ? AttachmentState::uploaded(*fileId) : AttachmentState::failed(*error));
}

void ConversationAttachments::finishUpload(const QUuid &id, DraftAttachment::State state)
{
    // The entry may be the running task itself: let it go once this step is over.
    vrax::TaskHandle<> finished;
    if (auto it = m_uploadTasks.find(id); it != m_uploadTasks.end()) {
        finished = std::move(it->second);
        m_uploadTasks.erase(it);
    }
    if (m_isTornDown)
        return;
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    if (const auto *failed = state.getIf<AttachmentState::Failed>())
        qCCritical(Log::files).noquote() << "Attachment upload failed:" << AppError::kindName(failed->error.kind);
    std::optional<QString> stagedSource;
    const bool uploaded = state.is<AttachmentState::Uploaded>();
    m_draftAttachments.modify([index, &state, &stagedSource](QList<DraftAttachment> &list) {
        DraftAttachment &a = list[index];
        a.state = std::move(state);
        if (a.state.is<AttachmentState::Uploaded>()) {
            a.uploadAttempt.reset(); // the bytes are released
            stagedSource = a.source;
        }
    });
    // A staged copy has done its work once the platform holds the file.
    if (uploaded && stagedSource)
        staging().remove(*stagedSource);
}

void ConversationAttachments::retryUpload(const QUuid &requested)
{
    // A copy: callers pass the id of an attachment in the list this replaces.
    const QUuid id = requested;
    if (!isGateOpen())
        return;
    const qsizetype index = indexOf(id);
    if (index < 0 || !m_draftAttachments->at(index).source)
        return;
    const auto *failed = m_draftAttachments->at(index).state.getIf<AttachmentState::Failed>();
    if (!failed)
        return;
    const AppError error = failed->error;
    const auto recovery = error.recovery.kind();
    if (error.kind == AppError::Kind::payloadTooLarge)
        return;
    if (recovery != ErrorRecovery::Kind::retryAfter && recovery != ErrorRecovery::Kind::retry
        && error.kind != AppError::Kind::mfaRequired)
        return;
    m_draftAttachments.modify([index, &error](QList<DraftAttachment> &list) {
        DraftAttachment &a = list[index];
        if (error.needsFreshIdempotencyKey()) {
            std::optional<vrax::FilePart> part = a.uploadAttempt ? a.uploadAttempt->part : std::nullopt;
            a.uploadAttempt = DraftAttachment::UploadAttempt{vrax::newUUIDString(), std::move(part)};
        }
        a.state = AttachmentState::uploading();
    });
    startUpload(id);
}

} // namespace velko
