#pragma once

// Where sign-in stands, and the small states around it: the method of an
// attempt, why nobody is signed in, the last failed attempt, the Head Agent
// set-up screen, a company switch, an access refresh and a recovery-code
// report. The root view shows one screen per AuthPhase.

#include "app/auth/WorkspaceSelection.h"
#include "app/foundation/service/AppError.h"

#include <QtCore/QUuid>

#include <optional>
#include <variant>

namespace velko {

enum class SignInMethod { apple, emailCode, apiKey };

enum class SignOutReason {
    userRequested,
    sessionEnded,
    keyRevoked,
    noStoredCredentials,
    accountDeleted,
    appleIDRevoked,
    appleAccountTransferred,
};

// The last failed sign-in attempt, shown by the sign-in screen.
struct SignInFailure
{
    SignInMethod method;
    AppError error;

    friend bool operator==(const SignInFailure &a, const SignInFailure &b)
    {
        return a.method == b.method && a.error == b.error;
    }
};

// The Head Agent set-up screen's state.
struct HeadAgentSetupState
{
    enum class Kind { offline, failed, missing, settingUp };
    Kind kind = Kind::missing;
    std::optional<AppError> error; // offline, failed

    static HeadAgentSetupState offline(AppError e) { return {Kind::offline, std::move(e)}; }
    static HeadAgentSetupState failed(AppError e) { return {Kind::failed, std::move(e)}; }
    static HeadAgentSetupState missing() { return {Kind::missing, std::nullopt}; }
    static HeadAgentSetupState settingUp() { return {Kind::settingUp, std::nullopt}; }

    friend bool operator==(const HeadAgentSetupState &, const HeadAgentSetupState &) = default;
};

struct WorkspaceProvisioning
{
    WorkspaceSummary workspace;
    HeadAgentSetupState state;
    bool canSetUp = false;
    bool canReturnToWorkspaces = false;

    friend bool operator==(const WorkspaceProvisioning &, const WorkspaceProvisioning &) = default;
};

struct WorkspaceSwitchState
{
    enum class Kind { switching, failed, idle };
    Kind kind = Kind::idle;
    QString workspaceId;           // switching
    std::optional<AppError> error; // failed

    static WorkspaceSwitchState switching(QString id) { return {Kind::switching, std::move(id), std::nullopt}; }
    static WorkspaceSwitchState failed(AppError e) { return {Kind::failed, {}, std::move(e)}; }
    static WorkspaceSwitchState idle() { return {}; }

    friend bool operator==(const WorkspaceSwitchState &, const WorkspaceSwitchState &) = default;
};

struct AccessRefreshState
{
    enum class Kind { failed, idle, refreshing };
    Kind kind = Kind::idle;
    std::optional<AppError> error;

    static AccessRefreshState failed(AppError e) { return {Kind::failed, std::move(e)}; }
    static AccessRefreshState idle() { return {}; }
    static AccessRefreshState refreshing() { return {Kind::refreshing, std::nullopt}; }

    friend bool operator==(const AccessRefreshState &, const AccessRefreshState &) = default;
};

// A step-up used a recovery code; every report is new, even with the same count.
struct RecoveryCodeReport
{
    QUuid id = QUuid::createUuid();
    int remaining = 0;

    friend bool operator==(const RecoveryCodeReport &, const RecoveryCodeReport &) = default;
};

class AuthPhase
{
public:
    enum class Kind {
        restoring,
        signedOut,
        authenticating,
        resolvingIdentity,
        choosingWorkspace,
        provisioningWorkspace,
        awaitingAIConsent,
        ready,
        failed,
    };

    static AuthPhase restoring() { return AuthPhase(Kind::restoring, std::monostate{}); }
    static AuthPhase signedOut(std::optional<SignOutReason> reason = std::nullopt)
    {
        return AuthPhase(Kind::signedOut, reason);
    }
    static AuthPhase authenticating(SignInMethod method) { return AuthPhase(Kind::authenticating, method); }
    static AuthPhase resolvingIdentity() { return AuthPhase(Kind::resolvingIdentity, std::monostate{}); }
    static AuthPhase choosingWorkspace(WorkspaceSelection s)
    {
        return AuthPhase(Kind::choosingWorkspace, std::move(s));
    }
    static AuthPhase provisioningWorkspace(WorkspaceProvisioning p)
    {
        return AuthPhase(Kind::provisioningWorkspace, std::move(p));
    }
    static AuthPhase awaitingAIConsent(Identity i) { return AuthPhase(Kind::awaitingAIConsent, std::move(i)); }
    static AuthPhase ready(Identity i) { return AuthPhase(Kind::ready, std::move(i)); }
    static AuthPhase failed(AppError e) { return AuthPhase(Kind::failed, std::move(e)); }

    Kind kind() const { return m_kind; }
    bool is(Kind kind) const { return m_kind == kind; }

    // The payload of the phase that carries it; null otherwise.
    const std::optional<SignOutReason> *signOutReason() const
    {
        return std::get_if<std::optional<SignOutReason>>(&m_payload);
    }
    const SignInMethod *method() const { return std::get_if<SignInMethod>(&m_payload); }
    const WorkspaceSelection *selection() const { return std::get_if<WorkspaceSelection>(&m_payload); }
    const WorkspaceProvisioning *provisioning() const { return std::get_if<WorkspaceProvisioning>(&m_payload); }
    // The identity of awaitingAIConsent and ready.
    const Identity *identity() const { return std::get_if<Identity>(&m_payload); }
    const AppError *error() const { return std::get_if<AppError>(&m_payload); }

    // The company of provisioningWorkspace, awaitingAIConsent and ready.
    std::optional<QString> openWorkspaceId() const;

private:
    using Payload = std::variant<std::monostate, std::optional<SignOutReason>, SignInMethod, WorkspaceSelection,
                                 WorkspaceProvisioning, Identity, AppError>;
    AuthPhase(Kind kind, Payload payload) : m_kind(kind), m_payload(std::move(payload)) {}
    Kind m_kind;
    Payload m_payload;
};

// What the settings window shows until a company's settings are ready.
struct SettingsGate
{
    enum class Stage { signedOut, signingIn, choosingCompany, finishingSetup, reviewingAIConsent, ready };
    Stage stage = Stage::signingIn;

    static SettingsGate forPhase(const AuthPhase &phase);
    QString title() const;
    QString message() const;
    QString actionTitle() const;
};

} // namespace velko
