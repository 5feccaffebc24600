#include "app/conversations/RunOutcome.h"

#include "app/conversations/KeyedText.h"
#include "app/conversations/RunFormats.h"

namespace velko {

namespace {

constexpr char outcomeTextContext[] = "RunOutcome";

QString outcomeText(const SourceText &text)
{
    return text.text(outcomeTextContext);
}

QString reasonTitle(RunFailure::Reason reason)
{
    using R = RunFailure::Reason;
    switch (reason) {
    case R::declinedByPerson:
        return outcomeText(QT_TRANSLATE_NOOP3("RunOutcome", "The action was declined", "Run outcome"));
    case R::providerBusy:
        return outcomeText(QT_TRANSLATE_NOOP3("RunOutcome", "The AI provider is busy", "Run outcome"));
    case R::questionUnanswered:
        return outcomeText(QT_TRANSLATE_NOOP3("RunOutcome", "The question went unanswered", "Run outcome"));
    case R::approvalExpired:
        return outcomeText(QT_TRANSLATE_NOOP3("RunOutcome", "The request went undecided", "Run outcome"));
    case R::stalled:
        return outcomeText(QT_TRANSLATE_NOOP3("RunOutcome", "The run stopped responding", "Run outcome"));
    case R::agentMissing:
        return outcomeText(QT_TRANSLATE_NOOP3("RunOutcome", "The agent no longer exists", "Run outcome"));
    case R::quota:
        return outcomeText(QT_TRANSLATE_NOOP3("RunOutcome", "Company quota reached", "Run outcome"));
    case R::budget:
        return KeyedText{QT_TRANSLATE_NOOP3("RunOutcome", "run.failure.budget", "Run outcome: the run's spending cap"),
                         "The run reached its spending limit"}
            .text(outcomeTextContext);
    case R::tooLong:
        break;
    case R::tooManyTokens:
        return KeyedText{QT_TRANSLATE_NOOP3("RunOutcome", "run.failure.tokens",
                                            "Run outcome: the token cap; what the run wrote so far stays above"),
                         "The answer reached the token limit"}
            .text(outcomeTextContext);
    case R::generic:
        return outcomeText(QT_TRANSLATE_NOOP3("RunOutcome", "The run didn't finish", "Run outcome"));
    }
    return outcomeText(QT_TRANSLATE_NOOP3("RunOutcome", "The run took too long", "Run outcome"));
}

struct CodeTitle
{
    const char *code;
    KeyedText title;
};

const CodeTitle codeTitles[] = {
    {"run_input_timeout",
     {QT_TRANSLATE_NOOP3("RunOutcome", "ia.next.reason.run_input_timeout",
                         "Why a run ended: a question went unanswered"),
      "Didn't get your answer in time"}},
    {"run_approval_expired",
     {QT_TRANSLATE_NOOP3("RunOutcome", "ia.next.reason.run_approval_expired",
                         "Why a run ended: an approval request expired"),
      "Your approval never came; stopped after 24 hours"}},
    {"run_stalled",
     {QT_TRANSLATE_NOOP3("RunOutcome", "ia.next.reason.run_stalled", "Why a run ended: it made no progress"),
      "It stopped making progress, so it was stopped"}},
    {"run_orphaned_restart",
     {QT_TRANSLATE_NOOP3("RunOutcome", "ia.next.reason.run_orphaned_restart",
                         "Why a run ended: the platform restarted"),
      "Interrupted when the platform restarted"}},
    {"run_never_claimed",
     {QT_TRANSLATE_NOOP3("RunOutcome", "ia.next.reason.run_never_claimed",
                         "Why a run ended: the person's connected computer never took the run"),
      "Your computer never picked it up"}},
    {"approval_rejected",
     {QT_TRANSLATE_NOOP3("RunOutcome", "ia.next.reason.approval_rejected", "Why a run ended: an approval was declined"),
      "The approval was declined"}},
    {"agent_not_found",
     {QT_TRANSLATE_NOOP3("RunOutcome", "ia.next.reason.agent_not_found", "Why a run ended: the agent was deleted"),
      "The agent no longer exists"}},
    {"run_quota_exceeded",
     {QT_TRANSLATE_NOOP3("RunOutcome", "ia.next.reason.run_quota_exceeded",
                         "Why a run ended: the monthly run allowance is used up"),
      "This month's run allowance is used up"}},
};

const KeyedText budgetNumbers{
    QT_TRANSLATE_NOOP3("RunOutcome", "run.failure.budget_numbers",
                       "Run failure detail: %1 is the run's spending cap, %2 what it spent, both in dollars"),
    "Stopped: it would have cost more than the %1 limit (spent %2)."};
const KeyedText durationNumbers{
    QT_TRANSLATE_NOOP3("RunOutcome", "run.failure.duration_numbers",
                       "Run failure detail: %1 is the time cap, %2 the time the run ran, both in seconds"),
    "Stopped: it ran longer than its %1s limit (%2s)."};
const KeyedText tokenNumbers{
    QT_TRANSLATE_NOOP3(
        "RunOutcome", "run.failure.tokens_numbers",
        "Run failure detail: %1 is the token cap, %2 the tokens used, both in full (200,000 and 216,427)"),
    "Stopped at the %1 token limit (%2 used)."};
const KeyedText providerQuota{
    QT_TRANSLATE_NOOP3("RunOutcome", "run.failure.provider_quota",
                       "Run failure detail: the AI provider's usage limit is used up (not a short rate limit); "
                       "do not use the word quota"),
    "The AI provider's usage limit is used up for now. Try again later."};
const KeyedText retryAfter{
    QT_TRANSLATE_NOOP3("RunOutcome", "run.failure.retry_after",
                       "Run failure detail: %1 is when the AI provider takes runs again, such as 2 minutes"),
    "Try again in %1."};
const KeyedText staleWait{
    QT_TRANSLATE_NOOP3("RunOutcome", "run.failure.stale",
                       "Run failure detail: %1 is how long the run waited for the person's answer"),
    "The agent waited %1 for a reply and stopped. Send the message again to start over."};

} // namespace

std::optional<RunOutcome> RunOutcome::forEnd(const RunStatusValue &status, const std::optional<RunFailure> &failure)
{
    using K = RunStatusValue::Kind;
    switch (status.kind()) {
    case K::failed:
        return RunOutcome(Failed{failure.value_or(RunFailure::make(std::nullopt, std::nullopt, std::nullopt))});
    case K::timeout:
        if (failure && failure->reason == RunFailure::Reason::tooLong)
            return RunOutcome(Failed{*failure});
        return RunOutcome(TimedOut{});
    case K::cancelled:
        return RunOutcome(Stopped{});
    case K::guardrailBlocked:
        return RunOutcome(BlockedBySafetyRule{});
    case K::rejected:
        return RunOutcome(Rejected{});
    default:
        return std::nullopt;
    }
}

std::optional<QString> RunOutcome::codeTitle(const std::optional<QString> &code)
{
    if (!code)
        return std::nullopt;
    for (const CodeTitle &row : codeTitles) {
        if (*code == QLatin1String(row.code))
            return row.title.text(outcomeTextContext);
    }
    return std::nullopt;
}

QString RunOutcome::title() const
{
    if (const auto *failed = getIf<Failed>()) {
        if (auto byCode = codeTitle(failed->failure.code))
            return *byCode;
        return reasonTitle(failed->failure.reason);
    }
    if (is<Stopped>())
        return outcomeText(QT_TRANSLATE_NOOP3("RunOutcome", "Stopped", "Run outcome"));
    if (is<TimedOut>())
        return reasonTitle(RunFailure::Reason::tooLong);
    if (is<BlockedBySafetyRule>())
        return outcomeText(QT_TRANSLATE_NOOP3("RunOutcome", "Blocked by a company safety rule", "Run outcome"));
    return outcomeText(QT_TRANSLATE_NOOP3("RunOutcome", "The request was declined", "Run outcome"));
}

std::optional<QString> RunOutcome::detail(const QLocale &locale) const
{
    const auto *failed = getIf<Failed>();
    if (!failed || !failed->failure.code)
        return std::nullopt;
    const QString &code = *failed->failure.code;
    const RunFailureDetails &d = failed->failure.details;

    if (code == QLatin1String("BUDGET_EXCEEDED")) {
        if (!d.limitUSD || !d.spentUSD)
            return std::nullopt;
        return budgetNumbers.text(outcomeTextContext)
            .arg(formattedUSD(*d.limitUSD, locale), formattedUSD(*d.spentUSD, locale));
    }
    if (code == QLatin1String("MAX_DURATION_EXCEEDED")) {
        if (!d.limitMs || !d.elapsedMs)
            return std::nullopt;
        return durationNumbers.text(outcomeTextContext)
            .arg(formattedSeconds(*d.limitMs, locale), formattedSeconds(*d.elapsedMs, locale));
    }
    if (code == QLatin1String("MAX_TOKENS_EXCEEDED")) {
        if (!d.limitTokens || !d.usedTokens)
            return std::nullopt;
        return tokenNumbers.text(outcomeTextContext)
            .arg(formattedCount(*d.limitTokens, locale), formattedCount(*d.usedTokens, locale));
    }
    if (code == QLatin1String("provider_rate_limited")) {
        if (d.quotaExhausted != true)
            return std::nullopt;
        return providerQuota.text(outcomeTextContext);
    }
    if (code == QLatin1String("provider_circuit_open")) {
        if (!d.retryAfterMs || *d.retryAfterMs < 1000)
            return std::nullopt;
        const auto wait = formattedDuration(*d.retryAfterMs / 1000, locale);
        if (!wait)
            return std::nullopt;
        return retryAfter.text(outcomeTextContext).arg(*wait);
    }
    if (code == QLatin1String("run_input_timeout")) {
        if (!d.staleSeconds || *d.staleSeconds < 1)
            return std::nullopt;
        const auto waited = formattedDuration(*d.staleSeconds, locale);
        if (!waited)
            return std::nullopt;
        return staleWait.text(outcomeTextContext).arg(*waited);
    }
    return std::nullopt;
}

} // namespace velko
