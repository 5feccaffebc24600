// WorkspaceInbox: approvals: the calls an approval covers, allowing once,
// approving from a notification, and the approval review with its controller.

#include "app/decisions/WorkspaceInbox.h"

#include "app/company/CompanyJSONFields.h"
#include "app/conversations/ConversationModel.h"
#include "app/foundation/service/ConnectivityMonitor.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/platform/Log.h"
#include "app/platform/NetworkPath.h"
#include "sdk/schema/types/GetRunResponse.h"

#include <algorithm>

namespace velko {

bool WorkspaceInbox::callsMatch(const QList<PendingToolCall> &calls, const DecisionItem &item)
{
    if (item.tools.isEmpty())
        return true;
    QHash<QString, qint64> wanted;
    for (const auto &tool : item.tools)
        wanted[tool.name] += tool.count;
    QHash<QString, qint64> read;
    for (const auto &call : calls)
        read[call.name] += 1;
    return wanted == read;
}

WorkspaceInbox::AllowOnceRoute WorkspaceInbox::allowOnceRoute(const QList<PendingToolCall> &calls)
{
    if (calls.isEmpty())
        return {};
    const QString allowOnce = QStringLiteral("allow_once");
    const bool everyOffersIt = std::all_of(calls.begin(), calls.end(), [&](const PendingToolCall &call) {
        return call.options && call.options->contains(allowOnce);
    });
    if (everyOffersIt)
        return {AllowOnceRoute::Kind::approveWithOption, allowOnce};
    for (const auto &call : calls) {
        if (call.options && (call.options->isEmpty() || !call.options->contains(allowOnce)))
            return {};
    }
    return {AllowOnceRoute::Kind::approveWithoutOption, {}};
}

vrax::Task<QList<PendingToolCall>> WorkspaceInbox::readApprovalDetails(QString runId, vrax::VRAXClient client)
{
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("GET");
    spec.path = QStringLiteral("/api/v1/runs/") + vrax::VRAXClient::pathSegment(runId);
    auto sending = sendRetryingInFlight(client, spec);
    const vrax::HTTPResponse reply = co_await std::move(sending);
    std::optional<vrax::GetRunResponse> run;
    try {
        run.emplace(vrax::decodeValue<vrax::GetRunResponse>(reply.body));
    } catch (const std::exception &error) {
        throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(), QString::fromUtf8(error.what()),
                       std::nullopt, reply.status);
    }
    QList<PendingToolCall> calls;
    if (run->pendingApprovals) {
        for (const auto &approval : *run->pendingApprovals) {
            PendingToolCall call;
            call.id = approval.id;
            call.name = approval.name;
            call.arguments = PendingToolCall::argumentsText(approval.args);
            QStringList keys = approval.args.keys();
            std::sort(keys.begin(), keys.end());
            for (const auto &key : std::as_const(keys))
                call.fields.append(ArgumentField::make(key, *approval.args.value(key)));
            call.options = approval.options;
            call.kind = approval.kind;
            calls.append(call);
        }
        co_return calls;
    }
    if (run->executionMode && run->executionMode->rawValue() == QLatin1String("bridge") && run->metadata) {
        const auto list = run->metadata->value(QStringLiteral("_approval_tool_calls"));
        const auto elements = list ? list->arrayValue() : std::nullopt;
        if (elements) {
            bool all = true;
            for (const auto &element : *elements) {
                const auto call = PendingToolCall::fromJSON(element);
                if (!call) {
                    all = false;
                    break;
                }
                calls.append(*call);
            }
            if (all)
                co_return calls;
        }
    }
    throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                   QStringLiteral("The run's best-effort pending action details were omitted."), std::nullopt,
                   std::nullopt, QStringLiteral("APPROVAL_DETAILS_UNAVAILABLE"));
}

void WorkspaceInbox::approve(const QString &runId, const std::optional<QString> &signature, bool fromNotification,
                             std::function<void(ApproveOutcome)> completion)
{
    const auto report = [&completion](ApproveOutcome outcome) {
        if (completion)
            completion(outcome);
    };
    if (!m_canDecide) {
        decide(runId, QStringLiteral("approve"), std::nullopt, fromNotification);
        report(ApproveOutcome::handled);
        return;
    }
    const auto current = this->signature(runId);
    if (!signature || !current || *current != *signature) {
        report(ApproveOutcome::requestChanged);
        return;
    }
    if (!m_isRunning || m_busyIds->contains(runId) || isDeciding(runId)) {
        report(ApproveOutcome::needsReview);
        return;
    }
    m_busyIds.modify([&runId](QSet<QString> &ids) { ids.insert(runId); });
    m_decisionTasks.push_back(
        spawnWeak(this, &WorkspaceInbox::runAllowOnce, runId, signature, fromNotification, item(runId), completion));
}

