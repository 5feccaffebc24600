// The company account's own writes: the name, billing sessions, the spending
// limit and overage.

#include "app/settings/WorkspaceSettings.h"

#include "app/foundation/service/ExternalLinks.h"
#include "app/foundation/service/PlatformReplies.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/settings/SettingsRequest.h"

#include "sdk/core/Formats.h"
#include "sdk/core/JSONValue.h"
#include "sdk/schema/types/CreateCheckoutSessionRequest.h"
#include "sdk/schema/types/SetBillingBudgetRequest.h"
#include "sdk/schema/types/SetBillingOverageRequest.h"
#include "sdk/schema/types/UpdateTenantRequest.h"

#include <cmath>

namespace velko {

namespace {

const QString billingBusyPrefix = QStringLiteral("billing:");

vrax::RequestSpec accountWrite(const char *method, const char *path)
{
    vrax::RequestSpec spec;
    spec.method = QString::fromLatin1(method);
    spec.path = QString::fromLatin1(path);
    spec.idempotent = true;
    spec.options.idempotencyKey = vrax::newUUIDString();
    return spec;
}

template <class Body>
vrax::RequestBody encodeAccountBody(const vrax::VRAXClient &client, const Body &body)
{
    try {
        return client.encode(body);
    } catch (const std::exception &error) {
        throw AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), QString::fromUtf8(error.what()));
    }
}

// The session's page, when the reply names one the browser may open: an https
// address with a host. Anything else would be a billing button that does
// nothing.
std::optional<QUrl> billingSessionPage(const vrax::JSONValue &reply)
{
    const std::optional<vrax::JSONValue> member = reply["url"];
    const std::optional<QString> text = member ? member->stringValue() : std::nullopt;
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!isSecureWebAddress(url))
        return std::nullopt;
    return url;
}

} // namespace

// --- The name -------------------------------------------------------------------

vrax::Task<void> WorkspaceSettings::rename(QString name)
{
    return runRename(std::static_pointer_cast<WorkspaceSettings>(shared_from_this()), std::move(name));
}

vrax::Task<void> WorkspaceSettings::runRename(std::shared_ptr<WorkspaceSettings> self, QString name)
{
    const QString trimmed = name.trimmed();
    if (!self->m_permissions.canRename || trimmed.isEmpty() || self->m_renameState.isWorking())
        co_return;
    self->setIfChanged(self->m_renameState, ActionState::working());
    vrax::UpdateTenantRequest body;
    body.name = trimmed;
    auto sending = settingsWrite<vrax::JSONValue>(self->m_client, accountWrite("PUT", "/api/v1/tenants/me"), body);
    const SettingsOutcome<vrax::JSONValue> outcome = co_await std::move(sending);
    const std::optional<AppError> &failure = outcome.failure;
    if (failure) {
        self->reportSessionEnded(*failure);
        self->setIfChanged(self->m_renameState, ActionState::failed(*failure));
        co_return;
    }
    self->setIfChanged(self->m_renameState, ActionState::done());
    if (self->onRenamed)
        self->onRenamed(trimmed);
    self->loadOverview(false);
}

// --- Billing sessions ----------------------------------------------------------------

vrax::Task<std::optional<QUrl>> WorkspaceSettings::billingSessionURL(std::optional<PlanInfo> plan, bool checkout)
{
    return runBillingSession(std::static_pointer_cast<WorkspaceSettings>(shared_from_this()), std::move(plan),
                             checkout);
}

vrax::Task<std::optional<QUrl>> WorkspaceSettings::runBillingSession(std::shared_ptr<WorkspaceSettings> self,
                                                                     std::optional<PlanInfo> plan, bool checkout)
{
    const QString busyId = billingBusyPrefix + (plan ? plan->id : QStringLiteral("portal"));
    if (!self->m_permissions.canManageBilling)
        co_return std::nullopt;
    for (const QString &id : std::as_const(self->m_busyIds))
        if (id.startsWith(billingBusyPrefix))
            co_return std::nullopt;
    {
        ChangeBatch batch(self.get());
        self->m_busyIds.insert(busyId);
        self->notifyChanged();
        if (self->m_failedAction) {
            self->m_failedAction.reset();
            self->notifyChanged();
        }
    }
    std::optional<QUrl> page;
    std::optional<AppError> failure;
    try {
        vrax::RequestSpec spec;
        if (checkout && plan) {
            spec = accountWrite("POST", "/api/v1/billing/checkout-session");
            vrax::CreateCheckoutSessionRequest body;
            body.planId = plan->id;
            spec.body = encodeAccountBody(self->m_client, body);
        } else {
            spec = accountWrite("POST", "/api/v1/billing/portal-session");
        }
        auto awaited = sendDecoding<vrax::JSONValue>(self->m_client, spec);
        const vrax::JSONValue reply = co_await std::move(awaited);
        page = billingSessionPage(reply);
        if (!page)
            throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                           QStringLiteral("billing session without url"));
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    ChangeBatch batch(self.get());
    if (failure) {
        if (failure->kind == AppError::Kind::featureUnavailable) {
            self->setIfChanged(self->m_billingUnavailable, true);
        } else {
            self->reportSessionEnded(*failure);
            std::weak_ptr<Model> weak = self->weak_from_this();
            WorkspaceSettings *model = self.get();
            model->recordFailure(WorkspaceScope::overview, *failure, [weak, plan, checkout] {
                if (auto again = std::static_pointer_cast<WorkspaceSettings>(weak.lock()))
                    again->m_background.spawn(openBillingSessionAgain(weak, plan, checkout));
            });
        }
    }
    if (self->m_busyIds.remove(busyId))
        self->notifyChanged();
    co_return failure ? std::nullopt : page;
}

