#pragma once

// A write the person started that failed, kept for the pane to show with a
// button that runs it again.

#include "app/foundation/service/AppError.h"

#include <functional>

namespace velko {

struct SettingsFailedAction
{
    AppError error;
    std::function<void()> retry; // runs the action again; does nothing once its model has gone
};

} // namespace velko
