#pragma once

// The file that keeps a conversation's outbox on disk, so a message that left
// the composer survives the process being killed before the platform's answer
// is known. One compact JSON document per conversation of a person:
//
//   {"version":1,"sessionId":"…","draftID":"…","agentId":"…","projectId":"…",
//    "sessionCreationKey":"…","sessionCreationBody":"<base64>",
//    "messages":[{"id":"…","text":"…","files":[…],"requestKey":"…",
//                 "encodedMessageBody":"<base64>"}]}
//
// "sessionId" names a conversation that exists; a new one has none and keeps
// what creating it takes instead (its draft's identity, agent, project, and
// the creation's key and body, so a resend creates the same conversation).
// Absent optional members are left out. A read message waits for the
// person's retry, under its kept key and body: whether it arrived is unknown.
//
// The files of one person and company live in one folder (see folder()), named
// by the SHA-256 of the conversation's identity. Written staged and renamed,
// mode 0600 in 0700 folders. The format is private to this client; a model
// that finds its file unreadable (or of another version) sets it aside beside
// it, never overwriting it.

#include "app/conversations/OutgoingMessage.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>

namespace velko {

struct ConversationOutboxFile
{
    struct Contents
    {
        std::optional<QString> sessionId;
        QUuid draftID; // the identity of the draft that became (or becomes) the conversation
        QString agentId;
        std::optional<QString> projectId;
        QUuid sessionCreationKey;
        std::optional<QByteArray> sessionCreationBody;
        // Read back with the state Sending: the reader decides what they wait for.
        QList<OutgoingMessage> messages;

        friend bool operator==(const Contents &, const Contents &) = default;
    };

    static constexpr qint64 currentVersion = 1;

    // Compact UTF-8 JSON of version 1. Throws vrax::EncodingError.
    static QByteArray encode(const Contents &contents);
    // The whole document or nothing: malformed JSON, a missing key, a wrong
    // type, an id or key that is no UUID, Base64 that does not decode throws
    // vrax::DecodingError; another version throws AppError (unexpectedResponse).
    static Contents decode(const QByteArray &utf8);

    // "<directory>/<SHA-256 of the owner and workspace>": the folder of one
    // person's outboxes in one company.
    static QString folder(const QString &directory, const QString &ownerKey, const QString &workspaceId);
    // The file of a conversation ("s:" and its id) or of a draft ("d:" and its identity).
    static QString sessionPath(const QString &folder, const QString &sessionId);
    static QString draftPath(const QString &folder, const QUuid &draftID);

    // Replaces the file atomically. Throws std::exception on a file system failure.
    static void write(const QByteArray &encoded, const QString &path);
    // The file's contents, or none when there is no such file. Throws on an
    // unreadable or malformed file and on another version.
    static std::optional<Contents> read(const QString &path);
    // Every readable outbox of the folder, in file-name order; a file that
    // cannot be read is skipped and left in place.
    static QList<Contents> readFolder(const QString &folder);
    // Deletes the file; a missing one is fine.
    static void remove(const QString &path);
};

} // namespace velko
