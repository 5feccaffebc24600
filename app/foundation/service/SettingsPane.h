#pragma once

#include <QtCore/QString>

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

// The value stored under the preference "settings.pane" (the case name).
inline QString settingsPaneStoredValue(SettingsPane pane)
{
    static const char *const names[] = {"account",       "workspace", "approvals", "integrations",
                                        "notifications", "devices",   "advanced"};
    return QString::fromLatin1(names[int(pane)]);
}

} // namespace velko
