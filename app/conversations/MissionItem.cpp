#include "app/conversations/MissionItem.h"

#include "app/foundation/text/DateText.h"
#include "sdk/schema/types/Mission.h"

#include <QtCore/QHashFunctions>

namespace velko {

MissionStatusValue MissionStatusValue::fromWire(const QString &text)
{
    static const struct
    {
        const char16_t *word;
        Kind kind;
    } words[] = {
        {u"draft", Kind::draft},
        {u"planning", Kind::planning},
        {u"awaiting_authorization", Kind::awaitingAuthorization},
        {u"executing", Kind::executing},
        {u"paused", Kind::paused},
        {u"verifying", Kind::verifying},
        {u"completed", Kind::completed},
        {u"failed", Kind::failed},
        {u"aborted", Kind::aborted},
    };
    for (const auto &entry : words)
        if (text == QStringView(entry.word))
            return MissionStatusValue(entry.kind);
    return other(text);
}

size_t qHash(const MissionStatusValue &status, size_t seed) noexcept
{
    return qHashMulti(seed, int(status.kind()), status.otherText());
}

MissionItem::Outcome MissionItem::Outcome::fromWire(const QString &text)
{
    if (text == u"success")
        return Kind::success;
    if (text == u"partial")
        return Kind::partial;
    if (text == u"failed")
        return Kind::failed;
    if (text == u"aborted")
        return Kind::aborted;
    return other(text);
}

size_t qHash(const MissionItem::Outcome &outcome, size_t seed) noexcept
{
    return qHashMulti(seed, int(outcome.kind()), outcome.otherText());
}

size_t qHash(const MissionItem::Objective &objective, size_t seed) noexcept
{
    return qHashMulti(seed, objective.id, objective.title);
}

MissionItem::MissionItem(const vrax::Mission &mission)
    : id(mission.missionId),
      goal(mission.goal),
      status(MissionStatusValue::fromWire(mission.status.rawValue())),
      resultSummary(mission.resultSummary),
      createdAt(parseISO8601Date(mission.createdAt))
{
    if (mission.outcome)
        outcome = Outcome::fromWire(mission.outcome->rawValue());
}

} // namespace velko
