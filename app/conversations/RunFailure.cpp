#include "app/conversations/RunFailure.h"

#include <QtCore/QRegularExpression>

#include <cmath>
#include <initializer_list>

namespace velko {

namespace {

// The first of `keys` whose value is a finite number that is not negative.
std::optional<double> firstAmount(const vrax::JSONObject &json, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const vrax::JSONValue *value = json.find(QString::fromLatin1(key));
        if (!value || value->kind() != vrax::JSONValue::Kind::Number)
            continue;
        const double d = value->asDouble();
        if (!std::isfinite(d) || d < 0)
            continue;
        return d;
    }
    return std::nullopt;
}

std::optional<qint64> wholeAmount(const vrax::JSONObject &json, const char *key)
{
    const vrax::JSONValue *value = json.find(QString::fromLatin1(key));
    if (!value || value->kind() != vrax::JSONValue::Kind::Number)
        return std::nullopt;
    const auto whole = value->intValue(vrax::IntRounding::towardZero);
    return whole && *whole >= 0 ? whole : std::nullopt;
}

} // namespace

RunFailureDetails RunFailureDetails::fromJSON(const std::optional<vrax::JSONObject> &json)
{
    RunFailureDetails details;
    if (!json || json->isEmpty())
        return details;
    details.limitUSD = firstAmount(*json, {"limit_usd", "max_cost_usd"});
    details.spentUSD = firstAmount(*json, {"spent_usd", "accumulated_cost_usd"});
    details.limitMs = firstAmount(*json, {"limit_ms", "max_duration_ms"});
    details.elapsedMs = firstAmount(*json, {"elapsed_ms"});
    details.limitTokens = wholeAmount(*json, "limit_tokens");
    details.usedTokens = wholeAmount(*json, "used_tokens");
    if (const auto *partial = json->find(QStringLiteral("partial_response"));
        partial && partial->kind() == vrax::JSONValue::Kind::String && !partial->asString().trimmed().isEmpty())
        details.partialResponse = partial->asString();
    if (const auto *quota = json->find(QStringLiteral("quota_exhausted"));
        quota && quota->kind() == vrax::JSONValue::Kind::Bool)
        details.quotaExhausted = quota->boolValue();
    details.retryAfterMs = firstAmount(*json, {"retry_after_ms"});
    details.staleSeconds = firstAmount(*json, {"stale_seconds"});
    return details;
}

RunFailure::Reason RunFailure::reasonForCode(const std::optional<QString> &code)
{
    if (!code)
        return Reason::generic;
    static const std::initializer_list<std::pair<const char *, Reason>> table = {
        {"approval_rejected", Reason::declinedByPerson},
        {"provider_circuit_open", Reason::providerBusy},
        {"provider_rate_limited", Reason::providerBusy},
        {"rate_limited", Reason::providerBusy},
        {"run_input_timeout", Reason::questionUnanswered},
        {"run_approval_expired", Reason::approvalExpired},
        {"run_stalled", Reason::stalled},
        {"agent_not_found", Reason::agentMissing},
        {"QUOTA_EXCEEDED", Reason::quota},
        {"quota_exceeded", Reason::quota},
        {"run_quota_exceeded", Reason::quota},
        {"DAILY_LIMIT", Reason::quota},
        {"BUDGET_EXCEEDED", Reason::budget},
        {"MAX_DURATION_EXCEEDED", Reason::tooLong},
        {"MAX_TOKENS_EXCEEDED", Reason::tooManyTokens},
    };
    for (const auto &[word, reason] : table) {
        if (*code == QLatin1String(word))
            return reason;
    }
    return Reason::generic;
}

RunFailure RunFailure::make(const std::optional<QString> &code, const std::optional<QString> &message,
                            const std::optional<vrax::JSONObject> &details)
{
    return RunFailure{reasonForCode(code), message, code, RunFailureDetails::fromJSON(details)};
}

std::optional<QString> humanWording(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    static const QRegularExpression machineCode(QStringLiteral("^[A-Za-z0-9]+([_.][A-Za-z0-9]+)+$"));
    if (machineCode.match(trimmed).hasMatch())
        return std::nullopt;
    return trimmed;
}

size_t qHash(const RunFailureDetails &d, size_t seed) noexcept
{
    auto h = [](const auto &o) -> size_t { return o ? ::qHash(*o, 0) : 0x9e3779b9u; };
    return qHashMulti(seed, h(d.limitUSD), h(d.spentUSD), h(d.limitMs), h(d.elapsedMs), h(d.limitTokens),
                      h(d.usedTokens), h(d.partialResponse), h(d.quotaExhausted), h(d.retryAfterMs), h(d.staleSeconds));
}

size_t qHash(const RunFailure &f, size_t seed) noexcept
{
    return qHashMulti(seed, int(f.reason), f.message.value_or(QString()), f.message.has_value(),
                      f.code.value_or(QString()), f.code.has_value(), qHash(f.details));
}

} // namespace velko
