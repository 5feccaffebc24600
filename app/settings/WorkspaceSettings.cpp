// The company settings model: its making, its loads and the runner of the
// writes of listed items.

#include "app/settings/WorkspaceSettings.h"

#include "app/foundation/service/PlatformReplies.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/settings/SettingsRequest.h"

#include "sdk/core/JSONValue.h"
#include "sdk/schema/types/GetBillingBudgetResponse.h"
#include "sdk/schema/types/GetBillingOverageResponse.h"
#include "sdk/schema/types/ListBillingPlansResponse.h"
#include "sdk/schema/types/ListInvitesResponse.h"
#include "sdk/schema/types/ListUsersResponse.h"
#include "sdk/schema/types/Tenant.h"
#include "sdk/schema/types/UsageQuota.h"
#include "sdk/schema/types/UsageSummary.h"

namespace velko {

// Defined with the keys.
QList<WorkspaceKey> readWorkspaceKeys(const vrax::JSONValue &reply, const QString &configuredAPIKey);

WorkspaceSettings::WorkspaceSettings(vrax::VRAXClient client, const Identity &identity)
    : m_client(std::move(client)), m_permissions(identity)
{
    if (identity.user && identity.user->id)
        m_ownUserId = identity.user->id;
}

void WorkspaceSettings::resetRenameState()
{
    if (!m_renameState.isWorking())
        setIfChanged(m_renameState, ActionState::idle());
}

void WorkspaceSettings::clearStepUp()
{
    m_stepUp.reset();
    notifyChanged();
}

void WorkspaceSettings::reportSessionEnded(const AppError &error)
{
    reportIfSessionEnded(error, onSessionEnded);
}

// --- Loads --------------------------------------------------------------------

void WorkspaceSettings::startLoad(Load load)
{
    m_background.spawn(runLoad(weak_from_this(), load));
}

void WorkspaceSettings::loadOverview(bool resettingBilling)
{
    if (resettingBilling)
        setIfChanged(m_billingUnavailable, false);
    startLoad(Load::overview);
    if (m_permissions.canReadBilling)
        startLoad(Load::plans);
}

void WorkspaceSettings::loadMembers()
{
    if (!m_permissions.canReadMembers)
        return;
    startLoad(Load::members);
    startLoad(Load::invites);
}

void WorkspaceSettings::loadUsage()
{
    if (!m_permissions.canReadBilling)
        return;
    startLoad(Load::usage);
    startLoad(Load::quota);
    startLoad(Load::budget);
    startLoad(Load::overage);
}

void WorkspaceSettings::loadKeys()
{
    if (m_permissions.canReadKeys)
        startLoad(Load::keys);
}

vrax::Task<void> WorkspaceSettings::loadBudget()
{
    return runLoadBudget(std::static_pointer_cast<WorkspaceSettings>(shared_from_this()));
}

vrax::Task<void> WorkspaceSettings::loadOverage()
{
    return runLoadOverage(std::static_pointer_cast<WorkspaceSettings>(shared_from_this()));
}

vrax::Task<void> WorkspaceSettings::runLoadBudget(std::shared_ptr<WorkspaceSettings> self)
{
    auto awaited = runLoad(std::weak_ptr<Model>(self), Load::budget);
    co_await std::move(awaited);
}

vrax::Task<void> WorkspaceSettings::runLoadOverage(std::shared_ptr<WorkspaceSettings> self)
{
    auto awaited = runLoad(std::weak_ptr<Model>(self), Load::overage);
    co_await std::move(awaited);
}

template <class Reply, class Record, class Reader>
vrax::Task<void> WorkspaceSettings::loadOne(std::weak_ptr<Model> weak, QString path,
                                            LoadState<Record> WorkspaceSettings::*field, Reader reader)
{
    std::optional<vrax::VRAXClient> client;
    {
        auto self = std::static_pointer_cast<WorkspaceSettings>(weak.lock());
        if (!self)
            co_return;
        (*self).*field = ((*self).*field).reloading();
        self->notifyChanged();
        client.emplace(self->m_client);
    }
    vrax::RequestSpec spec;
    spec.path = path;
    auto sending = settingsRequest<Reply>(*client, spec);
    const SettingsOutcome<Reply> outcome = co_await std::move(sending);
    auto self = std::static_pointer_cast<WorkspaceSettings>(weak.lock());
    if (!self)
        co_return;
    if (outcome.value) {
        (*self).*field = LoadState<Record>::loaded(reader(*self, *outcome.value));
    } else {
        self->reportSessionEnded(*outcome.failure);
        (*self).*field = ((*self).*field).failing(*outcome.failure);
    }
    self->notifyChanged();
}

vrax::Task<void> WorkspaceSettings::runLoad(std::weak_ptr<Model> weak, Load load)
{
    using Self = WorkspaceSettings;
    switch (load) {
    case Load::overview: {
        auto awaited = loadOne<vrax::Tenant>(weak, QStringLiteral("/api/v1/tenants/me"), &Self::m_overview,
                                             [](const Self &, const vrax::Tenant &r) { return readOverview(r); });
        co_await std::move(awaited);
        break;
    }
    case Load::plans: {
        auto awaited = loadOne<vrax::ListBillingPlansResponse>(
            weak, QStringLiteral("/api/v1/billing/plans"), &Self::m_plans,
            [](const Self &, const vrax::ListBillingPlansResponse &r) { return readPlans(r); });
        co_await std::move(awaited);
        break;
    }
    case Load::members: {
        auto awaited = loadOne<vrax::ListUsersResponse>(
            weak, QStringLiteral("/api/v1/users"), &Self::m_members,
            [](const Self &, const vrax::ListUsersResponse &r) { return readMembers(r); });
        co_await std::move(awaited);
        break;
    }
    case Load::invites: {
        auto awaited = loadOne<vrax::ListInvitesResponse>(
            weak, QStringLiteral("/api/v1/users/invites"), &Self::m_invites,
            [](const Self &, const vrax::ListInvitesResponse &r) { return readInvites(r); });
        co_await std::move(awaited);
        break;
    }
    case Load::usage: {
        auto awaited =
            loadOne<vrax::UsageSummary>(weak, QStringLiteral("/api/v1/usage"), &Self::m_usage,
                                        [](const Self &, const vrax::UsageSummary &r) { return readUsage(r); });
        co_await std::move(awaited);
        break;
    }
    case Load::quota: {
        auto awaited = loadOne<vrax::UsageQuota>(weak, QStringLiteral("/api/v1/usage/quota"), &Self::m_quota,
                                                 [](const Self &, const vrax::UsageQuota &r) { return readQuota(r); });
        co_await std::move(awaited);
        break;
    }
    case Load::budget: {
        auto awaited = loadOne<vrax::GetBillingBudgetResponse>(
            weak, QStringLiteral("/api/v1/billing/budget"), &Self::m_budget,
            [](const Self &, const vrax::GetBillingBudgetResponse &r) { return readBudget(r); });
        co_await std::move(awaited);
        break;
    }
    case Load::overage: {
        auto awaited = loadOne<vrax::GetBillingOverageResponse>(
            weak, QStringLiteral("/api/v1/billing/overage"), &Self::m_overage,
            [](const Self &, const vrax::GetBillingOverageResponse &r) { return readOverage(r); });
        co_await std::move(awaited);
        break;
    }
    case Load::keys: {
        auto awaited = loadOne<vrax::JSONValue>(weak, QStringLiteral("/api/v1/tenants/me/keys"), &Self::m_keys,
                                                [](const Self &model, const vrax::JSONValue &r) {
                                                    return readWorkspaceKeys(r, model.m_client.configuration().apiKey);
                                                });
        co_await std::move(awaited);
        break;
    }
    }
}

// --- The write runner ------------------------------------------------------------

bool WorkspaceSettings::beginWrite(const QString &id)
{
    if (m_busyIds.contains(id))
        return false;
    ChangeBatch batch(this);
    m_busyIds.insert(id);
    notifyChanged();
    if (m_failedAction) {
        m_failedAction.reset();
        notifyChanged();
    }
    setIfChanged(m_failedScope, std::nullopt);
    return true;
}

void WorkspaceSettings::recordFailure(WorkspaceScope scope, AppError error, std::function<void()> retry)
{
    ChangeBatch batch(this);
    setIfChanged(m_failedScope, std::optional<WorkspaceScope>(scope));
    m_failedAction = FailedAction{std::move(error), std::move(retry)};
    notifyChanged();
}

std::function<void()> WorkspaceSettings::weakRetry(std::function<void(WorkspaceSettings &)> again)
{
    std::weak_ptr<Model> weak = weak_from_this();
    return [weak, again = std::move(again)] {
        if (auto self = std::static_pointer_cast<WorkspaceSettings>(weak.lock()))
            again(*self);
    };
}

void WorkspaceSettings::runWrite(QString id, vrax::RequestSpec request, WorkspaceScope scope,
                                 std::function<void(WorkspaceSettings &)> onSuccess, std::function<void()> retry)
{
    m_background.spawn(runWriteTask(weak_from_this(), std::move(id), std::move(request), scope, std::move(onSuccess),
                                    std::move(retry)));
}

vrax::Task<void> WorkspaceSettings::runWriteTask(std::weak_ptr<Model> weak, QString id, vrax::RequestSpec request,
                                                 WorkspaceScope scope,
                                                 std::function<void(WorkspaceSettings &)> onSuccess,
                                                 std::function<void()> retry)
{
    std::optional<vrax::VRAXClient> client;
    {
        auto self = std::static_pointer_cast<WorkspaceSettings>(weak.lock());
        if (!self)
            co_return;
        client.emplace(self->m_client);
    }
    auto sending = settingsRequest<NoContent>(*client, request);
    const SettingsOutcome<NoContent> outcome = co_await std::move(sending);
    const std::optional<AppError> &failure = outcome.failure;
    auto self = std::static_pointer_cast<WorkspaceSettings>(weak.lock());
    if (!self)
        co_return;
    ChangeBatch batch(self.get());
    if (!failure) {
        if (onSuccess)
            onSuccess(*self);
    } else {
        switch (failure->kind) {
        case AppError::Kind::sessionEnded:
            self->reportSessionEnded(*failure);
            break;
        case AppError::Kind::cancelled:
            break;
        case AppError::Kind::mfaRequired:
            self->m_stepUp = StepUpRequest{QUuid::createUuid(), retry};
            self->notifyChanged();
            break;
        case AppError::Kind::notFound:
            if (scope == WorkspaceScope::members) {
                self->loadMembers();
                break;
            }
            self->recordFailure(scope, *failure, retry);
            break;
        default:
            self->recordFailure(scope, *failure, retry);
            break;
        }
    }
    if (self->m_busyIds.remove(id))
        self->notifyChanged();
}

void WorkspaceSettings::retryFailedAction()
{
    runFailedActionAgain(m_failedAction, [this] { notifyChanged(); });
}

} // namespace velko
