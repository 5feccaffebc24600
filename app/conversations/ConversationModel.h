#pragma once

// ConversationModel: one conversation as the window works with it. It holds
// the composer's draft, the saved transcript, the outbox of messages on their
// way to the platform, the run being followed and what that run asks of the
// person, and it decides through its gates what the person may do now.
//
// One model per open conversation (and one for the draft of a new one), made
// with makeModel and torn down by its owner before it lets go of it. Main
// thread only. Every write of the live run goes through one change handler
// (liveRunDidChange), which never runs inside itself; every result of a task
// is checked against the model's generations and its teardown before it is
// applied.
//
// The implementation is split by concern: ConversationModel.cpp (state, draft,
// gates, the live-run handler, teardown), ConversationModelSending.cpp (the
// outbox, delivery, retries and the composer's operations),
// ConversationModelTranscript.cpp (loading the transcript and its details),
// ConversationModelStreams.cpp (the session watch, the run stream and the
// finish of a run) and ConversationModelDecisions.cpp (decisions on a run:
// reviews, always-allow rules, verification, failures and their retries).

#include "app/agents/MentionRouting.h"
#include "app/agents/Participant.h"
#include "app/agents/mascot/DropAffectTracker.h"
#include "app/conversations/ApprovalDecisionOption.h"
#include "app/conversations/ApprovalReviewRequest.h"
#include "app/conversations/ApprovalRuleReceipt.h"
#include "app/conversations/ComposerActionModel.h"
#include "app/conversations/ConversationOutboxFile.h"
#include "app/conversations/ConversationSummary.h"
#include "app/conversations/DecisionRecoveryReceipt.h"
#include "app/conversations/DraftAttachment.h"
#include "app/conversations/LiveRun.h"
#include "app/conversations/OutgoingMessage.h"
#include "app/conversations/QueuedFollowUp.h"
#include "app/conversations/RecoveredDecisionAnswer.h"
#include "app/conversations/RunEndNote.h"
#include "app/conversations/RunFailure.h"
#include "app/conversations/RunOutcome.h"
#include "app/conversations/RunRefinementContext.h"
#include "app/conversations/SessionContext.h"
#include "app/conversations/StreamConnection.h"
#include "app/conversations/TranscriptEntry.h"
#include "app/foundation/runtime/Generation.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/runtime/Observed.h"
#include "app/foundation/service/AppError.h"
#include "app/foundation/service/LoadState.h"
#include "sdk/core/RequestSpec.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QUndoStack;

namespace vrax {
class EventStream;
struct ServerEvent;
struct Session;
struct GetRunResponse;
} // namespace vrax

namespace velko {

class ConnectivityMonitor;
class ConversationActivity;
class ConversationAttachments;
class ConversationFiles;
class WorkspaceFiles;
struct ConversationFile;
struct WorkspaceFileItem;
class ConversationFollowUpQueue;
class ConversationModel;
class ConversationReactions;
class ConversationSharing;
class ConversationRunRefinement;
class LiveText;

// What the model's maker supplies: the conversation (none for the draft of a
// new one), its agent, what the person's key may do, and where it is kept.
struct ConversationModelSetup
{
    std::optional<QString> sessionId;
    QString agentId;
    bool canWrite = false;
    bool canChangeAgentRules = false;
    std::optional<QString> writeRefusal; // shown instead of the composer when not writable
    bool canAttachFiles = false;
    bool canReadFiles = false;
    // What the key may do with the conversation's tasks and missions.
    bool canManageTasks = false;
    bool canAuthorizeMissions = false;
    std::optional<QString> workspaceID;
    std::optional<QString> queuePrincipalID; // owner of the follow-up queue
    // Where the outbox of a person's conversation (queuePrincipalID given) is
    // kept on disk until the platform's answer is known; none keeps it in
    // memory only. The application gives defaultOutboxDirectory().
    std::optional<QString> outboxDirectory;
};

// A text handed back to the composer because its decision did not go
// through, with the draft revision it was put there at: while both still
// match, the composer shows exactly that text, untouched.
struct ConversationRestoredDecisionDraft
{
    QString text;
    qint64 revision = 0;
    friend bool operator==(const ConversationRestoredDecisionDraft &,
                           const ConversationRestoredDecisionDraft &) = default;
};

// The always-allow rule an approval relies on: the receipt that shows it, the
// agent and the tool.
struct ConversationApprovalRuleConfirmation
{
    QUuid receiptID;
    QString agentID;
    QString toolName;
    friend bool operator==(const ConversationApprovalRuleConfirmation &,
                           const ConversationApprovalRuleConfirmation &) = default;
};

// One decision sent to a run: approve, reject, respond or resume. Its `id`
// and `idempotencyKey` stay the same for every resend of the same decision.
struct ConversationDecisionRequest
{
    QUuid id;
    QString runID;
    QString action;
    std::optional<QByteArray> body;         // JSON
    std::optional<PendingDecision> pending; // what the run waited for when the request was built
    RunStatusValue status;
    qint64 contextGeneration = 0;
    QString idempotencyKey;
    bool requiresFreshRetryPreflight = false; // read the run back before sending
    std::optional<ApprovalDecisionOption> machineOption;
    std::optional<QString> restoreOnFailure; // the person's words, handed back when the decision fails
    qint64 draftRevisionAtStart = 0;
    std::optional<ConversationRestoredDecisionDraft> restoredDraft;
    std::optional<qint64> departureGeneration;
    std::optional<ConversationApprovalRuleConfirmation> approvalRule;
    // Runs once the platform has taken the decision while its run still goes on.
    std::function<void(ConversationModel &)> onAccepted;
    // Adjusts the live run once the platform has taken the decision, while the
    // attempt is still the model's current one.
    std::function<void(ConversationModel &)> onSuccess;
};

// A permanent always-allow rule on its way to the platform, with the approval
// sent once it is saved. The rule's key stays for every resend of the write.
struct ConversationApprovalRuleRequest
{
    ConversationDecisionRequest decision;
    QByteArray ruleBody;
    QString ruleIdempotencyKey;
};

// A decision whose POST failed in a way that leaves open whether the platform
// took it; `request` is what a resend sends.
struct ConversationUnresolvedDecisionRecovery
{
    ConversationDecisionRequest request;
    AppError error;
};

// A decision that failed and can be retried while its error is shown.
struct ConversationFailedDecisionRecovery
{
    QUuid errorID;
    ConversationDecisionRequest request;
};

// The saving of a tool rule that failed and can be retried while its error is shown.
struct ConversationFailedApprovalRuleRecovery
{
    QUuid errorID;
    ConversationApprovalRuleRequest request;
};

// Who wrote a task's result in the transcript.
struct ConversationTaskAuthor
{
    std::optional<QString> authorAgentId;
    std::optional<QString> authorName;
    friend bool operator==(const ConversationTaskAuthor &, const ConversationTaskAuthor &) = default;
};

// The last message the platform accepted.
struct ConversationSentMessage
{
    QString text;
    QList<TranscriptEntry::Attachment> attachments;
    friend bool operator==(const ConversationSentMessage &, const ConversationSentMessage &) = default;
};

// What was not sent when a conversation ended, offered for a new one. `text`
// and `attachments` are what the new draft gets; they take no part in equality.
struct EndedUnsentDraft
{
    QString text;
    QList<DraftAttachment> attachments;
    QList<OutgoingMessage> messages;
    QList<RecoveredDecisionAnswer> answers;
    QString draftText;
    QList<DraftAttachment> draftAttachments;
    qint64 draftRevision = 0;

