#pragma once

#include "app/platform/AppleCredentialStateProviding.h"

#include <QtCore/QStringList>

namespace velko::test {

// Answers `answer` for every identifier and notes what was asked.
class AppleCredentialStateProvidingDouble : public AppleCredentialStateProviding
{
public:
    AppleCredentialState answer = AppleCredentialState::unknown;
    QStringList asked;

    vrax::Task<AppleCredentialState> credentialState(QString userID) override
    {
        asked.append(userID);
        co_return answer;
    }
};

} // namespace velko::test
