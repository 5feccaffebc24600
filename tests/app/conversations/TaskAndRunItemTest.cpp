#include "app/conversations/RunItem.h"
#include "app/conversations/TaskItem.h"

#include "sdk/core/RecordCodec.h"
#include "sdk/schema/types/Run.h"
#include "sdk/schema/types/Todo.h"

#include <gtest/gtest.h>

using velko::RunItem;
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

vrax::Run run(const QString &status, const QString &extra = {})
{
    return vrax::decodeValue<vrax::Run>((QStringLiteral(R"({"run_id": "r1", "tenant_id": "x", "agent_id": "a",
            "status": "%1", "created_at": "2025-01-01T00:00:00.5Z")")
                                             .arg(status)
                                         + extra + u'}')
                                            .toUtf8());
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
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
        {"pending", K::pending}, {"pending_confirmation", K::pendingConfirmation}, {"in_progress", K::inProgress},
        {"done", K::done},       {"completed", K::done},                           {"cancelled", K::cancelled},
        {"complete", K::other},  {"Done", K::other},                               {"canceled", K::other},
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
    EXPECT_EQ(plain.updatedAt, utc(2025, 1, 2, 3, 4, 5));

    const TaskItem full = TaskItem::fromTodo(todo("completed", R"(, "instructions": "  ", "due_at": "2025-02-01T09:00:00Z",
        "recurrence": {"cron": "0 9 * * 1"}, "agent_name": "Ada", "assign_agent_id": "ag", "assign_team_id": "tm",
        "run_id": "r9", "last_run_status": "Failed", "next_fire_at": "soon")"));
    EXPECT_EQ(full.instructions, "  ");
    EXPECT_EQ(full.status, TaskItem::Status(TaskItem::Status::Kind::done));
    EXPECT_EQ(full.dueAt, utc(2025, 2, 1, 9, 0, 0));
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

TEST(RunItem, MadeFromRun)
{
    const RunItem done = RunItem::fromRun(run("completed", R"(, "input": {"message": "## Summarise **the** report\nplease"},
        "metrics": {"duration_ms": 1500.5, "total_cost_usd": 0.02}, "error": "ignored")"));
    EXPECT_EQ(done.id, "r1");
    EXPECT_EQ(done.status, RunStatusValue(RunStatusValue::Kind::completed));
    EXPECT_EQ(done.summary, "Summarise the report");
    EXPECT_EQ(done.createdAt, utc(2025, 1, 1, 0, 0, 0, 500));
    EXPECT_EQ(done.durationMs, 1500.5);
    EXPECT_EQ(done.costUsd, 0.02);
    EXPECT_FALSE(done.failure);
}

TEST(RunItem, FailureOnlyForFailedRuns)
{
    const RunItem bare = RunItem::fromRun(run("failed"));
    ASSERT_TRUE(bare.failure);
    EXPECT_EQ(*bare.failure, velko::RunFailure::make(std::nullopt, std::nullopt, std::nullopt));

    const RunItem failed = RunItem::fromRun(run("failed", R"(, "error": "Too slow", "error_code": "X")"));
    ASSERT_TRUE(failed.failure);
    EXPECT_EQ(failed.failure->message, "Too slow");
    EXPECT_EQ(failed.failure->code, "X");

    EXPECT_FALSE(RunItem::fromRun(run("cancelled", R"(, "error": "stopped")")).failure);
    EXPECT_FALSE(RunItem::fromRun(run("Failed", R"(, "error": "x")")).failure);
}

TEST(RunItem, SummaryOnlyFromMessageText)
{
    const struct
    {
        const char *input;
        std::optional<QString> summary;
    } cases[] = {
        {"", std::nullopt},
        {R"(, "input": {})", std::nullopt},
        {R"(, "input": {"message": 42})", std::nullopt},
        {R"(, "input": {"prompt": "hi"})", std::nullopt},
        {R"(, "input": {"message": "  \n "})", std::nullopt},
        {R"(, "input": {"message": "- [ ] Call Bob"})", "Call Bob"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunItem::fromRun(run("running", QString::fromUtf8(c.input))).summary, c.summary) << c.input;
    vrax::Run undated = run("running");
    undated.createdAt = QStringLiteral("nope");
    EXPECT_FALSE(RunItem::fromRun(undated).createdAt);
}