    friend bool operator==(const EndedUnsentDraft &a, const EndedUnsentDraft &b)
    {
        return a.messages == b.messages && a.answers == b.answers && a.draftText == b.draftText
               && a.draftAttachments == b.draftAttachments && a.draftRevision == b.draftRevision;
    }
};

class ConversationModel : public Model
{
    Q_OBJECT

public:
    using Transcript = LoadState<QList<TranscriptEntry>>;
    using DecisionRequest = ConversationDecisionRequest;
    using RestoredDecisionDraft = ConversationRestoredDecisionDraft;
    using ApprovalRuleConfirmation = ConversationApprovalRuleConfirmation;
    using ApprovalRuleRequest = ConversationApprovalRuleRequest;
    using UnresolvedDecisionRecovery = ConversationUnresolvedDecisionRecovery;
    using FailedDecisionRecovery = ConversationFailedDecisionRecovery;
    using FailedApprovalRuleRecovery = ConversationFailedApprovalRuleRecovery;
    using TaskAuthor = ConversationTaskAuthor;

    // The formats of an export, with the word sent to the platform.
    enum class ExportFormat { markdown, json };
    static QString exportFormatRaw(ExportFormat format);
    static std::optional<ExportFormat> exportFormatFromRaw(const QString &raw);
    static QList<ExportFormat> allExportFormats() { return {ExportFormat::markdown, ExportFormat::json}; }

    // The waits of the send road.
    static constexpr int automaticRetryLimit = OutgoingMessage::maxAutomaticRetries;
    static constexpr int sessionWatchRestartSeconds = 5;
    static constexpr int queuePositionPollSeconds = 5;
    // The longest note an approval takes, in UTF-16 code units.
    static constexpr int maxApprovalNoteLength = 10000;
    // The longest reason a rejection takes, in UTF-16 code units.
    static constexpr int maxRejectionReasonLength = 0xA00000;

    // Made with makeModel<ConversationModel>(client, connectivity, setup).
    ConversationModel(vrax::VRAXClient client, std::shared_ptr<ConnectivityMonitor> connectivity,
                      ConversationModelSetup setup);
    ~ConversationModel() override;

