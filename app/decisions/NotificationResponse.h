#pragma once

// What the person did with a system notification: open it, allow, decline
// for review, resume, answer, or confirm or skip a task.

#include <QtCore/QString>

#include <optional>

namespace velko {

struct NotificationResponse
{
    enum class Kind { open, approve, reviewDecline, resume, answer, confirmTask };

    Kind kind = Kind::open;
    std::optional<QString> runId;     // every kind but confirmTask (optional for open)
    std::optional<QString> sessionId; // confirmTask always has one
    std::optional<QString> signature; // approve, resume, answer
    QString text;                     // answer: as typed
    QString taskId;                   // confirmTask
    bool execute = false;             // confirmTask
    // open: the person chose to answer where the notification had no text
    // field; the conversation opens with its answer field focused.
    bool focusesAnswer = false;

    static NotificationResponse open(std::optional<QString> runId, std::optional<QString> sessionId,
                                     bool focusesAnswer = false);
    static NotificationResponse approve(QString runId, std::optional<QString> sessionId,
                                        std::optional<QString> signature);
    static NotificationResponse reviewDecline(QString runId, std::optional<QString> sessionId);
    static NotificationResponse resume(QString runId, std::optional<QString> sessionId,
                                       std::optional<QString> signature);
    static NotificationResponse answer(QString runId, std::optional<QString> sessionId, QString text,
                                       std::optional<QString> signature);
    static NotificationResponse confirmTask(QString taskId, QString sessionId, bool execute);

    // For the log: the kind, the identifiers and the length of an answer,
    // never the answer itself.
    QString describe() const;

    friend bool operator==(const NotificationResponse &, const NotificationResponse &) = default;
};

} // namespace velko
