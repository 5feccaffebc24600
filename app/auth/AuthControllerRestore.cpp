// AuthController: restoring the stored keys at launch, resolving who is
// signed in and which company opens, and the end of a session the platform
// closed.

#include "app/auth/AuthController.h"
#include "app/auth/AuthControllerSupport.h"

#include "app/auth/SignInRules.h"

#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/TaskHandle.h"
#include "sdk/endpoints/AuthAPI.h"
#include "sdk/endpoints/TenantsAPI.h"
#include "sdk/schema/types/ListMyTenantsResponse.h"
#include "sdk/schema/types/Tenant.h"

#include <QtCore/QDateTime>

namespace velko {

vrax::Task<void> AuthController::restore()
{
    const Ticket ticket = m_signInGeneration.current();
    setPhase(AuthPhase::restoring());
    m_failureRetry = nullptr;

    std::optional<QString> sessionKey;
    std::optional<QString> companyKey;
    const std::optional<QString> remembered = m_preferences.lastTenantId();
    try {
        {
            auto awaited5 = m_credentials->read(CredentialSlot::userSession());
            sessionKey = co_await std::move(awaited5);
        }
        if (remembered) {
            auto awaited6 = m_credentials->read(CredentialSlot::workspace(*remembered));
            companyKey = co_await std::move(awaited6);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        if (isCurrent(ticket))
            restoreFailed(error);
        co_return;
    }

    bool useSession = false;
    if (companyKey) {
        if (sessionKey && *sessionKey == *companyKey && !m_preferences.opensLastWorkspaceAutomatically()) {
            useSession = true;
        } else {
            std::optional<AppError> failure;
            try {
                {
                    auto awaited7 = loadIdentity(*companyKey, remembered, ticket);
                    co_await std::move(awaited7);
                }
                co_return;
            } catch (const vrax::CancellationError &) {
                throw;
            } catch (const SignInSuperseded &) {
                co_return;
            } catch (...) {
                failure = AppError::fromCurrentException();
            }
            if (meansLostAccess(*failure)) {
                {
                    auto awaited8 = loseCompanyAccess(*remembered, ticket);
                    co_await std::move(awaited8);
                }
                co_return;
            }
            if (failure->kind != AppError::Kind::sessionEnded) {
                if (isCurrent(ticket))
                    restoreFailed(*failure);
                co_return;
            }
            {
                auto awaited9 = removeKeyIgnoringErrors(CredentialSlot::workspace(*remembered));
                co_await std::move(awaited9);
            }
            if (!sessionKey) {
                if (isCurrent(ticket))
                    setPhase(AuthPhase::signedOut(SignOutReason::noStoredCredentials));
                co_return;
            }
            useSession = true;
        }
    } else if (!sessionKey) {
        if (isCurrent(ticket))
            setPhase(AuthPhase::signedOut(SignOutReason::noStoredCredentials));
        co_return;
    } else {
        useSession = true;
    }

    if (useSession) {
        auto awaited10 = signInStepOutcome(resolveIdentity(*sessionKey, std::nullopt, false, ticket));
        const SignInStepOutcome outcome = co_await std::move(awaited10);
        if (outcome.superseded)
            co_return;
        if (outcome.failure) {
            if (isCurrent(ticket)) {
                auto awaited11 = restoreFailedWithSession(*outcome.failure);
                co_await std::move(awaited11);
            }
            co_return;
        }
        {
            auto awaited12 = checkAppleIDCredential();
            co_await std::move(awaited12);
        }
    }
}

void AuthController::restoreFailed(const AppError &error)
{
    if (error.kind == AppError::Kind::sessionEnded) {
        m_background.spawn(restoreFailedWithSession(error));
        return;
    }
    setPhase(AuthPhase::failed(error));
}

vrax::Task<void> AuthController::restoreFailedWithSession(AppError error)
{
    if (error.kind != AppError::Kind::sessionEnded) {
        setPhase(AuthPhase::failed(error));
        co_return;
    }
    const Ticket ticket = m_signInGeneration.current();
    {
        auto awaited13 = removeKeyIgnoringErrors(CredentialSlot::userSession());
        co_await std::move(awaited13);
    }
    if (isCurrent(ticket))
        setPhase(AuthPhase::signedOut(SignOutReason::sessionEnded));
}

vrax::Task<void> AuthController::loadIdentity(QString key, std::optional<QString> workspaceId, Ticket ticket)
{
    requireCurrent(ticket);
    setPhase(AuthPhase::resolvingIdentity());
    const vrax::VRAXClient client = makeClient(key, workspaceId);
    auto awaited14 = vrax::AuthAPI{client}.getMe();
    vrax::GetMeResponse me = co_await std::move(awaited14);
    requireCurrent(ticket);
    if (workspaceId && *workspaceId != me.tenant.tenantId) {
        {
            auto awaited15 = removeKeyIgnoringErrors(CredentialSlot::workspace(*workspaceId));
            co_await std::move(awaited15);
        }
        throw plainError(AppError::Kind::workspaceSwitchRefused, ErrorRecovery::none());
    }
    m_preferences.setLastTenantId(me.tenant.tenantId);
    auto awaited16 = readKeyOrNone(CredentialSlot::userSession());
    const std::optional<QString> sessionKey = co_await std::move(awaited16);
    const AuthMethod method = sessionKey && *sessionKey == key ? AuthMethod::userSession() : AuthMethod::apiKey();
    {
        auto awaited17 = openWorkspace(client, std::move(me), std::nullopt, method, makeClient(key), ticket);
        co_await std::move(awaited17);
    }
}

vrax::Task<void> AuthController::resolveIdentity(QString key, std::optional<QString> lostWorkspaceId, bool lostAccess,
                                                 Ticket ticket)
{
    requireCurrent(ticket);
    if (lostWorkspaceId)
        m_leftWorkspaceId = lostWorkspaceId;
    const std::optional<QString> hidden = m_leftWorkspaceId;
    setPhase(AuthPhase::resolvingIdentity());
    const vrax::VRAXClient client = makeClient(key);

    // Both reads run side by side; neither outlives this frame.
    const vrax::AuthAPI auth{client};
    const vrax::TenantsAPI tenants{client};
    auto meRead = vrax::spawn(auth.getMe());
    auto listRead = vrax::spawn(tenants.listMyTenants());
    vrax::GetMeResponse me = co_await meRead.join();
    vrax::ListMyTenantsResponse list = co_await listRead.join();
    requireCurrent(ticket);

    const QList<WorkspaceSummary> workspaces = workspaceSummaries(list.memberships, hidden);
    const QList<WorkspaceInvite> invites = applyPendingInvites(list.pendingInvites);
    UserSummary user = UserSummary::fromMe(me);
    user.id = list.userId;
    user.email = list.email;
    WorkspaceSelection selection{user, workspaces, invites, m_preferences.lastTenantId(), true, lostAccess};

    std::optional<QString> open;
    if (!selection.unexpiredInvites(QDateTime::currentDateTimeUtc()).isEmpty() || lostAccess) {
        open.reset();
    } else if (workspaces.size() <= 1) {
        if (!hidden || me.tenant.tenantId != *hidden) {
            open = me.tenant.tenantId;
        } else {
            for (const WorkspaceSummary &w : workspaces)
                if (w.isAccessible) {
                    open = w.id;
                    break;
                }
        }
    } else if (m_preferences.opensLastWorkspaceAutomatically()) {
        const auto last = m_preferences.lastTenantId();
        for (const WorkspaceSummary &w : workspaces)
            if (last && w.id == *last && w.isAccessible)
                open = w.id;
    }
    if (open) {
        {
            auto awaited18 = openRememberedWorkspace(*open, key, ticket);
            co_await std::move(awaited18);
        }
        co_return;
    }
    setPhase(AuthPhase::choosingWorkspace(std::move(selection)));
}

vrax::Task<void> AuthController::openWorkspace(vrax::VRAXClient client, vrax::GetMeResponse me,
                                               std::optional<vrax::Tenant> tenant, AuthMethod method,
                                               std::optional<vrax::VRAXClient> membershipClient, Ticket ticket)
{
    if (!tenant) {
        auto awaited19 = vrax::TenantsAPI{client}.getMyTenant();
        tenant = co_await std::move(awaited19);
    }
    requireCurrent(ticket);
    const WorkspaceRole role = WorkspaceRole::fromWire(me.role);

    QList<WorkspaceSummary> memberships;
    std::optional<vrax::ListMyTenantsResponse> listed;
    if (method.isUserSession() || me.memberships.size() > 1) {
        try {
            {
                auto awaited20 = vrax::TenantsAPI{membershipClient.value_or(client)}.listMyTenants();
                listed = co_await std::move(awaited20);
            }
        } catch (const vrax::CancellationError &) {
            throw;
        } catch (...) {
            // Not reported: the identity then has no memberships.
        }
        requireCurrent(ticket);
        if (listed)
            memberships = workspaceSummaries(listed->memberships);
    }
    if (!method.isUserSession()) {
        m_inviteSecrets.clear();
        setPendingInvites({});
    } else if (listed) {
        applyPendingInvites(listed->pendingInvites);
    }

    Identity identity;
    identity.workspace = WorkspaceSummary::fromTenant(me.tenant, role, tenant->headAgentId);
    identity.role = role;
    identity.scopes = QSet<QString>(me.scopes.cbegin(), me.scopes.cend());
    identity.authMethod = method;
    if (me.user)
        identity.user = UserSummary::fromMe(me);
    identity.memberships = memberships;
    identity.isPlatformAdmin = tenant->isPlatformAdmin.value_or(false);

    setClient(client);
    setAccessRefresh(AccessRefreshState::idle());
    if (tenant->headAgentId) {
        auto awaited21 = enterWorkspace(std::move(identity));
        co_await std::move(awaited21);
    } else {
        auto awaited22 = checkHeadAgent(std::move(identity), client);
        co_await std::move(awaited22);
    }
}

vrax::Task<void> AuthController::handleSessionEnd(std::optional<vrax::VRAXClient> client)
{
    if (client && !sameSignInClient(m_client, *client))
        co_return;
    if (!isOpenPhase(m_phase) || m_isHandlingSessionEnd || m_isDeletingAccount || m_isLeavingWorkspace)
        co_return;
    m_isHandlingSessionEnd = true;
    notifyChanged();
    const Ticket ticket = m_signInGeneration.current();
    const QString workspaceId = m_phase.openWorkspaceId().value_or(QString());

    setClient(std::nullopt);
    setWorkspaceSwitch(WorkspaceSwitchState::idle());
    setAccessRefresh(AccessRefreshState::idle());
    {
        auto awaited23 = removeKeyIgnoringErrors(CredentialSlot::workspace(workspaceId));
        co_await std::move(awaited23);
    }

    auto awaited24 = readKeyOrNone(CredentialSlot::userSession());
    const std::optional<QString> sessionKey = co_await std::move(awaited24);
    if (!sessionKey) {
        setPhase(AuthPhase::signedOut(SignOutReason::sessionEnded));
    } else {
        std::optional<AppError> failure;
        try {
            {
                auto awaited25 = resolveIdentity(*sessionKey, std::nullopt, false, ticket);
                co_await std::move(awaited25);
            }
        } catch (const vrax::CancellationError &) {
            m_isHandlingSessionEnd = false;
            throw;
        } catch (const SignInSuperseded &) {
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
        if (failure && isCurrent(ticket)) {
            if (failure->kind == AppError::Kind::sessionEnded) {
                {
                    auto awaited26 = removeKeyIgnoringErrors(CredentialSlot::userSession());
                    co_await std::move(awaited26);
                }
                setPhase(AuthPhase::signedOut(SignOutReason::sessionEnded));
            } else {
                setPhase(AuthPhase::failed(*failure));
            }
        }
    }
    m_isHandlingSessionEnd = false;
    notifyChanged();
}

} // namespace velko
