#pragma once

// The reply to pausing a mission: whether the pause was accepted, and the
// mission as it stands. JSON: "pausing" and "mission", both required.

#include "app/conversations/MissionItem.h"
#include "sdk/schema/types/Mission.h"

namespace velko {

struct PauseMissionReply
{
    bool pausing = false;
    vrax::Mission mission;

    // The mission's new row: pausing while the platform has not yet reported
    // it paused.
    MissionItem missionItem() const;
};

// For the record codec and the typed request helper; throws vrax::DecodingError.
void decodeJSON(const vrax::JSONValue &json, PauseMissionReply &out);

} // namespace velko
