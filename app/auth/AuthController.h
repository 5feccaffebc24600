#pragma once

// AuthController: the one object that decides who is signed in and which
// company is open. It restores the stored keys at launch, signs a person in
// (pasted key, e-mail code, web sign-in), resolves the identity, lets the
// person choose, join, create, switch and leave companies, sets up a
// company's Head Agent, gates entry on consent to share data with the AI
// models, refreshes access and signs out. The root view shows one screen per
// phase().
//
//   auto auth = velko::makeModel<velko::AuthController>(deps);
//   auth->onPhaseChange = [](const velko::AuthPhase &phase) { ... };
//   registry.spawn(auth->restore());
//
// Everything runs on the main thread. Operations that wait are coroutines;
// each notes the sign-in generation before it waits and drops its result when
// the generation moved on meanwhile (a cancel, a sign-out, the end of an
// account deletion). The controller must outlive the operations its callers
// await; the tasks it starts itself end with it.

#include "app/auth/AIConsent.h"
#include "app/auth/AuthPhase.h"
#include "app/auth/SignInPreferences.h"
#include "app/auth/StoredKeyPrefixes.h"
#include "app/company/TemplateInput.h"

#include "app/foundation/runtime/Generation.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/TaskRegistry.h"
#include "app/platform/AppleCredentialStateProviding.h"
#include "app/platform/CredentialStore.h"

#include "sdk/core/JSONValue.h"
#include "sdk/core/VRAXClient.h"

#include <QtCore/QHash>
#include <QtCore/QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vrax {
struct GetMeResponse;
struct ListMyTenantsResponse;
struct ListMyTenantsResponsePendingInvite;
struct Tenant;
} // namespace vrax

namespace velko {

class Preferences;

// The Head Agent set-up of one company while it is under way.
struct HeadAgentSetup
{
    QString workspaceId;
    Identity identity;
    vrax::VRAXClient client;
    std::optional<QString> agentId;
    QString createKey;  // idempotency key of the agent creation
    QString promoteKey; // idempotency key of the company update
};

class AuthController : public Model
{
    Q_OBJECT

public:
    using ClientMaker = std::function<vrax::VRAXClient(const QString &key, const std::optional<QString> &workspaceId)>;
    // Presents the web sign-in for a start address: the callback address it
    // ended on, none when the person cancelled; fails with AppError.
    using Authenticate = std::function<vrax::Task<std::optional<QString>>(QUrl start)>;

    struct Dependencies
    {
        std::shared_ptr<CredentialStore> credentials;
        Preferences *preferences = nullptr; // the user defaults; outlives the controller
        std::shared_ptr<AppleCredentialStateProviding> appleCredentials;
        // Default: APIClientFactory::makeClient.
        ClientMaker makeClient;
        // The longest sign-out waits for the platform to revoke its keys.
        std::chrono::nanoseconds logoutWaitLimit = std::chrono::seconds(10);
    };

    ~AuthController() override;

    // --- Observed state ------------------------------------------------------

    const AuthPhase &phase() const { return m_phase; }
    // Called on every assignment of the phase, with the phase just stored.
    std::function<void(const AuthPhase &)> onPhaseChange;

    const std::optional<SignInFailure> &signInError() const { return m_signInError; }
    void setSignInError(std::optional<SignInFailure> failure);
    void clearSignInError() { setSignInError(std::nullopt); }
    const std::optional<vrax::VRAXClient> &client() const { return m_client; }
    const std::optional<AIConsentRecord> &aiConsentRecord() const { return m_aiConsentRecord; }
    const WorkspaceSwitchState &workspaceSwitch() const { return m_workspaceSwitch; }
    void setWorkspaceSwitch(WorkspaceSwitchState state);
    const AccessRefreshState &accessRefresh() const { return m_accessRefresh; }
    void setAccessRefresh(AccessRefreshState state);
    const QList<WorkspaceInvite> &pendingInvites() const { return m_pendingInvites; }
    void setPendingInvites(QList<WorkspaceInvite> invites);
    const std::optional<RecoveryCodeReport> &recoveryCodeReport() const { return m_recoveryCodeReport; }
    void setRecoveryCodeReport(std::optional<RecoveryCodeReport> report);
    bool isHandlingSessionEnd() const { return m_isHandlingSessionEnd; }
    bool isDeletingAccount() const { return m_isDeletingAccount; }
    void setDeletingAccount(bool value);
    bool isLeavingWorkspace() const { return m_isLeavingWorkspace; }
    void setLeavingWorkspace(bool value);
    // The keyring of this desktop is missing: keys last for this session only.
    bool credentialsAreSessionOnly() const { return m_credentials->isSessionOnly(); }
    static QString sessionOnlyNotice();

