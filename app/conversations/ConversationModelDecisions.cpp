// Decisions on a run: approvals (with their review, and an always-allow rule
// saved and read back first), rejections, answers and resumes. A decision is
// sent once, to the request it answers: every wait is followed by a check that
// the run still waits for it; a failure whose outcome is unknown keeps the
// decision and its key for a resend that reads the run first; and the words
// the person typed are never dropped.

#include "app/conversations/ConversationModel.h"
#include "app/conversations/ConversationModelTasks.h"

#include "app/conversations/RunPendingDecision.h"
#include "app/foundation/service/RequestHelper.h"
#include "sdk/core/JSONWriter.h"
#include "sdk/core/async/Cancellation.h"
#include "sdk/core/async/Clock.h"
#include "sdk/schema/types/AgentToolOverrideUpdate.h"
#include "sdk/schema/types/GetRunResponse.h"
#include "sdk/schema/types/RejectRunRequest.h"
#include "sdk/schema/types/RunApproveRequest.h"

namespace velko {

namespace {

using RuleOutcome = ApprovalRuleReceipt::Outcome;

bool offersDecisionRetry(const AppError &error)
{
    const auto kind = error.recovery.kind();
    return kind == ErrorRecovery::Kind::retryAfter || kind == ErrorRecovery::Kind::retry;
}

bool decisionDepartureHolds(const ConversationModel &model, const ConversationDecisionRequest &request)
{
    return !request.departureGeneration || *request.departureGeneration == model.decisionDepartureGeneration();
}

vrax::RequestSpec agentReadRequest(const QString &agentId)
{
    vrax::RequestSpec spec;
    spec.path = QStringLiteral("/api/v1/agents/") + vrax::VRAXClient::pathSegment(agentId);
    return spec;
}

vrax::RequestSpec toolRuleWrite(const QString &agentId, const QByteArray &body, const QString &key)
{
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("PATCH");
    spec.path = QStringLiteral("/api/v1/agents/") + vrax::VRAXClient::pathSegment(agentId)
                + QStringLiteral("/autonomy/tool-override");
    spec.body = vrax::RequestBody::json(body);
    spec.idempotent = true;
    spec.options.idempotencyKey = key;
    return spec;
}

// Whether the agent read back holds the rule: an override of exactly this
// tool at "always_allow". Any other shape counts as not in force.
bool toolRuleInForce(const vrax::JSONValue &agent, const QString &toolName)
{
    const auto object = agent.objectValue();
    const auto overrides = object ? object->value(QStringLiteral("tool_overrides")) : std::nullopt;
    const auto items = overrides ? overrides->arrayValue() : std::nullopt;
    if (!items)
        return false;
    for (const auto &item : *items) {
        const auto entry = item.objectValue();
        if (!entry)
            continue;
        const auto name = entry->value(QStringLiteral("tool_name"));
        const auto level = entry->value(QStringLiteral("trust_level"));
        if (name && name->stringValue() == toolName && level && level->stringValue() == QStringLiteral("always_allow"))
            return true;
    }
    return false;
}

// The body of a decision taken as one of the machine's options.
QByteArray machineOptionBody(ApprovalDecisionOption option, const QString &text)
{
    vrax::JSONObject body{{QStringLiteral("option_id"), vrax::JSONValue(option.wireValue())}};
    if (!text.isEmpty())
        body.insert(option.isAllow() ? QStringLiteral("response") : QStringLiteral("reason"), vrax::JSONValue(text));
    return vrax::writeJSON(vrax::JSONValue(std::move(body)));
}

} // namespace

// --- Building and gating ---------------------------------------------------------------------

ConversationModel::DecisionRequest ConversationModel::makeDecisionRequest(const QString &action,
                                                                          std::optional<QByteArray> body)
{
    DecisionRequest request;
    request.id = QUuid::createUuid();
    request.action = action;
    request.body = std::move(body);
    if (const auto &live = m_live.get()) {
        request.runID = live->runId;
        request.pending = live->pending;
        request.status = live->status;
    }
    request.contextGeneration = m_decisionContextGeneration;
    request.idempotencyKey = conversationWriteKey();
    request.draftRevisionAtStart = m_draftRevision;
    return request;
}

void ConversationModel::finishDecision(ConversationModel &model, std::optional<RunStatusValue::Kind> status)
{
    model.modifyLive([status](LiveRun &run) {
        run.pending.reset();
        if (status)
            run.status = RunStatusValue(*status);
    });
}

bool ConversationModel::isDecisionRequestCurrent(const DecisionRequest &request) const
{
    if (m_isTornDown || !m_canWrite || request.contextGeneration != m_decisionContextGeneration)
        return false;
    const auto &live = m_live.get();
    if (!live || live->runId != request.runID || !(live->status == request.status) || live->pending != request.pending
        || live->isCancelling)
        return false;
    return !request.approvalRule || (m_canChangeAgentRules && m_agentId.get() == request.approvalRule->agentID);
}

// --- Approval review ---------------------------------------------------------------------------

std::optional<ApprovalReviewRequest::Kind>
ConversationModel::resolveReviewKind(const ApprovalReviewRequest::Kind &wish, const QList<PendingToolCall> &calls) const
{
    using Kind = ApprovalReviewRequest::Kind;
    const QList<ApprovalDecisionOption> options = approvalOptions();
    if (const auto *machine = wish.getIf<Kind::MachineOption>()) {
        if (options.contains(machine->option))
            return wish;
        return std::nullopt;
    }
    if (wish.is<Kind::Allow>()) {
        if (options.contains(ApprovalDecisionOption::allowOnce))
            return Kind(Kind::MachineOption{ApprovalDecisionOption::allowOnce});
        for (const auto &call : calls) {
            if (call.options && !call.options->contains(QStringLiteral("allow_once")))
                return std::nullopt;
        }
        return wish;
    }
    if (wish.is<Kind::Reject>()) {
        if (options.contains(ApprovalDecisionOption::rejectOnce))
            return Kind(Kind::MachineOption{ApprovalDecisionOption::rejectOnce});
        if (options.contains(ApprovalDecisionOption::rejectAlways))
            return std::nullopt;
        return wish;
    }
    const QString toolName = wish.getIf<Kind::PermanentRule>()->toolName;
    const bool bridge = m_live.get() && m_live.get()->executionMode == QStringLiteral("bridge");
    const bool machineDecides = std::any_of(calls.cbegin(), calls.cend(),
                                            [](const PendingToolCall &call) { return call.options || call.kind; });
    if (bridge || machineDecides) {
        // The machine keeps its own rules: only its "allow always" stands for one.
        const auto named = std::find_if(calls.cbegin(), calls.cend(),
                                        [&toolName](const PendingToolCall &call) { return call.name == toolName; });
        if (named != calls.cend() && options.contains(ApprovalDecisionOption::allowAlways))
            return Kind(Kind::MachineOption{ApprovalDecisionOption::allowAlways});
        return std::nullopt;
    }
    if (canAddPermanentRule())
        return wish;
    return std::nullopt;
}

void ConversationModel::beginApprovalReview(const ApprovalReviewRequest::Kind &wish)
{
    if (m_isTornDown || !canDecideApproval() || m_unresolvedDecisionRecovery)
        return;
    const auto *approval = m_live.get()->pending->getIf<PendingDecision::Approval>();
    if (!approval)
        return;
    const auto kind = resolveReviewKind(wish, approval->calls);
    if (!kind)
        return;
    ApprovalReviewRequest review{QUuid::createUuid(),
                                 *kind,
                                 m_live.get()->runId,
                                 m_agentId.get(),
                                 approval->calls,
                                 m_decisionContextGeneration,
                                 m_decisionDepartureGeneration};
    if (const auto *rule = kind->getIf<ApprovalReviewRequest::Kind::PermanentRule>()) {
        if (!m_canChangeAgentRules || !review.ruleToolNames().contains(rule->toolName))
            return;
    }
    m_approvalReview.set(review);
}

bool ConversationModel::isApprovalReviewCurrent(const ApprovalReviewRequest &review) const
{
    using Kind = ApprovalReviewRequest::Kind;
    if (!m_approvalReview.get() || m_approvalReview.get()->id != review.id)
        return false;
    if (m_isTornDown || !canDecideApproval() || m_unresolvedDecisionRecovery)
        return false;
    if (review.agentID != m_agentId.get() || review.contextGeneration != m_decisionContextGeneration
        || review.departureGeneration != m_decisionDepartureGeneration)
        return false;
    const auto &live = m_live.get();
    if (!live || live->runId != review.runID || !live->pending)
        return false;
    const auto *approval = live->pending->getIf<PendingDecision::Approval>();
    if (!approval || approval->calls != review.calls)
        return false;
    if (const auto *machine = review.kind.getIf<Kind::MachineOption>())
        return approvalOptions().contains(machine->option);
    if (const auto *rule = review.kind.getIf<Kind::PermanentRule>())
        return canAddPermanentRule() && review.ruleToolNames().contains(rule->toolName);
    return true;
}

void ConversationModel::submitApprovalReview(const ApprovalReviewRequest &review, const QString &text)
{
    using Kind = ApprovalReviewRequest::Kind;
    if (!isApprovalReviewCurrent(review))
        return;
    const QString trimmedText = text.trimmed();
    const auto *machine = review.kind.getIf<Kind::MachineOption>();
    const auto *rule = review.kind.getIf<Kind::PermanentRule>();
    const bool allows = review.kind.is<Kind::Allow>() || rule || (machine && machine->option.isAllow());
    // Over the limit the sheet stays open with the text as it is.
    if (trimmedText.size() > (allows ? maxApprovalNoteLength : maxRejectionReasonLength))
        return;

    QString action = allows ? QStringLiteral("approve") : QStringLiteral("reject");
    std::optional<QByteArray> body;
    std::optional<QByteArray> ruleBody;
    try {
        if (machine) {
            body = machineOptionBody(machine->option, trimmedText);
        } else if (allows) {
            if (!trimmedText.isEmpty()) {
                vrax::RunApproveRequest approve;
                approve.response = trimmedText;
                body = encodeConversationBody(m_client, approve);
            }
        } else {
            vrax::RejectRunRequest reject;
            if (!trimmedText.isEmpty())
                reject.reason = trimmedText;
            body = encodeConversationBody(m_client, reject);
        }
        if (rule) {
            vrax::AgentToolOverrideUpdate update;
            update.toolName = rule->toolName;
            update.trustLevel = vrax::AgentToolOverrideTrustLevel::alwaysAllow();
            ruleBody = encodeConversationBody(m_client, update);
        }
    } catch (const AppError &error) {
        reportActionError(error);
        return;
    } catch (const std::exception &error) {
        reportActionError(
            AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), QString::fromUtf8(error.what())));
        return;
    }

    DecisionRequest request;
    request.id = QUuid::createUuid();
    request.runID = review.runID;
    request.action = action;
    request.body = body;
    request.pending = PendingDecision(PendingDecision::Approval{review.calls});
    request.status = RunStatusValue(RunStatusValue::Kind::awaitingApproval);
    request.contextGeneration = review.contextGeneration;
    request.idempotencyKey = conversationWriteKey();
    if (machine)
        request.machineOption = machine->option;
    request.draftRevisionAtStart = m_draftRevision;
    request.departureGeneration = review.departureGeneration;
    if (rule)
        request.approvalRule = ApprovalRuleConfirmation{review.id, review.agentID, rule->toolName};
    const bool approves = allows;
    request.onSuccess = [approves](ConversationModel &model) {
        finishDecision(model, approves ? std::optional(RunStatusValue::Kind::running) : std::nullopt);
    };

    ChangeBatch batch(this);
    m_approvalReview.set(std::nullopt);
    if (rule) {
        m_approvalRuleReceipts.modify([&](QList<ApprovalRuleReceipt> &receipts) {
            receipts.append(ApprovalRuleReceipt{review.id, review.agentID, rule->toolName, false, RuleOutcome::saving,
                                                std::nullopt});
        });
        saveRuleThenDecide(ApprovalRuleRequest{std::move(request), *ruleBody, conversationWriteKey()});
        return;
    }
    submitDecision(std::move(request));
}

