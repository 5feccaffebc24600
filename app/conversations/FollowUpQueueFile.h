#pragma once

// The file of a persistent follow-up queue: one compact JSON document
//
//   {"version":1,"messages":[{"id":"…","text":"…","files":[…],"createdAt":…,
//     "requestKey":"…","encodedMessageBody":"<base64>","state":"queued"}]}
//
// with "createdAt" in seconds since 2001-01-01T00:00:00Z, "agentID",
// "requestKey", "encodedMessageBody" and a file's "sizeBytes" left out when
// absent, and only two states: "queued", or "review" for anything else, so a
// message that was being sent never goes out again without the person's word.
//
// These functions run on the follow-up storage worker, never on the main
// thread, and touch no queue object. File system failures throw
// std::exception carrying the system's description; a wrong version and a
// backup overtaken by a change throw AppError.

#include "app/conversations/QueuedFollowUp.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace velko {

struct FollowUpQueueFile
{
    struct StoredFile
    {
        QString id;
        QString filename;
        QString mimeType;
        std::optional<qint64> sizeBytes;

        friend bool operator==(const StoredFile &, const StoredFile &) = default;
    };

    struct StoredMessage
    {
        QString id; // upper-case UUID text when written
        QString text;
        QList<StoredFile> files;
        double createdAt = 0; // seconds since 2001-01-01T00:00:00Z
        std::optional<QString> agentID;
        std::optional<QString> requestKey;
        std::optional<QByteArray> encodedMessageBody; // the bytes (Base64 in the file)
        QString state;                                // "queued" or "review"

        friend bool operator==(const StoredMessage &, const StoredMessage &) = default;
    };

    struct Envelope
    {
        qint64 version = 1;
        QList<StoredMessage> messages;

        friend bool operator==(const Envelope &, const Envelope &) = default;
    };

    static constexpr qint64 currentVersion = 1;

    static StoredMessage storedMessage(const QueuedFollowUp &message);
    // Version 1 with the messages in queue order.
    static Envelope envelope(const QList<QueuedFollowUp> &messages);

    // Compact UTF-8 JSON. Throws vrax::EncodingError.
    static QByteArray encode(const Envelope &envelope);
    // The whole document or nothing: malformed JSON, a missing required key,
    // a wrong JSON type, an "id" that is no UUID or Base64 that does not
    // decode throws vrax::DecodingError. The version is not checked here.
    static Envelope decode(const QByteArray &utf8);

    // Replaces the file atomically (a reader sees the whole old or the whole
    // new document), creating missing folders with mode 0700; the file is 0600.
    static void writeStorageFile(const Envelope &envelope, const QString &path);
    // The messages in file order. Throws on an unreadable or malformed file,
    // and AppError (unexpectedResponse, recovery none) for a version other than 1.
    static QList<QueuedFollowUp> readStorageFile(const QString &path);
    static QueuedFollowUp restoredMessage(const StoredMessage &stored);
    // The stored body is present and is exactly the post of this text and these files.
    static bool encodedBodyMatches(const StoredMessage &stored);
    // Copies the file byte for byte beside it ("<name>.backup-<UUID>", 0600,
    // never overwriting), checks that the file did not change meanwhile
    // (AppError conflict, recovery retry, when it did), then replaces the file
    // by an empty queue. Returns the backup's path.
    static QString backUpStorageFile(const QString &path);
    // Deletes the file; every failure, a missing file included, is ignored.
    static void removeStorageFile(const QString &path);

    // The file system steps every private file of the conversations shares:
    // the bytes written staged and renamed (0600, missing folders made 0700),
    // and a whole file read. Both throw std::exception on a failure.
    static void writeFileAtomically(const QByteArray &bytes, const QString &path);
    static QByteArray readFileBytes(const QString &path);
};

} // namespace velko
