// Failures with their details, and the wording test that tells a person's
// message from a machine code.
#include "app/conversations/RunFailure.h"

#include "sdk/core/JSONReader.h"

#include <gtest/gtest.h>

#include <QtCore/QSet>

using velko::RunFailure;
using velko::RunFailureDetails;

namespace {

vrax::JSONObject object(const char *json)
{
    return vrax::parseJSON(QByteArray(json)).asObject();
}

} // namespace

TEST(RunFailure, ReasonComesFromTheExactCode)
{
    using R = RunFailure::Reason;
    const struct
    {
        const char *code;
        R reason;
    } cases[] = {
        {"approval_rejected", R::declinedByPerson},
        {"provider_circuit_open", R::providerBusy},
        {"provider_rate_limited", R::providerBusy},
        {"rate_limited", R::providerBusy},
        {"run_input_timeout", R::questionUnanswered},
        {"run_approval_expired", R::approvalExpired},
        {"run_stalled", R::stalled},
        {"agent_not_found", R::agentMissing},
        {"QUOTA_EXCEEDED", R::quota},
        {"quota_exceeded", R::quota},
        {"run_quota_exceeded", R::quota},
        {"DAILY_LIMIT", R::quota},
        {"BUDGET_EXCEEDED", R::budget},
        {"MAX_DURATION_EXCEEDED", R::tooLong},
        {"MAX_TOKENS_EXCEEDED", R::tooManyTokens},
        {"Quota_Exceeded", R::generic},
        {"rate_limited ", R::generic},
        {"budget_exceeded", R::generic},
        {"", R::generic},
    };
    for (const auto &c : cases) {
        const QString code = QString::fromLatin1(c.code);
        const RunFailure failure = RunFailure::make(code, QStringLiteral("m"), std::nullopt);
        EXPECT_EQ(failure.reason, c.reason) << c.code;
        EXPECT_EQ(failure.code, code) << "kept as received, blanks included";
        EXPECT_EQ(failure.message, QStringLiteral("m"));
    }
    const RunFailure none = RunFailure::make(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(none.reason, R::generic);
    EXPECT_FALSE(none.code);
    EXPECT_EQ(none.details, RunFailureDetails{});
}

TEST(RunFailureDetails, EachFieldTakesTheFirstUsableKey)
{
    const auto d = RunFailureDetails::fromJSON(object(R"({
        "limit_usd": -1, "max_cost_usd": 5,
        "spent_usd": "3", "accumulated_cost_usd": 2.5,
        "max_duration_ms": 600000, "elapsed_ms": 612345.6,
        "limit_tokens": 12.9, "used_tokens": 1e30,
        "partial_response": "  half an answer \n",
        "quota_exhausted": false,
        "retry_after_ms": 120000, "stale_seconds": -3})"));
    EXPECT_EQ(d.limitUSD, 5.0) << "a negative value passes to the next key";
    EXPECT_EQ(d.spentUSD, 2.5) << "a text passes to the next key";
    EXPECT_EQ(d.limitMs, 600000.0);
    EXPECT_EQ(d.elapsedMs, 612345.6);
    EXPECT_EQ(d.limitTokens, 12) << "the integer part";
    EXPECT_FALSE(d.usedTokens) << "too large for 64 bits";
    EXPECT_EQ(d.partialResponse, QStringLiteral("  half an answer \n")) << "stored untrimmed";
    EXPECT_EQ(d.quotaExhausted, false);
    EXPECT_EQ(d.retryAfterMs, 120000.0);
    EXPECT_FALSE(d.staleSeconds);
}

TEST(RunFailureDetails, ValuesOfTheWrongKindLeaveFieldsEmpty)
{
    const struct
    {
        const char *json;
    } cases[] = {
        {R"({"limit_usd": "5"})"},
        {R"({"quota_exhausted": 1})"},
        {R"({"quota_exhausted": "true"})"},
        {R"({"partial_response": " \n\t "})"},
        {R"({"partial_response": 7})"},
        {R"({"limit_tokens": "12"})"},
        {R"({"limit_tokens": -4})"},
        {R"({"elapsed_ms": null})"},
        {R"({})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunFailureDetails::fromJSON(object(c.json)), RunFailureDetails{}) << c.json;
    EXPECT_EQ(RunFailureDetails::fromJSON(std::nullopt), RunFailureDetails{});
}

TEST(RunFailure, HumanWordingTellsSentencesFromCodes)
{
    const struct
    {
        std::optional<QString> text;
        std::optional<QString> wording;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral(" \n "), std::nullopt},
        {QStringLiteral(" run_stalled\n"), std::nullopt},
        {QStringLiteral("MAX_TOKENS_EXCEEDED"), std::nullopt},
        {QStringLiteral("a.b"), std::nullopt},
        {QStringLiteral("error"), QStringLiteral("error")},
        {QStringLiteral("_private"), QStringLiteral("_private")},
        {QStringLiteral("run__stalled"), QStringLiteral("run__stalled")},
        {QStringLiteral("  The agent ran out of time.\n"), QStringLiteral("The agent ran out of time.")},
        {QStringLiteral("d\u00e9j\u00e0_vu"), QStringLiteral("d\u00e9j\u00e0_vu")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(velko::humanWording(c.text), c.wording) << c.text.value_or(QStringLiteral("(none)")).toStdString();
}
