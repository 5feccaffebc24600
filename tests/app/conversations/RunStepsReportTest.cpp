#include "app/conversations/RunStepsReport.h"
#include "app/conversations/RunQueuePosition.h"

#include "sdk/core/DecodingError.h"
#include "sdk/core/RecordCodec.h"
#include "tests/support/Decoding.h"

#include <gtest/gtest.h>

using velko::RunQueuePosition;
using velko::RunStepsReport;

namespace {

} // namespace

TEST(RunQueuePosition, OptionalPosition)
{
    EXPECT_EQ(velkotest::decodeOrNone<RunQueuePosition>(R"({"queue_position": 3})")->queuePosition, 3);
    EXPECT_FALSE(velkotest::decodeOrNone<RunQueuePosition>("{}")->queuePosition);
    EXPECT_FALSE(velkotest::decodeOrNone<RunQueuePosition>(R"({"queue_position": null})")->queuePosition);
    EXPECT_FALSE(velkotest::decodeOrNone<RunQueuePosition>(R"({"queue_position": "3"})"));
    EXPECT_FALSE(velkotest::decodeOrNone<RunQueuePosition>(R"({"queue_position": 2.5})"));
    EXPECT_FALSE(velkotest::decodeOrNone<RunQueuePosition>("[]"));
}

TEST(RunStepsReport, DecodesFullReport)
{
    const auto report = velkotest::decodeOrNone<RunStepsReport>(R"({
        "run_id": "r1", "total": 2, "total_cost_usd": 0.25, "ignored": [1],
        "steps": [
          {"step_id": "s1", "step_index": 0, "status": "completed", "tool_calls": ["search", "read_file"],
           "metrics": {"duration_ms": 12.5, "input_tokens": 100, "output_tokens": 20, "thinking_tokens": 5,
                       "llm_calls": 1, "tool_calls_count": 2, "cost_usd": 0.01}},
          {}
        ],
        "outside_steps": {"input_tokens": 1, "output_tokens": 2, "thinking_tokens": 3, "llm_calls": 4, "cost_usd": 0.5}
    })");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->runId, "r1");
    EXPECT_EQ(report->total, 2);
    EXPECT_EQ(report->totalCostUsd, 0.25);
    ASSERT_EQ(report->steps.size(), 2);
    const RunStepsReport::Step &first = report->steps[0];
    EXPECT_EQ(first.stepId, "s1");
    EXPECT_EQ(first.stepIndex, 0);
    EXPECT_EQ(first.toolCalls, (QList<QString>{"search", "read_file"}));
    EXPECT_EQ(first.metrics, (RunStepsReport::Step::Metrics{12.5, 100, 20, 5, 1, 2, 0.01}));
    EXPECT_EQ(first.status(), RunStepsReport::Step::Status(RunStepsReport::Step::Status::Kind::completed));
    EXPECT_EQ(report->steps[1], RunStepsReport::Step{});
    EXPECT_FALSE(report->steps[1].status());
    EXPECT_EQ(report->outsideSteps, (RunStepsReport::OutsideSteps{1, 2, 3, 4, 0.5}));
}

TEST(RunStepsReport, RequiredMembersAndOptionalLists)
{
    EXPECT_FALSE(velkotest::decodeOrNone<RunStepsReport>("{}"));
    EXPECT_FALSE(velkotest::decodeOrNone<RunStepsReport>(R"({"steps": null})"));
    const auto empty = velkotest::decodeOrNone<RunStepsReport>(R"({"steps": []})");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, RunStepsReport{});
    EXPECT_FALSE(velkotest::decodeOrNone<RunStepsReport>(
        R"({"steps": [], "outside_steps": {"input_tokens": 1, "output_tokens": 2, "llm_calls": 4, "cost_usd": 0.5}})"));
    EXPECT_FALSE(velkotest::decodeOrNone<RunStepsReport>(R"({"steps": [{"step_index": "1"}]})"));
    EXPECT_FALSE(velkotest::decodeOrNone<RunStepsReport>(R"({"steps": [{"metrics": {"input_tokens": 1.5}}]})"));
    EXPECT_EQ(velkotest::decodeOrNone<RunStepsReport>(R"({"steps": [{"tool_calls": []}]})")->steps[0].toolCalls,
              QList<QString>());
    EXPECT_FALSE(velkotest::decodeOrNone<RunStepsReport>(R"({"steps": [{}]})")->steps[0].toolCalls);
}

TEST(RunStepsReport, StepStatusWords)
{
    using Status = RunStepsReport::Step::Status;
    const struct
    {
        const char *word;
        Status status;
    } cases[] = {
        {"running", Status::Kind::running},      {"completed", Status::Kind::completed},
        {"failed", Status::Kind::failed},        {"Completed", Status::other("Completed")},
        {"complete", Status::other("complete")}, {"", Status::other("")},
    };
    for (const auto &c : cases) {
        RunStepsReport::Step step;
        step.rawStatus = QString::fromUtf8(c.word);
        EXPECT_EQ(step.status(), c.status) << c.word;
    }
}
