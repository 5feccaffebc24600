#include "app/conversations/RunStatusValue.h"

#include "sdk/schema/types/RunStatus.h"

#include <array>
#include <utility>

namespace velko {

namespace {

using K = RunStatusValue::Kind;
using S = vrax::RunStatus;

const std::array<std::pair<K, S>, 12> &runStatusWords()
{
    static const std::array<std::pair<K, S>, 12> words{{
        {K::queued, S::queued()},
        {K::running, S::running()},
        {K::completed, S::completed()},
        {K::failed, S::failed()},
        {K::cancelled, S::cancelled()},
        {K::timeout, S::timeout()},
        {K::guardrailBlocked, S::guardrailBlocked()},
        {K::paused, S::paused()},
        {K::awaitingApproval, S::awaitingApproval()},
        {K::awaitingInput, S::awaitingInput()},
        {K::authRequired, S::authRequired()},
        {K::rejected, S::rejected()},
    }};
    return words;
}

} // namespace

RunStatusValue RunStatusValue::fromWire(const QString &text)
{
    for (const auto &[kind, word] : runStatusWords()) {
        if (text == word.rawValue())
            return RunStatusValue(kind);
    }
    return unknown(text);
}

QString RunStatusValue::wireValue() const
{
    for (const auto &[kind, word] : runStatusWords()) {
        if (kind == m_kind)
            return word.rawValue();
    }
    return m_text;
}

size_t qHash(const RunStatusValue &status, size_t seed) noexcept
{
    return qHashMulti(seed, int(status.kind()), status.unknownText());
}

} // namespace velko
