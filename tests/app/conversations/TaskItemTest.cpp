// Tasks of a conversation as the inspector lists them, from the platform's to-dos.
#include "app/conversations/TaskItem.h"

#include "sdk/core/RecordCodec.h"
#include "sdk/schema/types/Todo.h"

#include <gtest/gtest.h>

using velko::RunStatusValue;
using velko::TaskItem;

namespace {

vrax::Todo todo(const QString &status, const QString &extra = {})
{
    return vrax::decodeValue<vrax::Todo>(
        (QStringLiteral(R"({"todo_id": "t1", "session_id": "s", "tenant_id": "x", "title": "Report",
            "status": "%1", "created_at": "2025-01-01T00:00:00Z", "updated_at": "2025-01-02T03:04:05Z")")
             .arg(status)
         + extra + u'}')
            .toUtf8());
}

QDateTime taskUTC(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

TEST(TaskItem, StatusWords)
{
    using K = TaskItem::Status::Kind;
    const struct
    {
        const char *word;
        K kind;
    } cases[] = {
        {"pending", K::pending},        {"pending_confirmation", K::pendingConfirmation},
        {"in_progress", K::inProgress}, {"done", K::done},
        {"completed", K::done},         {"cancelled", K::cancelled},
        {"complete", K::other},         {"Done", K::other},
        {"canceled", K::other},
    };
    for (const auto &c : cases) {
        const auto status = TaskItem::Status::fromWire(QString::fromUtf8(c.word));
        EXPECT_EQ(status.kind(), c.kind) << c.word;
        EXPECT_EQ(status.otherText(), c.kind == K::other ? QString::fromUtf8(c.word) : QString()) << c.word;
    }
}

TEST(TaskItem, MadeFromTodo)
{
    const TaskItem plain = TaskItem::fromTodo(todo("pending"));
    EXPECT_EQ(plain.id, "t1");
    EXPECT_EQ(plain.title, "Report");
    EXPECT_EQ(plain.status, TaskItem::Status(TaskItem::Status::Kind::pending));
    EXPECT_FALSE(plain.instructions);
    EXPECT_FALSE(plain.dueAt);
    EXPECT_FALSE(plain.repeats);
    EXPECT_FALSE(plain.lastRunStatus);
    EXPECT_EQ(plain.updatedAt, taskUTC(2025, 1, 2, 3, 4, 5));

    const TaskItem full =
        TaskItem::fromTodo(todo("completed", R"(, "instructions": "  ", "due_at": "2025-02-01T09:00:00Z",
        "recurrence": {"cron": "0 9 * * 1"}, "agent_name": "Ada", "assign_agent_id": "ag", "assign_team_id": "tm",
        "run_id": "r9", "last_run_status": "Failed", "next_fire_at": "soon")"));
    EXPECT_EQ(full.instructions, "  ");
    EXPECT_EQ(full.status, TaskItem::Status(TaskItem::Status::Kind::done));
    EXPECT_EQ(full.dueAt, taskUTC(2025, 2, 1, 9, 0, 0));
    EXPECT_TRUE(full.repeats);
    EXPECT_FALSE(full.nextFireAt);
    EXPECT_EQ(full.agentName, "Ada");
    EXPECT_EQ(full.assignAgentId, "ag");
    EXPECT_EQ(full.assignTeamId, "tm");
    EXPECT_EQ(full.runId, "r9");
    EXPECT_EQ(full.lastRunStatus, RunStatusValue::unknown("Failed"));

    EXPECT_FALSE(TaskItem::fromTodo(todo("pending", R"(, "instructions": "")")).instructions);
    EXPECT_EQ(TaskItem::fromTodo(todo("pending", R"(, "last_run_status": "failed")")).lastRunStatus,
              RunStatusValue(RunStatusValue::Kind::failed));
    EXPECT_EQ(qHash(TaskItem::fromTodo(todo("done"))), qHash(TaskItem::fromTodo(todo("completed"))));
}