    const std::optional<QString> &leftWorkspaceId() const { return m_leftWorkspaceId; }
    const std::optional<HeadAgentSetup> &headAgentSetup() const { return m_headAgentSetup; }
    Generation::Ticket signInGeneration() const { return m_signInGeneration.current(); }
    bool hasFailureRetry() const { return bool(m_failureRetry); }
    // The failure screen's Try Again: the stored retry, or a restore.
    vrax::Task<void> retryAfterFailure();

    CredentialStore &credentials() const { return *m_credentials; }
    UserDefaultsPreferences &preferences() { return m_preferences; }
    AIConsent &aiConsent() { return m_aiConsent; }

    // --- Restore and identity --------------------------------------------------

    vrax::Task<void> restore();
    vrax::Task<void> handleSessionEnd(std::optional<vrax::VRAXClient> client = std::nullopt);

    // --- Companies -------------------------------------------------------------

    QList<WorkspaceInvite> unexpiredInvites() const;
    vrax::Task<void> reloadWorkspaceSelection();
    vrax::Task<void> refreshMemberships();
    vrax::Task<void> switchWorkspace(WorkspaceSummary target);
    vrax::Task<void> showWorkspaces();
    vrax::Task<void> handleAccessRefused(AppError error, vrax::VRAXClient client);

    vrax::Task<void> selectWorkspace(QString workspaceId, bool opensAutomatically);
    // Throws AppError.
    vrax::Task<void> acceptInvite(WorkspaceInvite invite, QString idempotencyKey, bool opensAutomatically);
    vrax::Task<void> declineInvite(WorkspaceInvite invite, QString idempotencyKey);
    void forgetInvite(const WorkspaceInvite &invite);
    vrax::Task<void> createCompany(QString name, std::optional<QString> templateId, vrax::JSONObject inputs,
                                   QString idempotencyKey);
    std::optional<CompanyCreation> takeCreationNote(const QString &workspaceId);

    // --- Signing in ------------------------------------------------------------

    vrax::Task<void> signInWithKey(QString pasted);
    void recordSignInFailure(SignInMethod method, const AppError &error);
    void cancelSignIn();
    vrax::Task<void> checkAppleIDCredential();
    // The system said an Apple ID credential was revoked.
    void appleCredentialRevoked();

    // Throws AppError.
    vrax::Task<void> requestEmailCode(QString email);
    vrax::Task<QString> verifyEmailCode(QString email, QString code);
    vrax::Task<void> completeEmailSignIn(QString key);
    vrax::Task<void> startWebSignIn(Authenticate authenticate);
    // The platform's start address of a web sign-in with that proof-key challenge.
    static QUrl webSignInStartAddress(const QString &challenge);

    // --- Head Agent and consent ------------------------------------------------

    vrax::Task<void> setUpHeadAgent();
    void grantAIConsent();
    vrax::Task<void> withdrawAIConsent();
    vrax::Task<std::optional<QString>> queueOwnerID(Identity identity);

    // --- Ending ----------------------------------------------------------------

    vrax::Task<void> signOut(SignOutReason reason);
    vrax::Task<void> finishAccountDeletion();
    vrax::Task<void> refreshAccess();
    void renameOpenWorkspace(const QString &name);
    vrax::Task<void> didLeaveWorkspace(QString workspaceId);
    vrax::Task<StoredKeyPrefixes> loadLocalKeyPrefixes();
    vrax::Task<void> forgetLocalKey(QString prefix);
    // Runs one of the operations above as the controller's own work, for a
    // caller that reports and does not wait (the settings session): the task
    // outlives the caller and ends with the controller.
    void runInBackground(vrax::Task<void> task) { m_background.spawn(std::move(task)); }

    // Use makeModel<AuthController>(dependencies).
    explicit AuthController(Dependencies dependencies);

private:
    using Ticket = Generation::Ticket;

