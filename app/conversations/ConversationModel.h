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
// ConversationModelTranscript.cpp (loading the transcript and its details)
// and ConversationModelStreams.cpp (the session watch and the run stream).

#include "app/conversations/ApprovalDecisionOption.h"
#include "app/conversations/ApprovalReviewRequest.h"
#include "app/conversations/ApprovalRuleReceipt.h"
#include "app/conversations/ConversationSummary.h"
#include "app/conversations/DecisionRecoveryReceipt.h"
#include "app/conversations/DraftAttachment.h"
#include "app/conversations/LiveRun.h"
#include "app/conversations/OutgoingMessage.h"
#include "app/conversations/QueuedFollowUp.h"
#include "app/conversations/RecoveredDecisionAnswer.h"
#include "app/conversations/RunFailure.h"
#include "app/conversations/RunOutcome.h"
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
class ConversationAttachments;
class ConversationFollowUpQueue;
class ConversationModel;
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
    std::optional<QString> workspaceID;
    std::optional<QString> queuePrincipalID; // owner of the follow-up queue
};

// One decision sent to a run: approve, reject, respond or resume.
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
    bool requiresFreshRetryPreflight = false;
    std::optional<ApprovalDecisionOption> machineOption;
    std::optional<QString> restoreOnFailure; // put back into the draft when the decision fails
    qint64 draftRevisionAtStart = 0;
    std::optional<QString> restoredDraft;
    std::optional<qint64> departureGeneration;
    std::optional<QString> approvalRule;
    // Runs once the platform has taken the request, before the live run is adjusted.
    std::function<void(ConversationModel &)> onAccepted;
    // Adjusts the live run once the platform has taken the decision.
    std::function<void(LiveRun &)> onSuccess;
};

// A decision whose failure can be retried from its notice.
struct ConversationDecisionFailure
{
    ConversationDecisionRequest request;
    AppError error;
};

// The saving of a tool rule that failed and can be retried.
struct ConversationRuleFailure
{
    QUuid receiptID;
    AppError error;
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

// What a pause-and-refine sheet holds of the run it paused.
struct RunRefinementContext
{
    QString runID;
    QString agentID;
    RunStatusValue status;
    qint64 generation = 0;
    qint64 departure = 0;
    friend bool operator==(const RunRefinementContext &, const RunRefinementContext &) = default;
};

class ConversationModel : public Model
{
    Q_OBJECT

public:
    using Transcript = LoadState<QList<TranscriptEntry>>;
    using DecisionRequest = ConversationDecisionRequest;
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
    bool isTornDown() const { return m_isTornDown; }
    bool isWatched() const { return m_isWatched; }
    const std::optional<QString> &pendingFollowRunId() const { return m_pendingFollowRunId; }
    const std::optional<QString> &sessionLastEventId() const { return m_sessionLastEventId; }
    qint64 decisionContextGeneration() const { return m_decisionContextGeneration; }
    qint64 decisionDepartureGeneration() const { return m_decisionDepartureGeneration; }
    const std::optional<QUuid> &decisionAttemptID() const { return m_decisionAttemptID; }
    const QSet<QString> &declinedRunIds() const { return m_declinedRunIds; }
    const std::optional<ConversationDecisionFailure> &failedDecisionRecovery() const
    {
        return m_failedDecisionRecovery;
    }
    const std::optional<ConversationDecisionFailure> &unresolvedDecisionRecovery() const
    {
        return m_unresolvedDecisionRecovery;
    }
    const std::optional<ConversationRuleFailure> &failedApprovalRuleRecovery() const
    {
        return m_failedApprovalRuleRecovery;
    }
    const QUuid &sessionCreationKey() const { return m_sessionCreationKey; }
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
    bool isWaitingForPerson() const;
    QList<QString> unsentTexts() const;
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
    std::optional<RunRefinementContext> runRefinementContext() const;

    // --- The composer and the run controls ---------------------------------------
    void send();
    void cancelRun();
    void allowPendingApproval(const std::optional<QString> &note = std::nullopt);
    void resumeRun();
    void continueInNewConversation();
    void followRun(const QString &runId);
    // Reads the conversation in a format; fails with AppError.
    vrax::Task<QByteArray> exportConversation(ExportFormat format);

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

    // --- Actions ------------------------------------------------------------------------
    void reportActionError(const AppError &error);
    void trackActionTask(vrax::TaskHandle<> task);
    void submitDecision(DecisionRequest request);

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
    std::function<void()> onRunFinished;
    std::function<void(const QString &sessionId)> onMessageSent;
    std::function<void()> onSessionEnded;
    std::function<void(const QString &sessionId)> onSessionMissing;
    std::function<void(const QString &sessionId, const ConversationStatus &status)> onSessionStatusChanged;
    std::function<void(const QString &text)> onContinueInNewConversation;
    std::function<void()> onRecoverQueuedMessages;
    std::function<void()> showDraft;
    std::function<void()> onDecisionMade;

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
    void renewDecisionRecoveryReceipt();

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

    // Streams.
    // The run whose missing details must be read before the next event, if any.
    std::optional<QString> applyServerRunEvent(const vrax::ServerEvent &event);
    void applyRunDetails(const vrax::GetRunResponse &run);
    void runStreamEnded(const std::optional<AppError> &failure);
    void applyRunStreamState(quint64 generation, const StreamConnection &connection);
    void beginRunFinish();
    void completeRunFinish(const QString &runId);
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

    // --- Observed ---
    Observed<std::optional<QString>> m_sessionId;
    Transcript m_transcript;
    Observed<std::optional<LiveRun>> m_live{this, &ConversationModel::liveChanged};
    std::shared_ptr<LiveText> m_liveText;
    std::shared_ptr<ConversationAttachments> m_attachmentStore;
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

    // --- Plain ---
    QSet<QString> m_askedTaskRuns;
    QSet<QString> m_declinedRunIds;
    QHash<QString, QUuid> m_declinedRunAttempts;
    std::optional<QString> m_lastOutcomeRunId;
    QUuid m_sessionCreationKey;
    std::optional<QByteArray> m_sessionCreationBody;
    std::optional<ConversationDecisionFailure> m_failedDecisionRecovery;
    std::optional<ConversationDecisionFailure> m_unresolvedDecisionRecovery;
    std::optional<ConversationRuleFailure> m_failedApprovalRuleRecovery;
    QHash<QUuid, QString> m_explicitlyRestoredDecisionDrafts;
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
    const QUuid m_followUpDeliveryOwner;
    std::optional<QUuid> m_followUpObservationID;
    std::optional<QUuid> m_followUpDeliveryToken;
    std::optional<QString> m_sessionLastEventId;
    std::optional<QUuid> m_connectivityHandler;
    bool m_inLiveHook = false;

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
