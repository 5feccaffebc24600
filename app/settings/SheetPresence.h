#pragma once

// Whether a sheet still waits for the result of the work it started: the
// sheet keeps it and clears `isShown` as it goes away, so a write that
// outlives the sheet can tell that nobody will see its error there.

#include <memory>

namespace velko {

struct SheetPresence
{
    bool isShown = true;
};

using SheetPresenceRef = std::shared_ptr<SheetPresence>;

} // namespace velko
