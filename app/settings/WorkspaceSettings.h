#pragma once

// WorkspaceSettings: the company account behind the company pane of the
// settings window (and the company settings page): the overview and plans,
// members and invitations, usage, quota counters, spending limit, overage and
// the company's API keys, with the writes the person starts there.
//
//   auto company = velko::makeModel<velko::WorkspaceSettings>(client, identity);
//   company->onSessionEnded = [] { ... };
//   company->loadOverview(false);
//   std::optional<QUrl> page = co_await company->billingSessionURL(plan, true);
//
// Main thread only. Loads keep no generation: the last reply to arrive
// decides. Writes of one listed item (a member, an invitation, a key) run
// through one runner with busy marks, a failure record with its retry, and a
// second-factor step-up. A created key's secret is handed to the caller only
// (KeyCreation) and never kept, logged or listed here.

#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/TaskRegistry.h"
#include "app/foundation/service/AppError.h"
#include "app/foundation/service/LoadState.h"
#include "app/settings/ActionState.h"
#include "app/settings/SettingsFailedAction.h"
#include "app/settings/WorkspacePermissions.h"
#include "app/settings/WorkspaceSettingsRecords.h"

#include "sdk/core/RequestSpec.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <functional>
#include <optional>
#include <variant>

namespace velko {

// A company API key as the list shows it; never its secret.
struct WorkspaceKey
{
    QString id;
    QString name;
    QString prefix;
    bool isCurrent = false; // this client signs in with it
    bool isOwned = false;   // it has a creator; older keys have none
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> lastUsedAt;

    friend bool operator==(const WorkspaceKey &, const WorkspaceKey &) = default;
};

// A key just made, with its secret: the only time the system has it.
struct CreatedKey
{
    QString id;
    QString name;
    QString secret;
    std::optional<QStringList> narrowedScopes; // only when not the standard set; sorted
    std::optional<QString> warning;

    friend bool operator==(const CreatedKey &, const CreatedKey &) = default;
};

struct InviteOutcome
{
    bool emailSent = true;
    friend bool operator==(const InviteOutcome &, const InviteOutcome &) = default;
};

template <class T>
using WorkspaceResult = std::variant<T, AppError>;

class WorkspaceSettings : public Model
{
    Q_OBJECT

public:
    // Use makeModel<WorkspaceSettings>(client, identity).
    WorkspaceSettings(vrax::VRAXClient client, const Identity &identity);

    using FailedAction = SettingsFailedAction;

    // The scopes a key made here gets unless the platform narrows them.
    static const QSet<QString> &standardKeyScopes();
    // The names this client gives its own sign-in keys (listed in the devices
    // pane, left out of the company's keys).
    static const QStringList &ownSignInKeyPrefixes();

    // --- Observed state ------------------------------------------------------

    const LoadState<WorkspaceOverview> &overview() const { return m_overview; }
    const LoadState<QList<PlanInfo>> &plans() const { return m_plans; }
    const LoadState<QList<MemberInfo>> &members() const { return m_members; }
    const LoadState<QList<InviteInfo>> &invites() const { return m_invites; }
    const LoadState<UsageInfo> &usage() const { return m_usage; }
    const LoadState<QList<QuotaInfo>> &quota() const { return m_quota; }
    const LoadState<BudgetInfo> &budget() const { return m_budget; }
    const LoadState<QList<WorkspaceKey>> &keys() const { return m_keys; }
    const LoadState<OverageInfo> &overage() const { return m_overage; }
    bool billingUnavailable() const { return m_billingUnavailable; }
    const ActionState &renameState() const { return m_renameState; }
    const ActionState &budgetSave() const { return m_budgetSave; }
    const ActionState &overageSave() const { return m_overageSave; }
    const QSet<QString> &busyIds() const { return m_busyIds; }
    const std::optional<FailedAction> &failedAction() const { return m_failedAction; }
    const std::optional<WorkspaceScope> &failedScope() const { return m_failedScope; }
    const std::optional<StepUpRequest> &stepUp() const { return m_stepUp; }

