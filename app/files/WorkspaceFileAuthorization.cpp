#include "app/files/WorkspaceFileAuthorization.h"

#include "app/files/WorkspaceFiles.h"

namespace velko {

WorkspaceFileAuthorization::WorkspaceFileAuthorization(Setup setup) : m_setup(std::move(setup))
{
    // The verification's tests and handlers copy what they need: they never
    // point back into this object.
    TwoFactorVerification::Operations operations;
    const QUuid id = m_id;
    std::weak_ptr<WorkspaceFiles> list = m_setup.list;
    std::function<bool()> context = m_setup.contextIsCurrent;
    std::function<bool()> failure = m_setup.failureIsCurrent;
    const QUuid errorID = m_setup.errorID;
    const bool isPage = m_setup.isPage;
    operations.contextIsCurrent = [list, context, failure, errorID, isPage]() {
        const auto files = list.lock();
        if (!files || !files->isUsable() || (context && !context()))
            return false;
        return failure ? failure() : files->failureIsCurrent(errorID, isPage);
    };
    const vrax::VRAXClient client = m_setup.client;
    operations.verifyCode = [client](QString code) { return verifyTwoFactorCode(std::move(code), client); };
    operations.verifyRecoveryCode = [client](QString code) {
        return verifyTwoFactorRecoveryCode(std::move(code), client);
    };
    operations.onRecoveryUsed = m_setup.onRecoveryUsed;
    std::function<void(QUuid)> confirmed = m_setup.onConfirmed;
    operations.onConfirmed = [confirmed, id]() {
        if (confirmed)
            confirmed(id);
    };
    operations.acceptedNoteDuration = std::chrono::milliseconds(1500);
    m_verification = makeModel<TwoFactorVerification>(std::move(operations));
}

bool WorkspaceFileAuthorization::isCurrent() const
{
    const auto files = m_setup.list.lock();
    if (!files || !files->isUsable() || (m_setup.contextIsCurrent && !m_setup.contextIsCurrent()))
        return false;
    return m_setup.failureIsCurrent ? m_setup.failureIsCurrent()
                                    : files->failureIsCurrent(m_setup.errorID, m_setup.isPage);
}

} // namespace velko
