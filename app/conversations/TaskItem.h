#pragma once

// A task of a conversation (the platform's to-do): a one-off, due or
// repeating piece of work for an agent or a team, as the lists show it.

#include "app/conversations/RunStatusValue.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <cstddef>
#include <optional>

namespace vrax {
struct Todo;
}

namespace velko {

struct TaskItem
{
    class Status
    {
    public:
        enum class Kind { pending, pendingConfirmation, inProgress, done, cancelled, other };

        Status(Kind kind = Kind::pending) : m_kind(kind) { }
        static Status other(QString text) { return Status(Kind::other, std::move(text)); }
        // "done" and "completed" both give `done`; never fails.
        static Status fromWire(const QString &text);

        Kind kind() const { return m_kind; }
        const QString &otherText() const { return m_text; }

        friend bool operator==(const Status &a, const Status &b)
        {
            return a.m_kind == b.m_kind && a.m_text == b.m_text;
        }

    private:
        Status(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) { }
        Kind m_kind;
        QString m_text;
    };

    static TaskItem fromTodo(const vrax::Todo &todo);

    QString id;
    QString title;
    std::optional<QString> instructions; // never empty
    Status status;
    std::optional<QDateTime> dueAt;
    std::optional<QDateTime> nextFireAt;
    bool repeats = false;
    std::optional<QString> agentName;
    std::optional<QString> assignAgentId;
    std::optional<QString> assignTeamId;
    std::optional<QString> runId;
    std::optional<QDateTime> updatedAt;
    std::optional<RunStatusValue> lastRunStatus;

    friend bool operator==(const TaskItem &, const TaskItem &) = default;
};

size_t qHash(const TaskItem::Status &status, size_t seed = 0) noexcept;
size_t qHash(const TaskItem &task, size_t seed = 0);

} // namespace velko
