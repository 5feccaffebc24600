#include "app/auth/AuthController.h"

#include "app/auth/SignInExchange.h"
#include "app/auth/SignInRules.h"
#include "app/foundation/service/APIClientFactory.h"
#include "app/foundation/service/AppRequests.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/platform/Log.h"

#include "sdk/core/Formats.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/TaskGroup.h"
#include "sdk/core/async/TaskHandle.h"
#include "sdk/core/async/Timeout.h"
#include "sdk/endpoints/AuthAPI.h"
#include "sdk/endpoints/TenantsAPI.h"
#include "sdk/schema/types/AcceptInviteFromPickerRequest.h"
#include "sdk/schema/types/AcceptInviteFromPickerResponse.h"
#include "sdk/schema/types/CreateMyTenantRequest.h"
#include "sdk/schema/types/ListMyTenantsResponse.h"
#include "sdk/schema/types/Tenant.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QUrlQuery>
#include <QtCore/QUuid>

namespace velko {

namespace {

bool sameSignInClient(const std::optional<vrax::VRAXClient> &held, const vrax::VRAXClient &client)
{
    // Clients compare by identity: copies of one handle share their state.
    return held && &held->configuration() == &client.configuration();
}

QString freshKey()
{
    return vrax::newUUIDString();
}

// A 403 that means the person is no longer a member of the company. Only
// these lose the company (and its stored key): any other 403, two-factor
// demand or not, fails and keeps the key, which may be the only copy.
bool meansLostAccess(const AppError &error)
{
    return error.status == 403 && accessLostReasons().contains(error.reason.value_or(QString()));
}

bool isOpenPhase(const AuthPhase &phase)
{
    return phase.is(AuthPhase::Kind::provisioningWorkspace) || phase.is(AuthPhase::Kind::awaitingAIConsent)
           || phase.is(AuthPhase::Kind::ready);
}

QList<WorkspaceSummary> summaries(const QList<vrax::ListMyTenantsResponseMembership> &memberships,
                                  const std::optional<QString> &hidden = std::nullopt)
{
    QList<WorkspaceSummary> out;
    for (const auto &m : memberships)
        if (!hidden || m.tenantId != *hidden)
            out.append(WorkspaceSummary::fromMembership(m));
    return out;
}

AppError plainError(AppError::Kind kind, ErrorRecovery recovery, std::optional<QString> detail = std::nullopt)
{
    return AppError(kind, recovery, std::move(detail));
}

// How one awaited step of a sign-in ended: done, dropped because a newer
// sign-in superseded it, or failed. A cancellation passes through.
struct SignInStepOutcome
{
    bool superseded = false;
    std::optional<AppError> failure;
};

vrax::Task<SignInStepOutcome> signInStepOutcome(vrax::Task<void> step)
{
    SignInStepOutcome outcome;
    try {
        co_await std::move(step);
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (const SignInSuperseded &) {
        outcome.superseded = true;
    } catch (...) {
        outcome.failure = AppError::fromCurrentException();
    }
    co_return outcome;
}

} // namespace

// --- Construction and observed state ----------------------------------------------

AuthController::AuthController(Dependencies d)
    : m_credentials(std::move(d.credentials)), m_preferences(*d.preferences), m_aiConsent(*d.preferences),
      m_appleCredentials(std::move(d.appleCredentials)), m_makeClient(std::move(d.makeClient)),
      m_logoutWaitLimit(d.logoutWaitLimit)
{
    if (!m_makeClient)
        m_makeClient = [](const QString &key, const std::optional<QString> &ws) {
            return APIClientFactory::makeClient(key, ws);
        };
}

AuthController::~AuthController() = default;

QString AuthController::sessionOnlyNotice()
{
    return QCoreApplication::translate(
        "velko::AuthController",
        "This computer has no keyring (Secret Service), so you stay signed in only until Velko quits.",
        "Notice when keys cannot be stored");
}

void AuthController::setPhase(AuthPhase phase)
{
    m_phase = std::move(phase);
    notifyChanged();
    if (onPhaseChange)
        onPhaseChange(m_phase);
}

void AuthController::setClient(std::optional<vrax::VRAXClient> client)
{
    m_client = std::move(client);
    notifyChanged();
}

void AuthController::setSignInError(std::optional<SignInFailure> failure)
{
    setIfChanged(m_signInError, std::move(failure));
}

void AuthController::setWorkspaceSwitch(WorkspaceSwitchState state)
{
    setIfChanged(m_workspaceSwitch, std::move(state));
}

void AuthController::setAccessRefresh(AccessRefreshState state)
{
    setIfChanged(m_accessRefresh, std::move(state));
}

void AuthController::setPendingInvites(QList<WorkspaceInvite> invites)
{
    setIfChanged(m_pendingInvites, std::move(invites));
}

void AuthController::setRecoveryCodeReport(std::optional<RecoveryCodeReport> report)
{
    setIfChanged(m_recoveryCodeReport, std::move(report));
}

void AuthController::setAIConsentRecord(std::optional<AIConsentRecord> record)
{
    setIfChanged(m_aiConsentRecord, std::move(record));
}

void AuthController::setDeletingAccount(bool value)
{
    setIfChanged(m_isDeletingAccount, value);
}

void AuthController::setLeavingWorkspace(bool value)
{
    setIfChanged(m_isLeavingWorkspace, value);
}

void AuthController::requireCurrent(Ticket ticket) const
{
    if (!isCurrent(ticket))
        throw SignInSuperseded();
}

vrax::VRAXClient AuthController::makeClient(const QString &key, const std::optional<QString> &workspaceId) const
{
    return m_makeClient(key, workspaceId);
}

vrax::Task<std::optional<QString>> AuthController::readKeyOrNone(CredentialSlot slot)
{
    try {
        {
            auto awaited1 = m_credentials->read(slot);
            co_return co_await std::move(awaited1);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        co_return std::nullopt;
    }
}

vrax::Task<void> AuthController::removeKeyIgnoringErrors(CredentialSlot slot)
{
    try {
        {
            auto awaited2 = m_credentials->remove(slot);
            co_await std::move(awaited2);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        qCWarning(Log::auth()) << "could not remove a stored key";
    }
}

vrax::Task<void> AuthController::retryAfterFailure()
{
    if (m_failureRetry) {
        auto retry = m_failureRetry;
        {
            auto awaited3 = retry();
            co_await std::move(awaited3);
        }
    } else {
        {
            auto awaited4 = restore();
            co_await std::move(awaited4);
        }
    }
}

// --- Restore and identity ----------------------------------------------------------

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

    const QList<WorkspaceSummary> workspaces = summaries(list.memberships, hidden);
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
            memberships = summaries(listed->memberships);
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

// --- Companies ------------------------------------------------------------------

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
    selection.workspaces = summaries(list->memberships, m_leftWorkspaceId);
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

vrax::Task<void> AuthController::acceptInvite(WorkspaceInvite invite, QString idempotencyKey, bool opensAutomatically)
{
    auto awaited54 = readKeyOrNone(CredentialSlot::userSession());
    const std::optional<QString> key = co_await std::move(awaited54);
    if (!key) {
        handleUserSessionEnd();
        throw plainError(AppError::Kind::sessionEnded, ErrorRecovery::signInAgain());
    }
    const vrax::VRAXClient client = makeClient(*key);
    std::optional<AppError> failure;
    QString tenantId;
    try {
        vrax::AcceptInviteFromPickerRequest body;
        body.token = m_inviteSecrets.value(invite.key());
        if (body.token && body.token->isEmpty())
            body.token.reset();
        body.name = m_preferences.storedAppleFullName();
        vrax::RequestSpec spec;
        spec.method = QStringLiteral("POST");
        spec.path = QStringLiteral("/api/v1/me/invites/") + vrax::VRAXClient::pathSegment(invite.tenantId) + u'/'
                    + vrax::VRAXClient::pathSegment(invite.inviteId) + QStringLiteral("/accept");
        try {
            spec.body = client.encode(body);
        } catch (const vrax::VRAXError &error) {
            throw plainError(AppError::Kind::invalidInput, ErrorRecovery::none(), error.description());
        }
        spec.idempotent = true;
        spec.options.idempotencyKey = idempotencyKey;
        auto awaited55 = sendDecoding<vrax::AcceptInviteFromPickerResponse>(client, spec);
        const auto reply = co_await std::move(awaited55);
        tenantId = reply.tenantId;
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (failure) {
        if (failure->kind == AppError::Kind::sessionEnded)
            handleUserSessionEnd();
        if (failure->status == 409) {
            auto awaited56 = reloadWorkspacesAfterInvite(client, std::nullopt);
            co_await std::move(awaited56);
        }
        throw *failure;
    }
    m_inviteSecrets.remove(invite.key());
    {
        auto awaited57 = reloadWorkspacesAfterInvite(client, invite);
        co_await std::move(awaited57);
    }
    {
        auto awaited58 = selectWorkspace(tenantId, opensAutomatically);
        co_await std::move(awaited58);
    }
}

vrax::Task<void> AuthController::declineInvite(WorkspaceInvite invite, QString idempotencyKey)
{
    auto awaited59 = readKeyOrNone(CredentialSlot::userSession());
    const std::optional<QString> key = co_await std::move(awaited59);
    if (!key) {
        handleUserSessionEnd();
        throw plainError(AppError::Kind::sessionEnded, ErrorRecovery::signInAgain());
    }
    const vrax::VRAXClient client = makeClient(*key);
    std::optional<AppError> failure;
    try {
        vrax::RequestSpec spec;
        spec.method = QStringLiteral("POST");
        spec.path = QStringLiteral("/api/v1/me/invites/") + vrax::VRAXClient::pathSegment(invite.tenantId) + u'/'
                    + vrax::VRAXClient::pathSegment(invite.inviteId) + QStringLiteral("/decline");
        spec.idempotent = true;
        spec.options.idempotencyKey = idempotencyKey;
        {
            auto awaited60 = sendDecoding<InviteDeclineReply>(client, spec);
            co_await std::move(awaited60);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (!failure) {
        forgetInvite(invite);
        co_return;
    }
    if (failure->kind == AppError::Kind::sessionEnded)
        handleUserSessionEnd();
    if (failure->status == 409) {
        {
            auto awaited61 = reloadWorkspacesAfterInvite(client, std::nullopt);
            co_await std::move(awaited61);
        }
        throw *failure;
    }
    if (failure->status == 404) {
        forgetInvite(invite);
        co_return;
    }
    throw *failure;
}

vrax::Task<void> AuthController::reloadWorkspacesAfterInvite(vrax::VRAXClient client,
                                                             std::optional<WorkspaceInvite> handled)
{
    if (handled)
        forgetInvite(*handled);
    std::optional<vrax::ListMyTenantsResponse> list;
    try {
        {
            auto awaited62 = vrax::TenantsAPI{client}.listMyTenants();
            list = co_await std::move(awaited62);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        co_return;
    }
    if (!m_phase.is(AuthPhase::Kind::choosingWorkspace))
        co_return;
    WorkspaceSelection selection = *m_phase.selection();
    selection.workspaces = summaries(list->memberships, m_leftWorkspaceId);
    setPhase(AuthPhase::choosingWorkspace(std::move(selection)));
}

void AuthController::forgetInvite(const WorkspaceInvite &invite)
{
    const QString key = invite.key();
    m_inviteSecrets.remove(key);
    QList<WorkspaceInvite> pending = m_pendingInvites;
    pending.removeIf([&](const WorkspaceInvite &i) { return i.key() == key; });
    setPendingInvites(std::move(pending));
    if (m_phase.is(AuthPhase::Kind::choosingWorkspace)) {
        WorkspaceSelection selection = *m_phase.selection();
        selection.invites.removeIf([&](const WorkspaceInvite &i) { return i.key() == key; });
        setPhase(AuthPhase::choosingWorkspace(std::move(selection)));
    }
}

vrax::Task<void> AuthController::createCompany(QString name, std::optional<QString> templateId, vrax::JSONObject inputs,
                                               QString idempotencyKey)
{
    const Ticket ticket = m_signInGeneration.current();
    std::optional<QString> key;
    try {
        {
            auto awaited63 = m_credentials->read(CredentialSlot::userSession());
            key = co_await std::move(awaited63);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        throw AppError::fromCurrentException();
    }
    if (!key)
        throw plainError(AppError::Kind::sessionEnded, ErrorRecovery::signInAgain());
    const vrax::VRAXClient client = makeClient(*key);
    const QString cutName = truncatedToUTF16Length(name, 100);

    QString workspaceId;
    try {
        if (!templateId) {
            vrax::CreateMyTenantRequest body;
            body.name = cutName;
            vrax::RequestOptions options;
            options.idempotencyKey = idempotencyKey;
            auto awaited64 = vrax::TenantsAPI{client}.createMyTenant(body, options);
            const auto reply = co_await std::move(awaited64);
            workspaceId = reply.tenantId;
        } else {
            vrax::RequestSpec spec;
            spec.method = QStringLiteral("POST");
            spec.path = QStringLiteral("/api/v1/me/tenants/create");
            try {
                spec.body = client.encode(vrax::JSONValue(vrax::JSONObject{
                    {QStringLiteral("name"), vrax::JSONValue(cutName)},
                    {QStringLiteral("template_id"), vrax::JSONValue(*templateId)},
                    {QStringLiteral("inputs"), vrax::JSONValue(inputs)},
                }));
            } catch (const vrax::VRAXError &error) {
                throw plainError(AppError::Kind::invalidInput, ErrorRecovery::none(), error.description());
            }
            spec.idempotent = true;
            spec.options.idempotencyKey = idempotencyKey;
            auto awaited65 = sendRetryingInFlight(client, spec);
            const vrax::HTTPResponse reply = co_await std::move(awaited65);
            const auto note = CompanyCreation::parse(reply.body);
            if (!note)
                throw plainError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                                 QStringLiteral("A company was created without its id"));
            m_creationNotes.insert(note->tenantId, *note);
            workspaceId = note->tenantId;
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        throw AppError::fromCurrentException();
    }
    if (!isCurrent(ticket))
        co_return;
    setPhase(AuthPhase::resolvingIdentity());
    auto awaited66 = signInStepOutcome(openRememberedWorkspace(workspaceId, *key, ticket));
    const SignInStepOutcome outcome = co_await std::move(awaited66);
    // Try Again opens the new company, whatever the picker's checkbox said.
    if (outcome.failure && isCurrent(ticket))
        failWithRetry(*outcome.failure, selectWorkspaceRetry(workspaceId, true));
}

std::optional<CompanyCreation> AuthController::takeCreationNote(const QString &workspaceId)
{
    const auto it = m_creationNotes.find(workspaceId);
    if (it == m_creationNotes.end())
        return std::nullopt;
    CompanyCreation note = *it;
    m_creationNotes.erase(it);
    return note;
}

void AuthController::failWithRetry(const AppError &error, std::function<vrax::Task<void>()> retry)
{
    m_failureRetry = std::move(retry);
    setPhase(AuthPhase::failed(error));
}

std::function<vrax::Task<void>()> AuthController::showWorkspacesRetry()
{
    return [weak = std::weak_ptr<Model>(weak_from_this())]() -> vrax::Task<void> {
        return AuthController::showWorkspacesIfAlive(weak);
    };
}

std::function<vrax::Task<void>()> AuthController::selectWorkspaceRetry(const QString &workspaceId,
                                                                       bool opensAutomatically)
{
    return [weak = std::weak_ptr<Model>(weak_from_this()), workspaceId, opensAutomatically]() -> vrax::Task<void> {
        return AuthController::selectWorkspaceIfAlive(weak, workspaceId, opensAutomatically);
    };
}

vrax::Task<void> AuthController::showWorkspacesIfAlive(std::weak_ptr<Model> weak)
{
    auto model = std::static_pointer_cast<AuthController>(weak.lock());
    if (model) {
        auto awaited67 = model->showWorkspaces();
        co_await std::move(awaited67);
    }
}

vrax::Task<void> AuthController::selectWorkspaceIfAlive(std::weak_ptr<Model> weak, QString workspaceId,
                                                        bool opensAutomatically)
{
    auto model = std::static_pointer_cast<AuthController>(weak.lock());
    if (model) {
        auto awaited68 = model->selectWorkspace(workspaceId, opensAutomatically);
        co_await std::move(awaited68);
    }
}

// --- Signing in -------------------------------------------------------------------

vrax::Task<void> AuthController::signInWithKey(QString pasted)
{
    const QString key = pasted.trimmed();
    if (!isWellFormedAPIKey(key)) {
        recordSignInFailure(SignInMethod::apiKey, plainError(AppError::Kind::invalidKeyFormat, ErrorRecovery::none()));
        co_return;
    }
    const Ticket ticket = m_signInGeneration.current();
    clearSignInError();
    setPhase(AuthPhase::authenticating(SignInMethod::apiKey));
    try {
        const vrax::VRAXClient client = makeClient(key);
        auto awaited69 = vrax::AuthAPI{client}.getMe();
        vrax::GetMeResponse me = co_await std::move(awaited69);
        if (!isCurrent(ticket))
            co_return;
        {
            auto awaited70 = m_credentials->save(key, CredentialSlot::workspace(me.tenant.tenantId));
            co_await std::move(awaited70);
        }
        m_preferences.setAppleUserID(std::nullopt);
        if (const auto prefix = keyPrefix(key))
            m_preferences.updatePastedKeyPrefixes([&](QSet<QString> &set) { set.insert(*prefix); });
        m_preferences.setLastTenantId(me.tenant.tenantId);
        {
            auto awaited71 =
                openWorkspace(client, std::move(me), std::nullopt, AuthMethod::apiKey(), std::nullopt, ticket);
            co_await std::move(awaited71);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (const SignInSuperseded &) {
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        if (isCurrent(ticket))
            recordSignInFailure(SignInMethod::apiKey, error);
    }
}

void AuthController::recordSignInFailure(SignInMethod method, const AppError &classified)
{
    AppError error = classified;
    if (classified.kind == AppError::Kind::sessionEnded) {
        // The platform refused the new key or session. Each method words it
        // in its own terms: an e-mail sign-in never speaks of Apple.
        const AppError::Kind kind = method == SignInMethod::apiKey      ? AppError::Kind::keyNotAccepted
                                    : method == SignInMethod::emailCode ? AppError::Kind::codeNotAccepted
                                                                        : AppError::Kind::appleSignInFailed;
        error = AppError(kind, ErrorRecovery::none(), classified.detail, classified.correlationId, classified.status,
                         classified.code);
    } else if (method == SignInMethod::apple && classified.status == 403) {
        const bool unverified =
            classified.detail.value_or(QString()).contains(QStringLiteral("verified email"), Qt::CaseInsensitive);
        error = AppError(unverified ? AppError::Kind::appleEmailNotVerified : AppError::Kind::appleAccountNotAllowed,
                         ErrorRecovery::none(), classified.detail, classified.correlationId, 403, classified.code);
    } else if (method == SignInMethod::apple && classified.status == 400) {
        error = AppError(AppError::Kind::appleSignInFailed, ErrorRecovery::retry(), classified.detail,
                         classified.correlationId, 400, classified.code);
    }
    setSignInError(SignInFailure{method, error});
    setPhase(AuthPhase::signedOut());
}

void AuthController::cancelSignIn()
{
    m_signInGeneration.advance();
    setClient(std::nullopt);
    setWorkspaceSwitch(WorkspaceSwitchState::idle());
    setPhase(AuthPhase::signedOut());
}

vrax::Task<void> AuthController::checkAppleIDCredential()
{
    const std::optional<QString> userID = m_preferences.appleUserID();
    if (!userID || !m_appleCredentials)
        co_return;
    auto awaited72 = m_appleCredentials->credentialState(*userID);
    const AppleCredentialState state = co_await std::move(awaited72);
    std::optional<SignOutReason> reason;
    if (state == AppleCredentialState::revoked || state == AppleCredentialState::notFound)
        reason = SignOutReason::appleIDRevoked;
    else if (state == AppleCredentialState::transferred)
        reason = SignOutReason::appleAccountTransferred;
    if (!reason || m_preferences.appleUserID() != userID)
        co_return;
    auto awaited73 = readKeyOrNone(CredentialSlot::userSession());
    const std::optional<QString> key = co_await std::move(awaited73);
    if (!key)
        co_return;
    {
        auto awaited74 = signOut(*reason);
        co_await std::move(awaited74);
    }
}

void AuthController::appleCredentialRevoked()
{
    m_background.spawn(checkAppleIDCredential());
}

vrax::Task<void> AuthController::requestEmailCode(QString email)
{
    try {
        vrax::RequestOtpCodeRequest body;
        body.email = email;
        body.acceptTerms = true;
        body.acceptPrivacy = true;
        {
            auto awaited75 = vrax::AuthAPI{makeClient(QStringLiteral("anonymous"))}.requestCode(body);
            co_await std::move(awaited75);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        throw AppError::fromCurrentException();
    }
}

vrax::Task<QString> AuthController::verifyEmailCode(QString email, QString code)
{
    try {
        vrax::AuthVerifyCodeRequest body;
        body.email = email;
        body.code = code;
        auto awaited76 = vrax::AuthAPI{makeClient(QStringLiteral("anonymous"))}.verifyCode(body);
        const auto reply = co_await std::move(awaited76);
        co_return reply.apiKey;
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        throw AppError::fromCurrentException();
    }
}

vrax::Task<void> AuthController::continueWithUserSessionKey(QString key, SignInMethod method, Ticket ticket)
{
    try {
        {
            auto awaited77 = m_credentials->save(key, CredentialSlot::userSession());
            co_await std::move(awaited77);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        if (isCurrent(ticket))
            recordSignInFailure(method, error);
        co_return;
    }
    m_preferences.setAppleUserID(std::nullopt);
    try {
        {
            auto awaited78 = resolveIdentity(key, std::nullopt, false, ticket);
            co_await std::move(awaited78);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (const SignInSuperseded &) {
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        if (isCurrent(ticket))
            recordSignInFailure(method, error);
    }
}

vrax::Task<void> AuthController::completeEmailSignIn(QString key)
{
    const Ticket ticket = m_signInGeneration.current();
    clearSignInError();
    setPhase(AuthPhase::authenticating(SignInMethod::emailCode));
    {
        auto awaited79 = continueWithUserSessionKey(key, SignInMethod::emailCode, ticket);
        co_await std::move(awaited79);
    }
}

QUrl AuthController::webSignInStartAddress(const QString &challenge)
{
    QUrl address = APIClientFactory::baseURL();
    QString path = address.path();
    if (!path.endsWith(u'/'))
        path.append(u'/');
    address.setPath(path + QStringLiteral("api/v1/auth/oauth/apple/start"));
    const auto encoded = [](const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    address.setQuery(QStringLiteral("return_to=") + encoded(signInCallbackAddress.toString())
                         + QStringLiteral("&app_code_challenge=") + encoded(challenge)
                         + QStringLiteral("&device_label=") + encoded(signInDeviceLabel()),
                     QUrl::StrictMode);
    return address;
}

vrax::Task<void> AuthController::revokeSupersededKey(vrax::VRAXClient client)
{
    try {
        {
            auto awaited80 = vrax::AuthAPI{client}.logout();
            co_await std::move(awaited80);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        qCInfo(Log::auth()) << "a superseded sign-in key could not be revoked";
    }
}

vrax::Task<void> AuthController::startWebSignIn(Authenticate authenticate)
{
    const Ticket ticket = m_signInGeneration.current();
    clearSignInError();
    setPhase(AuthPhase::authenticating(SignInMethod::apple));
    const auto fail = [this, ticket](const AppError &error) {
        if (isCurrent(ticket))
            recordSignInFailure(SignInMethod::apple, error);
    };

    const QString verifier = makeCodeVerifier();
    const QUrl start = webSignInStartAddress(codeChallenge(verifier));
    std::optional<QString> callback;
    try {
        {
            auto awaited81 = authenticate(start);
            callback = co_await std::move(awaited81);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        fail(AppError::fromCurrentException());
        co_return;
    }
    if (!callback) {
        if (isCurrent(ticket))
            setPhase(AuthPhase::signedOut());
        co_return;
    }
    const auto outcome = parseSignInCallback(*callback);
    if (!outcome) {
        fail(plainError(AppError::Kind::appleSignInFailed, ErrorRecovery::retry(),
                        QStringLiteral("Unexpected sign-in redirect")));
        co_return;
    }
    switch (outcome->kind) {
    case SignInCallback::Kind::Failed:
        fail(plainError(AppError::Kind::appleSignInFailed, ErrorRecovery::retry(), outcome->message));
        co_return;
    case SignInCallback::Kind::Waitlisted:
        fail(plainError(AppError::Kind::signInWaitlisted, ErrorRecovery::none()));
        co_return;
    case SignInCallback::Kind::Locked:
        fail(plainError(AppError::Kind::signInClosed, ErrorRecovery::retry()));
        co_return;
    case SignInCallback::Kind::Code:
        break;
    }

    const vrax::VRAXClient anonymous = makeClient(QStringLiteral("anonymous"));
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("POST");
    spec.path = QStringLiteral("/api/v1/auth/oauth/exchange");
    try {
        spec.body = anonymous.encode(OAuthAppExchange{outcome->code, verifier});
    } catch (const vrax::VRAXError &error) {
        fail(plainError(AppError::Kind::invalidInput, ErrorRecovery::none(), error.underlyingDescription()));
        co_return;
    }
    std::optional<OAuthAppExchangeReply> reply;
    try {
        {
            auto awaited82 = sendDecoding<OAuthAppExchangeReply>(anonymous, spec);
            reply = co_await std::move(awaited82);
        }
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        fail(AppError::fromCurrentException());
        co_return;
    }
    if (!isCurrent(ticket)) {
        // The person cancelled meanwhile: this key must not stay valid.
        m_background.spawn(revokeSupersededKey(makeClient(reply->apiKey)));
        co_return;
    }
    {
        auto awaited83 = continueWithUserSessionKey(reply->apiKey, SignInMethod::apple, ticket);
        co_await std::move(awaited83);
    }
}

// --- Head Agent and consent ----------------------------------------------------------

vrax::Task<void> AuthController::checkHeadAgent(Identity identity, vrax::VRAXClient client)
{
    if (m_headAgentSetup && m_headAgentSetup->workspaceId == identity.workspace.id) {
        m_headAgentSetup->identity = identity;
        m_headAgentSetup->client = client;
    } else {
        m_headAgentSetup =
            HeadAgentSetup{identity.workspace.id, identity, client, std::nullopt, freshKey(), freshKey()};
    }
    bool canReturn = false;
    if (identity.authMethod.isUserSession()) {
        const CredentialSlot session = CredentialSlot::userSession();
        auto read = readKeyOrNone(session);
        const std::optional<QString> key = co_await std::move(read);
        canReturn = key.has_value();
    }
    const bool canSetUp = identity.role.kind() == WorkspaceRole::Kind::owner
                          && identity.allows(QStringLiteral("agents:write"))
                          && identity.allows(QStringLiteral("tenants:write"));
    setPhase(AuthPhase::provisioningWorkspace(
        WorkspaceProvisioning{identity.workspace, HeadAgentSetupState::missing(), canSetUp, canReturn}));
}

vrax::Task<void> AuthController::setUpHeadAgent()
{
    const WorkspaceProvisioning *current = m_phase.provisioning();
    if (!current || !current->canSetUp || current->state.kind == HeadAgentSetupState::Kind::settingUp
        || !m_headAgentSetup || m_headAgentSetup->workspaceId != current->workspace.id)
        co_return;
    const Ticket ticket = m_signInGeneration.current();
    WorkspaceProvisioning provisioning = *current;
    const QString workspaceId = provisioning.workspace.id;
    provisioning.state = HeadAgentSetupState::settingUp();
    setPhase(AuthPhase::provisioningWorkspace(provisioning));

    HeadAgentSetup setup = *m_headAgentSetup;
    const auto stillHere = [this, ticket, &workspaceId]() {
        const WorkspaceProvisioning *p = m_phase.provisioning();
        return isCurrent(ticket) && p && p->workspace.id == workspaceId;
    };

    std::optional<AppError> failure;
    try {
        if (!setup.agentId) {
            vrax::RequestSpec create;
            create.method = QStringLiteral("POST");
            create.path = QStringLiteral("/api/v1/agents");
            create.idempotent = true;
            create.options.idempotencyKey = setup.createKey;
            vrax::JSONObject body{
                {QStringLiteral("name"), vrax::JSONValue(QCoreApplication::translate(
                                             "velko::AuthController", "Chief of Staff",
                                             "Fallback name of the Head Agent until its real name loads"))}};
            try {
                create.body = setup.client.encode(vrax::JSONValue(body));
            } catch (const vrax::VRAXError &error) {
                throw plainError(AppError::Kind::invalidInput, ErrorRecovery::none(), error.underlyingDescription());
            }
            auto awaited84 = sendDecoding<CreatedAgentReply>(setup.client, create);
            const CreatedAgentReply created = co_await std::move(awaited84);
            setup.agentId = created.agentId;
            if (m_headAgentSetup && m_headAgentSetup->workspaceId == setup.workspaceId)
                m_headAgentSetup->agentId = created.agentId;
        }
        vrax::RequestSpec promote;
        promote.method = QStringLiteral("PATCH");
        promote.path = QStringLiteral("/api/v1/tenants/me");
        promote.idempotent = true;
        promote.options.idempotencyKey = setup.promoteKey;
        try {
            promote.body = setup.client.encode(
                vrax::JSONValue(vrax::JSONObject{{QStringLiteral("head_agent_id"), vrax::JSONValue(*setup.agentId)}}));
        } catch (const vrax::VRAXError &error) {
            throw plainError(AppError::Kind::invalidInput, ErrorRecovery::none(), error.underlyingDescription());
        }
        auto awaited85 = sendDecoding<PromotedTenantReply>(setup.client, promote);
        const PromotedTenantReply promoted = co_await std::move(awaited85);
        if (promoted.headAgentId != setup.agentId)
            throw plainError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                             QStringLiteral("PATCH /tenants/me stored head_agent_id ")
                                 + promoted.headAgentId.value_or(QStringLiteral("null")));
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (!stillHere())
        co_return;
    if (!failure) {
        m_headAgentSetup.reset();
        Identity identity = setup.identity;
        identity.workspace.headAgentId = setup.agentId;
        {
            auto awaited86 = enterWorkspace(std::move(identity));
            co_await std::move(awaited86);
        }
        co_return;
    }
    if (isFinalRejection(*failure)) {
        if (!setup.agentId)
            setup.createKey = freshKey();
        else
            setup.promoteKey = freshKey();
    }
    m_headAgentSetup = setup;
    switch (failure->kind) {
    case AppError::Kind::offline:
    case AppError::Kind::timeout:
        provisioning.state = HeadAgentSetupState::offline(*failure);
        break;
    case AppError::Kind::cancelled:
        provisioning.state = HeadAgentSetupState::missing();
        break;
    case AppError::Kind::sessionEnded: {
        auto awaited87 = handleSessionEnd(setup.client);
        co_await std::move(awaited87);
    }
        co_return;
    default:
        provisioning.state = HeadAgentSetupState::failed(*failure);
        break;
    }
    setPhase(AuthPhase::provisioningWorkspace(provisioning));
}

vrax::Task<AIConsentScope> AuthController::consentScope(const Identity &identity)
{
    if (const auto user = identity.userId())
        co_return AIConsentScope::person(*user);
    auto awaited88 = readKeyOrNone(CredentialSlot::workspace(identity.workspace.id));
    const auto key = co_await std::move(awaited88);
    co_return AIConsentScope::key(identity.workspace.id, key ? keyPrefix(*key) : std::nullopt);
}

vrax::Task<void> AuthController::enterWorkspace(Identity identity)
{
    auto awaited89 = consentScope(identity);
    const AIConsentScope scope = co_await std::move(awaited89);
    m_enteredScope = scope;
    const AIConsentStatus status = m_aiConsent.status(scope);
    setAIConsentRecord(status.granted);
    if (status.isRequired())
        setPhase(AuthPhase::awaitingAIConsent(std::move(identity)));
    else
        setPhase(AuthPhase::ready(std::move(identity)));
}

void AuthController::grantAIConsent()
{
    if (!m_phase.is(AuthPhase::Kind::awaitingAIConsent) || !m_enteredScope)
        return;
    const Identity identity = *m_phase.identity();
    const AIConsentRecord record{m_aiConsent.version(), QDateTime::currentDateTimeUtc()};
    m_aiConsent.save(record, *m_enteredScope);
    setAIConsentRecord(record);
    setPhase(AuthPhase::ready(identity));
}

vrax::Task<void> AuthController::withdrawAIConsent()
{
    if (m_phase.is(AuthPhase::Kind::ready)) {
        auto awaited90 = consentScope(*m_phase.identity());
        const AIConsentScope scope = co_await std::move(awaited90);
        m_aiConsent.remove(scope);
    }
    {
        auto awaited91 = signOut(SignOutReason::userRequested);
        co_await std::move(awaited91);
    }
}

vrax::Task<std::optional<QString>> AuthController::queueOwnerID(Identity identity)
{
    if (const auto user = identity.userId())
        co_return user;
    auto awaited92 = readKeyOrNone(CredentialSlot::workspace(identity.workspace.id));
    const auto key = co_await std::move(awaited92);
    if (key)
        if (const auto prefix = keyPrefix(*key))
            co_return QStringLiteral("key:") + *prefix;
    co_return std::nullopt;
}

// --- Ending ---------------------------------------------------------------------------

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
                memberships = summaries(list.memberships);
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

void AuthController::renameOpenWorkspace(const QString &name)
{
    if (!m_phase.is(AuthPhase::Kind::ready) || name.isEmpty())
        return;
    Identity identity = *m_phase.identity();
    identity.workspace.name = name;
    setPhase(AuthPhase::ready(std::move(identity)));
}

vrax::Task<void> AuthController::didLeaveWorkspace(QString workspaceId)
{
    if (!m_phase.is(AuthPhase::Kind::ready) || m_phase.identity()->workspace.id != workspaceId) {
        setLeavingWorkspace(false);
        co_return;
    }
    const Identity identity = *m_phase.identity();
    const Ticket ticket = m_signInGeneration.current();
    auto awaited103 = readKeyOrNone(CredentialSlot::workspace(workspaceId));
    const std::optional<QString> leftKey = co_await std::move(awaited103);
    setClient(std::nullopt);
    {
        auto awaited104 = removeKeyIgnoringErrors(CredentialSlot::workspace(workspaceId));
        co_await std::move(awaited104);
    }
    if (m_preferences.lastTenantId() == workspaceId)
        m_preferences.setLastTenantId(std::nullopt);
    auto awaited105 = readKeyOrNone(CredentialSlot::userSession());
    const std::optional<QString> sessionKey = co_await std::move(awaited105);

    std::optional<QString> other;
    if (!sessionKey && leftKey)
        for (const WorkspaceSummary &m : identity.memberships)
            if (m.isAccessible && m.id != workspaceId) {
                other = m.id;
                break;
            }

    std::optional<AppError> failure;
    try {
        if (sessionKey) {
            {
                auto awaited106 = resolveIdentity(*sessionKey, workspaceId, false, ticket);
                co_await std::move(awaited106);
            }
        } else if (other) {
            {
                auto awaited107 = m_credentials->save(*leftKey, CredentialSlot::workspace(*other));
                co_await std::move(awaited107);
            }
            {
                auto awaited108 = loadIdentity(*leftKey, other, ticket);
                co_await std::move(awaited108);
            }
        } else {
            {
                auto awaited109 = signOut(SignOutReason::userRequested);
                co_await std::move(awaited109);
            }
        }
    } catch (const vrax::CancellationError &) {
        setLeavingWorkspace(false);
        throw;
    } catch (const SignInSuperseded &) {
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (failure && isCurrent(ticket)) {
        if (failure->kind == AppError::Kind::sessionEnded) {
            {
                auto awaited110 = removeKeyIgnoringErrors(
                    sessionKey ? CredentialSlot::userSession() : CredentialSlot::workspace(other.value_or(QString())));
                co_await std::move(awaited110);
            }
            setPhase(AuthPhase::signedOut(SignOutReason::sessionEnded));
        } else {
            setPhase(AuthPhase::failed(*failure));
        }
    }
    setLeavingWorkspace(false);
}

namespace {

// The company slots named by the open identity and the remembered company,
// each once, then the session slot.
QList<CredentialSlot> localSlots(const AuthPhase &phase, const std::optional<QString> &lastTenant, bool withOwn)
{
    QList<CredentialSlot> slotList;
    const auto add = [&slotList](const QString &id) {
        const CredentialSlot slot = CredentialSlot::workspace(id);
        if (!slotList.contains(slot))
            slotList.append(slot);
    };
    if (const Identity *identity = phase.is(AuthPhase::Kind::ready) ? phase.identity() : nullptr) {
        for (const WorkspaceSummary &m : identity->memberships)
            add(m.id);
        if (withOwn)
            add(identity->workspace.id);
    }
    if (lastTenant)
        add(*lastTenant);
    slotList.append(CredentialSlot::userSession());
    return slotList;
}

} // namespace

vrax::Task<StoredKeyPrefixes> AuthController::loadLocalKeyPrefixes()
{
    {
        auto awaited111 =
            StoredKeyPrefixes::load(*m_credentials, localSlots(m_phase, m_preferences.lastTenantId(), true));
        co_return co_await std::move(awaited111);
    }
}

vrax::Task<void> AuthController::forgetLocalKey(QString prefix)
{
    for (const CredentialSlot &slot : localSlots(m_phase, m_preferences.lastTenantId(), false)) {
        std::optional<QString> key;
        try {
            {
                auto awaited112 = m_credentials->read(slot);
                key = co_await std::move(awaited112);
            }
        } catch (const vrax::CancellationError &) {
            throw;
        } catch (...) {
            continue;
        }
        if (!key || key->isEmpty())
            continue;
        const QStringList pieces = key->split(u'_', Qt::SkipEmptyParts);
        if (pieces.size() >= 3 && pieces[1] == prefix) {
            auto awaited113 = removeKeyIgnoringErrors(slot);
            co_await std::move(awaited113);
        }
    }
}

} // namespace velko
