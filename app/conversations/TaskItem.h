#pragma once

// A task of a conversation (the platform's to-do): a one-off, due or
// repeating piece of work for an agent or a team, as the lists show it.

#include "app/conversations/RunStatusValue.h"

#include "app/foundation/text/WireWord.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <cstddef>
#include <optional>

namespace vrax {
struct Todo;
}

namespace velko {

enum class TaskStatusKind { pending, pendingConfirmation, inProgress, done, cancelled, other };

struct TaskItem
{
    class Status : public WireWord<Status, TaskStatusKind, TaskStatusKind::pending>
    {
    public:
        using WireWord::WireWord;
        // "done" and "completed" both give `done`; never fails.
        static Status fromWire(const QString &text);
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