    // --- Given ---------------------------------------------------------------
    bool canWrite() const { return m_canWrite; }
    bool canChangeAgentRules() const { return m_canChangeAgentRules; }
    const std::optional<QString> &writeRefusal() const { return m_writeRefusal; }
    bool canAttachFiles() const { return m_canAttachFiles; }
    bool canReadFiles() const { return m_canReadFiles; }
    const std::optional<QString> &workspaceID() const { return m_workspaceID; }
    const std::optional<QString> &queuePrincipalID() const { return m_queuePrincipalID; }
    const vrax::VRAXClient &client() const { return m_client; }
    ConversationAttachments &attachmentStore() const { return *m_attachmentStore; }
    // The conversation's tasks, missions and runs; torn down with the model.
    const std::shared_ptr<ConversationActivity> &activity() const { return m_activity; }
    // The person's reactions to the replies; torn down with the model.
    const std::shared_ptr<ConversationReactions> &reactions() const { return m_reactions; }
    // The mascot's mood: every "run.affect" event of the live run eases it;
    // the transcript binds the genome of the conversation's agent into it.
    const std::shared_ptr<DropAffectTracker> &affect() const { return m_affect; }
    // The conversation's public share link; torn down with the model.
    const std::shared_ptr<ConversationSharing> &sharing() const { return m_sharing; }
    // The conversation's shared queue of follow-ups; none for a draft.
    const std::shared_ptr<ConversationFollowUpQueue> &followUpQueue() const { return m_followUpQueue; }

    // --- Observed state --------------------------------------------------------
    const std::optional<QString> &sessionId() const { return m_sessionId; }
    const Transcript &transcript() const { return m_transcript; }
    // The entries shown: the loaded list, or the list a loading or failed
    // state still carries; none when idle.
    std::optional<QList<TranscriptEntry>> transcriptEntries() const { return m_transcript.carriedValue(); }
    const std::optional<LiveRun> &live() const { return m_live.get(); }
    LiveText &liveText() const { return *m_liveText; }
    const StreamConnection &connection() const { return m_connection; }
    const QList<OutgoingMessage> &outbox() const { return m_outbox; }
    const std::optional<RunOutcome> &lastOutcome() const { return m_lastOutcome; }
    const std::optional<QString> &lastOutcomeRunId() const { return m_lastOutcomeRunId; }
    const std::optional<AppError> &actionError() const { return m_actionError; }
    void clearActionError() { m_actionError.set(std::nullopt); }
    // The person dismissed the shown error: it goes, and so do the retries of
    // a failed decision or rule save it stood for; a decision whose outcome is
    // still unknown shows its receipt again.
    void dismissActionError();
    const std::optional<ApprovalReviewRequest> &approvalReview() const { return m_approvalReview; }
    const QList<ApprovalRuleReceipt> &approvalRuleReceipts() const { return m_approvalRuleReceipts; }
    const std::optional<DecisionRecoveryReceipt> &decisionRecoveryReceipt() const { return m_decisionRecoveryReceipt; }
    bool isFinishing() const { return m_isFinishing; }
    const QString &draftText() const { return m_draftText; }
    // Stores the composer's text; a change advances draftRevision and clears
    // the refusals shown for the previous text.
    void setDraftText(const QString &text);
    qint64 draftRevision() const { return m_draftRevision; }
    const QString &agentId() const { return m_agentId; }
    // The conversation's status and dates (lifetime() is the model's own token).
    const std::optional<ConversationLifetime> &conversationLifetime() const { return m_lifetime; }
    bool isEnded() const { return m_isEnded; }
    const std::optional<SessionContext> &context() const { return m_context; }
    const QHash<QString, QString> &taskResultAgents() const { return m_taskResultAgents; }
    const QHash<QString, RunFailure> &cutReplies() const { return m_cutReplies; }
    const QHash<QString, TaskAuthor> &taskAuthors() const { return m_taskAuthors; }
    const QList<RecoveredDecisionAnswer> &recoveredDecisionAnswers() const { return m_recoveredDecisionAnswers; }
    const std::optional<QString> &draftProjectId() const { return m_draftProjectId; }
    // The project a new conversation is created in; ignored once it exists.
    void setDraftProjectId(const std::optional<QString> &projectId) { m_draftProjectId.set(projectId); }
    const std::optional<ConversationSentMessage> &lastSent() const { return m_lastSent; }
    // Why the last @-mention of the draft could not be routed; any edit clears it.
    const std::optional<MentionRefusal> &mentionRefusal() const { return m_mentionRefusal; }
    // The agents of the conversation: its own first, then every other one in
    // the order it appears in the transcript, then those its tasks are for.
    QList<Participant> participants() const;
    // The files the transcript's messages carry (none without a files model).
    QList<ConversationFile> transcriptFiles() const;
    bool isTornDown() const { return m_isTornDown; }
    bool isWatched() const { return m_isWatched; }
    const std::optional<QString> &pendingFollowRunId() const { return m_pendingFollowRunId; }
    const std::optional<QString> &sessionLastEventId() const { return m_sessionLastEventId; }
    qint64 decisionContextGeneration() const { return m_decisionContextGeneration; }
    qint64 decisionDepartureGeneration() const { return m_decisionDepartureGeneration; }
    const std::optional<QUuid> &decisionAttemptID() const { return m_decisionAttemptID; }
    const QSet<QString> &declinedRunIds() const { return m_declinedRunIds; }
    const QHash<QString, QUuid> &declinedRunAttempts() const { return m_declinedRunAttempts; }
    const std::optional<FailedDecisionRecovery> &failedDecisionRecovery() const { return m_failedDecisionRecovery; }
    const std::optional<UnresolvedDecisionRecovery> &unresolvedDecisionRecovery() const
    {
        return m_unresolvedDecisionRecovery;
    }
    const std::optional<FailedApprovalRuleRecovery> &failedApprovalRuleRecovery() const
    {
        return m_failedApprovalRuleRecovery;
    }
    const QHash<QUuid, RestoredDecisionDraft> &explicitlyRestoredDecisionDrafts() const
    {
        return m_explicitlyRestoredDecisionDrafts;
    }
    const QUuid &sessionCreationKey() const { return m_sessionCreationKey; }
    // The conversation's creation was asked for (its first message went out).
    bool hasRequestedSession() const { return m_sessionCreationBody.has_value(); }
    // The status and dates a listed conversation shows, for a model made from
    // the list: ended unless the status is active or expired.
    void applyListedLifetime(const ConversationLifetime &lifetime)
    {
        ChangeBatch batch(this);
        m_lifetime.set(lifetime);
        m_isEnded.set(!(lifetime.status.is(ConversationStatusKind::active)
                        || lifetime.status.is(ConversationStatusKind::expired)));
    }
    const QUuid &followUpDeliveryOwner() const { return m_followUpDeliveryOwner; }