void ConversationModel::dismissApprovalReview(const QUuid &id)
{
    if (m_approvalReview.get() && m_approvalReview.get()->id == id)
        m_approvalReview.set(std::nullopt);
}

// --- Sending ---------------------------------------------------------------------------------

void ConversationModel::submitDecision(DecisionRequest request)
{
    if (!isDecisionRequestCurrent(request) || !canSubmitDecision(request.action))
        return;
    // While a decision's outcome is open, only that same decision goes out again.
    if (m_unresolvedDecisionRecovery && m_unresolvedDecisionRecovery->request.id != request.id)
        return;
    const QUuid attempt = QUuid::createUuid();
    ChangeBatch batch(this);
    m_decisionAttemptID = attempt;
    m_failedDecisionRecovery.reset();
    modifyLive([](LiveRun &run) { run.isDeciding = true; });
    if (m_unresolvedDecisionRecovery && m_decisionRecoveryReceipt.get()) {
        DecisionRecoveryReceipt receipt = *m_decisionRecoveryReceipt.get();
        receipt.outcome = DecisionRecoveryReceipt::Outcome::retrying;
        m_decisionRecoveryReceipt.set(receipt);
    }
    m_actionError.set(std::nullopt);
    m_failedApprovalRuleRecovery.reset();
    if (request.approvalRule)
        updateApprovalRuleReceipt(request.approvalRule->receiptID, std::nullopt, RuleOutcome::awaitingApproval,
                                  std::nullopt);
    if (request.action == QLatin1String("reject")) {
        // Declined from now on; a failed reject takes the mark back.
        m_declinedRunIds.insert(request.runID);
        m_declinedRunAttempts.insert(request.runID, attempt);
    }
    vrax::RequestSpec spec = decisionPost(request.runID, request.action, request.body, request.idempotencyKey);
    trackActionTask(spawnWeak(this, &ConversationModelTasks::performDecision, attempt, std::move(request), spec));
}

