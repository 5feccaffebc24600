// AuthController: the company list and picker, switching companies, a
// company whose access was lost, and the open company's name.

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

QList<WorkspaceInvite> AuthController::unexpiredInvites() const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<WorkspaceInvite> kept;
    for (const WorkspaceInvite &i : m_pendingInvites)
        if (i.isUnexpiredAt(now))
            kept.append(i);
    return kept;
}

QList<WorkspaceInvite>
AuthController::applyPendingInvites(const QList<vrax::ListMyTenantsResponsePendingInvite> &pending)
{
    QList<WorkspaceInvite> invites;
    QHash<QString, QString> secrets;
    for (const auto &p : pending) {
        WorkspaceInvite invite = WorkspaceInvite::fromPending(p);
        if (p.secret && !p.secret->isEmpty())
            secrets.insert(invite.key(), *p.secret);
        invites.append(std::move(invite));
    }
    m_inviteSecrets = secrets;
    setPendingInvites(invites);
    return invites;
}

vrax::Task<void> AuthController::reloadWorkspaceSelection()
{
    if (!m_phase.is(AuthPhase::Kind::choosingWorkspace))
        co_return;
    auto awaited27 = readKeyOrNone(CredentialSlot::userSession());
    const std::optional<QString> key = co_await std::move(awaited27);
    if (!key)
        co_return;
    std::optional<vrax::ListMyTenantsResponse> list;
    std::optional<AppError> failure;
    try {
        {
            auto awaited28 = vrax::TenantsAPI{makeClient(*key)}.listMyTenants();
            list = co_await std::move(awaited28);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (!m_phase.is(AuthPhase::Kind::choosingWorkspace))
        co_return;
    if (failure) {
        if (failure->kind == AppError::Kind::sessionEnded)
            handleUserSessionEnd();
        co_return;
    }
    WorkspaceSelection selection = *m_phase.selection();
    selection.workspaces = workspaceSummaries(list->memberships, m_leftWorkspaceId);
    selection.invites = applyPendingInvites(list->pendingInvites);
    setPhase(AuthPhase::choosingWorkspace(std::move(selection)));
}

vrax::Task<void> AuthController::refreshMemberships()
{
    if (m_phase.is(AuthPhase::Kind::choosingWorkspace)) {
        {
            auto awaited29 = reloadWorkspaceSelection();
            co_await std::move(awaited29);
        }
        co_return;
    }
    if (!m_phase.is(AuthPhase::Kind::ready) || !m_phase.identity()->authMethod.isUserSession())
        co_return;
    auto awaited30 = readKeyOrNone(CredentialSlot::userSession());
    const std::optional<QString> key = co_await std::move(awaited30);
    if (!key)
        co_return;
    try {
        auto awaited31 = vrax::TenantsAPI{makeClient(*key)}.listMyTenants();
        const vrax::ListMyTenantsResponse list = co_await std::move(awaited31);
        if (m_phase.is(AuthPhase::Kind::ready))
            applyPendingInvites(list.pendingInvites);
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
    }
}

vrax::Task<void> AuthController::switchWorkspace(WorkspaceSummary target)
{
    if (!m_phase.is(AuthPhase::Kind::ready))
        co_return;
    const Identity identity = *m_phase.identity();
    if (target.id == identity.workspace.id || m_workspaceSwitch.kind == WorkspaceSwitchState::Kind::switching)
        co_return;
    const Ticket ticket = m_signInGeneration.current();
    const auto isStillCurrent = [this, ticket, &identity]() {
        return isCurrent(ticket) && m_phase.is(AuthPhase::Kind::ready)
               && m_phase.identity()->workspace.id == identity.workspace.id;
    };

    std::optional<QString> key;
    try {
        {
            auto awaited32 = m_credentials->read(CredentialSlot::workspace(target.id));
            key = co_await std::move(awaited32);
        }
        if (!key) {
            auto awaited33 = m_credentials->read(CredentialSlot::userSession());
            key = co_await std::move(awaited33);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        setWorkspaceSwitch(WorkspaceSwitchState::failed(AppError::fromCurrentException()));
        co_return;
    }
    if (!key) {
        {
            auto awaited34 = handleSessionEnd();
            co_await std::move(awaited34);
        }
        co_return;
    }
    setWorkspaceSwitch(WorkspaceSwitchState::switching(target.id));

    std::optional<AppError> failure;
    try {
        const vrax::VRAXClient client = makeClient(*key, target.id);
        auto awaited35 = vrax::AuthAPI{client}.getMe();
        vrax::GetMeResponse me = co_await std::move(awaited35);
        if (me.tenant.tenantId != target.id)
            throw plainError(AppError::Kind::workspaceSwitchRefused, ErrorRecovery::none());
        auto awaited36 = vrax::TenantsAPI{client}.getMyTenant();
        vrax::Tenant tenant = co_await std::move(awaited36);
        if (!isStillCurrent()) {
            setWorkspaceSwitch(WorkspaceSwitchState::idle());
            co_return;
        }
        auto awaited37 = readKeyOrNone(CredentialSlot::userSession());
        const std::optional<QString> sessionKey = co_await std::move(awaited37);
        const bool isSessionKey = sessionKey && *sessionKey == *key;
        {
            auto awaited38 = m_credentials->save(*key, CredentialSlot::workspace(target.id));
            co_await std::move(awaited38);
        }
        m_preferences.setLastTenantId(target.id);
        if (isSessionKey)
            m_preferences.setOpensLastWorkspaceAutomatically(true);
        setWorkspaceSwitch(WorkspaceSwitchState::idle());
        {
            auto awaited39 = openWorkspace(client, std::move(me), std::move(tenant),
                                           isSessionKey ? AuthMethod::userSession() : AuthMethod::apiKey(),
                                           makeClient(*key), ticket);
            co_await std::move(awaited39);
        }
        co_return;
    } catch (const SignInSuperseded &) {
        setWorkspaceSwitch(WorkspaceSwitchState::idle());
        co_return;
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (!isStillCurrent() || failure->kind == AppError::Kind::cancelled) {
        setWorkspaceSwitch(WorkspaceSwitchState::idle());
        co_return;
    }
    if (failure->kind == AppError::Kind::sessionEnded) {
        setWorkspaceSwitch(WorkspaceSwitchState::idle());
        {
            auto awaited40 = handleSessionEnd();
            co_await std::move(awaited40);
        }
        co_return;
    }
    setWorkspaceSwitch(WorkspaceSwitchState::failed(*failure));
}

vrax::Task<void> AuthController::showWorkspaces()
{
    setClient(std::nullopt);
    setWorkspaceSwitch(WorkspaceSwitchState::idle());
    auto awaited41 = readKeyOrNone(CredentialSlot::userSession());
    const std::optional<QString> key = co_await std::move(awaited41);
    if (!key) {
        {
            auto awaited42 = signOut(SignOutReason::userRequested);
            co_await std::move(awaited42);
        }
        co_return;
    }
    m_preferences.setOpensLastWorkspaceAutomatically(false);
    const Ticket ticket = m_signInGeneration.current();
    auto awaited43 = signInStepOutcome(resolveIdentity(*key, std::nullopt, false, ticket));
    const SignInStepOutcome outcome = co_await std::move(awaited43);
    if (outcome.failure && isCurrent(ticket))
        failWithRetry(*outcome.failure, showWorkspacesRetry());
}

vrax::Task<void> AuthController::handleAccessRefused(AppError error, vrax::VRAXClient client)
{
    if (error.status != 403)
        co_return;
    if (!accessLostReasons().contains(error.reason.value_or(QString()))) {
        {
            auto awaited44 = recheckCompanyAccess(client);
            co_await std::move(awaited44);
        }
        co_return;
    }
    if (!sameSignInClient(m_client, client) || !isOpenPhase(m_phase) || m_isLeavingWorkspace || m_isDeletingAccount)
        co_return;
    {
        auto awaited45 = loseCompanyAccess(*m_phase.openWorkspaceId(), m_signInGeneration.current());
        co_await std::move(awaited45);
    }
}

vrax::Task<void> AuthController::loseCompanyAccess(QString workspaceId, Ticket ticket)
{
    if (!isCurrent(ticket))
        co_return;
    setClient(std::nullopt);
    setWorkspaceSwitch(WorkspaceSwitchState::idle());
    setAccessRefresh(AccessRefreshState::idle());
    {
        auto awaited46 = removeKeyIgnoringErrors(CredentialSlot::workspace(workspaceId));
        co_await std::move(awaited46);
    }
    if (m_preferences.lastTenantId() == workspaceId)
        m_preferences.setLastTenantId(std::nullopt);
    auto awaited47 = readKeyOrNone(CredentialSlot::userSession());
    const std::optional<QString> key = co_await std::move(awaited47);
    if (!key) {
        m_failureRetry = nullptr;
        setPhase(AuthPhase::failed(plainError(AppError::Kind::companyAccessLost, ErrorRecovery::none())));
        co_return;
    }
    auto awaited48 = signInStepOutcome(resolveIdentity(*key, workspaceId, true, ticket));
    const SignInStepOutcome outcome = co_await std::move(awaited48);
    if (outcome.failure && isCurrent(ticket))
        failWithRetry(*outcome.failure, showWorkspacesRetry());
}

vrax::Task<void> AuthController::openRememberedWorkspace(QString workspaceId, QString key, Ticket ticket)
{
    requireCurrent(ticket);
    {
        auto awaited49 = m_credentials->save(key, CredentialSlot::workspace(workspaceId));
        co_await std::move(awaited49);
    }
    std::optional<AppError> failure;
    std::exception_ptr original;
    try {
        {
            auto awaited50 = loadIdentity(key, workspaceId, ticket);
            co_await std::move(awaited50);
        }
        co_return;
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (const SignInSuperseded &) {
        throw;
    } catch (...) {
        original = std::current_exception();
        failure = AppError::fromCurrentException();
    }
    if (meansLostAccess(*failure)) {
        requireCurrent(ticket);
        {
            auto awaited51 = loseCompanyAccess(workspaceId, ticket);
            co_await std::move(awaited51);
        }
        co_return;
    }
    std::rethrow_exception(original);
}

vrax::Task<void> AuthController::selectWorkspace(QString workspaceId, bool opensAutomatically)
{
    m_preferences.setOpensLastWorkspaceAutomatically(opensAutomatically);
    const Ticket ticket = m_signInGeneration.current();
    std::optional<AppError> failure;
    try {
        auto awaited52 = m_credentials->read(CredentialSlot::userSession());
        const std::optional<QString> key = co_await std::move(awaited52);
        if (!key) {
            setPhase(AuthPhase::signedOut(SignOutReason::sessionEnded));
            co_return;
        }
        setPhase(AuthPhase::resolvingIdentity());
        {
            auto awaited53 = openRememberedWorkspace(workspaceId, *key, ticket);
            co_await std::move(awaited53);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (const SignInSuperseded &) {
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (failure && isCurrent(ticket))
        failWithRetry(*failure, selectWorkspaceRetry(workspaceId, opensAutomatically));
}

void AuthController::handleUserSessionEnd()
{
    if (m_phase.is(AuthPhase::Kind::ready)) {
        m_background.spawn(handleSessionEnd());
        return;
    }
    m_background.spawn(removeKeyIgnoringErrors(CredentialSlot::userSession()));
    m_inviteSecrets.clear();
    setPendingInvites({});
    setPhase(AuthPhase::signedOut(SignOutReason::sessionEnded));
}

void AuthController::renameOpenWorkspace(const QString &name)
{
    if (!m_phase.is(AuthPhase::Kind::ready) || name.isEmpty())
        return;
    Identity identity = *m_phase.identity();
    identity.workspace.name = name;
    setPhase(AuthPhase::ready(std::move(identity)));
}

} // namespace velko
