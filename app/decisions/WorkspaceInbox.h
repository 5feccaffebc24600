#pragma once

// WorkspaceInbox: everything that waits for the person in the open workspace.
//
// - Loading (GET /api/v1/analytics/inbox, at most 200 items): the waiting
//   approvals, questions and paused runs become DecisionItems; each load is
//   reconciled with the request signatures of the last one, runs that left
//   the list are read (at most 20 a load) to tell whether they were
//   resolved, and the decision centre gets an Update of what was added,
//   changed and resolved.
// - The platform's notification stream reloads it on decision events,
//   reports task confirmations, and is reopened 10 seconds after it ended; a
//   poll reloads it every 60 seconds; platform notifications of resolved runs
//   are marked read.
// - Deciding: resume, answer and Allow Once are posted here; a choice that
//   needs more (reject, a rule, an allow that cannot be sent directly) goes
//   through an approval review with a conversation model of its own.
// - Reviews and proposals: every load also brings the objective results that
//   wait for a verdict (given here, by review()) and the company proposals
//   that wait for an answer (only held and counted: the company's proposals
//   model answers them).
//
// One inbox per binding of the decision centre; main thread only. Every task
// holds the inbox weakly; loads apply only while their generation is current
// and the inbox runs.

#include "app/company/CompanyProposal.h"
#include "app/company/CompanyWriteAttempts.h"
#include "app/company/ObjectiveReview.h"
#include "app/conversations/ApprovalReviewRequest.h"
#include "app/conversations/PendingToolCall.h"
#include "app/decisions/DecisionItem.h"
#include "app/decisions/WaitingKinds.h"
#include "app/foundation/runtime/Generation.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/runtime/Observed.h"
#include "app/foundation/service/AppError.h"
#include "app/foundation/service/LoadState.h"
#include "sdk/core/RequestSpec.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace vrax {
class EventStream;
struct ServerEvent;
} // namespace vrax

namespace velko {

class ConnectivityMonitor;
class ConversationModel;
class WorkspaceFeed;

class WorkspaceInbox : public Model
{
    Q_OBJECT

public:
    enum class Availability { available, noPermission };
    enum class LiveUpdates { connecting, live, reconnecting, unavailable };

    // What one completed load reports to the decision centre.
    struct Update
    {
        QList<DecisionItem> added; // new, changed or due again; empty on a first load
        QSet<QString> resolvedRunIds;
        QSet<QString> changedRunIds;
        QHash<QString, QString> pendingSignatures; // run -> signature
        qint64 count = 0;
        bool isFirstLoad = false;
    };

    struct TaskConfirmation
    {
        QString taskId;
        std::optional<QString> sessionId;
        friend bool operator==(const TaskConfirmation &, const TaskConfirmation &) = default;
    };

    // The last decision that failed, with what tries it again.
    struct FailedAction
    {
        AppError error;
        std::function<void()> retry;
    };

    struct ApprovalReview
    {
        QUuid id;
        DecisionItem item;
        ApprovalReviewRequest::Kind kind;
        std::shared_ptr<ConversationModel> model;
    };

    struct ApprovalRecovery
    {
        std::shared_ptr<ConversationModel> model;
        QString agentName;
    };

    // How Allow Once can be sent without a review: with an option, without
    // one, or not at all.
    struct AllowOnceRoute
    {
        enum class Kind { approveWithOption, approveWithoutOption, none };
        Kind kind = Kind::none;
        QString optionWire; // "allow_once" for approveWithOption
        friend bool operator==(const AllowOnceRoute &, const AllowOnceRoute &) = default;
    };

    // The outcome of Allow Once, as the decision centre reads it.
    enum class ApproveOutcome { handled = 0, requestChanged = 1, needsReview = 2 };

    static constexpr int loadLimit = 200;
    static constexpr int maxDepartedChecks = 20;
    static constexpr int streamRestartSeconds = 10;
    static constexpr int pollSeconds = 60;
    static constexpr int reannounceAfterSeconds = 10;
    static constexpr int readMarkLimit = 100;

    // Made with makeModel<WorkspaceInbox>(...); stopped until start().
    WorkspaceInbox(vrax::VRAXClient client, std::optional<QString> headAgentId,
                   std::shared_ptr<ConnectivityMonitor> connectivity, bool canDecide, bool canChangeAgentRules,
                   std::optional<QString> decideRefusal, std::shared_ptr<WorkspaceFeed> feed);
    ~WorkspaceInbox() override;