vrax::Task<> ConversationModelTasks::performDecision(WeakModel<ConversationModel> self, QUuid attempt,
                                                     ConversationDecisionRequest request, vrax::RequestSpec spec)
{
    std::optional<vrax::VRAXClient> client;
    {
        auto model = self.lock();
        if (!model)
            co_return;
        if (!model->isAttemptCurrent(attempt) || !model->isDecisionRequestCurrent(request)
            || !decisionDepartureHolds(*model, request)) {
            model->abandonDecision(request, attempt);
            co_return;
        }
        client = model->m_client;
    }

    if (request.approvalRule) {
        // The approval relies on the saved rule: read the agent back and send
        // nothing unless the rule is in force there.
        const ConversationApprovalRuleConfirmation rule = *request.approvalRule;
        std::optional<vrax::JSONValue> agent;
        std::optional<AppError> failure;
        try {
            vrax::JSONValue read = co_await sendDecoding<vrax::JSONValue>(*client, agentReadRequest(rule.agentID));
            agent = std::move(read);
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
        if (failure) {
            co_await handleDecisionFailure(self, *failure, request, attempt, false);
            co_return;
        }
        vrax::CancellationToken cancellation = co_await vrax::currentCancellation();
        {
            auto model = self.lock();
            if (!model)
                co_return;
            if (!model->isAttemptCurrent(attempt) || !model->isDecisionRequestCurrent(request)
                || !request.departureGeneration || *request.departureGeneration != model->m_decisionDepartureGeneration
                || cancellation.isCancelled()) {
                model->abandonApprovalRuleSave(request, attempt);
                co_return;
            }
            if (!toolRuleInForce(*agent, rule.toolName)) {
                ChangeBatch batch(model.get());
                model->updateApprovalRuleReceipt(rule.receiptID, std::nullopt, RuleOutcome::ruleChanged, std::nullopt);
                model->m_decisionAttemptID.reset();
                model->modifyLive([](LiveRun &run) { run.isDeciding = false; });
                co_return;
            }
        }
    }

    if (request.approvalRule || request.requiresFreshRetryPreflight || request.machineOption) {
        // Read the run first: the decision goes out only while the run still
        // waits for exactly it.
        bool stillPending = false;
        std::optional<AppError> failure;
        try {
            stillPending = co_await verifyDecisionStillPending(self, request);
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
        if (failure) {
            co_await handleDecisionFailure(self, *failure, request, attempt, false);
            co_return;
        }
        auto model = self.lock();
        if (!model)
            co_return;
        if (!stillPending || !model->isAttemptCurrent(attempt)) {
            if (request.approvalRule)
                model->abandonApprovalRuleSave(request, attempt);
            else
                model->abandonDecision(request, attempt);
            co_return;
        }
    }

    {
        vrax::CancellationToken cancellation = co_await vrax::currentCancellation();
        auto model = self.lock();
        if (!model)
            co_return;
        if (!model->isAttemptCurrent(attempt) || !model->isDecisionRequestCurrent(request) || cancellation.isCancelled()
            || !decisionDepartureHolds(*model, request)) {
            model->abandonDecision(request, attempt);
            co_return;
        }
    }
    std::optional<AppError> failure;
    try {
        // Any success counts, an empty one included: the reply is not read.
        co_await sendRetryingInFlight(*client, spec);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (failure) {
        co_await handleDecisionFailure(self, *failure, request, attempt, true);
        co_return;
    }
    auto model = self.lock();
    if (model)
        model->handleDecisionOutcome(request, attempt);
}

// --- Verification ------------------------------------------------------------------------------

vrax::Task<bool> ConversationModelTasks::verifyDecisionStillPending(WeakModel<ConversationModel> self,
                                                                    ConversationDecisionRequest request)
{
    std::optional<vrax::Task<vrax::GetRunResponse>> read;
    {
        auto model = self.lock();
        if (!model)
            co_return false;
        read.emplace(model->fetchRun(request.runID));
    }
    vrax::GetRunResponse run = co_await std::move(*read);
    vrax::CancellationToken cancellation = co_await vrax::currentCancellation();
    auto model = self.lock();
    if (!model || cancellation.isCancelled())
        co_return false;
    co_return model->applyDecisionVerification(request, run);
}

bool ConversationModel::applyDecisionVerification(const DecisionRequest &request, const vrax::GetRunResponse &run)
{
    if (!isDecisionRequestCurrent(request) || !decisionDepartureHolds(*this, request) || run.runId != request.runID
        || run.agentId != m_agentId.get())
        return false;
    const RunStatusValue status = RunStatusValue::fromWire(run.status.rawValue());
    if (status.is(RunStatusValue::Kind::unknown))
        throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                       QStringLiteral("The platform returned an unknown run state, so the original decision could "
                                      "not be verified."));
    const std::optional<QString> mode =
        run.executionMode ? std::optional<QString>(run.executionMode->rawValue()) : std::nullopt;
    const auto noteOwnerRead = [this, &mode]() {
        modifyLive([&mode](LiveRun &live) {
            live.executionMode = mode;
            live.approvalOwnerWasRead = true;
        });
    };
    std::optional<PendingDecision> pending;
    try {
        pending = pendingDecisionFromRun(run);
    } catch (const AppError &error) {
        // Missing details are tolerated for a plain first attempt only: then
        // the status alone tells whether the run still waits.
        if (!isPendingDetailsUnavailable(error) || mode == QStringLiteral("bridge")
            || request.requiresFreshRetryPreflight || request.approvalRule)
            throw;
        noteOwnerRead();
        return status == request.status;
    }
    const bool ruleOnNonAsyncRun = request.approvalRule && mode && *mode != QLatin1String("async");
    bool optionStillOffered = true;
    if (request.machineOption) {
        const auto *approval = pending ? pending->getIf<PendingDecision::Approval>() : nullptr;
        const QString wire = request.machineOption->wireValue();
        optionStillOffered =
            approval && !approval->calls.isEmpty()
            && std::all_of(approval->calls.cbegin(), approval->calls.cend(), [&wire](const PendingToolCall &call) {
                   return call.options && call.options->contains(wire);
               });
    }
    if (status == request.status && pending == request.pending && optionStillOffered && !ruleOnNonAsyncRun) {
        noteOwnerRead();
        return true;
    }
    // The run has moved on: show it as it is now.
    ChangeBatch batch(this);
    resolveDecisionRecovery(request.id, true);
    modifyLive([&](LiveRun &live) {
        live.status = status;
        live.pending = pending;
        live.executionMode = mode;
        live.approvalOwnerWasRead = true;
    });
    return false;
}

void ConversationModel::runRefinementAccepted(const QString &note, const RunRefinementContext &context,
                                              const QString &draftText, qint64 draftRevision)
{
    if (m_isTornDown || !m_live.get() || m_live.get()->runId != context.runID || m_agentId.get() != context.agentID)
        return;
    ChangeBatch batch(this);
    if (m_draftRevision == draftRevision && m_draftText.get() == draftText && draftText.trimmed() == note)
        setDraftText(QString());
    if (m_live.get() && !m_live.get()->hasEnded()) {
        TranscriptEntry entry;
        entry.id = QStringLiteral("local-") + context.runID + QStringLiteral("-answer-") + conversationWriteKey();
        entry.role = TranscriptEntry::Role(TranscriptRoleKind::user);
        entry.text = note;
        entry.runId = context.runID;
        entry.timestamp = vrax::Clock::current().wallNow();
        entry.isLocal = true;
        appendLocalEntry(entry);
    }
    const auto current = runRefinementContext();
    if (!current || !(*current == context))
        return;
    finishDecision(*this, RunStatusValue::Kind::queued);
}

std::function<void()> ConversationModel::pendingDetailsRetry(const QString &runId, const QUuid &errorID)
{
    const auto applies = [runId, errorID](const ConversationModel &model) {
        const auto &live = model.m_live.get();
        return !model.m_isTornDown && live && live->runId == runId && live->pendingDetailsError
               && live->pendingDetailsError->id == errorID;
    };
    if (!applies(*this))
        return {};
    const qint64 generation = m_decisionContextGeneration;
    const qint64 departure = m_decisionDepartureGeneration;
    return [self = weakSelf(), applies, runId, generation, departure]() {
        auto model = self.lock();
        if (!model || !applies(*model) || model->m_decisionContextGeneration != generation
            || model->m_decisionDepartureGeneration != departure)
            return;
        model->trackActionTask(spawnWeak(model.get(), &ConversationModelTasks::loadPendingDetails, runId));
    };
}

std::optional<RunFailure> ConversationModel::cutReplyFailure(const TranscriptEntry &entry) const
{
    if (!entry.role.is(TranscriptRoleKind::assistant) || (m_lastOutcomeRunId && *m_lastOutcomeRunId == entry.runId)
        || m_cutReplies->isEmpty())
        return std::nullopt;
    const auto it = m_cutReplies->constFind(entry.id);
    if (it == m_cutReplies->cend())
        return std::nullopt;
    return *it;
}

void ConversationModel::verifyLiveRun(const QString &runId)
{
    if (m_isTornDown || !m_live.get() || m_live.get()->runId != runId)
        return;
    trackActionTask(spawnWeak(this, &ConversationModelTasks::verify, runId, m_decisionContextGeneration,
                              m_decisionDepartureGeneration));
}

vrax::Task<> ConversationModel::refreshPendingDecision(QString runId)
{
    return ConversationModelTasks::refreshPendingDecision(weakSelf(), std::move(runId));
}

vrax::Task<> ConversationModelTasks::refreshPendingDecision(WeakModel<ConversationModel> self, QString runId)
{
    qint64 generation = 0;
    qint64 departure = 0;
    std::optional<vrax::Task<vrax::GetRunResponse>> read;
    {
        auto model = self.lock();
        if (!model || model->m_isTornDown || !model->m_live.get() || model->m_live.get()->runId != runId)
            co_return;
        generation = model->m_decisionContextGeneration;
        departure = model->m_decisionDepartureGeneration;
        read.emplace(model->fetchRun(runId));
    }
    std::optional<vrax::GetRunResponse> run;
    std::optional<AppError> failure;
    try {
        vrax::GetRunResponse reply = co_await std::move(*read);
        run = std::move(reply);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    vrax::CancellationToken cancellation = co_await vrax::currentCancellation();
    auto model = self.lock();
    if (!model || model->m_isTornDown || !model->m_live.get() || model->m_live.get()->runId != runId
        || cancellation.isCancelled() || model->m_decisionContextGeneration != generation
        || model->m_decisionDepartureGeneration != departure)
        co_return; // the situation changed: what was read no longer counts
    if (run) {
        if (run->runId != runId || run->agentId != model->m_agentId.get()) {
            failure = AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                               QStringLiteral("Run owner does not match the reviewed agent."));
        } else {
            try {
                (void)pendingDecisionFromRun(*run);
            } catch (const AppError &error) {
                if (!isPendingDetailsUnavailable(error)) {
                    failure = error;
                } else {
                    // What the run waits for is known, its details are not:
                    // the card says so and offers to read again.
                    const AppError missing = error;
                    const RunStatusValue status = RunStatusValue::fromWire(run->status.rawValue());
                    model->modifyLive([&](LiveRun &live) {
                        live.status = status;
                        live.pendingDetailsError = missing;
                    });
                    co_return;
                }
            }
            if (!failure) {
                model->applyRunDetails(*run);
                co_return;
            }
        }
    }
    model->reportActionError(*failure);
}

bool ConversationModel::isDecisionReadVerified(const QString &runId) const
{
    return !m_isTornDown && m_live.get() && m_live.get()->runId == runId && m_verifiedDecisionRead
           && m_verifiedDecisionRead->runID == runId
           && m_verifiedDecisionRead->generation == m_decisionContextGeneration
           && m_verifiedDecisionRead->departure == m_decisionDepartureGeneration;
}

vrax::Task<> ConversationModel::openApprovalReview(QString runId, ApprovalReviewRequest::Kind wish)
{
    return ConversationModelTasks::openApprovalReview(weakSelf(), std::move(runId), std::move(wish));
}

vrax::Task<> ConversationModelTasks::openApprovalReview(WeakModel<ConversationModel> self, QString runId,
                                                        ApprovalReviewRequest::Kind wish)
{
    qint64 departure = 0;
    qint64 generation = 0;
    {
        auto model = self.lock();
        if (!model || model->m_isTornDown || !model->m_canWrite
            || (model->m_live.get() && model->m_live.get()->runId != runId))
            co_return;
        model->m_actionError.set(std::nullopt);
        if (!model->m_live.get())
            model->followRun(runId);
        departure = model->m_decisionDepartureGeneration;
        generation = model->m_decisionContextGeneration;
    }
    bool readAgain = false;
    {
        co_await refreshPendingDecision(self, runId);
        vrax::CancellationToken cancellation = co_await vrax::currentCancellation();
        auto model = self.lock();
        if (!model || model->m_isTornDown || cancellation.isCancelled()
            || model->m_decisionDepartureGeneration != departure || !model->m_live.get()
            || model->m_live.get()->runId != runId || model->m_actionError.get())
            co_return;
        // A read overtaken by the run's own events is read once more.
        readAgain = model->m_decisionContextGeneration != generation && !model->isDecisionReadVerified(runId);
    }
    if (readAgain) {
        co_await refreshPendingDecision(self, runId);
        vrax::CancellationToken cancellation = co_await vrax::currentCancellation();
        auto model = self.lock();
        if (!model || model->m_isTornDown || cancellation.isCancelled()
            || model->m_decisionDepartureGeneration != departure || !model->m_live.get()
            || model->m_live.get()->runId != runId || model->m_actionError.get())
            co_return;
        if (!model->isDecisionReadVerified(runId)) {
            model->reportActionError(AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry()));
            co_return;
        }
    }
    auto model = self.lock();
    if (!model)
        co_return;
    model->beginApprovalReview(wish);
    if (model->m_approvalReview.get() || model->m_actionError.get() || !model->m_live.get()
        || !model->m_live.get()->pending)
        co_return;
    const auto *approval = model->m_live.get()->pending->getIf<PendingDecision::Approval>();
    if (approval && !approval->calls.isEmpty())
        model->reportActionError(AppError(
            AppError::Kind::noPermission, ErrorRecovery::none(),
            QStringLiteral("The requested permission or machine decision is not available for this approval.")));
}

// --- Outcome and failure ----------------------------------------------------------------------

void ConversationModel::handleDecisionOutcome(const DecisionRequest &request, const QUuid &attempt)
{
    if (m_isTornDown)
        return;
    ChangeBatch batch(this);
    resolveDecisionRecovery(request.id, false);
    if (request.approvalRule)
        updateApprovalRuleReceipt(request.approvalRule->receiptID, std::nullopt, RuleOutcome::allowed, std::nullopt);
    const auto sameDecision = [&request](const RecoveredDecisionAnswer &answer) { return answer.id == request.id; };
    if (std::any_of(m_recoveredDecisionAnswers->cbegin(), m_recoveredDecisionAnswers->cend(), sameDecision))
        m_recoveredDecisionAnswers.modify([&](QList<RecoveredDecisionAnswer> &list) { list.removeIf(sameDecision); });
    m_explicitlyRestoredDecisionDrafts.remove(request.id);
    if (onDecisionMade)
        onDecisionMade();
    // The words handed back are in the platform now: they leave the composer
    // unless the person has touched it since.
    if (request.restoredDraft && request.restoredDraft->revision == m_draftRevision
        && request.restoredDraft->text == m_draftText.get())
        setDraftText(QString());
    if (m_live.get() && m_live.get()->runId == request.runID && !m_live.get()->hasEnded() && request.onAccepted)
        request.onAccepted(*this);
    if (isAttemptCurrent(attempt) && isDecisionRequestCurrent(request)) {
        m_decisionAttemptID.reset();
        modifyLive([](LiveRun &run) { run.isDeciding = false; });
        if (request.onSuccess)
            request.onSuccess(*this);
    }
}

vrax::Task<> ConversationModelTasks::handleDecisionFailure(WeakModel<ConversationModel> self, AppError error,
                                                           ConversationDecisionRequest request, QUuid attempt,
                                                           bool postFailed)
{
    const AppError failure = error.forAgentOperation();
    bool definiteFailureOfResend = false;
    {
        auto model = self.lock();
        if (!model)
            co_return;
        ChangeBatch batch(model.get());
        // The traces of this attempt go, whether or not it is still current.
        if (request.action == QLatin1String("reject"))
            model->clearDeclinedRun(request.runID, attempt);
        const auto restored = model->restoreDecisionDraft(request);
        if (request.approvalRule && !model->m_isTornDown)
            model->updateApprovalRuleReceipt(request.approvalRule->receiptID, std::nullopt, RuleOutcome::failed,
                                             failure);
        if (!model->isAttemptCurrent(attempt) || !model->isDecisionRequestCurrent(request))
            co_return;
        model->m_decisionAttemptID.reset();
        model->modifyLive([](LiveRun &run) { run.isDeciding = false; });

        ConversationDecisionRequest resend = request;
        resend.restoredDraft = restored;
        const bool retryable = offersDecisionRetry(failure);
        if (postFailed) {
            if (retryable)
                resend.requiresFreshRetryPreflight = true;
            if (failure.needsFreshIdempotencyKey()) {
                resend.idempotencyKey = conversationWriteKey();
                resend.requiresFreshRetryPreflight = true;
            }
        }
        const bool resendOfUnresolved =
            model->m_unresolvedDecisionRecovery && model->m_unresolvedDecisionRecovery->request.id == request.id;
        if (resendOfUnresolved && !retryable && failure.kind != AppError::Kind::mfaRequired
            && failure.kind != AppError::Kind::cancelled) {
            definiteFailureOfResend = true;
        } else {
            // Whether the platform took it is unknown: the same decision, under
            // the same key, is offered again once the run has been read.
            if (resendOfUnresolved
                || (postFailed && retryable && failure.kind != AppError::Kind::mfaRequired
                    && !failure.needsFreshIdempotencyKey()))
                model->recordUnresolvedDecision(resend, failure);
            if (failure.kind != AppError::Kind::notFound && failure.kind != AppError::Kind::conflict) {
                model->reportActionError(failure);
                if (failure.kind == AppError::Kind::mfaRequired || retryable)
                    model->m_failedDecisionRecovery = ConversationFailedDecisionRecovery{failure.id, resend};
                co_return;
            }
        }
        // Not found, conflict, or a resend that failed for good: the run is
        // read again before anything is said about it.
        request = resend;
    }
    co_await refreshPendingDecision(self, request.runID);
    auto model = self.lock();
    if (!model)
        co_return;
    ChangeBatch batch(model.get());
    if (definiteFailureOfResend && model->m_unresolvedDecisionRecovery
        && model->m_unresolvedDecisionRecovery->request.id == request.id)
        model->resolveDecisionRecovery(request.id, false);
    if (!model->isDecisionRequestCurrent(request) || !model->canSubmitDecision(request.action))
        co_return; // the person could no longer take it: the old error says nothing useful
    model->reportActionError(failure);
    if (!definiteFailureOfResend && failure.kind == AppError::Kind::conflict && offersDecisionRetry(failure))
        model->m_failedDecisionRecovery = ConversationFailedDecisionRecovery{failure.id, request};
}

// --- Abandoned decisions and the person's text -------------------------------------------------

void ConversationModel::releaseAttempt(const QUuid &attempt)
{
    if (!isAttemptCurrent(attempt))
        return;
    m_decisionAttemptID.reset();
    modifyLive([](LiveRun &run) { run.isDeciding = false; });
}

void ConversationModel::noteRuleRequestChanged(const DecisionRequest &request)
{
    if (request.approvalRule)
        updateApprovalRuleReceipt(request.approvalRule->receiptID, std::nullopt, RuleOutcome::requestChanged,
                                  std::nullopt);
}

void ConversationModel::abandonDecision(const DecisionRequest &request, const QUuid &attempt)
{
    ChangeBatch batch(this);
    noteRuleRequestChanged(request);
    if (request.action == QLatin1String("reject"))
        clearDeclinedRun(request.runID, attempt);
    restoreDecisionDraft(request);
    if (m_unresolvedDecisionRecovery && m_unresolvedDecisionRecovery->request.id == request.id
        && m_decisionRecoveryReceipt.get()) {
        DecisionRecoveryReceipt receipt = *m_decisionRecoveryReceipt.get();
        receipt.outcome = DecisionRecoveryReceipt::Outcome::waiting;
        m_decisionRecoveryReceipt.set(receipt);
    }
    if (!isAttemptCurrent(attempt))
        return;
    m_decisionAttemptID.reset();
    if (m_live.get() && m_live.get()->runId == request.runID
        && m_decisionContextGeneration == request.contextGeneration)
        modifyLive([](LiveRun &run) { run.isDeciding = false; });
}

void ConversationModel::abandonApprovalRuleSave(const DecisionRequest &request, const QUuid &attempt)
{
    ChangeBatch batch(this);
    noteRuleRequestChanged(request);
    releaseAttempt(attempt);
}

void ConversationModel::clearDeclinedRun(const QString &runId, const QUuid &attempt)
{
    const auto it = m_declinedRunAttempts.constFind(runId);
    if (it == m_declinedRunAttempts.cend() || *it != attempt)
        return; // marked by another attempt: that one's mark stays
    m_declinedRunAttempts.remove(runId);
    m_declinedRunIds.remove(runId);
}

std::optional<ConversationModel::RestoredDecisionDraft>
ConversationModel::restoreDecisionDraft(const DecisionRequest &request)
{
    if (m_isTornDown || !request.restoreOnFailure)
        return std::nullopt;
    const QString &text = *request.restoreOnFailure;
    const auto standing = [this](const RestoredDecisionDraft &draft) {
        return draft.revision == m_draftRevision && draft.text == m_draftText.get();
    };
    if (const auto it = m_explicitlyRestoredDecisionDrafts.constFind(request.id);
        it != m_explicitlyRestoredDecisionDrafts.cend() && standing(*it))
        return request.restoredDraft;
    if (request.restoredDraft) {
        if (standing(*request.restoredDraft))
            return request.restoredDraft;
    } else if (m_draftText->isEmpty() && m_draftRevision == request.draftRevisionAtStart) {
        // Nobody typed since the decision started: the words go back where they were.
        setDraftText(text);
        return RestoredDecisionDraft{text, m_draftRevision};
    }
    // The composer holds something else: the words wait in the transcript.
    const bool held =
        std::any_of(m_recoveredDecisionAnswers->cbegin(), m_recoveredDecisionAnswers->cend(),
                    [&request](const RecoveredDecisionAnswer &answer) { return answer.id == request.id; });
    if (!held)
        m_recoveredDecisionAnswers.modify([&](QList<RecoveredDecisionAnswer> &list) {
            list.append(RecoveredDecisionAnswer{request.id, text});
        });
    return request.restoredDraft;
}

void ConversationModel::restoreRecoveredAnswer(const QUuid &id)
{
    if (m_isTornDown || !m_canWrite)
        return;
    const auto answers = m_recoveredDecisionAnswers.get();
    const auto found = std::find_if(answers.cbegin(), answers.cend(),
                                    [&id](const RecoveredDecisionAnswer &answer) { return answer.id == id; });
    if (found == answers.cend())
        return;
    QList<QUuid> standing;
    for (auto it = m_explicitlyRestoredDecisionDrafts.cbegin(); it != m_explicitlyRestoredDecisionDrafts.cend(); ++it) {
        if (it->revision == m_draftRevision && it->text == m_draftText.get())
            standing.append(it.key());
    }
    standing.append(id);
    ChangeBatch batch(this);
    const QString current = m_draftText;
    setDraftText(current.isEmpty() ? found->text : found->text + QStringLiteral("\n\n") + current);
    // Every answer restored into this very composer text still stands.
    for (const QUuid &restored : standing)
        m_explicitlyRestoredDecisionDrafts.insert(restored, RestoredDecisionDraft{m_draftText, m_draftRevision});
    m_recoveredDecisionAnswers.modify([&id](QList<RecoveredDecisionAnswer> &list) {
        list.removeIf([&id](const RecoveredDecisionAnswer &answer) { return answer.id == id; });
    });
}

// --- Permanent tool rules ----------------------------------------------------------------------

void ConversationModel::updateApprovalRuleReceipt(const QUuid &id, std::optional<bool> isSaved, RuleOutcome outcome,
                                                  const std::optional<AppError> &error)
{
    const auto &receipts = m_approvalRuleReceipts.get();
    const auto found = std::find_if(receipts.cbegin(), receipts.cend(),
                                    [&id](const ApprovalRuleReceipt &receipt) { return receipt.id == id; });
    if (found == receipts.cend())
        return;
    const auto index = std::distance(receipts.cbegin(), found);
    m_approvalRuleReceipts.modify([&](QList<ApprovalRuleReceipt> &list) {
        ApprovalRuleReceipt &receipt = list[index];
        if (isSaved)
            receipt.isSaved = *isSaved;
        receipt.outcome = outcome;
        receipt.error = error;
    });
}

void ConversationModel::saveRuleThenDecide(const ApprovalRuleRequest &rule)
{
    const DecisionRequest &decision = rule.decision;
    if (!decision.approvalRule || !isDecisionRequestCurrent(decision) || !canSubmitDecision(decision.action)
        || !m_canChangeAgentRules || !decision.departureGeneration
        || *decision.departureGeneration != m_decisionDepartureGeneration)
        return;
    const QUuid attempt = QUuid::createUuid();
    ChangeBatch batch(this);
    m_decisionAttemptID = attempt;
    m_failedApprovalRuleRecovery.reset();
    m_failedDecisionRecovery.reset();
    m_actionError.set(std::nullopt);
    modifyLive([](LiveRun &run) { run.isDeciding = true; });
    updateApprovalRuleReceipt(decision.approvalRule->receiptID, std::nullopt, RuleOutcome::saving, std::nullopt);
    trackActionTask(spawnWeak(this, &ConversationModelTasks::saveApprovalRule, attempt, rule));
}

vrax::Task<> ConversationModelTasks::saveApprovalRule(WeakModel<ConversationModel> self, QUuid attempt,
                                                      ConversationApprovalRuleRequest rule)
{
    const ConversationDecisionRequest &decision = rule.decision;
    const ConversationApprovalRuleConfirmation confirmation = *decision.approvalRule;
    const auto stillOwned = [](ConversationModel &model, const ConversationDecisionRequest &request, const QUuid &id) {
        return model.isAttemptCurrent(id) && model.isDecisionRequestCurrent(request) && request.departureGeneration
               && *request.departureGeneration == model.m_decisionDepartureGeneration;
    };
    std::optional<vrax::VRAXClient> client;
    {
        vrax::CancellationToken cancellation = co_await vrax::currentCancellation();
        auto model = self.lock();
        if (!model)
            co_return;
        if (!stillOwned(*model, decision, attempt) || cancellation.isCancelled()) {
            model->abandonApprovalRuleSave(decision, attempt);
            co_return;
        }
        client = model->m_client;
    }

    std::optional<AppError> failure;
    bool writeFailed = false;
    bool stillPending = false;
    try {
        stillPending = co_await verifyDecisionStillPending(self, decision);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (!failure) {
        {
            auto model = self.lock();
            if (!model)
                co_return;
            if (!stillPending || !model->isAttemptCurrent(attempt)) {
                // Answered elsewhere or moved on: nothing is written.
                model->abandonApprovalRuleSave(decision, attempt);
                co_return;
            }
        }
        try {
            // Any success counts, an empty one included: the reply is not read.
            co_await sendRetryingInFlight(*client,
                                          toolRuleWrite(confirmation.agentID, rule.ruleBody, rule.ruleIdempotencyKey));
        } catch (...) {
            failure = AppError::fromCurrentException();
            writeFailed = true;
        }
    }

    vrax::CancellationToken cancellation = co_await vrax::currentCancellation();
    auto model = self.lock();
    if (!model || model->m_isTornDown)
        co_return;
    ChangeBatch batch(model.get());
    if (!failure) {
        model->updateApprovalRuleReceipt(confirmation.receiptID, true, RuleOutcome::awaitingApproval, std::nullopt);
        if (stillOwned(*model, decision, attempt) && !cancellation.isCancelled()) {
            model->m_decisionAttemptID.reset();
            model->modifyLive([](LiveRun &run) { run.isDeciding = false; });
            // The approval itself, under its own key.
            model->submitDecision(decision);
        } else {
            model->abandonApprovalRuleSave(decision, attempt);
        }
        co_return;
    }
    model->updateApprovalRuleReceipt(confirmation.receiptID, std::nullopt, RuleOutcome::failed, *failure);
    if (!stillOwned(*model, decision, attempt))
        co_return; // the receipt shows the failure
    model->m_decisionAttemptID.reset();
    model->modifyLive([](LiveRun &run) { run.isDeciding = false; });
    model->reportActionError(*failure);
    if (offersDecisionRetry(*failure) || failure->kind == AppError::Kind::mfaRequired) {
        ConversationApprovalRuleRequest retry = rule;
        if (writeFailed && failure->needsFreshIdempotencyKey())
            retry.ruleIdempotencyKey = conversationWriteKey();
        model->m_failedApprovalRuleRecovery = ConversationFailedApprovalRuleRecovery{failure->id, retry};
    }
}

void ConversationModel::dismissApprovalRuleReceipt(const QUuid &id)
{
    const auto &receipts = m_approvalRuleReceipts.get();
    const auto found = std::find_if(receipts.cbegin(), receipts.cend(),
                                    [&id](const ApprovalRuleReceipt &receipt) { return receipt.id == id; });
    if (found == receipts.cend() || found->outcome == RuleOutcome::saving
        || found->outcome == RuleOutcome::awaitingApproval)
        return; // work on it is still under way
    m_approvalRuleReceipts.modify([&id](QList<ApprovalRuleReceipt> &list) {
        list.removeIf([&id](const ApprovalRuleReceipt &receipt) { return receipt.id == id; });
    });
}

// --- Unresolved decisions and retries ----------------------------------------------------------

void ConversationModel::recordUnresolvedDecision(const DecisionRequest &request, const AppError &error)
{
    m_unresolvedDecisionRecovery = UnresolvedDecisionRecovery{request, error};
    m_decisionRecoveryReceipt.set(
        DecisionRecoveryReceipt::make(request.id, request.action, request.pending, request.restoreOnFailure, error));
}

void ConversationModel::resolveDecisionRecovery(const QUuid &id, bool requestChanged)
{
    const bool ours = m_unresolvedDecisionRecovery && m_unresolvedDecisionRecovery->request.id == id;
    const bool receiptIsThis = m_decisionRecoveryReceipt.get() && m_decisionRecoveryReceipt.get()->id == id;
    if (!ours && (requestChanged || !receiptIsThis))
        return;
    m_unresolvedDecisionRecovery.reset();
    if (!receiptIsThis)
        return;
    if (requestChanged) {
        // The receipt stays, saying the run no longer waits for that decision.
        DecisionRecoveryReceipt receipt = *m_decisionRecoveryReceipt.get();
        receipt.outcome = DecisionRecoveryReceipt::Outcome::requestChanged;
        receipt.presentationID = QUuid::createUuid();
        m_decisionRecoveryReceipt.set(receipt);
        return;
    }
    m_decisionRecoveryReceipt.set(std::nullopt);
}

void ConversationModel::settleUnresolvedDecision(bool overtaken)
{
    if (m_unresolvedDecisionRecovery)
        resolveDecisionRecovery(m_unresolvedDecisionRecovery->request.id, overtaken);
}

void ConversationModel::dismissDecisionRecoveryReceipt(const QUuid &id)
{
    if (m_decisionRecoveryReceipt.get() && m_decisionRecoveryReceipt.get()->id == id && !m_unresolvedDecisionRecovery)
        m_decisionRecoveryReceipt.set(std::nullopt);
}

void ConversationModel::noteLiveDecisionState(const QString &runId, const RunStatusValue &status,
                                              const std::optional<PendingDecision> &pending)
{
    if (status.is(RunStatusValue::Kind::unknown) || !m_unresolvedDecisionRecovery
        || m_unresolvedDecisionRecovery->request.runID != runId)
        return;
    const DecisionRequest &request = m_unresolvedDecisionRecovery->request;
    if (!(status == request.status) || pending != request.pending)
        resolveDecisionRecovery(request.id, true);
}

bool ConversationModel::canRetryUnresolvedDecision(const DecisionRequest &request) const
{
    const auto &live = m_live.get();
    return !m_isTornDown && m_canWrite && live && live->runId == request.runID && live->status == request.status
           && live->pending == request.pending && !live->isCancelling
           && (!request.approvalRule || m_canChangeAgentRules);
}

std::optional<ConversationModel::UnresolvedDecisionRecovery>
ConversationModel::unresolvedRecoveryForRetry(const QUuid &receiptID, const QUuid &presentationID,
                                              qint64 contextGeneration, qint64 departureGeneration) const
{
    if (!m_unresolvedDecisionRecovery || m_unresolvedDecisionRecovery->request.id != receiptID)
        return std::nullopt;
    const auto &receipt = m_decisionRecoveryReceipt.get();
    if (!receipt || receipt->id != receiptID || receipt->presentationID != presentationID
        || receipt->outcome != DecisionRecoveryReceipt::Outcome::waiting)
        return std::nullopt;
    if (m_decisionContextGeneration != contextGeneration || m_decisionDepartureGeneration != departureGeneration)
        return std::nullopt;
    if (!canRetryUnresolvedDecision(m_unresolvedDecisionRecovery->request)
        || !canSubmitDecision(m_unresolvedDecisionRecovery->request.action))
        return std::nullopt;
    return m_unresolvedDecisionRecovery;
}

std::function<void()> ConversationModel::retryForUnresolvedDecision()
{
    if (!m_unresolvedDecisionRecovery)
        return {};
    const DecisionRequest &request = m_unresolvedDecisionRecovery->request;
    const auto &receipt = m_decisionRecoveryReceipt.get();
    if (!receipt || receipt->id != request.id || receipt->outcome != DecisionRecoveryReceipt::Outcome::waiting
        || !canRetryUnresolvedDecision(request) || !canSubmitDecision(request.action))
        return {};
    // Bound to the receipt as it is offered now: a receipt shown anew, or a
    // run that moved on, makes this action do nothing.
    const QUuid receiptID = receipt->id;
    const QUuid presentationID = receipt->presentationID;
    const qint64 generation = m_decisionContextGeneration;
    const qint64 departure = m_decisionDepartureGeneration;
    return [self = weakSelf(), receiptID, presentationID, generation, departure]() {
        auto model = self.lock();
        if (!model || !model->unresolvedRecoveryForRetry(receiptID, presentationID, generation, departure))
            return;
        model->trackActionTask(spawnWeak(model.get(), &ConversationModelTasks::retryUnresolvedDecision, receiptID,
                                         presentationID, generation, departure));
    };
}

vrax::Task<> ConversationModelTasks::retryUnresolvedDecision(WeakModel<ConversationModel> self, QUuid receiptID,
                                                             QUuid presentationID, qint64 generation, qint64 departure)
{
    auto model = self.lock();
    if (!model)
        co_return;
    const auto recovery = model->unresolvedRecoveryForRetry(receiptID, presentationID, generation, departure);
    if (!recovery)
        co_return;
    // The same decision under the same key, sent only after the run has been
    // read and still waits for it.
    ConversationDecisionRequest request = recovery->request;
    request.contextGeneration = model->m_decisionContextGeneration;
    request.departureGeneration = model->m_decisionDepartureGeneration;
    request.requiresFreshRetryPreflight = true;
    model->submitDecision(std::move(request));
}

std::optional<ConversationModel::FailedDecisionRecovery>
ConversationModel::retryableDecisionRecovery(const QUuid &errorID) const
{
    if (!m_failedDecisionRecovery || m_failedDecisionRecovery->errorID != errorID || !m_actionError.get()
        || m_actionError.get()->id != errorID)
        return std::nullopt;
    const DecisionRequest &request = m_failedDecisionRecovery->request;
    if (!isDecisionRequestCurrent(request) || !canSubmitDecision(request.action))
        return std::nullopt;
    return m_failedDecisionRecovery;
}

std::optional<ConversationModel::FailedApprovalRuleRecovery>
ConversationModel::retryableApprovalRuleRecovery(const QUuid &errorID) const
{
    if (!m_failedApprovalRuleRecovery || m_failedApprovalRuleRecovery->errorID != errorID || !m_actionError.get()
        || m_actionError.get()->id != errorID)
        return std::nullopt;
    const DecisionRequest &decision = m_failedApprovalRuleRecovery->request.decision;
    if (!isDecisionRequestCurrent(decision) || !canSubmitDecision(decision.action) || !decision.departureGeneration
        || *decision.departureGeneration != m_decisionDepartureGeneration)
        return std::nullopt;
    return m_failedApprovalRuleRecovery;
}

std::function<void()> ConversationModel::retryForActionError()
{
    if (m_failedApprovalRuleRecovery && retryableApprovalRuleRecovery(m_failedApprovalRuleRecovery->errorID)) {
        return [self = weakSelf(), errorID = m_failedApprovalRuleRecovery->errorID]() {
            auto model = self.lock();
            if (!model)
                return;
            // The same rule under the same key (unless the platform asked
            // for a fresh one), then the same approval.
            if (const auto recovery = model->retryableApprovalRuleRecovery(errorID))
                model->saveRuleThenDecide(recovery->request);
        };
    }
    if (m_failedDecisionRecovery && retryableDecisionRecovery(m_failedDecisionRecovery->errorID)) {
        return [self = weakSelf(), errorID = m_failedDecisionRecovery->errorID]() {
            auto model = self.lock();
            if (!model || !model->retryableDecisionRecovery(errorID))
                return;
            model->trackActionTask(
                spawnWeak(model.get(), &ConversationModelTasks::performFailedDecisionRetry, errorID));
        };
    }
    return {};
}

vrax::Task<> ConversationModelTasks::performFailedDecisionRetry(WeakModel<ConversationModel> self, QUuid errorID)
{
    auto model = self.lock();
    if (!model)
        co_return;
    const auto recovery = model->retryableDecisionRecovery(errorID);
    if (!recovery)
        co_return;
    ConversationDecisionRequest request = recovery->request;
    request.departureGeneration = model->m_decisionDepartureGeneration;
    model->submitDecision(std::move(request));
}

} // namespace velko