    // Whether a task of this kind is running now (for views and tests).
    bool isLoading() const { return m_loadTask.isValid() && !m_loadTask.isDone(); }
    bool isSessionWatchOpen() const { return m_sessionWatchTask.isValid() && !m_sessionWatchTask.isDone(); }
    bool isSessionWatchRestartPending() const
    {
        return m_sessionWatchRestartTask.isValid() && !m_sessionWatchRestartTask.isDone();
    }
    bool isRunStreamOpen() const { return m_streamTask.isValid() && !m_streamTask.isDone(); }
    bool hasRetryScheduled(const QUuid &messageID) const;

    // --- Gates -----------------------------------------------------------------
    bool isAwaitingAnswer() const;
    bool isBlockedByFollowUpQueue() const;
    bool canAnswerQuestion() const;
    bool canSend() const;
    bool isComposerEnabled() const;
    bool canQueueFollowUp() const;
    bool canCancelRun() const;
    bool canPauseAndRefine() const;
    bool canResumeRun() const;
    bool canDecideApproval() const;
    bool canAttachWorkspaceFiles() const;
    bool isEndedAndSettled() const;
    std::optional<ConversationSentMessage> lastUserMessage() const;
    bool canTryAgain() const;
    std::optional<QString> tryAgainReplyID() const;
    bool isWorking() const;
    // A run waits for the person, or a task or mission of the conversation does.
    bool isWaitingForPerson() const;
    // How the run of a message ended when it failed, was cancelled or
    // declined without a reply: only for the run's last user message, and
    // none while the live run or the outcome banner shows that run.
    std::optional<RunEndNote> unansweredRunOutcome(const TranscriptEntry &entry) const;
    QList<QString> unsentTexts() const;
    // The draft is "@" and the start of a mention name, not a whole one yet.
    bool isIncompleteMention() const;
    // The trimmed draft addresses another agent by name.
    bool draftRoutesToAgent() const;
    bool isEmptyConversation() const;
    // Whether a send may start now (also the follow-up delivery's gate).
    bool isDeliveryAllowed() const;
    QList<ApprovalDecisionOption> approvalOptions() const;
    bool canAllowPendingApproval() const;
    bool canRejectPendingApproval() const;
    bool canAddPermanentRule() const;
    // What the live run still lacks to show its decision.
    bool isMissingPendingDetails() const;
    // Whether a decision of this action may be sent now.
    bool canSubmitDecision(const QString &action) const;
    // Whether a prepared decision still describes the live run.
    bool isDecisionRequestCurrent(const DecisionRequest &request) const;
    std::optional<RunRefinementContext> runRefinementContext() const;
    // Whether a pause-and-refine may open now (none is open yet).
    bool canBeginRunRefinement() const { return canPauseAndRefine(); }

    // --- The composer and the run controls ---------------------------------------
    void send();
    void cancelRun();
    // Opens a pause-and-refine of the live run, its note the draft as it
    // stands; the window shows its sheet while runRefinement() holds it.
    void beginRunRefinement();
    // The open pause-and-refine, or null. While one is open the run's other
    // controls and the delivery of messages wait.
    const std::shared_ptr<ConversationRunRefinement> &runRefinement() const { return m_runRefinement; }
    // Its sheet was dismissed: the refinement ends and queued follow-ups may go out.
    void closeRunRefinement();
    void allowPendingApproval(const std::optional<QString> &note = std::nullopt);
    void resumeRun();
    void continueInNewConversation();
    void followRun(const QString &runId);
    // Reads the conversation in a format; fails with AppError.
    vrax::Task<QByteArray> exportConversation(ExportFormat format);

    // Attaches company files to the draft: already on the platform, nothing
    // is uploaded. Files no longer listed, known to be gone, or attached
    // already are left out.
    void attachWorkspaceFiles(const QList<WorkspaceFileItem> &items, const WorkspaceFiles &files);