vrax::Task<> WorkspaceInbox::runAllowOnce(WeakModel<WorkspaceInbox> self, QString runId,
                                          std::optional<QString> signature, bool fromNotification,
                                          std::optional<DecisionItem> remembered,
                                          std::function<void(ApproveOutcome)> completion)
{
    vrax::VRAXClient client = self.require()->m_client;
    std::optional<QList<PendingToolCall>> calls;
    try {
        auto reading = readApprovalDetails(runId, client);
        calls = co_await std::move(reading);
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        if (error.kind == AppError::Kind::cancelled)
            co_return;
    }
    auto inbox = self.lock();
    if (!inbox)
        co_return;
    inbox->m_busyIds.modify([&runId](QSet<QString> &ids) { ids.remove(runId); });
    if (!inbox->m_isRunning)
        co_return;
    const auto report = [&completion](ApproveOutcome outcome) {
        if (completion)
            completion(outcome);
    };
    const auto current = inbox->signature(runId);
    if (!signature || !current || *current != *signature) {
        report(ApproveOutcome::requestChanged);
        co_return;
    }
    if (!calls || (remembered && !callsMatch(*calls, *remembered))) {
        report(ApproveOutcome::needsReview);
        co_return;
    }
    const AllowOnceRoute route = allowOnceRoute(*calls);
    if (route.kind == AllowOnceRoute::Kind::none) {
        report(ApproveOutcome::needsReview);
        co_return;
    }
    if (route.kind == AllowOnceRoute::Kind::approveWithoutOption) {
        inbox->decide(runId, QStringLiteral("approve"), std::nullopt, fromNotification);
    } else if (const auto body =
                   inbox->jsonBody(vrax::JSONObject{{QStringLiteral("option_id"), vrax::JSONValue(route.optionWire)}},
                                   runId, fromNotification)) {
        inbox->decide(runId, QStringLiteral("approve"), body, fromNotification);
    }
    report(ApproveOutcome::handled);
}

vrax::Task<WorkspaceInbox::AllowOnceRoute> WorkspaceInbox::notificationApprovalOption(DecisionItem item)
{
    if (!m_isRunning || !m_canDecide || !item.kind.is(DecisionItem::Kind::Case::approval))
        co_return AllowOnceRoute{};
    const WeakModel<WorkspaceInbox> self(weak_from_this());
    const vrax::VRAXClient client = m_client;
    try {
        auto reading = readApprovalDetails(item.runId, client);
        const QList<PendingToolCall> calls = co_await std::move(reading);
        auto inbox = self.lock();
        if (!inbox || !inbox->m_isRunning || !callsMatch(calls, item))
            co_return AllowOnceRoute{};
        co_return allowOnceRoute(calls);
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        if (error.kind == AppError::Kind::cancelled)
            throw;
        qCInfo(Log::notifications()).noquote()
            << "Approval details of" << Log::escaped(item.runId)
            << "couldn't be read; its notification only opens it:" << AppError::kindName(error.kind);
    }
    co_return AllowOnceRoute{};
}

void WorkspaceInbox::loadApprovalCalls(const DecisionItem &item)
{
    if (!m_isRunning || !item.kind.is(DecisionItem::Kind::Case::approval))
        return;
    const QString key = item.signature();
    if (m_approvalCallTasks.count(key) || m_approvalCalls.value(key).isLoaded())
        return;
    m_approvalCalls.insert(key, LoadState<QList<PendingToolCall>>::loading());
    notifyChanged();
    m_approvalCallTasks[key] = spawnWeak(this, &WorkspaceInbox::readApprovalCalls, key, item.runId);
}

