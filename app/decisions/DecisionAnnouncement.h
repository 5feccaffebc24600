#pragma once

// What one decision notification says and carries: the kind of decision, the
// key it is posted and withdrawn under ("decision:" + key), the values an
// action on it needs, and the texts.

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace velko {

struct DecisionItem;

struct DecisionAnnouncement
{
    enum class Kind { approval, question, paused, taskConfirmation };

    Kind kind = Kind::approval;
    QString key; // a run identifier, or "task:" + a task identifier
    std::optional<QString> runId;
    std::optional<QString> signature; // the request's signature when it was announced
    std::optional<QString> sessionId;
    std::optional<QString> agentName;
    qint64 actionCount = 0;
    QList<QString> actionNames;
    std::optional<QString> question;
    QList<QString> options;
    std::optional<QString> taskId;
    bool canAct = false;                // the person may decide from the notification
    std::optional<QString> failureNote; // replaces the body: an earlier decision did not go through

    // The announcement of a waiting decision; `canAct` as the caller knows it.
    static DecisionAnnouncement forItem(const DecisionItem &item, bool canAct,
                                        std::optional<QString> failureNote = std::nullopt);
    // A task in a conversation that waits for confirmation.
    static DecisionAnnouncement forTask(const QString &taskId, const QString &sessionId, bool canAct);

    QString title() const;
    QString body() const;
    // "decision.approval", "decision.question", "decision.paused",
    // "decision.task", or "decision.open" when the person may not act here.
    QString category() const;

    friend bool operator==(const DecisionAnnouncement &, const DecisionAnnouncement &) = default;
};

// A tool's name for people: the part after its last "/", "_" and "-" as
// spaces, spaces collapsed, the first letter in capitals; the full name when
// nothing is left.
QString actionDisplayName(const QString &toolName);

} // namespace velko
