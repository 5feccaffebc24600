#pragma once

// What the error views take from the window that shows them: the sign-in
// controller's part in recovery (the signed-in client, signing out, the
// refused-company check, the two-factor checks), where "Open Settings…"
// leads, how the code sheet is presented, and the screen reader. Every hook
// may be left empty; the control that needs it then does nothing or is not
// offered.
//
//   velko::ErrorViewEnvironment environment = velko::ErrorViewEnvironment::forAuth(auth, registry);
//   environment.preferences = &preferences;
//   environment.openSettings = [] { settingsWindow->show(); };
//   auto *actions = new velko::ErrorActionsView(error, false, [this] { reload(); }, environment, banner);

#include "app/auth/TwoFactorVerification.h"
#include "app/foundation/service/AppError.h"
#include "app/foundation/service/CompanySettingsPage.h"

#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"

#include <QtCore/QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace velko {

class AccessibilityAnnouncer;
class AuthController;
class Model;
class Preferences;
class TaskRegistry;

// How a window that shows the company settings page in place lets the error
// views open one of its sections. Two openers are the same when the same
// object installed them.
struct CompanySettingsOpener
{
    const QObject *owner = nullptr;
    std::function<void(CompanySettingsPage)> open;

    friend bool operator==(const CompanySettingsOpener &a, const CompanySettingsOpener &b)
    {
        return a.owner == b.owner;
    }
};

struct ErrorViewEnvironment
{
    // --- The sign-in controller ---------------------------------------------
    // The signed-in client now; none while signed out or once the controller is gone.
    std::function<std::optional<vrax::VRAXClient>()> signedInClient;
    // Tells of sign-in changes by its changed() signal (the error actions
    // then decide again whether to offer "Enter Code…").
    QPointer<Model> signInChanges;
    // Signs the person out at their request; runs to completion on its own.
    std::function<void()> signOut;
    // The check of a 403: whether the person lost the open company.
    std::function<vrax::Task<void>(AppError, vrax::VRAXClient)> handleAccessRefused;
    // Records that a recovery code was used and how many are left.
    std::function<void(int remaining)> recoveryCodesUsed;
    std::function<vrax::Task<std::optional<AppError>>(QString, vrax::VRAXClient)> verifyCode;
    std::function<vrax::Task<RecoveryCheck>(QString, vrax::VRAXClient)> verifyRecoveryCode;

    // --- Places ------------------------------------------------------------------
    // The user defaults: "Open Settings…" stores the pane under "settings.pane".
    Preferences *preferences = nullptr;
    // Opens the settings window, which shows the pane stored under "settings.pane".
    std::function<void()> openSettings;
    // Set by a window that shows the company settings page in place.
    std::optional<CompanySettingsOpener> showCompanySettings;
    // Without an opener: brings a main window forward (opening one when none
    // is open) and shows the company settings page at that section there.
    std::function<void(CompanySettingsPage)> showCompanySettingsInMainWindow;

    // --- The code sheet -------------------------------------------------------
    // Presents the two-factor code sheet with these operations; the sheet
    // calls `gone` once its content leaves the screen.
    std::function<void(TwoFactorVerification::Operations operations, std::function<void()> gone)> presentCodeSheet;

    AccessibilityAnnouncer *announcer = nullptr;

    // The sign-in hooks filled from the controller, which they hold weakly;
    // sign-out and the other background work run under `tasks`.
    static ErrorViewEnvironment forAuth(const std::shared_ptr<AuthController> &auth, TaskRegistry &tasks);
};

} // namespace velko
