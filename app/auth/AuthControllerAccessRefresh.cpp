// AuthController: refreshing access after a change of rights, and checking
// again that the open company still admits the person.

#include "app/auth/AuthController.h"
#include "app/auth/AuthControllerSupport.h"

#include "app/foundation/service/RequestHelper.h"

#include "sdk/core/async/CancellationError.h"
#include "sdk/endpoints/AuthAPI.h"
#include "sdk/endpoints/TenantsAPI.h"

namespace velko {

vrax::Task<void> AuthController::refreshAccess()
{
    if (!m_phase.is(AuthPhase::Kind::ready) || !m_client)
        co_return;
    const vrax::VRAXClient client = *m_client;
    const Identity identity = *m_phase.identity();
    const auto stillCurrent = [this, &client, &identity]() {
        return sameSignInClient(m_client, client) && m_phase.is(AuthPhase::Kind::ready)
               && m_phase.identity()->workspace.id == identity.workspace.id;
    };
    setAccessRefresh(AccessRefreshState::refreshing());
    std::optional<vrax::GetMeResponse> me;
    std::optional<AppError> failure;
    try {
        {
            auto awaited97 = vrax::AuthAPI{client}.getMe();
            me = co_await std::move(awaited97);
        }
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (failure) {
        if (!stillCurrent())
            co_return;
        if (failure->kind == AppError::Kind::cancelled) {
            setAccessRefresh(AccessRefreshState::idle());
        } else if (failure->kind == AppError::Kind::sessionEnded) {
            setAccessRefresh(AccessRefreshState::idle());
            {
                auto awaited98 = handleSessionEnd(client);
                co_await std::move(awaited98);
            }
        } else {
            setAccessRefresh(AccessRefreshState::failed(*failure));
        }
        co_return;
    }
    QList<WorkspaceSummary> memberships = identity.memberships;
    if (!identity.memberships.isEmpty()) {
        auto awaited99 = readKeyOrNone(CredentialSlot::workspace(identity.workspace.id));
        const auto key = co_await std::move(awaited99);
        if (key) {
            try {
                auto awaited100 = vrax::TenantsAPI{makeClient(*key)}.listMyTenants();
                const auto list = co_await std::move(awaited100);
                memberships = workspaceSummaries(list.memberships);
            } catch (const vrax::CancellationError &) {
                throw;
            } catch (...) {
            }
        }
    }
    if (!stillCurrent())
        co_return;
    Identity refreshed = *m_phase.identity();
    refreshed.role = WorkspaceRole::fromWire(me->role);
    refreshed.scopes = QSet<QString>(me->scopes.cbegin(), me->scopes.cend());
    refreshed.memberships = memberships;
    setAccessRefresh(AccessRefreshState::idle());
    setPhase(AuthPhase::ready(std::move(refreshed)));
}

vrax::Task<void> AuthController::recheckCompanyAccess(vrax::VRAXClient client)
{
    if (!sameSignInClient(m_client, client) || !isOpenPhase(m_phase) || m_isCheckingCompanyAccess
        || m_isLeavingWorkspace || m_isDeletingAccount)
        co_return;
    m_isCheckingCompanyAccess = true;
    const Ticket ticket = m_signInGeneration.current();
    const QString workspaceId = *m_phase.openWorkspaceId();
    std::optional<AppError> failure;
    try {
        vrax::RequestSpec spec;
        spec.path = QStringLiteral("/api/v1/me");
        {
            auto awaited101 = sendRetryingInFlight(client, spec);
            co_await std::move(awaited101);
        }
    } catch (const vrax::CancellationError &) {
        m_isCheckingCompanyAccess = false;
        throw;
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (failure && meansLostAccess(*failure) && isCurrent(ticket) && sameSignInClient(m_client, client)
        && isOpenPhase(m_phase) && m_phase.openWorkspaceId() == workspaceId) {
        auto awaited102 = loseCompanyAccess(workspaceId, ticket);
        co_await std::move(awaited102);
    }
    m_isCheckingCompanyAccess = false;
}

} // namespace velko
