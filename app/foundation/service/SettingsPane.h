#pragma once

namespace velko {

// A pane of the settings window. Errors name one as the place where the
// person can fix what went wrong (two-factor set-up, plan and usage).
enum class SettingsPane {
    account,
    workspace,
    approvals,
    integrations,
    notifications,
    devices,
    advanced,
};

} // namespace velko
