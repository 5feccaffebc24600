#include "app/conversations/RunStatusValue.h"

#include <array>
#include <utility>

namespace velko {

namespace {

using K = RunStatusValue::Kind;
constexpr std::array<std::pair<K, const char *>, 12> wireWords{{
    {K::queued, "queued"},
    {K::running, "running"},
    {K::completed, "completed"},
    {K::failed, "failed"},
    {K::cancelled, "cancelled"},
    {K::timeout, "timeout"},
    {K::guardrailBlocked, "guardrail_blocked"},
    {K::paused, "paused"},
    {K::awaitingApproval, "awaiting_approval"},
    {K::awaitingInput, "awaiting_input"},
    {K::authRequired, "auth_required"},
    {K::rejected, "rejected"},
}};

} // namespace

RunStatusValue RunStatusValue::fromWire(const QString &text)
{
    for (const auto &[kind, word] : wireWords) {
        if (text == QLatin1String(word))
            return RunStatusValue(kind);
    }
    return unknown(text);
}

QString RunStatusValue::wireValue() const
{
    for (const auto &[kind, word] : wireWords) {
        if (kind == m_kind)
            return QString::fromLatin1(word);
    }
    return m_text;
}

size_t qHash(const RunStatusValue &status, size_t seed) noexcept
{
    return qHashMulti(seed, int(status.kind()), status.unknownText());
}

} // namespace velko
