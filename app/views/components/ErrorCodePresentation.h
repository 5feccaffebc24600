#pragma once

// Ties a two-factor code sheet opened from an error to that error and to the
// visible error view, so that a late answer never retries an operation that
// is no longer on screen: the sheet counts only between the press that opened
// it and the first of the view leaving the screen, the error being replaced
// and the sheet closing. Main thread only.
//
//   auto lifetime = std::make_shared<velko::ErrorCodePresentationLifetime>();
//   velko::ErrorCodeSheet sheet{lifetime, token, client, error.id, retry, environment};
//   environment.presentCodeSheet(sheet.operations(), [sheet] { sheet.contentGone(); });

#include "app/auth/TwoFactorVerification.h"
#include "app/views/components/ErrorViewEnvironment.h"

#include <QtCore/QUuid>

#include <memory>
#include <optional>

namespace velko {

struct ErrorCodePresentationLifetime
{
    bool isVisible = false;              // the error view is on screen
    std::optional<QUuid> errorID;        // the id of the error it shows
    std::optional<QUuid> presentationID; // the token of the current code sheet
};

// One presentation of the code sheet and the hooks it runs.
struct ErrorCodeSheet
{
    std::weak_ptr<ErrorCodePresentationLifetime> lifetime;
    std::optional<QUuid> token;
    vrax::VRAXClient client; // the client signed in when "Enter Code…" was drawn
    QUuid errorID;
    std::function<void()> retry;
    ErrorViewEnvironment environment;

    // The view is visible, still shows this error, and this is its sheet.
    bool presentationIsCurrent() const;
    // The same, and the captured client is still the signed-in one (the very
    // client, not an equal one).
    bool isCurrent() const;

    // The sheet's operations: checks that run only while current and answer
    // a `cancelled` error otherwise; a recovery report and a retry only while
    // current.
    TwoFactorVerification::Operations operations() const;
    // The sheet's content left the screen.
    void contentGone() const;
};

// Whether two clients are the very same client object.
bool isSameClient(const vrax::VRAXClient &a, const vrax::VRAXClient &b);

} // namespace velko
