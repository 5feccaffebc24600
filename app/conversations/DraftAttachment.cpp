#include "app/conversations/DraftAttachment.h"
#include "app/conversations/AttachmentRefusal.h"

#include <QtCore/QCoreApplication>

namespace velko {

QString attachmentRefusalMessage(AttachmentRefusal refusal)
{
    switch (refusal) {
    case AttachmentRefusal::folder:
        return QCoreApplication::translate(
            "AttachmentRefusal", "Folders can\u2019t be attached. Add the files inside them instead.",
            "Composer note: a dropped, pasted or chosen folder was left out of the message's files");
    case AttachmentRefusal::unreadable:
        return QCoreApplication::translate("AttachmentRefusal",
                                           "A dropped item couldn\u2019t be read. Try dragging it again.",
                                           "Composer note: a dropped file or picture couldn't be loaded");
    }
    return {};
}

DraftAttachment DraftAttachment::uploadedFile(const TranscriptEntry::Attachment &file)
{
    DraftAttachment a;
    a.id = QUuid::createUuid();
    a.filename = file.filename;
    a.mimeType = file.mimeType;
    a.sizeBytes = file.sizeBytes.value_or(0);
    a.state = State::uploaded(file.id);
    return a;
}

std::optional<QString> DraftAttachment::fileId() const
{
    if (const auto *u = state.getIf<State::Uploaded>())
        return u->fileId;
    return std::nullopt;
}

std::optional<TranscriptEntry::Attachment> DraftAttachment::transcriptAttachment() const
{
    const auto *u = state.getIf<State::Uploaded>();
    if (!u)
        return std::nullopt;
    return TranscriptEntry::Attachment{u->fileId, filename, mimeType, sizeBytes};
}

QList<TranscriptEntry::Attachment> uploadedAttachments(const QList<DraftAttachment> &attachments)
{
    QList<TranscriptEntry::Attachment> out;
    for (const auto &a : attachments)
        if (auto t = a.transcriptAttachment())
            out.append(std::move(*t));
    return out;
}

} // namespace velko
