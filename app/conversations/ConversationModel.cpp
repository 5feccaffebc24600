#include "app/conversations/ConversationModel.h"

#include "app/conversations/ConversationReactions.h"
#include "app/conversations/ConversationRunRefinement.h"
#include "app/conversations/ConversationSharing.h"

#include "app/conversations/ComposerCommandQuery.h"
#include "app/conversations/ConversationActivity.h"
#include "app/conversations/ConversationAttachments.h"
#include "app/conversations/ConversationFollowUpQueue.h"
#include "app/conversations/LiveText.h"
#include "app/conversations/TaskItem.h"
#include "app/files/ConversationFiles.h"
#include "app/foundation/service/ConnectivityMonitor.h"

#include <QtCore/QPointer>

#include <algorithm>
#include <utility>

namespace velko {

namespace {

bool isOneOf(const RunStatusValue &status, std::initializer_list<RunStatusValue::Kind> kinds)
{
    for (auto kind : kinds) {
        if (status.is(kind))
            return true;
    }
    return false;
}

QString trimmed(const QString &text)
{
    return text.trimmed();
}

// The folder of the person's outbox files in the company, when the outbox is kept on disk.
std::optional<QString> conversationOutboxFolder(const ConversationModelSetup &setup)
{
    if (!setup.outboxDirectory || setup.outboxDirectory->isEmpty() || !setup.queuePrincipalID
        || setup.queuePrincipalID->isEmpty())
        return std::nullopt;
    return ConversationOutboxFile::folder(*setup.outboxDirectory, QStringLiteral("person:") + *setup.queuePrincipalID,
                                          setup.workspaceID.value_or(QString()));
}

} // namespace

QString ConversationModel::exportFormatRaw(ExportFormat format)
{
    return format == ExportFormat::markdown ? QStringLiteral("md") : QStringLiteral("json");
}

std::optional<ConversationModel::ExportFormat> ConversationModel::exportFormatFromRaw(const QString &raw)
{
    if (raw == QLatin1String("md"))
        return ExportFormat::markdown;
    if (raw == QLatin1String("json"))
        return ExportFormat::json;
    return std::nullopt;
}

ConversationModel::ConversationModel(vrax::VRAXClient client, std::shared_ptr<ConnectivityMonitor> connectivity,
                                     ConversationModelSetup setup)
    : m_client(std::move(client)), m_connectivity(std::move(connectivity)), m_canWrite(setup.canWrite),
      m_canChangeAgentRules(setup.canChangeAgentRules),
      m_writeRefusal(setup.canWrite ? std::nullopt : setup.writeRefusal), m_canAttachFiles(setup.canAttachFiles),
      m_canReadFiles(setup.canReadFiles), m_workspaceID(setup.workspaceID), m_queuePrincipalID(setup.queuePrincipalID),
      m_outboxFolder(conversationOutboxFolder(setup)), m_sessionId(this, setup.sessionId),
      m_transcript(setup.sessionId ? Transcript::idle() : Transcript::loaded({})), m_liveText(makeModel<LiveText>()),
      m_attachmentStore(makeModel<ConversationAttachments>(m_client)),
      m_activity(
          makeModel<ConversationActivity>(m_client, setup.sessionId, setup.canManageTasks, setup.canAuthorizeMissions)),
      // Reacting to replies takes the same role and key rights as managing tasks.
      m_reactions(makeModel<ConversationReactions>(setup.sessionId, setup.canManageTasks, m_client)),
      m_affect(makeModel<DropAffectTracker>()),
      // Whoever may send messages here may share the conversation.
      m_sharing(makeModel<ConversationSharing>(setup.sessionId, setup.canWrite,
                                               setup.canWrite ? std::nullopt : setup.writeRefusal, m_client)),
      m_agentId(this, setup.agentId), m_sessionCreationKey(QUuid::createUuid()),
      m_followUpDeliveryOwner(QUuid::createUuid()), m_outboxDraftID(QUuid::createUuid())
{
    // Every change of the outbox reaches its file before anything else
    // happens to it (a delivery starts only after its message is written).
    connect(this, &ConversationModel::outboxChanged, this, [this]() { persistOutbox(); });
    if (m_outboxFolder && setup.sessionId)
        restoreStoredOutbox(ConversationOutboxFile::sessionPath(*m_outboxFolder, *setup.sessionId));
    // The store belongs to this model alone and dies with it.
    m_attachmentStore->setAllowsUpload([this]() { return isComposerEnabled() && m_canAttachFiles; });
    // The gates read the draft's attachments: their changes are the model's too.
    connect(m_attachmentStore.get(), &Model::changed, this, [this]() { notifyChanged(); });
    // So do isWaitingForPerson and the run end notes, the activity's lists.
    connect(m_activity.get(), &Model::changed, this, [this]() { notifyChanged(); });
    // The activity may be held by a view beyond this model's life: its
    // callbacks reach the model only while it exists.
    const QPointer<ConversationModel> owner(this);
    m_activity->onSessionEnded = [owner]() {
        if (owner && owner->onSessionEnded)
            owner->onSessionEnded();
    };
    m_sharing->onSessionEnded = [owner]() {
        if (owner && owner->onSessionEnded)
            owner->onSessionEnded();
    };
    m_reactions->onSessionEnded = [owner]() {
        if (owner && owner->onSessionEnded)
            owner->onSessionEnded();
    };
    m_activity->onRunStarted = [owner](const QString &runId) {
        if (owner)
            owner->followRun(runId);
    };
    if (m_connectivity) {
        // Removed again in the teardown and the destructor: the monitor
        // outlives the model.
        m_connectivityHandler = m_connectivity->addRestoredHandler([this]() {
            if (!m_isTornDown)
                connectivityRestored();
        });
    }
}

ConversationModel::~ConversationModel()
{
    if (m_connectivity && m_connectivityHandler)
        m_connectivity->removeRestoredHandler(*m_connectivityHandler);
}

std::shared_ptr<ConversationModel> ConversationModel::strongSelf()
{
    return std::static_pointer_cast<ConversationModel>(shared_from_this());
}

WeakModel<ConversationModel> ConversationModel::weakSelf()
{
    return WeakModel<ConversationModel>(weak_from_this());
}

// --- State -----------------------------------------------------------------------

namespace {

bool sameTranscript(const ConversationModel::Transcript &a, const ConversationModel::Transcript &b)
{
    if (a.state().index() != b.state().index())
        return false;
    if (a.isFailed() && !(*a.error() == *b.error()))
        return false;
    return a.carriedValue() == b.carriedValue();
}

} // namespace

void ConversationModel::setTranscript(Transcript state)
{
    const bool changed = !sameTranscript(m_transcript, state);
    m_transcript = std::move(state);
    if (changed)
        notify(static_cast<Model::Signal>(&ConversationModel::transcriptChanged));
}

void ConversationModel::setDraftText(const QString &text)
{
    const QString previous = m_draftText;
    ChangeBatch batch(this);
    m_draftText.set(text);
    if (previous == text)
        return;
    ++m_draftRevision;
    m_explicitlyRestoredDecisionDrafts.clear();
    if (m_mentionRefusal.get())
        m_mentionRefusal.set(std::nullopt);
    if (m_attachmentStore->attachmentRefusal())
        m_attachmentStore->setAttachmentRefusal(std::nullopt);
}

bool ConversationModel::hasRetryScheduled(const QUuid &messageID) const
{
    const auto it = m_retryTasks.find(messageID);
    return it != m_retryTasks.end() && it->second.isValid() && !it->second.isDone();
}

// --- Gates -----------------------------------------------------------------------

bool ConversationModel::isAwaitingAnswer() const
{
    return m_live.get() && m_live.get()->status.is(RunStatusValue::Kind::awaitingInput) && !m_live.get()->isDeciding;
}

bool ConversationModel::canAnswerQuestion() const
{
    return m_canWrite && isAwaitingAnswer() && !m_live.get()->isCancelling && !m_unresolvedDecisionRecovery;
}

bool ConversationModel::isBlockedByFollowUpQueue() const
{
    return m_followUpQueue && m_followUpQueue->persistenceError()
           && (!m_followUpQueue->messages().isEmpty() || m_followUpQueue->hasUnreadStoredQueue());
}

namespace {

bool allUploaded(const QList<DraftAttachment> &attachments)
{
    return std::all_of(attachments.cbegin(), attachments.cend(),
                       [](const DraftAttachment &a) { return a.isUploaded(); });
}

} // namespace

bool ConversationModel::canSend() const
{
    const bool awaiting = isAwaitingAnswer();
    if (!awaiting && m_followUpQueue && (m_followUpQueue->isLoadingStorage() || isBlockedByFollowUpQueue()))
        return false;
    if (!m_canWrite || m_isFinishing)
        return false;
    if (m_transcript.isLoading())
        return false;
    if (!m_outbox->isEmpty())
        return false;
    if (ComposerCommandQuery::parse(m_draftText)) // a local command is run, never sent
        return false;
    if (m_live.get() && m_live.get()->isCancelling)
        return false;
    if (m_isEnded && !awaiting)
        return false;
    const QString text = trimmed(m_draftText);
    if (awaiting)
        return canAnswerQuestion() && !text.isEmpty();
    if (m_followUpQueue && !m_followUpQueue->messages().isEmpty())
        return false; // queued follow-ups go first
    const QList<DraftAttachment> &attachments = m_attachmentStore->draftAttachments();
    if (!allUploaded(attachments))
        return false;
    if (text.isEmpty() && attachments.isEmpty())
        return false;
    if (isIncompleteMention())
        return false;
    return !m_live.get() || m_live.get()->hasEnded();
}

bool ConversationModel::isComposerEnabled() const
{
    return !m_isTornDown && m_canWrite && !m_isEnded
           && (!m_live.get() || !m_live.get()->status.is(RunStatusValue::Kind::awaitingInput));
}

bool ConversationModel::canQueueFollowUp() const
{
    if (m_followUpQueue && m_followUpQueue->isLoadingStorage())
        return false;
    if (!m_canWrite || m_isTornDown || m_isEnded)
        return false;
    if (!m_live.get() || m_live.get()->hasEnded() || isAwaitingAnswer() || m_live.get()->isCancelling)
        return false;
    if (!m_followUpQueue || m_followUpQueue->persistenceError() || m_followUpQueue->isSuspendedForRecovery())
        return false;
    const QList<DraftAttachment> &attachments = m_attachmentStore->draftAttachments();
    if (!allUploaded(attachments))
        return false;
    if (isIncompleteMention() || ComposerCommandQuery::parse(m_draftText))
        return false;
    if (draftRoutesToAgent()) // another agent's message is sent, not queued
        return false;
    return !trimmed(m_draftText).isEmpty() || !attachments.isEmpty();
}

bool ConversationModel::isIncompleteMention() const
{
    const QString text = trimmed(m_draftText);
    if (!text.startsWith(QLatin1Char('@')) || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        return false;
    return mentionCompletionPending(text, mentionNames ? mentionNames() : QStringList());
}

bool ConversationModel::draftRoutesToAgent() const
{
    const QString text = trimmed(m_draftText);
    if (!text.startsWith(QLatin1Char('@')) || !mentionNames)
        return false;
    QList<AgentChoice> choices;
    for (const QString &name : mentionNames())
        choices.append(AgentChoice{QString(), name, false});
    return matchMention(text, choices).has_value();
}

QList<Participant> ConversationModel::participants() const
{
    return Participant::collect(m_agentId, transcriptEntries().value_or(QList<TranscriptEntry>()),
                                m_activity->currentTasks());
}

QList<ConversationFile> ConversationModel::transcriptFiles() const
{
    if (!files)
        return {};
    return files->files(transcriptEntries().value_or(QList<TranscriptEntry>()));
}

bool ConversationModel::canCancelRun() const
{
    return m_canWrite && m_live.get() && !m_live.get()->hasEnded() && !m_live.get()->isCancelling;
}

bool ConversationModel::canPauseAndRefine() const
{
    return !m_isTornDown && m_canWrite && !m_isFinishing && !m_runRefinement.get() && m_live.get()
           && !m_live.get()->isCancelling && !m_live.get()->isDeciding
           && isOneOf(m_live.get()->status, {RunStatusValue::Kind::running, RunStatusValue::Kind::paused});
}

bool ConversationModel::canResumeRun() const
{
    return m_canWrite && !m_runRefinement.get() && m_live.get() && m_live.get()->status.is(RunStatusValue::Kind::paused)
           && !m_live.get()->isDeciding && !m_live.get()->isCancelling;
}

bool ConversationModel::canDecideApproval() const
{
    if (!m_canWrite || m_runRefinement.get() || !m_live.get() || m_live.get()->isDeciding || m_live.get()->isCancelling
        || !m_live.get()->pending)
        return false;
    const auto *approval = m_live.get()->pending->getIf<PendingDecision::Approval>();
    return approval && !approval->calls.isEmpty();
}

bool ConversationModel::canAttachWorkspaceFiles() const
{
    return !m_isTornDown && m_canWrite && !m_isEnded
           && (!m_live.get() || !m_live.get()->status.is(RunStatusValue::Kind::awaitingInput)) && m_canReadFiles
           && m_workspaceID && !m_workspaceID->isEmpty();
}

bool ConversationModel::isEndedAndSettled() const
{
    return m_isEnded && (!m_live.get() || m_live.get()->hasEnded()) && !m_isFinishing;
}

std::optional<ConversationSentMessage> ConversationModel::lastUserMessage() const
{
    if (const auto entries = transcriptEntries()) {
        for (auto it = entries->crbegin(); it != entries->crend(); ++it) {
            if (it->role.is(TranscriptRoleKind::user)) {
                if (!it->text.isEmpty() || !it->attachments.isEmpty())
                    return ConversationSentMessage{it->text, it->attachments};
                break;
            }
        }
    }
    return m_lastSent;
}

bool ConversationModel::canTryAgain() const
{
    return m_canWrite && !m_isEnded && lastUserMessage() && (!m_live.get() || m_live.get()->hasEnded())
           && !m_isFinishing && m_outbox->isEmpty() && (!m_followUpQueue || m_followUpQueue->messages().isEmpty());
}

std::optional<QString> ConversationModel::tryAgainReplyID() const
{
    if (!canTryAgain() || m_lastOutcome.get())
        return std::nullopt;
    const auto entries = transcriptEntries();
    if (!entries || entries->isEmpty())
        return std::nullopt;
    const TranscriptEntry &last = entries->constLast();
    if (last.role.is(TranscriptRoleKind::assistant) && !last.isTaskResult)
        return last.id;
    return std::nullopt;
}

bool ConversationModel::isWorking() const
{
    if ((m_live.get() && !m_live.get()->hasEnded()) || m_isFinishing)
        return true;
    for (const auto &message : m_outbox.get()) {
        if (message.state.is<OutgoingMessage::State::Sending>())
            return true;
    }
    return false;
}

bool ConversationModel::isWaitingForPerson() const
{
    if (m_live.get()
        && isOneOf(m_live.get()->status, {RunStatusValue::Kind::paused, RunStatusValue::Kind::awaitingApproval,
                                          RunStatusValue::Kind::awaitingInput, RunStatusValue::Kind::authRequired}))
        return true;
    // Work of the conversation's tasks and missions that only the person can let go on.
    return !m_activity->tasksAwaitingConfirmation().isEmpty() || !m_activity->missionsAwaitingAuthorization().isEmpty()
           || !m_activity->pausedMissions().isEmpty();
}

std::optional<RunEndNote> ConversationModel::unansweredRunOutcome(const TranscriptEntry &entry) const
{
    if (!entry.role.is(TranscriptRoleKind::user))
        return std::nullopt;
    const QString &runId = entry.runId;
    // The live run and the outcome banner show their own ending.
    if ((m_live.get() && m_live.get()->runId == runId) || m_lastOutcomeRunId == runId)
        return std::nullopt;
    const QList<TranscriptEntry> entries = transcriptEntries().value_or(QList<TranscriptEntry>());
    const TranscriptEntry *lastUser = nullptr;
    for (const auto &other : entries) {
        if (other.runId != runId)
            continue;
        if (other.role.is(TranscriptRoleKind::assistant))
            return std::nullopt; // the run replied
        if (other.role.is(TranscriptRoleKind::user))
            lastUser = &other;
    }
    // Only the run's last message carries the note.
    if (!lastUser || lastUser->id != entry.id)
        return std::nullopt;
    const QList<RunItem> runs = m_activity->currentRuns();
    const auto run = std::find_if(runs.cbegin(), runs.cend(), [&](const RunItem &item) { return item.id == runId; });
    if (run == runs.cend()
        || !isOneOf(run->status,
                    {RunStatusValue::Kind::failed, RunStatusValue::Kind::cancelled, RunStatusValue::Kind::timeout,
                     RunStatusValue::Kind::guardrailBlocked, RunStatusValue::Kind::rejected}))
        return std::nullopt;
    const bool declined = m_declinedRunIds.contains(runId)
                          || (run->failure && run->failure->reason == RunFailure::Reason::declinedByPerson);
    return RunEndNote{run->status, declined};
}

QList<QString> ConversationModel::unsentTexts() const
{
    QList<QString> texts;
    for (const auto &message : m_outbox.get()) {
        if (!message.state.is<OutgoingMessage::State::Sending>() && !message.text.isEmpty())
            texts.append(message.text);
    }
    for (const auto &answer : m_recoveredDecisionAnswers.get()) {
        if (!answer.text.isEmpty())
            texts.append(answer.text);
    }
    const QString draft = trimmed(m_draftText);
    if (!draft.isEmpty())
        texts.append(draft);
    return texts;
}

bool ConversationModel::isEmptyConversation() const
{
    const auto entries = transcriptEntries();
    return (!entries || entries->isEmpty()) && !m_live.get() && m_outbox->isEmpty()
           && m_recoveredDecisionAnswers->isEmpty() && m_approvalRuleReceipts->isEmpty()
           && !m_decisionRecoveryReceipt.get();
}

bool ConversationModel::isDeliveryAllowed() const
{
    if (!m_canWrite || m_isTornDown || m_isEnded)
        return false;
    if (m_live.get() && !m_live.get()->hasEnded())
        return false;
    if (m_isFinishing)
        return false;
    if (m_runRefinement.get())
        return false;
    if (!m_transcript.isLoaded() && !m_transcript.isFailed())
        return false;
    if (!m_outbox->isEmpty())
        return false;
    return !m_connectivity || m_connectivity->isOnline();
}

QList<ApprovalDecisionOption> ConversationModel::approvalOptions() const
{
    if (!m_live.get() || !m_live.get()->pending)
        return {};
    const auto *approval = m_live.get()->pending->getIf<PendingDecision::Approval>();
    if (!approval || approval->calls.isEmpty())
        return {};
    QList<ApprovalDecisionOption> options;
    for (const ApprovalDecisionOption option : ApprovalDecisionOption::all()) {
        bool everyCall = true;
        for (const auto &call : approval->calls) {
            if (!call.options || call.options->isEmpty() || !call.options->contains(option.wireValue())) {
                everyCall = false;
                break;
            }
        }
        if (everyCall)
            options.append(option);
    }
    return options;
}

bool ConversationModel::canAllowPendingApproval() const
{
    if (!canDecideApproval() || m_unresolvedDecisionRecovery)
        return false;
    const auto *approval = m_live.get()->pending->getIf<PendingDecision::Approval>();
    return approval && resolveReviewKind(ApprovalReviewRequest::Kind::Allow{}, approval->calls).has_value();
}

bool ConversationModel::canRejectPendingApproval() const
{
    if (!canDecideApproval() || m_unresolvedDecisionRecovery)
        return false;
    const auto *approval = m_live.get()->pending->getIf<PendingDecision::Approval>();
    return approval && resolveReviewKind(ApprovalReviewRequest::Kind::Reject{}, approval->calls).has_value();
}

bool ConversationModel::canAddPermanentRule() const
{
    if (!m_canChangeAgentRules || !m_live.get() || !m_live.get()->approvalOwnerWasRead || !m_live.get()->pending)
        return false;
    if (m_live.get()->executionMode && *m_live.get()->executionMode != QLatin1String("async"))
        return false;
    const auto *approval = m_live.get()->pending->getIf<PendingDecision::Approval>();
    if (!approval)
        return false;
    for (const auto &call : approval->calls) {
        if (call.options || call.kind)
            return false;
    }
    return true;
}

bool ConversationModel::isMissingPendingDetails() const
{
    if (!m_live.get())
        return false;
    if (!m_live.get()->pending)
        return isOneOf(m_live.get()->status, {RunStatusValue::Kind::paused, RunStatusValue::Kind::awaitingApproval,
                                              RunStatusValue::Kind::awaitingInput, RunStatusValue::Kind::authRequired});
    if (const auto *approval = m_live.get()->pending->getIf<PendingDecision::Approval>())
        return approval->calls.isEmpty();
    if (const auto *question = m_live.get()->pending->getIf<PendingDecision::Question>())
        return !question->text;
    return false;
}

bool ConversationModel::canSubmitDecision(const QString &action) const
{
    if (action == QLatin1String("approve") || action == QLatin1String("reject"))
        return canDecideApproval();
    if (action == QLatin1String("respond"))
        return m_canWrite && isAwaitingAnswer() && !m_live.get()->isCancelling;
    if (action == QLatin1String("resume"))
        return canResumeRun();
    return false;
}

std::optional<RunRefinementContext> ConversationModel::runRefinementContext() const
{
    if (m_isTornDown || !m_canWrite || !m_live.get() || m_live.get()->isCancelling || m_live.get()->isDeciding)
        return std::nullopt;
    return RunRefinementContext{m_live.get()->runId, m_agentId, m_live.get()->status, m_decisionContextGeneration,
                                m_decisionDepartureGeneration};
}

// --- The live run --------------------------------------------------------------------

void ConversationModel::setLive(const std::optional<LiveRun> &value)
{
    if (m_live.get() == value)
        return;
    writeLive(value);
}

void ConversationModel::writeLive(std::optional<LiveRun> value)
{
    std::optional<LiveRun> previous = m_live.get();
    ChangeBatch batch(this);
    m_live.set(std::move(value));
    if (m_inLiveHook)
        return; // the handler's own adjustments: it has already seen this change
    m_inLiveHook = true;
    liveRunDidChange(previous);
    m_inLiveHook = false;
}

void ConversationModel::modifyLive(const std::function<void(LiveRun &)> &change)
{
    if (!m_live.get())
        return;
    LiveRun run = *m_live.get();
    change(run);
    writeLive(std::move(run));
}

void ConversationModel::liveRunDidChange(const std::optional<LiveRun> &previous)
{
    updateDecisionContext(previous);
    updateQueuePositionPolling(previous);
    // Told last, so that it compares the live run with the bookkeeping done.
    if (const auto refinement = m_runRefinement.get())
        refinement->liveRunDidChange();
}

void ConversationModel::beginRunRefinement()
{
    if (!canPauseAndRefine())
        return;
    const auto context = runRefinementContext();
    if (!context)
        return;
    RunRefinementHooks hooks;
    hooks.currentContext = [self = weakSelf()]() -> std::optional<RunRefinementContext> {
        const auto model = self.lock();
        return model ? model->runRefinementContext() : std::nullopt;
    };
    hooks.adoptReadback =
        [self = weakSelf()](const vrax::GetRunResponse &run,
                            const RunRefinementContext &expected) -> std::optional<RunRefinementContext> {
        const auto model = self.lock();
        return model ? model->adoptRefinementReadback(run, expected) : std::nullopt;
    };
    hooks.onAccepted = [self = weakSelf(), draftText = m_draftText.get(),
                        draftRevision = m_draftRevision](const QString &note, const RunRefinementContext &accepted) {
        if (const auto model = self.lock())
            model->runRefinementAccepted(note, accepted, draftText, draftRevision);
    };
    m_runRefinement.set(makeModel<ConversationRunRefinement>(m_draftText.get(), m_client, *context, std::move(hooks)));
}

void ConversationModel::endRunRefinement()
{
    const auto refinement = m_runRefinement.get();
    if (!refinement)
        return;
    m_runRefinement.set(nullptr);
    refinement->close();
}

void ConversationModel::closeRunRefinement()
{
    if (!m_runRefinement.get())
        return;
    endRunRefinement();
    deliverNextFollowUp();
}

void ConversationModel::updateDecisionContext(const std::optional<LiveRun> &previous)
{
    const std::optional<LiveRun> &current = m_live.get();
    const auto runOf = [](const std::optional<LiveRun> &run) {
        return run ? std::optional<QString>(run->runId) : std::nullopt;
    };
    const auto pendingOf = [](const std::optional<LiveRun> &run) {
        return run ? run->pending : std::optional<PendingDecision>();
    };
    bool changed = runOf(previous) != runOf(current);
    if (!changed)
        changed = pendingOf(previous) != pendingOf(current);
    if (!changed && previous && current)
        changed = !(previous->status == current->status);
    if (!changed)
        changed = (!previous || !previous->isCancelling) && current && current->isCancelling;
    if (!changed)
        return;

    ++m_decisionContextGeneration;
    m_failedDecisionRecovery.reset();
    m_failedApprovalRuleRecovery.reset();

    if (m_unresolvedDecisionRecovery) {
        const DecisionRequest &request = m_unresolvedDecisionRecovery->request;
        const bool knownStatus = current && !current->status.is(RunStatusValue::Kind::unknown);
        const bool statusMoved = knownStatus && !(current->status == request.status);
        const bool pendingMoved = knownStatus && current->pending != request.pending && !isMissingPendingDetails();
        if (!current || current->runId != request.runID || statusMoved || pendingMoved)
            settleUnresolvedDecision(true);
        else
            renewDecisionRecoveryReceipt();
    }

    if (previous && previous->isDeciding) {
        m_decisionAttemptID.reset();
        if (m_live.get() && m_live.get()->isDeciding)
            modifyLive([](LiveRun &run) { run.isDeciding = false; });
    }
}

void ConversationModel::updateQueuePositionPolling(const std::optional<LiveRun> &previous)
{
    const std::optional<LiveRun> &current = m_live.get();
    if (current && current->status.is(RunStatusValue::Kind::queued)) {
        const bool sameQueue =
            previous && previous->status.is(RunStatusValue::Kind::queued) && previous->runId == current->runId;
        if (sameQueue && m_queueTask.isValid() && !m_queueTask.isDone())
            return;
        startQueuePositionPolling(current->runId);
        return;
    }
    m_queueTask = {};
    if (current && current->queuePosition)
        modifyLive([](LiveRun &run) { run.queuePosition.reset(); });
}

void ConversationModel::renewDecisionRecoveryReceipt()
{
    if (!m_unresolvedDecisionRecovery || !m_decisionRecoveryReceipt.get())
        return;
    DecisionRecoveryReceipt receipt = *m_decisionRecoveryReceipt.get();
    receipt.presentationID = QUuid::createUuid();
    m_decisionRecoveryReceipt.set(receipt);
}

// --- Actions ---------------------------------------------------------------------------

void ConversationModel::dismissActionError()
{
    ChangeBatch batch(this);
    m_actionError.set(std::nullopt);
    m_failedDecisionRecovery.reset();
    m_failedApprovalRuleRecovery.reset();
    renewDecisionRecoveryReceipt();
}

void ConversationModel::reportActionError(const AppError &error)
{
    ChangeBatch batch(this);
    m_failedDecisionRecovery.reset();
    m_failedApprovalRuleRecovery.reset();
    renewDecisionRecoveryReceipt();
    if (error.kind == AppError::Kind::cancelled)
        return;
    if (error.kind == AppError::Kind::sessionEnded) {
        if (onSessionEnded)
            onSessionEnded();
        return;
    }
    m_actionError.set(error);
}

// --- The composer's local actions ----------------------------------------------------------

std::shared_ptr<ComposerActionModel> ConversationModel::retainedComposerAction(ComposerActionModel::Kind kind) const
{
    const auto kept = m_retainedComposerActions.find(kind);
    return kept == m_retainedComposerActions.end() ? nullptr : kept->second;
}

void ConversationModel::retainComposerAction(const std::shared_ptr<ComposerActionModel> &action)
{
    if (!action)
        return;
    if (m_isTornDown) {
        action->close();
        return;
    }
    std::shared_ptr<ComposerActionModel> &slot = m_retainedComposerActions[action->kind()];
    if (slot && slot != action)
        slot->close();
    slot = action;
}

void ConversationModel::releaseComposerAction(ComposerActionModel::Kind kind)
{
    const auto kept = m_retainedComposerActions.find(kind);
    if (kept == m_retainedComposerActions.end())
        return;
    const std::shared_ptr<ComposerActionModel> released = kept->second;
    m_retainedComposerActions.erase(kept);
    released->close();
}

void ConversationModel::trackActionTask(vrax::TaskHandle<> task)
{
    std::erase_if(m_actionTasks, [](const vrax::TaskHandle<> &t) { return t.isCancelled() || t.isDone(); });
    if (task.isValid() && !task.isDone())
        m_actionTasks.push_back(std::move(task));
}

void ConversationModel::tearDown()
{
    if (m_isTornDown)
        return;
    m_isTornDown = true;
    endRunRefinement();
    // Kept composer actions end with the conversation: nothing they sent is
    // applied any more.
    const auto retained = std::exchange(m_retainedComposerActions, {});
    for (const auto &entry : retained)
        entry.second->close();
    if (m_connectivity && m_connectivityHandler) {
        m_connectivity->removeRestoredHandler(*m_connectivityHandler);
        m_connectivityHandler.reset();
    }
    m_sessionWatchToken.reset();
    // Cancelled, not destroyed: a task running this very teardown must not be
    // unwound under its own feet; each ends at its next suspension.
    for (auto *task : {&m_loadTask, &m_streamTask, &m_followUpDeliveryTask, &m_queueTask, &m_sessionWatchTask,
                       &m_sessionWatchRestartTask, &m_finishTask})
        task->cancel();
    for (auto &entry : m_retryTasks)
        entry.second.cancel();
    for (auto &task : m_actionTasks)
        task.cancel();
    m_liveText->discardPending();
    if (m_followUpObservationID) {
        if (m_followUpQueue)
            m_followUpQueue->removeObserver(*m_followUpObservationID);
        m_followUpObservationID.reset();
    }
    // A follow-up this model was posting waits for the person's review.
    if (m_followUpQueue)
        m_followUpQueue->interruptClaim(m_followUpDeliveryOwner);
    m_followUpDeliveryToken.reset();
    m_explicitlyRestoredDecisionDrafts.clear();
    m_failedDecisionRecovery.reset();
    m_failedApprovalRuleRecovery.reset();
    m_unresolvedDecisionRecovery.reset();
    m_decisionAttemptID.reset();
    m_decisionRecoveryReceipt.set(std::nullopt);
    m_approvalReview.set(std::nullopt);
    m_activity->tearDown();
    m_reactions->tearDown();
    m_sharing->tearDown();
    if (files) {
        files->cancel();
        files->onSessionEnded = nullptr;
    }
    m_streamGeneration.advance();
    m_reloadGeneration.advance();
    m_attachmentStore->tearDown();
    onSessionCreated = nullptr;
    onActivity = nullptr;
    onRunFinished = nullptr;
    onMessageSent = nullptr;
    onSessionEnded = nullptr;
    onSessionMissing = nullptr;
    onSessionStatusChanged = nullptr;
    onContinueInNewConversation = nullptr;
    onRecoverQueuedMessages = nullptr;
    showDraft = nullptr;
    onDecisionMade = nullptr;
}

} // namespace velko
