#include "app/agents/AgentConfigurationAuthorization.h"

#include "app/agents/AgentConfiguration.h"
#include "app/auth/AuthController.h"

#include <chrono>

namespace velko {

namespace {

bool sameClient(const std::optional<vrax::VRAXClient> &a, const vrax::VRAXClient &b)
{
    // Clients compare by identity: copies of one handle share their state.
    return a && &a->configuration() == &b.configuration();
}

} // namespace

AgentConfigurationAuthorization::SignIn
AgentConfigurationAuthorization::SignIn::of(const std::weak_ptr<AuthController> &controller)
{
    SignIn signIn;
    signIn.currentClient = [controller]() -> std::optional<vrax::VRAXClient> {
        auto c = controller.lock();
        return c ? c->client() : std::nullopt;
    };
    signIn.reportRecoveryCode = [controller](RecoveryCodeReport report) {
        if (auto c = controller.lock())
            c->setRecoveryCodeReport(std::move(report));
    };
    return signIn;
}

AgentConfigurationAuthorization::AgentConfigurationAuthorization(QUuid errorID,
                                                                 std::shared_ptr<TwoFactorVerification> verification)
    : m_errorID(errorID), m_verification(std::move(verification))
{
}

AgentConfigurationAuthorization::~AgentConfigurationAuthorization() = default;

bool AgentConfigurationAuthorization::isStillCurrent(const std::weak_ptr<AgentConfiguration> &configuration,
                                                     const vrax::VRAXClient &client,
                                                     const std::function<bool()> &isCurrent, const QUuid &errorID,
                                                     const SignIn &signIn)
{
    auto config = configuration.lock();
    if (!config || config->isClosed() || config->agentID().isEmpty() || !config->isActive())
        return false;
    if (&config->client().configuration() != &client.configuration())
        return false;
    if (isCurrent ? !isCurrent() : !config->isCurrentError(errorID))
        return false;
    return signIn.currentClient && sameClient(signIn.currentClient(), client);
}

std::shared_ptr<AgentConfigurationAuthorization>
AgentConfigurationAuthorization::start(const std::shared_ptr<AgentConfiguration> &configuration, SignIn signIn,
                                       const QUuid &errorID, std::function<void()> retry,
                                       std::function<bool()> isCurrent,
                                       const std::shared_ptr<AgentConfigurationAuthorization> &replacing)
{
    if (!configuration || !signIn.currentClient || !sameClient(signIn.currentClient(), configuration->client()))
        return nullptr;
    std::function<void()> action = retry;
    if (!action)
        action = configuration->retryAction(errorID);
    if (!action)
        action = configuration->reloadAction(errorID);
    if (!action || !configuration->isActive())
        return nullptr;
    if (isCurrent ? !isCurrent() : !configuration->isCurrentError(errorID))
        return nullptr;
    if (replacing)
        replacing->verification()->close();

    const vrax::VRAXClient client = configuration->client();
    const std::weak_ptr<AgentConfiguration> weakConfiguration = configuration;
    TwoFactorVerification::Operations operations;
    operations.contextIsCurrent = [weakConfiguration, client, isCurrent, errorID, signIn]() {
        return isStillCurrent(weakConfiguration, client, isCurrent, errorID, signIn);
    };
    operations.verifyCode = [client](QString code) { return verifyTwoFactorCode(std::move(code), client); };
    operations.verifyRecoveryCode = [client](QString code) {
        return verifyTwoFactorRecoveryCode(std::move(code), client);
    };
    operations.onRecoveryUsed = [report = signIn.reportRecoveryCode](int remaining) {
        if (report)
            report(RecoveryCodeReport{QUuid::createUuid(), remaining});
    };
    operations.onConfirmed = action;
    operations.acceptedNoteDuration = std::chrono::milliseconds(1500);
    auto verification = makeModel<TwoFactorVerification>(std::move(operations));
    return makeModel<AgentConfigurationAuthorization>(errorID, std::move(verification));
}

} // namespace velko