    // --- Observed ---
    const LoadState<QList<DecisionItem>> &items() const { return m_items; }
    Availability availability() const { return m_availability; }
    LiveUpdates liveUpdates() const { return m_liveUpdates; }
    qint64 decisionCount() const { return m_decisionCount; }
    const WaitingKinds &waitingKinds() const { return m_waitingKinds; }
    const QSet<QString> &busyIds() const { return m_busyIds; }
    const std::optional<FailedAction> &failedAction() const { return m_failedAction; }
    const std::optional<QString> &failedRunId() const { return m_failedRunId; }
    const std::optional<QString> &resolvedElsewhereNote() const { return m_resolvedElsewhereNote; }
    LoadState<QList<PendingToolCall>> approvalCalls(const QString &signature) const;
    const std::optional<ApprovalReview> &approvalReview() const { return m_approvalReview; }
    const QHash<QString, std::shared_ptr<ConversationModel>> &approvalControllers() const
    {
        return m_approvalControllers;
    }
    QList<ApprovalRecovery> approvalRecoveries() const;
    const QList<ObjectiveReview> &reviews() const { return m_reviews; }
    const QList<CompanyProposal> &proposals() const { return m_proposals; }
    const QHash<QString, ObjectiveReview::Decision> &reviewOutcomes() const { return m_reviewOutcomes; }
    const QSet<QString> &reviewBusyIds() const { return m_reviewBusyIds; }
    const QHash<QString, AppError> &reviewFailures() const { return m_reviewFailures; }

    bool canDecide() const { return m_canDecide; }
    bool canChangeAgentRules() const { return m_canChangeAgentRules; }
    const std::optional<QString> &decideRefusal() const { return m_decideRefusal; }
    const vrax::VRAXClient &client() const { return m_client; }
    WorkspaceFeed &feed() const { return *m_feed; }
    bool isRunning() const { return m_isRunning; }
    bool hasStream() const { return m_hasStream; }
    bool hasLoaded() const { return m_known.has_value(); }

    // --- Callbacks (set by the decision centre; dropped by stop()) ---
    std::function<void(const Update &)> onUpdate;
    std::function<void(const TaskConfirmation &)> onTaskConfirmation;
    std::function<void(const QString &taskId)> onTaskCompleted;
    std::function<void(const QString &runId, const std::optional<DecisionItem> &, const AppError &)>
        onNotificationDecisionFailed;
    std::function<void()> onSessionEnded;
    std::function<void(const QString &type)> onWorkspaceEvent;

    // --- Lifecycle ---
    void start();
    void refresh();
    void stop();
    void openStream();
    void startPolling();

    // --- Queries ---
    std::optional<DecisionItem> item(const QString &runId) const;
    std::optional<QString> signature(const QString &runId) const;
    QList<DecisionItem> waitingDecisions() const;
    bool isDeciding(const QString &runId) const;

    // --- Deciding ---
    // Posts "approve", "respond" or "resume" to the run.
    void decide(const QString &runId, const QString &action, std::optional<QByteArray> body, bool fromNotification,
                std::function<void(bool)> completion = {});
    void approve(const QString &runId, const std::optional<QString> &signature, bool fromNotification,
                 std::function<void(ApproveOutcome)> completion);
    vrax::Task<AllowOnceRoute> notificationApprovalOption(DecisionItem item);
    // {"response": text}; none (the failure recorded) when it cannot be encoded.
    std::optional<QByteArray> answerBody(const QString &text, const QString &runId, bool fromNotification);
    std::optional<QByteArray> jsonBody(const vrax::JSONObject &object, const QString &runId, bool fromNotification);
    void retryFailedAction();
    void clearFailedAction();
    void clearResolvedElsewhereNote();
    void loadApprovalCalls(const DecisionItem &item);
    void openApprovalReview(const QString &runId, const ApprovalReviewRequest::Kind &kind);
    void closeApprovalReview(const QUuid &id, bool keepsController);

    // --- Reviews ---
    // Sends the person's verdict on an objective's result; ends once it is
    // settled and reports through reviewOutcomes, reviewFailures and
    // reviewBusyIds, never by throwing. Feedback is sent trimmed, and only
    // when something is left. The inbox is held until the verdict settles.
    vrax::Task<> review(ObjectiveReview review, ObjectiveReview::Decision decision,
                        std::optional<QString> feedback = std::nullopt);
    // Names one logical verdict: a resend of the same verdict on the same
    // revision of the result repeats its write under the same key.
    static QString reviewWriteKey(const ObjectiveReview &review, ObjectiveReview::Decision decision,
                                  const std::optional<QString> &feedback);

    static bool callsMatch(const QList<PendingToolCall> &calls, const DecisionItem &item);
    static AllowOnceRoute allowOnceRoute(const QList<PendingToolCall> &calls);
    // GET the run and read its pending tool calls; throws AppError.
    static vrax::Task<QList<PendingToolCall>> readApprovalDetails(QString runId, vrax::VRAXClient client);
    // The extra counts of an inbox reply: (reviews, proposals).
    static std::pair<qint64, qint64> extraCountsReader(const vrax::JSONValue &reply);
    // The readable reviews and proposals of an inbox reply, in reply order.
    static QList<ObjectiveReview> reviewsReader(const vrax::JSONValue &reply);
    static QList<CompanyProposal> proposalsReader(const vrax::JSONValue &reply);
    // id -> trimmed goal of the reply's items.
    static QHash<QString, QString> goalsReader(const vrax::JSONValue &reply);
    static vrax::Task<> markResolvedNotificationsRead(QSet<QString> runIds, vrax::VRAXClient client);

private:
    struct DecisionAttempt
    {
        QString runId;
        QString action;
        std::optional<QByteArray> body;
        bool fromNotification = false;
        std::function<void(bool)> completion;
        QString idempotencyKey;
        std::optional<QString> signature; // the request as it stood at the first attempt
    };