    const WorkspacePermissions &permissions() const { return m_permissions; }
    const std::optional<QString> &ownUserId() const { return m_ownUserId; }
    const vrax::VRAXClient &client() const { return m_client; }

    // The overview part sets the rename back to idle unless it is working.
    void resetRenameState();
    // The step-up sheet closed (confirmed or abandoned).
    void clearStepUp();

    // --- Callbacks, set by the settings session ------------------------------

    std::function<void()> onSessionEnded;
    std::function<void(const QString &)> onRenamed;
    std::function<void()> onAccessChanged;

    // --- Loads -----------------------------------------------------------------

    void loadOverview(bool resettingBilling);
    void loadMembers();
    void loadUsage();
    vrax::Task<void> loadBudget();
    vrax::Task<void> loadOverage();
    void loadKeys();

    // --- Company name, billing, spending limit, overage ----------------------

    vrax::Task<void> rename(QString name);
    // The address of a checkout (with a plan and `checkout`) or billing portal
    // session; none when refused or failed (the failure is in the model).
    vrax::Task<std::optional<QUrl>> billingSessionURL(std::optional<PlanInfo> plan, bool checkout);
    vrax::Task<void> saveBudget(double limitUSD, BudgetInfo::Period period);
    vrax::Task<void> removeBudget();
    vrax::Task<void> turnOffOverageAndRemoveBudget();
    void dismissSaveErrors();

    // --- Members and invitations ----------------------------------------------

    void setRole(WorkspaceRole role, MemberInfo member);
    void setSuspended(bool suspended, MemberInfo member);
    void removeMember(MemberInfo member);
    void transferOwnership(MemberInfo member);
    void resendInvite(InviteInfo invite);
    void revokeInvite(InviteInfo invite);
    vrax::Task<WorkspaceResult<InviteOutcome>> invite(QString address, WorkspaceRole role);

    // --- API keys -----------------------------------------------------------------

    // Creates a key under `idempotencyKey`: one creation sheet sends every
    // attempt under its own key, so an attempt whose outcome was lost and is
    // tried again never leaves a second live key (see KeyCreation).
    vrax::Task<WorkspaceResult<CreatedKey>> createKey(QString name, QString idempotencyKey);
    void revokeKey(WorkspaceKey key);

    // --- The write runner -------------------------------------------------------

    // Runs a prepared write of one listed item; see beginWrite.
    void runWrite(QString id, vrax::RequestSpec request, WorkspaceScope scope,
                  std::function<void(WorkspaceSettings &)> onSuccess, std::function<void()> retry);
    void retryFailedAction();

private:
    enum class Load { overview, plans, members, invites, usage, quota, budget, overage, keys };

    // The start of every runner write: false (and nothing changes) while `id`
    // is busy; otherwise marks it busy and clears the failure record.
    bool beginWrite(const QString &id);
    void startLoad(Load load);
    void reportSessionEnded(const AppError &error);
    void recordFailure(WorkspaceScope scope, AppError error, std::function<void()> retry);
    std::function<void()> weakRetry(std::function<void(WorkspaceSettings &)> again);
    void startMemberWrite(const QString &id, vrax::RequestSpec request,
                          std::function<void(WorkspaceSettings &)> onSuccess,
                          std::function<void(WorkspaceSettings &)> again);
    void patchMembers(const QString &id, const std::function<bool(MemberInfo &)> &change);
    void patchInvites(const QString &id);

