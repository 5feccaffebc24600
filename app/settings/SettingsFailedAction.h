#pragma once

// A write the person started that failed, kept for the pane to show with a
// button that runs it again.

#include "app/foundation/service/AppError.h"

#include <functional>
#include <optional>
#include <utility>

namespace velko {

struct SettingsFailedAction
{
    AppError error;
    std::function<void()> retry; // runs the action again; does nothing once its model has gone
};

// Runs a failed action again. It is cleared, and the views told, before the
// retry runs: a retry that fails at once then shows its own failure rather
// than being wiped along with the old one.
template <class Notify>
void runFailedActionAgain(std::optional<SettingsFailedAction> &failed, Notify &&notifyChanged)
{
    if (!failed)
        return;
    const std::function<void()> retry = std::move(failed->retry);
    failed.reset();
    notifyChanged();
    if (retry)
        retry();
}

// Forgets a failed action without running it.
template <class Notify>
void clearFailedAction(std::optional<SettingsFailedAction> &failed, Notify &&notifyChanged)
{
    if (!failed)
        return;
    failed.reset();
    notifyChanged();
}

} // namespace velko