    // --- Follow-ups ---------------------------------------------------------------
    void attachFollowUpQueue();
    void queueDraftAsFollowUp();
    void deliverNextFollowUp();
    // Why Send waits for the queue, for the composer; none when it does not.
    std::optional<QString> followUpQueueNote() const;
    void retryQueuedFollowUp(const QUuid &messageID);
    // A Retry for a failed follow-up while it still fails with the error shown.
    std::function<void()> queuedFollowUpRetryAction(const QUuid &messageID, const QUuid &errorID);
    void editQueuedFollowUp(const QUuid &messageID);
    void removeQueuedFollowUp(const QUuid &messageID, QUndoStack *undoStack = nullptr);
    void recoverQueueStorage(const QUuid &errorID);
    bool canRecoverQueuedMessages() const;
    void recoverQueuedMessages();
    QList<QueuedFollowUp> suspendFollowUpQueueForRecovery();
    std::optional<EndedUnsentDraft> endedUnsentDraft() const;
    // Takes the unsent work out when it is still what `snapshot` showed.
    std::optional<std::pair<QString, QList<DraftAttachment>>> takeEndedUnsentDraft(const EndedUnsentDraft &snapshot);

    // --- The outbox ----------------------------------------------------------------
    void enqueue(const QString &text, const QList<TranscriptEntry::Attachment> &attachments);
    void retryMessage(const QUuid &messageID);
    void editFailedMessage(const QUuid &messageID);
    void answerQuestion(const QString &text);
    void restoreDraft(const QString &text, const QList<DraftAttachment> &attachments = {});
    void adoptOutbox(const QList<OutgoingMessage> &messages);
    void appendLocalEntry(const TranscriptEntry &entry);

    // --- The outbox on disk --------------------------------------------------------
    // A message is written to its conversation's outbox file before its post
    // leaves and stays there until the platform took it or the person removed
    // it; a model of a conversation opens with the messages its file still
    // holds, waiting for the person's retry under their kept keys.
    // "<XDG data folder>/ai.velko.mac/Outboxes", or none without a data folder.
    static std::optional<QString> defaultOutboxDirectory();
    // The outboxes a person left on disk in a company: conversations and
    // drafts of new ones (sessionId none) whose messages were not known to
    // have arrived. Unreadable files are skipped.
    static QList<ConversationOutboxFile::Contents> storedOutboxes(const QString &directory, const QString &principalID,
                                                                  const QString &workspaceID);
    // Takes over a draft's stored outbox (sessionId none): its identity, the
    // creation's key and body, its project and its messages, which wait for
    // the person's retry. For a model of a new conversation made with the
    // stored agent.
    void restoreStoredDraft(const ConversationOutboxFile::Contents &stored);
    // The file this model keeps its outbox in now, if any.
    std::optional<QString> outboxFilePath() const;

    // --- Transcript ------------------------------------------------------------------
    void load();
    // Reloads the transcript; true when it is now loaded from this reload.
    vrax::Task<bool> reload(bool adoptActiveRun);
    // Reads the conversation's agent, status and dates.
    vrax::Task<> refreshLifetime(bool markEndedIfExpired);
    // The saved entries, then every local entry the platform does not show yet.
    static QList<TranscriptEntry> mergeTranscript(const QList<TranscriptEntry> &fetched,
                                                  const QList<TranscriptEntry> &shown);
    static QHash<QString, RunFailure> cutRepliesFrom(const std::optional<vrax::JSONValue> &history);
    static QHash<QString, TaskAuthor> taskAuthorsFrom(const std::optional<vrax::JSONValue> &history);
    static bool sessionNotActive(const AppError &error);

    // --- Streams ---------------------------------------------------------------------
    // A window starts or stops showing the conversation.
    void setWatched(bool watched);
    void watchSession();
    void stopSessionWatch();
    void openRunStream(const QString &runId);
    // Opens the stream of a live run again unless the run has ended.
    void reconnectLiveRun();
    // Offers a context; the newer of it and the held one stays.
    void offerContext(const SessionContext &context);

    // --- Live run ---------------------------------------------------------------------
    // Stores the live run unless it is equal to the one held.
    void setLive(const std::optional<LiveRun> &value);
    // Applies a run read back from the platform by a pause-and-refine sheet;
    // the model's new context, or none when it no longer matches.
    std::optional<RunRefinementContext> adoptRefinementReadback(const vrax::GetRunResponse &run,
                                                                const RunRefinementContext &context);
    // Reads the run back and applies it while it is still the live one.
    void verifyLiveRun(const QString &runId);
    // A pause-and-refine note the platform accepted: the composer lets go of
    // it when it still shows it untouched (`draftText` and `draftRevision` as
    // they were when the refinement opened), the note joins the transcript,
    // and the run goes back to the queue while the context still holds.
    void runRefinementAccepted(const QString &note, const RunRefinementContext &context, const QString &draftText,
                               qint64 draftRevision);
    // The retry of the shown failure to read the pending decision's details;
    // an empty function when none applies.
    std::function<void()> pendingDetailsRetry(const QString &runId, const QUuid &errorID);
    // Why a reply of the transcript was cut short, if a failure cut it.
    std::optional<RunFailure> cutReplyFailure(const TranscriptEntry &entry) const;
    // Applies one event of the live run's stream, as the stream's reader
    // does: once, in order of its number. The run whose missing details must
    // be read before the next event, if any.
    std::optional<QString> applyServerRunEvent(const vrax::ServerEvent &event);

