#pragma once

// The wording the activity views share: a mission's state and outcome, and
// the duration of a run, a step or a mission's phases.

#include "app/conversations/MissionItem.h"

#include <QtCore/QString>

#include <optional>

namespace velko {

// How a finished mission ended: "Completed", "Partly completed", "Failed",
// "Cancelled", another outcome made readable.
QString missionOutcomeLabel(const MissionItem::Outcome &outcome);
// Where a mission stands: waiting for a slot, pausing, its status, and for a
// finished mission its outcome.
QString missionStatusLabel(const MissionItem &mission);
// A duration in the narrow units of the person's locale, zero units left out,
// no fraction of a second; minutes and seconds only unless `withHours`.
// Empty without a duration or for one that is not a finite count of
// milliseconds.
QString activityDurationText(std::optional<double> milliseconds, bool withHours = false);

} // namespace velko
