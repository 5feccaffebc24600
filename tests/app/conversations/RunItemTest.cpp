// Runs of a conversation as the inspector lists them, from the platform's runs.
#include "app/conversations/RunItem.h"

#include "sdk/core/RecordCodec.h"
#include "sdk/schema/types/Run.h"

#include <gtest/gtest.h>

using velko::RunItem;
using velko::RunStatusValue;

namespace {

vrax::Run run(const QString &status, const QString &extra = {})
{
    return vrax::decodeValue<vrax::Run>((QStringLiteral(R"({"run_id": "r1", "tenant_id": "x", "agent_id": "a",
            "status": "%1", "created_at": "2025-01-01T00:00:00.5Z")")
                                             .arg(status)
                                         + extra + u'}')
                                            .toUtf8());
}

QDateTime runUTC(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

TEST(RunItem, MadeFromRun)
{
    const RunItem done =
        RunItem::fromRun(run("completed", R"(, "input": {"message": "## Summarise **the** report\nplease"},
        "metrics": {"duration_ms": 1500.5, "total_cost_usd": 0.02}, "error": "ignored")"));
    EXPECT_EQ(done.id, "r1");
    EXPECT_EQ(done.status, RunStatusValue(RunStatusValue::Kind::completed));
    EXPECT_EQ(done.summary, "Summarise the report");
    EXPECT_EQ(done.createdAt, runUTC(2025, 1, 1, 0, 0, 0, 500));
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