    // --- The composer's local actions -------------------------------------------------------
    // The action of that kind kept for the composer, or none.
    std::shared_ptr<ComposerActionModel> retainedComposerAction(ComposerActionModel::Kind kind) const;
    // Keeps an action under its kind; another one kept there is closed. After
    // teardown the action is closed at once and nothing is kept.
    void retainComposerAction(const std::shared_ptr<ComposerActionModel> &action);
    // Lets go of the action of that kind and closes it.
    void releaseComposerAction(ComposerActionModel::Kind kind);

    // --- Decisions ------------------------------------------------------------------------
    // Sends a decision to the run it answers; a request that no longer
    // describes the live run is dropped without a message.
    void submitDecision(DecisionRequest request);
    // Opens the review of the pending approval as the person wishes it, when
    // the run offers that; otherwise nothing.
    void beginApprovalReview(const ApprovalReviewRequest::Kind &wish);
    // The review the run accepts for a wish, or none.
    std::optional<ApprovalReviewRequest::Kind> resolveReviewKind(const ApprovalReviewRequest::Kind &wish,
                                                                 const QList<PendingToolCall> &calls) const;
    bool isApprovalReviewCurrent(const ApprovalReviewRequest &review) const;
    // Decides the open review with the person's text (possibly empty).
    void submitApprovalReview(const ApprovalReviewRequest &review, const QString &text);
    void dismissApprovalReview(const QUuid &id);
    // Opens the review of a run's pending approval for a view that did not
    // follow the run (the inbox): follows it when nothing is live, reads its
    // pending details afresh, then opens the review as wished, or says why not.
    vrax::Task<> openApprovalReview(QString runId, ApprovalReviewRequest::Kind wish);
    // Whether the last run read applied still describes the live run.
    bool isDecisionReadVerified(const QString &runId) const;
    // Reads the run and applies what it waits for; reports its own failures.
    vrax::Task<> refreshPendingDecision(QString runId);
    // Reads a run from the platform; fails with AppError.
    vrax::Task<vrax::GetRunResponse> fetchRun(const QString &runId) const;
    // The retry of the shown error, or an empty function when it has none.
    std::function<void()> retryForActionError();
    // The resend of the unresolved decision from its receipt, or an empty function.
    std::function<void()> retryForUnresolvedDecision();
    void dismissDecisionRecoveryReceipt(const QUuid &id);
    void dismissApprovalRuleReceipt(const QUuid &id);
    // Puts a recovered answer back into the composer.
    void restoreRecoveredAnswer(const QUuid &id);
    // Settles the unresolved decision when a fresh read shows its run moved on.
    void noteLiveDecisionState(const QString &runId, const RunStatusValue &status,
                               const std::optional<PendingDecision> &pending);
    // Settles the unresolved decision of this id: as overtaken by the run
    // (the receipt stays and says so), or as done (the receipt goes).
    void resolveDecisionRecovery(const QUuid &id, bool requestChanged);

    // --- Actions ------------------------------------------------------------------------
    void reportActionError(const AppError &error);
    void trackActionTask(vrax::TaskHandle<> task);

    // Ends the model's work for good: every task is cancelled and nothing is
    // applied or called back afterwards.
    void tearDown();

    // POST /api/v1/runs/{runId}/{action} ("approve", "reject", "respond",
    // "resume") under `key`; the inbox sends its decisions with it too.
    static vrax::RequestSpec decisionPost(const QString &runId, const QString &action,
                                          const std::optional<QByteArray> &body, const QString &key);

    // --- Told to the owner ----------------------------------------------------------------
    std::function<void(const ConversationSummary &)> onSessionCreated;
    std::function<void(const QString &sessionId, const std::optional<QString> &preview,
                       const std::optional<QString> &firstMessage)>
        onActivity;
    std::function<void(const QString &sessionId, const QString &runId, const RunStatusValue &status,
                       const std::optional<QString> &reply)>
        onRunFinished;
    std::function<void(const QString &sessionId)> onMessageSent;
    std::function<void()> onSessionEnded;
    std::function<void(const QString &sessionId)> onSessionMissing;
    std::function<void(const QString &sessionId, const ConversationStatus &status)> onSessionStatusChanged;
    std::function<void(const QString &text)> onContinueInNewConversation;
    std::function<void()> onRecoverQueuedMessages;
    std::function<void()> showDraft;
    std::function<void()> onDecisionMade;
    // Routes a draft that starts with an @-mention to the mentioned agent.
    std::function<MentionRouting(const QString &text, const QList<DraftAttachment> &attachments)> routeMention;
    // The names that may follow "@" in this conversation.
    std::function<QStringList()> mentionNames;
    // The files model of the conversation, which reads the files its messages carry.
    std::shared_ptr<ConversationFiles> files;

signals:
    // The hot paths have signals of their own; everything else is changed().
    void transcriptChanged();
    void outboxChanged();
    void liveChanged();

private:
    friend struct ConversationModelTasks;

    std::shared_ptr<ConversationModel> strongSelf();
    WeakModel<ConversationModel> weakSelf();
    bool liveHasEnded() const { return m_live.get() && m_live.get()->hasEnded(); }
    void setTranscript(Transcript state);
    void setIsEnded(bool ended) { m_isEnded.set(ended); }

