#include "app/conversations/AuthorizeMissionReply.h"
#include "app/conversations/MissionEnvelopeReply.h"
#include "app/conversations/PauseMissionReply.h"

#include "sdk/core/RecordTable.h"

namespace velko {

namespace {

using namespace vrax::codec;

constexpr FieldSpec pauseFields[] = {
    {u"pausing", Required, &member<&PauseMissionReply::pausing>, &Codec<bool>::value},
    {u"mission", Required, &member<&PauseMissionReply::mission>, &Codec<vrax::Mission>::value},
};
constexpr RecordSpec pauseSpec{"PauseMissionReply", pauseFields, std::size(pauseFields), nullptr};

constexpr FieldSpec envelopeFields[] = {
    {u"mission", Required, &member<&MissionEnvelopeReply::mission>, &Codec<vrax::Mission>::value},
};
constexpr RecordSpec envelopeSpec{"MissionEnvelopeReply", envelopeFields, std::size(envelopeFields), nullptr};

constexpr FieldSpec runStartedFields[] = {
    {u"run_started", Optional, &member<&AuthorizeMissionReply::runStarted>, &Codec<std::optional<bool>>::value},
};
constexpr RecordSpec runStartedSpec{"AuthorizeMissionReply", runStartedFields, std::size(runStartedFields), nullptr};

} // namespace

void decodeJSON(const vrax::JSONValue &json, PauseMissionReply &out)
{
    decodeRecord(json, &out, pauseSpec);
}

void decodeJSON(const vrax::JSONValue &json, MissionEnvelopeReply &out)
{
    decodeRecord(json, &out, envelopeSpec);
}

void decodeJSON(const vrax::JSONValue &json, AuthorizeMissionReply &out)
{
    decodeJSON(json, out.mission);
    decodeRecord(json, &out, runStartedSpec);
}

MissionItem PauseMissionReply::missionItem() const
{
    MissionItem item(mission);
    item.isPausing = pausing && !item.status.is(MissionStatusValue::Kind::paused);
    return item;
}

MissionItem AuthorizeMissionReply::missionItem() const
{
    MissionItem item(mission);
    item.waitingForSlot = runStarted == false;
    return item;
}

} // namespace velko
