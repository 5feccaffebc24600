#pragma once

// A follow-up message the person wrote while a run was still working. It
// waits in the conversation's follow-up queue, survives a restart through the
// queue file, and is posted once the conversation is free again. Its request
// body is fixed when it is queued, so later changes of the draft or of the
// conversation never change what is posted.

#include "app/conversations/TranscriptEntry.h"
#include "app/foundation/service/AppError.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>
#include <variant>

namespace velko {

struct QueuedFollowUp
{
    // Where the message stands. Only `queued` survives a restart as itself;
    // every other state comes back as `needsReview`.
    struct State
    {
        struct Failed // the post failed, or the message cannot be posted at all
        {
            AppError error;
            friend bool operator==(const Failed &, const Failed &) = default;
        };
        struct Queued // waiting; only the head is taken out, and only in this state
        {
            friend bool operator==(const Queued &, const Queued &) = default;
        };
        struct Sending // claimed by a delivery and being posted
        {
            friend bool operator==(const Sending &, const Sending &) = default;
        };
        struct NeedsReview // may have reached the platform; the person decides
        {
            friend bool operator==(const NeedsReview &, const NeedsReview &) = default;
        };

        std::variant<Failed, Queued, Sending, NeedsReview> value = Queued{};

        State() = default;
        State(Failed f) : value(std::move(f)) {}
        State(Queued q) : value(q) {}
        State(Sending s) : value(s) {}
        State(NeedsReview n) : value(n) {}
        static State failed(AppError error) { return Failed{std::move(error)}; }
        static State queued() { return Queued{}; }
        static State sending() { return Sending{}; }
        static State needsReview() { return NeedsReview{}; }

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

    QUuid id;
    QString text; // exactly as queued
    QList<TranscriptEntry::Attachment> attachments;
    QDateTime createdAt;
    std::optional<QString> agentID; // kept and stored, never interpreted by the queue
    QString requestKey;             // the post's idempotency key
    // The exact JSON body of the post. Absent only in a record read back
    // without one: such a message can never be sent.
    std::optional<QByteArray> encodedMessageBody;
    State state;

    // A new queued message: a fresh id whose upper-case text is its request
    // key, the body encoded now. Throws vrax::EncodingError when the body
    // cannot be encoded.
    static QueuedFollowUp make(const QString &text, const QList<TranscriptEntry::Attachment> &attachments,
                               const std::optional<QString> &agentID, const QDateTime &now);

    // The body of a message post: "content", and "file_ids" with the
    // attachments' file identifiers in order when there is at least one.
    // Throws vrax::EncodingError.
    static QByteArray encodeMessageBody(const QString &text, const QList<TranscriptEntry::Attachment> &attachments);

    // The error of a message that has no body to post (kind unexpectedResponse,
    // recovery none, code "QUEUED_MESSAGE_BODY_MISSING").
    static AppError bodyMissingError();

    friend bool operator==(const QueuedFollowUp &, const QueuedFollowUp &) = default;
};

// A message handed out by a follow-up queue to one delivery. `message` is the
// copy from just before the claim (still `queued`); the queue's own copy is
// the one that moved to `sending`.
struct FollowUpClaim
{
    QUuid token;
    QueuedFollowUp message;
};

// One removal from a follow-up queue, kept so that it can be undone in that
// same queue object.
struct FollowUpRemoval
{
    QUuid queueID;
    QueuedFollowUp message;
    QList<QUuid> before; // ids ahead of it, in queue order
    QList<QUuid> after;  // ids behind it, in queue order
};

} // namespace velko
