#pragma once

// The reply to authorising a mission: the reply object is the mission record
// itself, with "run_started" beside the mission's own members (absent or
// null: not said).

#include "app/conversations/MissionItem.h"
#include "sdk/schema/types/Mission.h"

#include <optional>

namespace velko {

struct AuthorizeMissionReply
{
    vrax::Mission mission;
    std::optional<bool> runStarted;

    // The mission's new row: waiting for a free run slot exactly when the
    // platform said that no run started.
    MissionItem missionItem() const;
};

// For the record codec and the typed request helper; throws vrax::DecodingError
// (also for a "run_started" that is neither a flag nor null).
void decodeJSON(const vrax::JSONValue &json, AuthorizeMissionReply &out);

} // namespace velko