    void setPhase(AuthPhase phase);
    void setClient(std::optional<vrax::VRAXClient> client);
    void setAIConsentRecord(std::optional<AIConsentRecord> record);
    bool isCurrent(Ticket ticket) const { return m_signInGeneration.isCurrent(ticket); }
    void requireCurrent(Ticket ticket) const;
    vrax::VRAXClient makeClient(const QString &key, const std::optional<QString> &workspaceId = std::nullopt) const;

    vrax::Task<std::optional<QString>> readKeyOrNone(CredentialSlot slot);
    vrax::Task<void> removeKeyIgnoringErrors(CredentialSlot slot);

    vrax::Task<void> loadIdentity(QString key, std::optional<QString> workspaceId, Ticket ticket);
    vrax::Task<void> resolveIdentity(QString key, std::optional<QString> lostWorkspaceId, bool lostAccess,
                                     Ticket ticket);
    vrax::Task<void> openWorkspace(vrax::VRAXClient client, vrax::GetMeResponse me, std::optional<vrax::Tenant> tenant,
                                   AuthMethod method, std::optional<vrax::VRAXClient> membershipClient, Ticket ticket);
    vrax::Task<void> openRememberedWorkspace(QString workspaceId, QString key, Ticket ticket);
    vrax::Task<void> loseCompanyAccess(QString workspaceId, Ticket ticket);
    vrax::Task<void> recheckCompanyAccess(vrax::VRAXClient client);
    void restoreFailed(const AppError &error);
    vrax::Task<void> restoreFailedWithSession(AppError error);
    QList<WorkspaceInvite> applyPendingInvites(const QList<vrax::ListMyTenantsResponsePendingInvite> &pending);
    void handleUserSessionEnd();
    vrax::Task<void> reloadWorkspacesAfterInvite(vrax::VRAXClient client, std::optional<WorkspaceInvite> handled);
    vrax::Task<void> continueWithUserSessionKey(QString key, SignInMethod method, Ticket ticket);

    vrax::Task<void> checkHeadAgent(Identity identity, vrax::VRAXClient client);
    vrax::Task<void> enterWorkspace(Identity identity);
    vrax::Task<AIConsentScope> consentScope(const Identity &identity);
    vrax::Task<void> revokeSupersededKey(vrax::VRAXClient client);
    vrax::Task<void> logOutKeys(QList<vrax::VRAXClient> clients);
    // Shows the failure screen whose Try Again runs `retry`.
    void failWithRetry(const AppError &error, std::function<vrax::Task<void>()> retry);
    std::function<vrax::Task<void>()> showWorkspacesRetry();
    std::function<vrax::Task<void>()> selectWorkspaceRetry(const QString &workspaceId, bool opensAutomatically);
    static vrax::Task<void> showWorkspacesIfAlive(std::weak_ptr<Model> weak);
    static vrax::Task<void> selectWorkspaceIfAlive(std::weak_ptr<Model> weak, QString workspaceId,
                                                   bool opensAutomatically);
    void clearLocalSignInState();

    std::shared_ptr<CredentialStore> m_credentials;
    UserDefaultsPreferences m_preferences;
    AIConsent m_aiConsent;
    std::shared_ptr<AppleCredentialStateProviding> m_appleCredentials;
    ClientMaker m_makeClient;
    std::chrono::nanoseconds m_logoutWaitLimit;

    AuthPhase m_phase = AuthPhase::restoring();
    std::optional<SignInFailure> m_signInError;
    std::optional<vrax::VRAXClient> m_client;
    std::optional<AIConsentRecord> m_aiConsentRecord;
    WorkspaceSwitchState m_workspaceSwitch;
    AccessRefreshState m_accessRefresh;
    bool m_isHandlingSessionEnd = false;
    bool m_isDeletingAccount = false;
    bool m_isLeavingWorkspace = false;
    QHash<QString, QString> m_inviteSecrets;
    QList<WorkspaceInvite> m_pendingInvites;
    std::optional<RecoveryCodeReport> m_recoveryCodeReport;
    std::function<vrax::Task<void>()> m_failureRetry;
    Generation m_signInGeneration;
    std::optional<QString> m_leftWorkspaceId;
    std::optional<HeadAgentSetup> m_headAgentSetup;
    QHash<QString, CompanyCreation> m_creationNotes;
    bool m_isCheckingCompanyAccess = false;
    // The consent scope of the company being entered.
    std::optional<AIConsentScope> m_enteredScope;
    // Work the controller starts for itself; cancelled with it.
    TaskRegistry m_background;
};

} // namespace velko
