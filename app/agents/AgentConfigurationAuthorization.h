#pragma once

// AgentConfigurationAuthorization: one step-up of an agent's configuration.
// When the platform refuses a change (or a read behind it) until the person
// confirms a second factor again, the configuration view starts one for the
// refused error; the person enters a code or a recovery code in its
// TwoFactorVerification, and once confirmed the refused operation runs again:
// the failed write (rebuilt under a fresh idempotency key) or the failed read.
//
//   auto stepUp = AgentConfigurationAuthorization::start(config, signIn, error.id);
//   if (stepUp) showEntry(stepUp->verification());
//
// A step-up stays current only while the configuration is open and current,
// uses the client it began with, that client is still the sign-in's, and the
// error is still shown (or the caller's own test holds). Main thread only.

#include "app/auth/AuthPhase.h"
#include "app/auth/TwoFactorVerification.h"
#include "app/foundation/runtime/Model.h"

#include "sdk/core/VRAXClient.h"

#include <QtCore/QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace velko {

class AgentConfiguration;
class AuthController;

class AgentConfigurationAuthorization : public Model
{
    Q_OBJECT

public:
    // What a step-up needs of the sign-in: its current client and where a
    // used recovery code is reported. of() reads them from the sign-in
    // controller, held weakly.
    struct SignIn
    {
        std::function<std::optional<vrax::VRAXClient>()> currentClient;
        std::function<void(RecoveryCodeReport)> reportRecoveryCode;

        static SignIn of(const std::weak_ptr<AuthController> &controller);
    };

    // Starts a step-up for the error, or gives none (nothing shown) when the
    // sign-in's client is not the configuration's, there is nothing to run
    // again, the configuration is not active or the error is no longer
    // current. `replacing`, the step-up shown so far, is closed first.
    static std::shared_ptr<AgentConfigurationAuthorization>
    start(const std::shared_ptr<AgentConfiguration> &configuration, SignIn signIn, const QUuid &errorID,
          std::function<void()> retry = {}, std::function<bool()> isCurrent = {},
          const std::shared_ptr<AgentConfigurationAuthorization> &replacing = {});

    // Use start().
    AgentConfigurationAuthorization(QUuid errorID, std::shared_ptr<TwoFactorVerification> verification);
    ~AgentConfigurationAuthorization() override;

    const QUuid &errorID() const { return m_errorID; }
    const std::shared_ptr<TwoFactorVerification> &verification() const { return m_verification; }

    // Whether a step-up begun on `client` for `errorID` still counts.
    static bool isStillCurrent(const std::weak_ptr<AgentConfiguration> &configuration, const vrax::VRAXClient &client,
                               const std::function<bool()> &isCurrent, const QUuid &errorID, const SignIn &signIn);

private:
    QUuid m_errorID;
    std::shared_ptr<TwoFactorVerification> m_verification;
};

} // namespace velko
