#pragma once

// Whether the Apple ID a person signed in with still signs in to the
// application. Linux has no Apple ID provider of its own: the application's
// provider answers `unknown`, which changes nothing (Sign in with Apple runs
// as the platform's web sign-in in the browser).

#include "sdk/core/async/Task.h"

#include <QtCore/QString>

namespace velko {

enum class AppleCredentialState { authorized, revoked, notFound, transferred, unknown };

class AppleCredentialStateProviding
{
public:
    virtual ~AppleCredentialStateProviding() = default;
    // Never fails: anything the system cannot say is `unknown`.
    virtual vrax::Task<AppleCredentialState> credentialState(QString userID) = 0;
};

} // namespace velko
