#pragma once

// One file attached to a message that has not been sent yet: where it lies on
// this machine, how far its upload has come, and, while an upload runs or
// after one failed, the exact key and bytes of the upload request, so that a
// resend is the same write for the platform.

#include "app/conversations/TranscriptEntry.h"
#include "app/foundation/service/AppError.h"

#include "sdk/core/Multipart.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>
#include <variant>

namespace velko {

struct DraftAttachment
{
    // How far the upload has come.
    struct State
    {
        struct Uploaded // the platform holds the file; final
        {
            QString fileId;
            friend bool operator==(const Uploaded &, const Uploaded &) = default;
        };
        struct Failed // staging, reading or uploading failed
        {
            AppError error;
            friend bool operator==(const Failed &, const Failed &) = default;
        };
        struct Uploading // just made, or an upload runs or is about to restart
        {
            friend bool operator==(const Uploading &, const Uploading &) = default;
        };

        std::variant<Uploaded, Failed, Uploading> value = Uploading{};

        State() = default;
        State(Uploaded u) : value(std::move(u)) {}
        State(Failed f) : value(std::move(f)) {}
        State(Uploading u) : value(u) {}
        static State uploaded(QString fileId) { return Uploaded{std::move(fileId)}; }
        static State failed(AppError error) { return Failed{std::move(error)}; }
        static State uploading() { return Uploading{}; }

        template <class T>
        bool is() const
        {
            return std::holds_alternative<T>(value);
        }
        template <class T>
        const T *getIf() const
        {
            return std::get_if<T>(&value);
        }

        friend bool operator==(const State &, const State &) = default;
    };

    // The prepared upload request: its idempotency key (also the seed of the
    // multipart boundary) and the bytes read from the file. Without a part
    // only a fresh key was decided; the next upload reads the file under it.
    struct UploadAttempt
    {
        QString key;
        std::optional<vrax::FilePart> part;

        friend bool operator==(const UploadAttempt &, const UploadAttempt &) = default;
    };

    QUuid id;         // fresh per attachment; its upper-case text is the first upload key
    QString filename; // shown, and sent as the upload's file name
    QString mimeType; // "application/octet-stream" when nothing better is known
    qint64 sizeBytes = 0;
    // The local file (absolute path). Absent for a file the platform already
    // holds, and for data that could not be staged (never uploaded).
    std::optional<QString> source;
    State state;
    std::optional<UploadAttempt> uploadAttempt;

    // A file that is already on the platform (a company file, or a file of a
    // message taken back into the composer): a new id, no source, uploaded.
    static DraftAttachment uploadedFile(const TranscriptEntry::Attachment &file);

    // The platform's file identifier once uploaded.
    std::optional<QString> fileId() const;
    bool isUploaded() const { return state.is<State::Uploaded>(); }
    // What a message carries for an uploaded attachment; absent otherwise.
    std::optional<TranscriptEntry::Attachment> transcriptAttachment() const;

    friend bool operator==(const DraftAttachment &, const DraftAttachment &) = default;
};

// The uploaded ones of `attachments`, as a message carries them, in order.
QList<TranscriptEntry::Attachment> uploadedAttachments(const QList<DraftAttachment> &attachments);

} // namespace velko
