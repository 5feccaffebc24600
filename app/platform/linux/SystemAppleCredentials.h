#pragma once

#include "app/platform/AppleCredentialStateProviding.h"

namespace velko {

// No Apple ID provider exists on this desktop: every identifier is `unknown`.
class SystemAppleCredentials final : public AppleCredentialStateProviding
{
public:
    vrax::Task<AppleCredentialState> credentialState(QString userID) override;
};

} // namespace velko