    static vrax::Task<void> runLoad(std::weak_ptr<Model> weak, Load load);
    template <class Reply, class Record, class Reader>
    static vrax::Task<void> loadOne(std::weak_ptr<Model> weak, QString path,
                                    LoadState<Record> WorkspaceSettings::*field, Reader reader);
    static vrax::Task<void> runWriteTask(std::weak_ptr<Model> weak, QString id, vrax::RequestSpec request,
                                         WorkspaceScope scope, std::function<void(WorkspaceSettings &)> onSuccess,
                                         std::function<void()> retry);
    static vrax::Task<void> runLoadBudget(std::shared_ptr<WorkspaceSettings> self);
    static vrax::Task<void> runLoadOverage(std::shared_ptr<WorkspaceSettings> self);
    static vrax::Task<void> runRename(std::shared_ptr<WorkspaceSettings> self, QString name);
    static vrax::Task<std::optional<QUrl>> runBillingSession(std::shared_ptr<WorkspaceSettings> self,
                                                             std::optional<PlanInfo> plan, bool checkout);
    static vrax::Task<void> openBillingSessionAgain(std::weak_ptr<Model> weak, std::optional<PlanInfo> plan,
                                                    bool checkout);
    static vrax::Task<void> runSaveBudget(std::shared_ptr<WorkspaceSettings> self, double limitUSD,
                                          BudgetInfo::Period period);
    static vrax::Task<void> runRemoveBudget(std::shared_ptr<WorkspaceSettings> self);
    static vrax::Task<void> runTurnOffOverage(std::shared_ptr<WorkspaceSettings> self);
    static vrax::Task<WorkspaceResult<InviteOutcome>> runInvite(std::shared_ptr<WorkspaceSettings> self,
                                                                QString address, WorkspaceRole role);
    static vrax::Task<WorkspaceResult<CreatedKey>> runCreateKey(std::shared_ptr<WorkspaceSettings> self, QString name,
                                                                QString idempotencyKey);

    vrax::VRAXClient m_client;
    WorkspacePermissions m_permissions;
    std::optional<QString> m_ownUserId;

    LoadState<WorkspaceOverview> m_overview;
    LoadState<QList<PlanInfo>> m_plans;
    LoadState<QList<MemberInfo>> m_members;
    LoadState<QList<InviteInfo>> m_invites;
    LoadState<UsageInfo> m_usage;
    LoadState<QList<QuotaInfo>> m_quota;
    LoadState<BudgetInfo> m_budget;
    LoadState<QList<WorkspaceKey>> m_keys;
    LoadState<OverageInfo> m_overage;
    bool m_billingUnavailable = false;
    ActionState m_renameState;
    ActionState m_budgetSave;
    ActionState m_overageSave;
    QSet<QString> m_busyIds;
    std::optional<FailedAction> m_failedAction;
    std::optional<WorkspaceScope> m_failedScope;
    std::optional<StepUpRequest> m_stepUp;

    // Loads and writes the model starts and does not keep; they end with it.
    TaskRegistry m_background;
};

// The model of one key creation sheet. Every attempt of the sheet goes out
// under the same idempotency key, so a creation whose reply was lost and is
// tried again gives back the same key instead of a second live one; a fresh
// key is taken only after the platform plainly refused. The secret lives
// here until the sheet closes.
class KeyCreation : public Model
{
    Q_OBJECT

public:
    // Use makeModel<KeyCreation>(workspace).
    explicit KeyCreation(std::shared_ptr<WorkspaceSettings> workspace);

    // None once the key exists (then see created()), or the error. A sheet
    // makes one key: after a success, further calls send nothing.
    vrax::Task<std::optional<AppError>> create(QString name);
    const std::optional<CreatedKey> &created() const { return m_created; }
    const QString &idempotencyKey() const { return m_idempotencyKey; }
    bool isWorking() const { return m_isWorking; }
    // The sheet closed: the secret is forgotten.
    void close();

private:
    static vrax::Task<std::optional<AppError>> runCreate(std::shared_ptr<KeyCreation> self, QString name);

    std::shared_ptr<WorkspaceSettings> m_workspace;
    QString m_idempotencyKey;
    std::optional<CreatedKey> m_created;
    bool m_isWorking = false;
};

} // namespace velko
