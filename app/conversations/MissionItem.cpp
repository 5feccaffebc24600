#include "app/conversations/MissionItem.h"

#include "app/foundation/text/DateText.h"
#include "sdk/schema/types/Mission.h"
#include "sdk/schema/types/MissionOutcome.h"
#include "sdk/schema/types/MissionStatus.h"

#include <QtCore/QHashFunctions>

namespace velko {

MissionStatusValue MissionStatusValue::fromWire(const QString &text)
{
    using S = vrax::MissionStatus;
    static const struct
    {
        S word;
        Kind kind;
    } words[] = {
        {S::draft(), Kind::draft},
        {S::planning(), Kind::planning},
        {S::awaitingAuthorization(), Kind::awaitingAuthorization},
        {S::executing(), Kind::executing},
        {S::paused(), Kind::paused},
        {S::verifying(), Kind::verifying},
        {S::completed(), Kind::completed},
        {S::failed(), Kind::failed},
        {S::aborted(), Kind::aborted},
    };
    for (const auto &entry : words)
        if (text == entry.word.rawValue())
            return MissionStatusValue(entry.kind);
    return other(text);
}

size_t qHash(const MissionStatusValue &status, size_t seed) noexcept
{
    return qHashMulti(seed, int(status.kind()), status.otherText());
}

MissionItem::Outcome MissionItem::Outcome::fromWire(const QString &text)
{
    using O = vrax::MissionOutcome;
    if (text == O::success().rawValue())
        return Kind::success;
    if (text == O::partial().rawValue())
        return Kind::partial;
    if (text == O::failed().rawValue())
        return Kind::failed;
    if (text == O::aborted().rawValue())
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
    : id(mission.missionId), goal(mission.goal), status(MissionStatusValue::fromWire(mission.status.rawValue())),
      resultSummary(mission.resultSummary), createdAt(parseISO8601Date(mission.createdAt))
{
    if (mission.outcome)
        outcome = Outcome::fromWire(mission.outcome->rawValue());
}

} // namespace velko