    // The live run: every write goes through writeLive, which runs the change
    // handler once; writes the handler makes itself are stored without
    // running it again.
    void writeLive(std::optional<LiveRun> value);
    void modifyLive(const std::function<void(LiveRun &)> &change);
    void liveRunDidChange(const std::optional<LiveRun> &previous);
    void updateDecisionContext(const std::optional<LiveRun> &previous);
    void updateQueuePositionPolling(const std::optional<LiveRun> &previous);
    void startQueuePositionPolling(const QString &runId);
    void settleUnresolvedDecision(bool overtaken);
    // Closes the open refinement, if any, and lets go of it.
    void endRunRefinement();
    void renewDecisionRecoveryReceipt();

    // Decisions.
    // A decision on the live run as it stands now, under a fresh id and key.
    DecisionRequest makeDecisionRequest(const QString &action, std::optional<QByteArray> body);
    // Clears the live run's pending decision once the platform took it, and
    // sets the status the run moves on with (none keeps it).
    static void finishDecision(ConversationModel &model, std::optional<RunStatusValue::Kind> status);
    void saveRuleThenDecide(const ApprovalRuleRequest &rule);
    void updateApprovalRuleReceipt(const QUuid &id, std::optional<bool> isSaved, ApprovalRuleReceipt::Outcome outcome,
                                   const std::optional<AppError> &error);
    // The receipt of the rule a decision relied on, if any, says the request changed.
    void noteRuleRequestChanged(const DecisionRequest &request);
    void abandonDecision(const DecisionRequest &request, const QUuid &attempt);
    void abandonApprovalRuleSave(const DecisionRequest &request, const QUuid &attempt);
    void clearDeclinedRun(const QString &runId, const QUuid &attempt);
    std::optional<RestoredDecisionDraft> restoreDecisionDraft(const DecisionRequest &request);
    void handleDecisionOutcome(const DecisionRequest &request, const QUuid &attempt);
    void recordUnresolvedDecision(const DecisionRequest &request, const AppError &error);
    bool isAttemptCurrent(const QUuid &attempt) const { return m_decisionAttemptID && *m_decisionAttemptID == attempt; }
    void releaseAttempt(const QUuid &attempt);
    // What a fresh read of the run says about a request: true while the run
    // still waits for exactly that decision; otherwise the live run is corrected.
    bool applyDecisionVerification(const DecisionRequest &request, const vrax::GetRunResponse &run);
    std::optional<FailedDecisionRecovery> retryableDecisionRecovery(const QUuid &errorID) const;
    std::optional<FailedApprovalRuleRecovery> retryableApprovalRuleRecovery(const QUuid &errorID) const;
    bool canRetryUnresolvedDecision(const DecisionRequest &request) const;
    std::optional<UnresolvedDecisionRecovery> unresolvedRecoveryForRetry(const QUuid &receiptID,
                                                                         const QUuid &presentationID,
                                                                         qint64 contextGeneration,
                                                                         qint64 departureGeneration) const;

    // Sending.
    OutgoingMessage *findOutgoing(const QUuid &id);
    void updateOutgoing(const QUuid &id, const std::function<void(OutgoingMessage &)> &change);
    void startDelivery(const QUuid &id);
    vrax::Task<QString> ensureSession();
    void applyCreatedSession(const vrax::Session &session);
    void acceptMessage(const OutgoingMessage &message, const QString &runId);
    void handleSendFailure(const AppError &error, const QUuid &messageID);
    void scheduleRetry(const QUuid &messageID, qint64 seconds);
    void startFollowingRun(const QString &runId);
    void connectivityRestored();
    void releaseFollowUpDelivery(const QUuid &token);
    void putAttachmentsFirst(const QList<TranscriptEntry::Attachment> &attachments);
    void appendLocalUserEntry(const QString &text, const QList<TranscriptEntry::Attachment> &attachments,
                              const QString &runId);
    static vrax::RequestSpec messagePost(const QString &sessionId, const QByteArray &body, const QString &key);
    friend class RemoveQueuedFollowUpCommand;
    // Writes the outbox to its file when what a restart needs changed (the
    // file goes once the outbox is empty); nothing after the teardown.
    void persistOutbox();
    // Adopts the messages the file at `path` holds, if any; an unreadable
    // file is set aside beside it, never overwritten.
    void restoreStoredOutbox(const QString &path);

    // Streams.
    void applyRunDetails(const vrax::GetRunResponse &run);
    void runStreamEnded(const std::optional<AppError> &failure);
    void applyRunStreamState(quint64 generation, const StreamConnection &connection);
    void beginRunFinish();
    // Winds the finished run up once the transcript was reloaded; the run
    // announced meanwhile that is to be followed next, if any.
    std::optional<QString> completeRunFinish(const QString &runId, bool reloaded);
    void applySessionEvent(const vrax::ServerEvent &event, QSet<QString> &seen);
    void sessionWatchEnded(const QUuid &token, const std::optional<AppError> &failure);
    void applyRunRead(const vrax::GetRunResponse &run);

    // --- Given ---
    vrax::VRAXClient m_client;
    std::shared_ptr<ConnectivityMonitor> m_connectivity;
    const bool m_canWrite;
    const bool m_canChangeAgentRules;
    const std::optional<QString> m_writeRefusal;
    const bool m_canAttachFiles;
    const bool m_canReadFiles;
    const std::optional<QString> m_workspaceID;
    const std::optional<QString> m_queuePrincipalID;
    // The folder of this person's outbox files in this company; none keeps the outbox in memory.
    const std::optional<QString> m_outboxFolder;