    void send(DecisionAttempt attempt);
    void applyLoad(const vrax::JSONValue &reply, const QList<DecisionItem> &waiting, qint64 approvals, qint64 inputs,
                   qint64 paused, const QSet<QString> &resolved, const QHash<QString, QString> &carried);
    void applyReviewsAndProposals(const vrax::JSONValue &reply);
    void reviewFailed(const QString &objectiveId, const QString &writeKey, const AppError &error);
    void loadFailed(const AppError &error, const std::optional<QList<DecisionItem>> &previous);
    void handle(const vrax::ServerEvent &event);
    void streamEnded(const std::optional<AppError> &failure);
    void setLiveUpdates(LiveUpdates value);
    void setCounts(const WaitingKinds &kinds);
    void setItems(LoadState<QList<DecisionItem>> items);
    std::shared_ptr<ConnectivityMonitor> controllerConnectivity();

    static vrax::Task<> load(WeakModel<WorkspaceInbox> self, Generation::Ticket generation);
    static vrax::Task<QSet<QString>> checkLeftRuns(QList<QString> runIds, vrax::VRAXClient client);
    static vrax::Task<> readStream(WeakModel<WorkspaceInbox> self, vrax::EventStream stream, QUuid token);
    static vrax::Task<> restartStreamLater(WeakModel<WorkspaceInbox> self);
    static vrax::Task<> pollLoop(WeakModel<WorkspaceInbox> self);
    static vrax::Task<> sendDecision(WeakModel<WorkspaceInbox> self, DecisionAttempt attempt);
    static vrax::Task<> runAllowOnce(WeakModel<WorkspaceInbox> self, QString runId, std::optional<QString> signature,
                                     bool fromNotification, std::optional<DecisionItem> remembered,
                                     std::function<void(ApproveOutcome)> completion);
    static vrax::Task<> readApprovalCalls(WeakModel<WorkspaceInbox> self, QString key, QString runId);

    LoadState<QList<DecisionItem>> m_items; // LoadState has no equality: every store notifies
    Observed<Availability> m_availability{this, Availability::available};
    Observed<LiveUpdates> m_liveUpdates{this, LiveUpdates::connecting};
    Observed<qint64> m_decisionCount{this, 0};
    Observed<WaitingKinds> m_waitingKinds{this};
    Observed<QSet<QString>> m_busyIds{this};
    std::optional<FailedAction> m_failedAction;
    Observed<std::optional<QString>> m_failedRunId{this};
    Observed<std::optional<QString>> m_resolvedElsewhereNote{this};
    QHash<QString, LoadState<QList<PendingToolCall>>> m_approvalCalls;
    std::optional<ApprovalReview> m_approvalReview;
    QHash<QString, std::shared_ptr<ConversationModel>> m_approvalControllers;
    QList<std::shared_ptr<ConversationModel>> m_completedApprovalControllers;
    QHash<const ConversationModel *, QString> m_approvalControllerNames;

    const bool m_canDecide;
    const bool m_canChangeAgentRules;
    const std::optional<QString> m_decideRefusal;
    const vrax::VRAXClient m_client;
    const std::optional<QString> m_headAgentId;
    const std::shared_ptr<ConnectivityMonitor> m_connectivity;
    std::shared_ptr<ConnectivityMonitor> m_ownConnectivity;
    const std::shared_ptr<WorkspaceFeed> m_feed;

    vrax::TaskHandle<> m_refreshTask;
    Generation m_refreshGeneration;
    std::optional<QHash<QString, QString>> m_known;
    QSet<QString> m_reannounce;
    QHash<QString, std::chrono::nanoseconds> m_learnedAt;
    vrax::TaskHandle<> m_streamTask;
    bool m_hasStream = false;
    std::optional<QUuid> m_streamToken;
    vrax::TaskHandle<> m_restartTask;
    vrax::TaskHandle<> m_pollTask;
    bool m_isRunning = false;
    std::map<QString, vrax::TaskHandle<>> m_approvalCallTasks;
    std::pair<qint64, qint64> m_extraCounts{0, 0};
    Observed<QList<ObjectiveReview>> m_reviews{this};
    Observed<QList<CompanyProposal>> m_proposals{this};
    Observed<QHash<QString, ObjectiveReview::Decision>> m_reviewOutcomes{this};
    Observed<QSet<QString>> m_reviewBusyIds{this};
    Observed<QHash<QString, AppError>> m_reviewFailures{this};
    QHash<QString, ObjectiveReview> m_reviewedSnapshots;
    CompanyWriteAttempts m_reviewWriteAttempts;
    // Decisions and Allow Once reads: not cancelled by stop(), kept until they end.
    std::vector<vrax::TaskHandle<>> m_decisionTasks;
};

} // namespace velko
