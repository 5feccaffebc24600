// How an unsuccessful run ended: which outcome, its headline, and the numbers
// line under it.
#include "app/conversations/RunOutcome.h"
#include "sdk/core/JSONReader.h"

#include <gtest/gtest.h>

using velko::RunFailure;
using velko::RunOutcome;
using velko::RunStatusValue;
using RunKind = RunStatusValue::Kind;

namespace {

const QLocale outcomeLocale(QLocale::English, QLocale::UnitedStates);

RunFailure outcomeFailure(const char *code, const char *details = "{}")
{
    return RunFailure::make(QString::fromLatin1(code), std::nullopt, vrax::parseJSON(QByteArray(details)).asObject());
}

} // namespace

TEST(RunOutcome, FinalStatusGivesTheOutcome)
{
    const RunFailure tooLong = outcomeFailure("MAX_DURATION_EXCEEDED");
    const RunFailure stalled = outcomeFailure("run_stalled");
    const RunFailure generic = RunFailure::make(std::nullopt, std::nullopt, std::nullopt);
    const struct
    {
        RunKind status;
        std::optional<RunFailure> failure;
        std::optional<RunOutcome> outcome;
    } cases[] = {
        {RunKind::failed, stalled, RunOutcome::Failed{stalled}},
        {RunKind::failed, std::nullopt, RunOutcome::Failed{generic}},
        {RunKind::timeout, tooLong, RunOutcome::Failed{tooLong}},
        {RunKind::timeout, stalled, RunOutcome::TimedOut{}},
        {RunKind::timeout, std::nullopt, RunOutcome::TimedOut{}},
        {RunKind::cancelled, std::nullopt, RunOutcome::Stopped{}},
        {RunKind::guardrailBlocked, std::nullopt, RunOutcome::BlockedBySafetyRule{}},
        {RunKind::rejected, stalled, RunOutcome::Rejected{}},
        {RunKind::completed, stalled, std::nullopt},
        {RunKind::running, std::nullopt, std::nullopt},
        {RunKind::unknown, stalled, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunOutcome::forEnd(RunStatusValue(c.status), c.failure), c.outcome) << int(c.status);
}

TEST(RunOutcome, HeadlineByCodeThenByReason)
{
    const struct
    {
        RunOutcome outcome;
        const char *title;
    } cases[] = {
        {RunOutcome::Failed{outcomeFailure("run_stalled")}, "It stopped making progress, so it was stopped"},
        {RunOutcome::Failed{outcomeFailure("run_input_timeout")}, "Didn't get your answer in time"},
        {RunOutcome::Failed{outcomeFailure("run_never_claimed")}, "Your computer never picked it up"},
        {RunOutcome::Failed{outcomeFailure("run_quota_exceeded")}, "This month's run allowance is used up"},
        {RunOutcome::Failed{outcomeFailure("provider_rate_limited")}, "The AI provider is busy"},
        {RunOutcome::Failed{outcomeFailure("DAILY_LIMIT")}, "Company quota reached"},
        {RunOutcome::Failed{outcomeFailure("BUDGET_EXCEEDED")}, "The run reached its spending limit"},
        {RunOutcome::Failed{outcomeFailure("MAX_TOKENS_EXCEEDED")}, "The answer reached the token limit"},
        {RunOutcome::Failed{outcomeFailure("MAX_DURATION_EXCEEDED")}, "The run took too long"},
        {RunOutcome::Failed{outcomeFailure("Run_Stalled")}, "The run didn't finish"},
        {RunOutcome::Stopped{}, "Stopped"},
        {RunOutcome::TimedOut{}, "The run took too long"},
        {RunOutcome::BlockedBySafetyRule{}, "Blocked by a company safety rule"},
        {RunOutcome::Rejected{}, "The request was declined"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.outcome.title(), QString::fromUtf8(c.title)) << c.title;
    EXPECT_FALSE(RunOutcome::codeTitle(std::nullopt));
    EXPECT_FALSE(RunOutcome::codeTitle(QStringLiteral("RUN_STALLED")));
}

TEST(RunOutcome, DetailLineStatesTheNumbers)
{
    const struct
    {
        const char *code;
        const char *details;
        std::optional<QString> line;
    } cases[] = {
        {"BUDGET_EXCEEDED", R"({"limit_usd": 0.5, "spent_usd": 0.75})",
         QStringLiteral("Stopped: it would have cost more than the $0.5000 limit (spent $0.7500).")},
        {"BUDGET_EXCEEDED", R"({"max_cost_usd": 20, "accumulated_cost_usd": 20.4})",
         QStringLiteral("Stopped: it would have cost more than the $20.00 limit (spent $20.40).")},
        {"BUDGET_EXCEEDED", R"({"limit_usd": 20})", std::nullopt},
        {"MAX_DURATION_EXCEEDED", R"({"limit_ms": 600000, "elapsed_ms": 612345.6})",
         QStringLiteral("Stopped: it ran longer than its 600s limit (612.3s).")},
        {"MAX_TOKENS_EXCEEDED", R"({"limit_tokens": 200000, "used_tokens": 216427})",
         QStringLiteral("Stopped at the 200,000 token limit (216,427 used).")},
        {"provider_rate_limited", R"({"quota_exhausted": true})",
         QStringLiteral("The AI provider's usage limit is used up for now. Try again later.")},
        {"provider_rate_limited", R"({"quota_exhausted": false})", std::nullopt},
        {"provider_circuit_open", R"({"retry_after_ms": 999})", std::nullopt},
        {"provider_circuit_open", R"({"retry_after_ms": 120000})", QStringLiteral("Try again in 2 minutes.")},
        {"run_input_timeout", R"({"stale_seconds": 0.4})", std::nullopt},
        {"run_input_timeout", R"({"stale_seconds": 86400})",
         QStringLiteral("The agent waited 24 hours for a reply and stopped. Send the message again to start over.")},
        {"run_input_timeout", R"({"stale_seconds": 1e300})", std::nullopt},
        {"run_stalled", R"({"limit_usd": 1, "spent_usd": 2})", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunOutcome(RunOutcome::Failed{outcomeFailure(c.code, c.details)}).detail(outcomeLocale), c.line)
            << c.code << " " << c.details;
    EXPECT_FALSE(RunOutcome(RunOutcome::TimedOut{}).detail(outcomeLocale));
}
