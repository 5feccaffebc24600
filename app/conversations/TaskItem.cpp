#include "app/conversations/TaskItem.h"

#include "app/foundation/text/DateText.h"
#include "sdk/core/HashOptional.h"
#include "sdk/schema/types/Todo.h"
#include "sdk/schema/types/TodoStatus.h"

#include <QtCore/QHashFunctions>

namespace velko {

TaskItem::Status TaskItem::Status::fromWire(const QString &text)
{
    using S = vrax::TodoStatus;
    if (text == S::pending().rawValue())
        return Kind::pending;
    if (text == S::pendingConfirmation().rawValue())
        return Kind::pendingConfirmation;
    if (text == S::inProgress().rawValue())
        return Kind::inProgress;
    // Older tasks still report "completed", a word the platform no longer lists.
    if (text == S::done().rawValue() || text == u"completed")
        return Kind::done;
    if (text == S::cancelled().rawValue())
        return Kind::cancelled;
    return other(text);
}

size_t qHash(const TaskItem::Status &status, size_t seed) noexcept
{
    return qHashMulti(seed, int(status.kind()), status.otherText());
}

TaskItem TaskItem::fromTodo(const vrax::Todo &todo)
{
    TaskItem task;
    task.id = todo.todoId;
    task.title = todo.title;
    if (todo.instructions && !todo.instructions->isEmpty())
        task.instructions = todo.instructions;
    task.status = Status::fromWire(todo.status.rawValue());
    task.dueAt = parseISO8601Date(todo.dueAt);
    task.nextFireAt = parseISO8601Date(todo.nextFireAt);
    task.repeats = todo.recurrence.has_value();
    task.agentName = todo.agentName;
    task.assignAgentId = todo.assignAgentId;
    task.assignTeamId = todo.assignTeamId;
    task.runId = todo.runId;
    task.updatedAt = parseISO8601Date(todo.updatedAt);
    if (todo.lastRunStatus)
        task.lastRunStatus = RunStatusValue::fromWire(*todo.lastRunStatus);
    return task;
}

size_t qHash(const TaskItem &task, size_t seed)
{
    seed = qHashMulti(seed, task.id, task.title, task.status, task.repeats);
    seed = vrax::hashOptional(seed, task.instructions);
    seed = vrax::hashOptional(seed, task.dueAt);
    seed = vrax::hashOptional(seed, task.nextFireAt);
    seed = vrax::hashOptional(seed, task.agentName);
    seed = vrax::hashOptional(seed, task.assignAgentId);
    seed = vrax::hashOptional(seed, task.assignTeamId);
    seed = vrax::hashOptional(seed, task.runId);
    seed = vrax::hashOptional(seed, task.updatedAt);
    if (task.lastRunStatus)
        seed = qHashMulti(seed, true, *task.lastRunStatus);
    return seed;
}

} // namespace velko
