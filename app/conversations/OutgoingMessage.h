#pragma once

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

// A message in a conversation's outbox, from sending until the platform
// accepts it or the person removes it. Every resend repeats the same write:
// the same idempotency key and, once built, the same encoded body.
struct OutgoingMessage
{
    // Where delivery stands.
    struct State
    {
        struct Retrying // an automatic retry is scheduled for `at`
        {
            QDateTime at;
            friend bool operator==(const Retrying &, const Retrying &) = default;
        };
        struct Failed // waits for the person to retry or remove it
        {
            AppError error;
            friend bool operator==(const Failed &, const Failed &) = default;
        };
        struct Sending
        {
            friend bool operator==(const Sending &, const Sending &) = default;
        };
        struct WaitingForConnection // offline; delivery resumes with the connection
        {
            friend bool operator==(const WaitingForConnection &, const WaitingForConnection &) = default;
        };

        std::variant<Retrying, Failed, Sending, WaitingForConnection> value = Sending{};

        State() = default;
        State(Retrying r) : value(std::move(r)) {}
        State(Failed f) : value(std::move(f)) {}
        State(Sending s) : value(s) {}
        State(WaitingForConnection w) : value(w) {}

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

    static constexpr int maxAutomaticRetries = 3;

    QUuid id;
    QString text;
    QList<TranscriptEntry::Attachment> attachments;
    QString requestKey; // idempotency key of the message post
    std::optional<QByteArray> encodedMessageBody;
    State state;
    int automaticRetries = 0;
    bool failedWhileCreatingSession = false;
    bool requiresFreshRetryPreflight = false;

    // A message entering the outbox: a new random identity whose upper-case
    // text is also its idempotency key; sending, no retries yet.
    static OutgoingMessage make(QString text, QList<TranscriptEntry::Attachment> attachments = {});

    // The state after a failed delivery: offline while the machine is offline
    // waits for the connection; a time-out, an unavailable server, a rate
    // limit (or offline while online) retries after 2, 4 and 8 seconds, a rate
    // limit after the platform's own wait when it gave one; after three
    // automatic retries, and for any other error, the message has failed.
    // Counts the retry it schedules.
    void recordFailure(const AppError &error, bool machineIsOnline, const QDateTime &now);

    friend bool operator==(const OutgoingMessage &, const OutgoingMessage &) = default;
};

} // namespace velko
