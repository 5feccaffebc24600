// AuthController: signing out (logging out the keys, clearing what this
// computer holds) and the end of a deleted account.

#include "app/auth/AuthController.h"

#include "app/auth/SignInRules.h"
#include "app/platform/Log.h"

#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/TaskGroup.h"
#include "sdk/core/async/Timeout.h"

namespace velko {

vrax::Task<void> AuthController::logOutKeys(QList<vrax::VRAXClient> clients)
{
    vrax::TaskGroup<void> group;
    for (const vrax::VRAXClient &client : clients)
        group.add(revokeSupersededKey(client));
    while (co_await group.next()) {
    }
}

vrax::Task<void> AuthController::signOut(SignOutReason reason)
{
    m_signInGeneration.advance();
    QHash<CredentialSlot, QString> stored;
    try {
        {
            auto awaited93 = m_credentials->readAll();
            stored = co_await std::move(awaited93);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
    }
    const QSet<QString> keys = keysToLogOut(stored, m_preferences.pastedKeyPrefixes());
    QList<vrax::VRAXClient> clients;
    for (const QString &key : keys)
        clients.append(makeClient(key));
    if (!clients.isEmpty()) {
        // A dead network must not hold the sign-out: the local state is
        // cleared once the revocations end or the wait runs out.
        try {
            {
                auto awaited94 = vrax::withTimeout(logOutKeys(clients), m_logoutWaitLimit);
                co_await std::move(awaited94);
            }
        } catch (const vrax::TimedOut &) {
            qCInfo(Log::auth()) << "sign-out stopped waiting for" << clients.size() << "key revocations";
        }
    }
    setClient(std::nullopt);
    try {
        {
            auto awaited95 = m_credentials->removeAll();
            co_await std::move(awaited95);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        qCWarning(Log::auth()) << "could not remove the stored keys at sign-out";
    }
    clearLocalSignInState();
    m_preferences.setAppleUserID(std::nullopt);
    setPhase(AuthPhase::signedOut(reason));
}

void AuthController::clearLocalSignInState()
{
    m_preferences.setPastedKeyPrefixes({});
    m_preferences.setLastTenantId(std::nullopt);
    m_preferences.setOpensLastWorkspaceAutomatically(true);
    setPendingInvites({});
    m_inviteSecrets.clear();
    m_leftWorkspaceId.reset();
    m_headAgentSetup.reset();
    setWorkspaceSwitch(WorkspaceSwitchState::idle());
    setAccessRefresh(AccessRefreshState::idle());
    setAIConsentRecord(std::nullopt);
}

vrax::Task<void> AuthController::finishAccountDeletion()
{
    setDeletingAccount(false);
    m_signInGeneration.advance();
    setClient(std::nullopt);
    try {
        {
            auto awaited96 = m_credentials->removeAll();
            co_await std::move(awaited96);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
    }
    clearLocalSignInState();
    setPhase(AuthPhase::signedOut(SignOutReason::accountDeleted));
}

} // namespace velko
