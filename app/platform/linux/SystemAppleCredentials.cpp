#include "app/platform/linux/SystemAppleCredentials.h"

namespace velko {

vrax::Task<AppleCredentialState> SystemAppleCredentials::credentialState(QString)
{
    co_return AppleCredentialState::unknown;
}

} // namespace velko
