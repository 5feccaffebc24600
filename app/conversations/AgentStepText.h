#pragma once

#include "sdk/core/JSONValue.h"

#include <QtCore/QString>

#include <optional>

namespace velko {

// The wording of an agent's step (the payload of a step event): its
// "message" when that is a non-empty text; none for an object without keys.
// Steps that name only a "code" have no wording of their own yet.
std::optional<QString> agentStepText(const vrax::JSONObject &payload);

} // namespace velko