vrax::Task<> WorkspaceInbox::readApprovalCalls(WeakModel<WorkspaceInbox> self, QString key, QString runId)
{
    vrax::VRAXClient client = self.require()->m_client;
    std::optional<QList<PendingToolCall>> calls;
    std::optional<AppError> failure;
    try {
        auto reading = readApprovalDetails(runId, client);
        calls = co_await std::move(reading);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (failure && failure->kind == AppError::Kind::cancelled)
        co_return;
    auto inbox = self.lock();
    if (!inbox || !inbox->m_isRunning || !inbox->m_approvalCallTasks.count(key))
        co_return;
    // This very task: its handle moves out of the way rather than being destroyed under it.
    inbox->m_decisionTasks.push_back(std::move(inbox->m_approvalCallTasks[key]));
    inbox->m_approvalCallTasks.erase(key);
    inbox->m_approvalCalls.insert(key, calls ? LoadState<QList<PendingToolCall>>::loaded(*calls)
                                             : LoadState<QList<PendingToolCall>>::failed(*failure));
    inbox->notifyChanged();
}

std::shared_ptr<ConnectivityMonitor> WorkspaceInbox::controllerConnectivity()
{
    if (m_connectivity)
        return m_connectivity;
    if (!m_ownConnectivity)
        m_ownConnectivity = makeModel<ConnectivityMonitor>(true, nullptr);
    return m_ownConnectivity;
}

void WorkspaceInbox::openApprovalReview(const QString &runId, const ApprovalReviewRequest::Kind &kind)
{
    if (!m_isRunning || !m_canDecide || m_busyIds->contains(runId) || isDeciding(runId))
        return;
    const auto found = item(runId);
    if (!found || !found->kind.is(DecisionItem::Kind::Case::approval))
        return;
    if (const auto *rule = std::get_if<ApprovalReviewRequest::Kind::PermanentRule>(&kind.value)) {
        const bool listed = std::any_of(found->tools.begin(), found->tools.end(),
                                        [rule](const DecisionItem::ToolCount &t) { return t.name == rule->toolName; });
        if (rule->toolName.isEmpty() || rule->toolName != rule->toolName.trimmed() || !listed)
            return;
    }
    ChangeBatch batch(this);
    if (const auto old = m_approvalControllers.take(runId)) {
        old->tearDown();
        if (!old->approvalRuleReceipts().isEmpty())
            m_completedApprovalControllers.append(old);
    }
    ConversationModelSetup setup;
    setup.sessionId = found->sessionId;
    setup.agentId = found->agentId;
    setup.canWrite = true;
    setup.canChangeAgentRules = m_canChangeAgentRules;
    auto model = makeModel<ConversationModel>(m_client, controllerConnectivity(), setup);
    const WeakModel<WorkspaceInbox> weak(weak_from_this());
    model->onDecisionMade = [weak] {
        if (auto inbox = weak.lock()) {
            inbox->refresh();
            if (inbox->onWorkspaceEvent)
                inbox->onWorkspaceEvent(QStringLiteral("run.local"));
        }
    };
    model->onSessionEnded = [weak] {
        if (auto inbox = weak.lock(); inbox && inbox->onSessionEnded)
            inbox->onSessionEnded();
    };
    m_approvalControllers.insert(runId, model);
    m_approvalControllerNames.insert(model.get(), found->agentName);
    m_approvalReview = ApprovalReview{QUuid::createUuid(), *found, kind, model};
    notifyChanged();
}

void WorkspaceInbox::closeApprovalReview(const QUuid &id, bool keepsController)
{
    if (!m_approvalReview || m_approvalReview->id != id)
        return;
    const ApprovalReview review = *m_approvalReview;
    m_approvalReview.reset();
    if (!keepsController) {
        review.model->tearDown();
        if (m_approvalControllers.value(review.item.runId) == review.model)
            m_approvalControllers.remove(review.item.runId);
    }
    notifyChanged();
}

QList<WorkspaceInbox::ApprovalRecovery> WorkspaceInbox::approvalRecoveries() const
{
    QList<std::shared_ptr<ConversationModel>> models = m_completedApprovalControllers;
    QStringList runs = m_approvalControllers.keys();
    std::sort(runs.begin(), runs.end());
    for (const auto &run : std::as_const(runs))
        models.append(m_approvalControllers.value(run));
    QList<ApprovalRecovery> result;
    for (const auto &model : std::as_const(models)) {
        if (!model->approvalRuleReceipts().isEmpty() || model->actionError())
            result.append(ApprovalRecovery{model, m_approvalControllerNames.value(model.get())});
    }
    return result;
}

} // namespace velko
