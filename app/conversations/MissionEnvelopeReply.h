#pragma once

// The reply to running, resuming or aborting a mission: the mission as it
// stands. JSON: "mission", required.

#include "app/conversations/MissionItem.h"
#include "sdk/schema/types/Mission.h"

namespace velko {

struct MissionEnvelopeReply
{
    vrax::Mission mission;

    // The mission's new row, neither pausing nor waiting for a slot.
    MissionItem missionItem() const { return MissionItem(mission); }
};

// For the record codec and the typed request helper; throws vrax::DecodingError.
void decodeJSON(const vrax::JSONValue &json, MissionEnvelopeReply &out);

} // namespace velko