vrax::Task<void> WorkspaceSettings::openBillingSessionAgain(std::weak_ptr<Model> weak, std::optional<PlanInfo> plan,
                                                            bool checkout)
{
    auto self = std::static_pointer_cast<WorkspaceSettings>(weak.lock());
    if (!self)
        co_return;
    auto awaited = runBillingSession(self, plan, checkout);
    const std::optional<QUrl> page = co_await std::move(awaited);
    if (page)
        openExternalLink(*page);
}

// --- Spending limit and overage ------------------------------------------------------------

vrax::Task<void> WorkspaceSettings::saveBudget(double limitUSD, BudgetInfo::Period period)
{
    return runSaveBudget(std::static_pointer_cast<WorkspaceSettings>(shared_from_this()), limitUSD, period);
}

vrax::Task<void> WorkspaceSettings::runSaveBudget(std::shared_ptr<WorkspaceSettings> self, double limitUSD,
                                                  BudgetInfo::Period period)
{
    if (!self->m_permissions.canManageBilling || !(limitUSD > 0) || self->m_budgetSave.isWorking())
        co_return;
    self->setIfChanged(self->m_budgetSave, ActionState::working());
    vrax::SetBillingBudgetRequest body;
    body.limitUsd = limitUSD;
    if (const std::optional<BudgetInfo> known = self->m_budget.carriedValue()) {
        body.softThreshold = known->softThreshold;
        body.hardThreshold = known->hardThreshold;
    }
    body.period = vrax::GetBillingBudgetResponseBudgetPeriod(BudgetInfo::wireText(period));
    auto sending = settingsWrite<vrax::JSONValue>(self->m_client, accountWrite("PUT", "/api/v1/billing/budget"), body);
    const SettingsOutcome<vrax::JSONValue> outcome = co_await std::move(sending);
    const std::optional<AppError> &failure = outcome.failure;
    if (failure) {
        self->reportSessionEnded(*failure);
        self->setIfChanged(self->m_budgetSave, ActionState::failed(*failure));
        co_return;
    }
    self->setIfChanged(self->m_budgetSave, ActionState::done());
    auto reload = runLoadBudget(self);
    co_await std::move(reload);
}

vrax::Task<void> WorkspaceSettings::removeBudget()
{
    return runRemoveBudget(std::static_pointer_cast<WorkspaceSettings>(shared_from_this()));
}

vrax::Task<void> WorkspaceSettings::runRemoveBudget(std::shared_ptr<WorkspaceSettings> self)
{
    if (!self->m_permissions.canManageBilling || self->m_budgetSave.isWorking())
        co_return;
    self->setIfChanged(self->m_budgetSave, ActionState::working());
    auto sending = settingsRequest<NoContent>(self->m_client, accountWrite("DELETE", "/api/v1/billing/budget"));
    const SettingsOutcome<NoContent> outcome = co_await std::move(sending);
    const std::optional<AppError> &failure = outcome.failure;
    if (failure) {
        self->reportSessionEnded(*failure);
        self->setIfChanged(self->m_budgetSave, ActionState::failed(*failure));
        // The platform keeps a limit while overage billing is on: learn
        // whether it is, so the pane can offer to turn it off.
        if (failure->kind == AppError::Kind::conflict) {
            auto reload = runLoadOverage(self);
            co_await std::move(reload);
        }
        co_return;
    }
    self->setIfChanged(self->m_budgetSave, ActionState::done());
    auto reload = runLoadBudget(self);
    co_await std::move(reload);
}

vrax::Task<void> WorkspaceSettings::turnOffOverageAndRemoveBudget()
{
    return runTurnOffOverage(std::static_pointer_cast<WorkspaceSettings>(shared_from_this()));
}

vrax::Task<void> WorkspaceSettings::runTurnOffOverage(std::shared_ptr<WorkspaceSettings> self)
{
    if (!self->m_permissions.canManageBilling || self->m_overageSave.isWorking() || self->m_budgetSave.isWorking())
        co_return;
    self->setIfChanged(self->m_overageSave, ActionState::working());
    vrax::SetBillingOverageRequest body;
    body.enabled = false;
    auto sending = settingsWrite<vrax::JSONValue>(self->m_client, accountWrite("PUT", "/api/v1/billing/overage"), body);
    const SettingsOutcome<vrax::JSONValue> outcome = co_await std::move(sending);
    const std::optional<AppError> &failure = outcome.failure;
    if (failure) {
        self->reportSessionEnded(*failure);
        self->setIfChanged(self->m_overageSave, ActionState::failed(*failure));
        co_return;
    }
    {
        ChangeBatch batch(self.get());
        self->m_overage = LoadState<OverageInfo>::loaded(OverageInfo{false});
        self->notifyChanged();
        self->setIfChanged(self->m_overageSave, ActionState::done());
    }
    auto removal = runRemoveBudget(self);
    co_await std::move(removal);
}

void WorkspaceSettings::dismissSaveErrors()
{
    ChangeBatch batch(this);
    if (!m_budgetSave.isWorking())
        setIfChanged(m_budgetSave, ActionState::idle());
    if (!m_overageSave.isWorking())
        setIfChanged(m_overageSave, ActionState::idle());
}

} // namespace velko