    // --- Observed ---
    Observed<std::optional<QString>> m_sessionId;
    Transcript m_transcript;
    Observed<std::optional<LiveRun>> m_live{this, &ConversationModel::liveChanged};
    std::shared_ptr<LiveText> m_liveText;
    std::shared_ptr<ConversationAttachments> m_attachmentStore;
    std::shared_ptr<ConversationActivity> m_activity;
    std::shared_ptr<ConversationReactions> m_reactions;
    std::shared_ptr<DropAffectTracker> m_affect;
    std::shared_ptr<ConversationSharing> m_sharing;
    std::shared_ptr<ConversationFollowUpQueue> m_followUpQueue;
    Observed<StreamConnection> m_connection{this};
    Observed<QList<OutgoingMessage>> m_outbox{this, &ConversationModel::outboxChanged};
    Observed<std::optional<RunOutcome>> m_lastOutcome{this};
    Observed<std::optional<AppError>> m_actionError{this};
    Observed<std::optional<ApprovalReviewRequest>> m_approvalReview{this};
    Observed<QList<ApprovalRuleReceipt>> m_approvalRuleReceipts{this};
    Observed<std::optional<DecisionRecoveryReceipt>> m_decisionRecoveryReceipt{this};
    Observed<bool> m_isFinishing{this, false};
    Observed<QString> m_draftText{this};
    Observed<QString> m_agentId;
    Observed<std::optional<ConversationLifetime>> m_lifetime{this};
    Observed<bool> m_isEnded{this, false};
    Observed<std::optional<SessionContext>> m_context{this};
    Observed<QHash<QString, QString>> m_taskResultAgents{this};
    Observed<QHash<QString, RunFailure>> m_cutReplies{this};
    Observed<QHash<QString, TaskAuthor>> m_taskAuthors{this};
    Observed<QList<RecoveredDecisionAnswer>> m_recoveredDecisionAnswers{this};
    Observed<std::optional<QString>> m_draftProjectId{this};
    Observed<std::optional<MentionRefusal>> m_mentionRefusal{this};
    Observed<std::shared_ptr<ConversationRunRefinement>> m_runRefinement{this};

    // --- Plain ---
    std::map<ComposerActionModel::Kind, std::shared_ptr<ComposerActionModel>> m_retainedComposerActions;
    QSet<QString> m_askedTaskRuns;
    QSet<QString> m_declinedRunIds;
    QHash<QString, QUuid> m_declinedRunAttempts;
    std::optional<QString> m_lastOutcomeRunId;
    QUuid m_sessionCreationKey;
    std::optional<QByteArray> m_sessionCreationBody;
    std::optional<FailedDecisionRecovery> m_failedDecisionRecovery;
    std::optional<UnresolvedDecisionRecovery> m_unresolvedDecisionRecovery;
    std::optional<FailedApprovalRuleRecovery> m_failedApprovalRuleRecovery;
    QHash<QUuid, RestoredDecisionDraft> m_explicitlyRestoredDecisionDrafts;
    qint64 m_decisionContextGeneration = 0;
    std::optional<QUuid> m_decisionAttemptID;
    qint64 m_decisionDepartureGeneration = 0;
    qint64 m_draftRevision = 0;
    Generation m_streamGeneration;
    Generation m_reloadGeneration;
    qint64 m_lastAppliedSeq = 0;
    std::optional<ConversationSentMessage> m_lastSent;
    bool m_isTornDown = false;
    std::optional<QUuid> m_sessionWatchToken;
    bool m_isWatched = false;
    std::optional<QString> m_pendingFollowRunId;
    // The last run read applied to the live run, with the generations it was read under.
    struct VerifiedDecisionRead
    {
        QString runID;
        qint64 generation = 0;
        qint64 departure = 0;
    };
    std::optional<VerifiedDecisionRead> m_verifiedDecisionRead;
    const QUuid m_followUpDeliveryOwner;
    std::optional<QUuid> m_followUpObservationID;
    std::optional<QUuid> m_followUpDeliveryToken;
    std::optional<QString> m_sessionLastEventId;
    std::optional<QUuid> m_connectivityHandler;
    bool m_inLiveHook = false;
    // The draft's identity, kept in its outbox file so a restart takes it over.
    QUuid m_outboxDraftID;
    // The file last written and what it holds.
    std::optional<QString> m_outboxPath;
    QByteArray m_outboxWritten;

    // --- Tasks (cancelled by tearDown; destroyed with the model) ---
    vrax::TaskHandle<> m_loadTask;
    vrax::TaskHandle<> m_streamTask;
    vrax::TaskHandle<> m_sessionWatchTask;
    vrax::TaskHandle<> m_sessionWatchRestartTask;
    vrax::TaskHandle<> m_followUpDeliveryTask;
    vrax::TaskHandle<> m_queueTask;
    vrax::TaskHandle<> m_finishTask;
    std::map<QUuid, vrax::TaskHandle<>> m_retryTasks;
    std::vector<vrax::TaskHandle<>> m_actionTasks;
};

} // namespace velko
