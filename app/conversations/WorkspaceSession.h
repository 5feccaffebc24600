#pragma once

// WorkspaceSession: the coordinator of one signed-in workspace in one main
// window. It builds and owns the workspace's models (the conversation list,
// the project list, the conversation search, the company model, the agent directory and overview, the hire catalog, the
// file directory, the read state), takes the inbox the decision centre made,
// and holds the conversation models of the window:
//
//   models           the open conversations, by identifier
//   draftModel       the new conversation being composed
//   deliveringDrafts former drafts whose first message is still on its way
//   preservedDrafts  unsent drafts set aside while another one is shown
//
// Each conversation model the session makes lives in exactly one of these
// four holders and moves between them through one step that checks it
// (moveModel); a model that leaves all four is torn down first.
//
//   auto session = makeModel<WorkspaceSession>(identity, client, connectivity, inbox, owner, defaults,
//                                              onSessionEnded, bus);
//   co_await session->start(ConversationSelection::company());
//   session->setSelection(ConversationSelection::session(id));
//   ...
//   session->tearDown();   // before the window lets go of it
//
// The implementation is split by concern: WorkspaceSession.cpp (construction,
// start, teardown, refresh and the background reactions, selection and
// navigation), WorkspaceSessionModels.cpp (making conversation models, agent
// faces and choices, mention routing), WorkspaceSessionDrafts.cpp (the
// new-conversation drafts) and WorkspaceSessionRecovery.cpp (queued-message
// recovery and deleting conversations).
//
// Main thread only. Tasks hold the session weakly, except the deliveries of
// drafts, which the drafts' models carry themselves until their message is
// accepted.

#include "app/agents/HireAgentPresenter.h"
#include "app/agents/HireConnection.h"
#include "app/agents/MentionRouting.h"
#include "app/agents/mascot/AgentFace.h"
#include "app/auth/Identity.h"
#include "app/conversations/ConversationModel.h"
#include "app/conversations/ConversationSelection.h"
#include "app/conversations/ConversationSummary.h"
#include "app/conversations/QueuedFollowUp.h"
#include "app/conversations/WorkspaceNotice.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/runtime/Observed.h"
#include "app/foundation/service/AppError.h"
#include "app/foundation/service/CompanySettingsPage.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <QtCore/QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QUndoStack;

namespace velko {

class AgentConfiguration;
class AgentDirectory;
class AgentsOverviewModel;
class CompanyModel;
class ConnectivityMonitor;
class ConversationListModel;
class ConversationSearch;
class ProjectListModel;
class FileDirectory;
class HireCatalog;
class NotificationBus;
class Preferences;
class ReadState;
class WorkspaceInbox;
struct ReplyNotice;
struct WorkspaceRunEventInfo;

// The follow-up messages of one conversation that could not be delivered
// there, kept until the person restores them into a new draft.
struct QueuedConversationRecovery
{
    QString id; // the conversation the messages were queued for
    // The agent a restored draft is for; none when the messages do not agree
    // on one (such a recovery can only be copied by hand).
    std::optional<QString> agentID;
    QList<QueuedFollowUp> messages;
    // The model the messages came from, for an ended conversation.
    std::weak_ptr<ConversationModel> sourceModel;
    // The ended conversation's unsent work as it was when the recovery was made.
    std::optional<EndedUnsentDraft> sourceDraft;

    friend bool operator==(const QueuedConversationRecovery &a, const QueuedConversationRecovery &b)
    {
        return a.id == b.id && a.agentID == b.agentID && a.messages == b.messages
               && !a.sourceModel.owner_before(b.sourceModel) && !b.sourceModel.owner_before(a.sourceModel)
               && a.sourceDraft == b.sourceDraft;
    }
};

// A draft set aside while another one is shown.
struct WorkspacePreservedDraft
{
    QUuid id;
    std::shared_ptr<ConversationModel> model;

    // The first non-blank line of its text, else its first file's name, else
    // "New Conversation".
    QString title() const;
};

class WorkspaceSession : public Model, public HireWorkspace
{
    Q_OBJECT

public:
    using PreservedDraft = WorkspacePreservedDraft;

    // A run event reloads the list this long after the last of a burst.
    static constexpr std::chrono::seconds runEventReloadDelay{3};
    // The window's activation refreshes at most this often.
    static constexpr std::chrono::seconds activationRefreshInterval{60};
    // Identifiers per bulk deletion request.
    static constexpr qsizetype deleteBatchSize = 200;
    // The preferences key (followed by the workspace identifier) of the
    // conversations whose queued messages wait in a recovery.
    static QString recoveryIndexKey(const QString &workspaceId);

    // Made with makeModel<WorkspaceSession>(...); starts nothing that loads.
    // `queueOwnerID` none: the identity's user identifier.
    WorkspaceSession(Identity identity, vrax::VRAXClient client, std::shared_ptr<ConnectivityMonitor> connectivity,
                     std::shared_ptr<WorkspaceInbox> inbox, std::optional<QString> queueOwnerID,
                     std::shared_ptr<Preferences> defaults, std::function<void()> onSessionEnded,
                     std::shared_ptr<NotificationBus> bus);
    ~WorkspaceSession() override;

    // --- Given ---------------------------------------------------------------
    const Identity &identity() const override { return m_identity; }
    const vrax::VRAXClient &client() const { return m_client; }
    const std::optional<QString> &queueOwnerID() const { return m_queueOwnerID; }
    const std::shared_ptr<ConversationListModel> &list() const { return m_list; }
    const std::shared_ptr<ProjectListModel> &projects() const { return m_projects; }
    const std::shared_ptr<ConversationSearch> &search() const { return m_search; }
    const std::shared_ptr<CompanyModel> &company() const { return m_company; }
    const std::shared_ptr<WorkspaceInbox> &inbox() const { return m_inbox; }
    std::shared_ptr<AgentDirectory> agents() const override { return m_agents; }
    const std::shared_ptr<AgentsOverviewModel> &agentsOverview() const { return m_agentsOverview; }
    std::shared_ptr<HireCatalog> hireCatalog() const override { return m_hireCatalog; }
    const std::shared_ptr<FileDirectory> &fileStore() const { return m_fileStore; }
    const std::shared_ptr<ReadState> &readState() const { return m_readState; }
    const std::shared_ptr<ConnectivityMonitor> &connectivity() const { return m_connectivity; }
    bool isTornDown() const { return m_isTornDown; }

    // --- Observed ------------------------------------------------------------
    const std::optional<ConversationSelection> &selection() const { return m_selection; }
    // Stores the selection and reacts to the change (opens, watches, marks seen).
    void setSelection(const std::optional<ConversationSelection> &selection);
    const QString &agentName() const { return m_agentName; }
    bool hasDraft() const { return m_hasDraft; }
    const std::optional<QString> &shownAgentId() const { return m_shownAgentId; }
    void setShownAgentId(const std::optional<QString> &id) { m_shownAgentId.set(id); }
    const QSet<QString> &openConversationIds() const { return m_openConversationIds; }
    const std::optional<ConversationSelection> &composerFocusRequest() const { return m_composerFocusRequest; }
    void setComposerFocusRequest(const std::optional<ConversationSelection> &request)
    {
        m_composerFocusRequest.set(request);
    }
    const std::optional<WorkspaceNotice> &notice() const { return m_notice; }
    void setNotice(const std::optional<WorkspaceNotice> &notice) { m_notice.set(notice); }
    qint64 newProjectRequest() const { return m_newProjectRequest; }
    void requestNewProject();
    const std::optional<CompanySettingsPage> &companySettingsRequest() const { return m_companySettingsRequest; }
    void setCompanySettingsRequest(const std::optional<CompanySettingsPage> &page)
    {
        m_companySettingsRequest.set(page);
    }
    qint64 companySettingsIndexRequest() const { return m_companySettingsIndexRequest; }
    // Notifies on every write (a new request for the same start reopens the sheet).
    std::optional<HireStart> hireRequest() const override { return m_hireRequest; }
    void setHireRequest(std::optional<HireStart> request) override;
    QMetaObject::Connection observeHireRequest(QObject *receiver, std::function<void()> slot) override;
    const QList<QueuedConversationRecovery> &queuedRecoveries() const { return m_queuedRecoveries; }
    const std::optional<QueuedConversationRecovery> &queuedRecoveryReview() const { return m_queuedRecoveryReview; }
    // Also renews queuedRecoveryPresentation (closing the review sets none).
    void setQueuedRecoveryReview(const std::optional<QueuedConversationRecovery> &review);
    const QUuid &queuedRecoveryPresentation() const { return m_queuedRecoveryPresentation; }
    const std::optional<AppError> &queuedRecoveryError() const { return m_queuedRecoveryError; }
    void setQueuedRecoveryError(const std::optional<AppError> &error) { m_queuedRecoveryError.set(error); }
    bool queuedRecoveryIsBusy() const { return m_queuedRecoveryIsBusy; }
    const std::optional<ConversationSummary> &renameRequest() const { return m_renameRequest; }
    void setRenameRequest(const std::optional<ConversationSummary> &s) { m_renameRequest.set(s); }
    const std::optional<ConversationSummary> &deleteRequest() const { return m_deleteRequest; }
    void setDeleteRequest(const std::optional<ConversationSummary> &s) { m_deleteRequest.set(s); }
    const std::optional<ConversationSummary> &pinRequest() const { return m_pinRequest; }
    void setPinRequest(const std::optional<ConversationSummary> &s) { m_pinRequest.set(s); }
    const std::optional<ConversationSummary> &archiveRequest() const { return m_archiveRequest; }
    void setArchiveRequest(const std::optional<ConversationSummary> &s) { m_archiveRequest.set(s); }
    const std::optional<QString> &keptUnreadId() const { return m_keptUnreadId; }
    void setKeptUnreadId(const std::optional<QString> &id) { m_keptUnreadId.set(id); }
    bool searchFocusRequest() const { return m_searchFocusRequest; }
    void setSearchFocusRequest(bool request) { m_searchFocusRequest.set(request); }
    const std::optional<QString> &draftProjectId() const { return m_draftProjectId; }
    const std::optional<QString> &draftAgentId() const { return m_draftAgentId; }
    const QList<PreservedDraft> &preservedDrafts() const { return m_preservedDrafts; }

    // --- Plain ---------------------------------------------------------------
    // Written by the main window: the application is active and this window is its key window.
    bool isWindowActive = false;
    std::function<void(const QString &sessionId)> onConversationShown;
    std::function<void(const ReplyNotice &)> onReplyFinished;
    std::function<void()> onRunsChanged;

    // The holders of conversation models (read only; moves go through the session).
    const QHash<QString, std::shared_ptr<ConversationModel>> &models() const { return m_models; }
    const std::shared_ptr<ConversationModel> &draftModel() const { return m_draftModel; }
    const QList<std::shared_ptr<ConversationModel>> &deliveringDrafts() const { return m_deliveringDrafts; }
    const QSet<QString> &deletingIds() const { return m_deletingIds; }
    const QHash<QString, std::shared_ptr<AgentConfiguration>> &agentConfigurations() const
    {
        return m_agentConfigurations;
    }
    bool hasListRefreshPending() const { return m_listRefreshTask.isValid() && !m_listRefreshTask.isDone(); }

    // --- Start, refresh, teardown -----------------------------------------------
    // Registers the connectivity handler, starts the loads, awaits the first
    // list page, makes the first selection, and awaits the head agent's name.
    vrax::Task<void> start(std::optional<ConversationSelection> selecting);
    // Reloads what the window shows, the inbox, the list, the projects and the company.
    vrax::Task<void> refresh();
    // The window became the key window of the active application: refreshes
    // unless the last such refresh was less than a minute ago. True when it refreshed.
    bool windowDidBecomeActive();
    // Stops everything the session started; afterwards it does no more work.
    void tearDown();
    // Whether closing the window or switching company would leave something
    // unsent behind: preserved or delivering drafts, a model's draft text,
    // attachment, outbox message or recovered answer, or queued messages
    // waiting in a recovery.
    bool hasUnsentWork() const;
    // Keeps the outboxes of the person's conversations in files under
    // `directory` from now on (see ConversationModel::defaultOutboxDirectory),
    // and takes back the drafts of new conversations a previous run left
    // there: the first becomes the draft when there is none, the others wait
    // among the delivering drafts, each message waiting for the person's retry.
    // A conversation's own outbox comes back when its model is made.
    void keepOutboxesIn(const QString &directory);
    // Every conversation model the session holds: the open conversations,
    // the draft, the delivering and the preserved drafts (for the quit and
    // switch checks, which read each model's unsent work).
    QList<std::shared_ptr<ConversationModel>> heldModels() const;
    // One line per queued message waiting in a recovery, as the quit alert
    // shows queued follow-ups.
    QStringList queuedRecoveryPreviews() const;

    // --- Selection and navigation ------------------------------------------------
    void openCompanySettings(const std::optional<CompanySettingsPage> &page);
    // The Chief of Staff: selects the newest conversation with the head agent
    // that is neither pinned nor archived and passes the list's agent filter;
    // without one, shows the draft (whatever its agent) or starts one with the
    // head agent.
    void openHeadAgentConversation();
    QString agentName(const std::optional<QString> &agentId) const;
    QList<AgentChoice> agentOptions(const QSet<QString> &agentIds) const;
    bool agentHasHire(const QString &agentId) const;
    std::shared_ptr<AgentConfiguration> agentConfiguration(const QString &agentId);
    void syncDraftContext();
    bool isShowingConversation(const std::optional<QString> &id) const;
    // The localized title of a selection.
    QString title(const ConversationSelection &selection) const;
    // Whether a conversation row shows its unread mark.
    bool showsUnread(const ConversationSummary &summary) const;

    // --- Conversation models --------------------------------------------------
    std::shared_ptr<ConversationModel> model(const ConversationSelection &selection);
    std::shared_ptr<ConversationModel> existingModel(const ConversationSelection &selection) const;
    std::shared_ptr<ConversationModel> openModel(const QString &conversationId) const;
    // A new model with its companions, grants and callbacks; not stored.
    std::shared_ptr<ConversationModel> makeConversationModel(const std::optional<QString> &sessionId,
                                                             const QString &agentId);

    // --- Agents -------------------------------------------------------------------
    std::optional<AgentFace> agentFace(const std::optional<QString> &agentId) const;
    QList<AgentChoice> agentChoices() const;
    QList<AgentChoice> filterAgentChoices() const;
    bool canStartConversation(const QString &agentId) const;
    std::optional<MentionMatch> mentionTarget(const QString &text) const;
    MentionRouting routeMention(const QString &text, const QList<DraftAttachment> &attachments,
                                const std::shared_ptr<ConversationModel> &from);
    QStringList mentionableAgentNames(const ConversationModel &model) const;

    // --- Drafts -----------------------------------------------------------------------
    void showDraft();
    void startNewConversation(const std::optional<QString> &agentId);
    void startNewConversation(const QString &agentId) override
    {
        startNewConversation(std::optional<QString>(agentId));
    }
    void startNewConversation(const std::optional<QString> &agentId, const QString &prefill);
    void startNewConversationInProject(const std::optional<QString> &projectId);
    void preserveDraft();
    void restorePreservedDraft(const QUuid &id);
    void discardPreservedDraft(const QUuid &id);
    void removeDraftFromProject();
    // Closes the draft; with an undo stack and something to lose, "Discard
    // Draft" brings it back. A draft whose first message is on its way goes
    // on delivering.
    void discardDraft(QUndoStack *undoStack);
    void closeDraft();
    void restoreDiscardedDraft(const std::optional<QString> &agentId, const QString &text,
                               const QList<DraftAttachment> &attachments);
    void draftDidCreateConversation(const std::shared_ptr<ConversationModel> &model,
                                    const ConversationSummary &summary);

    // --- Queued-message recovery ------------------------------------------------------
    void handleMissingConversation(const QString &id);
    void recoverQueuedMessages(const std::shared_ptr<ConversationModel> &model);
    void reviewQueuedRecovery(const QueuedConversationRecovery &recovery);
    std::optional<QString> queuedRecoveryBlockReason(const QueuedConversationRecovery &recovery) const;
    void restoreQueuedRecovery(const QueuedConversationRecovery &recovery);

    // --- Deleting ------------------------------------------------------------------------
    // Throws the AppError of the failed request; nothing changes then.
    vrax::Task<void> deleteConversation(QString id);
    // Batches of at most 200. Conversations the platform reported it could
    // not delete stay, and the call then throws a partial failure after
    // cleaning up those it did delete.
    vrax::Task<void> deleteConversations(QList<QString> ids);
    void forgetConversation(const QString &id);
    void clearDeletingIds(const QList<QString> &ids);

    // --- Background reactions -------------------------------------------------------------
    void handleRunEvent(const std::optional<QString> &type, const std::optional<QString> &sessionId);
    void connectivityRestored();
    void keepReadAfterOwnWrite(const ConversationSummary &before, const QDateTime &at);

signals:
    // The holders of conversation models changed (a model was made, moved or dropped).
    void modelsChanged();
    // After every write of hireRequest.
    void hireRequestChanged();

private:
    enum class Holder { none, models, draft, delivering, preserved };

    WeakModel<WorkspaceSession> weakSelf() const;
    bool grants(const QString &scope) const;
    bool roleWorks() const;
    bool mayWrite() const;
    QString headAgentOrEmpty() const;
    bool isHeadAgent(const QString &agentId) const;

    // Ownership: where a model is held now, and the one step that moves it.
    Holder holderOf(const ConversationModel *model) const;
    // Takes the model out of its holder and puts it into `to` (for `models`
    // under `key`); `none` tears it down. A model the session does not hold
    // is only accepted as a newly made one.
    void moveModel(const std::shared_ptr<ConversationModel> &model, Holder to, const QString &key = {});
    void setDraftModel(const std::shared_ptr<ConversationModel> &model);
    // The draft steps aside: delivering when its first message is on its way,
    // else preserved when it holds anything, else torn down.
    void setDraftAside(bool preserve);
    static bool isDelivering(const ConversationModel &model);
    static bool hasStarted(const ConversationModel &model);
    static bool isBlank(const ConversationModel &model);

    void selectionDidChange(const std::optional<ConversationSelection> &previous);
    void setHasDraft(bool value) { m_hasDraft.set(value); }
    void setQueuedRecoveries(QList<QueuedConversationRecovery> recoveries);
    void listRecovery(const QueuedConversationRecovery &recovery);
    void dropRecoveries(const QString &conversationId);
    void rememberRecovery(const QString &conversationId, const std::optional<QString> &agentId);
    void forgetRecovery(const QString &conversationId);
    void cleanUpDeleted(const QString &id);
    std::optional<QString> destinationAgent(const QList<QueuedFollowUp> &messages,
                                            const std::optional<QString> &fallback) const;
    bool applyRestoredMessages(const QueuedConversationRecovery &recovery, const QUuid &presentation,
                               const QList<QueuedFollowUp> &taken);
    void postReplyNotice(const QString &sessionId, const QString &runId, const RunStatusValue &status,
                         const std::optional<QString> &reply, const ConversationModel &model);
    void applyAgentName(const std::optional<QString> &name);

    static vrax::Task<void> loadHeadAgentName(WeakModel<WorkspaceSession> self);
    static vrax::Task<void> reloadList(WeakModel<WorkspaceSession> self);
    static vrax::Task<void> delayedListReload(WeakModel<WorkspaceSession> self);
    static vrax::Task<void> refreshTask(WeakModel<WorkspaceSession> self);
    static vrax::Task<void> waitForQueueThenHandle(WeakModel<WorkspaceSession> self,
                                                   std::weak_ptr<ConversationModel> model, QString id);
    static vrax::Task<void> restoreTask(WeakModel<WorkspaceSession> self, QueuedConversationRecovery recovery,
                                        QUuid presentation);
    static vrax::Task<void> rebuildRecoveries(WeakModel<WorkspaceSession> self, QVariantMap index);
    static vrax::Task<void> startTask(WeakModel<WorkspaceSession> self, std::optional<ConversationSelection> selecting);
    static vrax::Task<void> deleteOne(WeakModel<WorkspaceSession> self, QString id);
    static vrax::Task<void> deleteMany(WeakModel<WorkspaceSession> self, QList<QString> ids);

    // --- Given ---
    const Identity m_identity;
    const vrax::VRAXClient m_client;
    const std::shared_ptr<ConnectivityMonitor> m_connectivity;
    const std::shared_ptr<WorkspaceInbox> m_inbox;
    const std::optional<QString> m_queueOwnerID;
    std::optional<QString> m_outboxDirectory;
    const std::shared_ptr<Preferences> m_defaults;
    const std::function<void()> m_onSessionEnded;
    const std::shared_ptr<NotificationBus> m_bus;
    std::shared_ptr<ConversationListModel> m_list;
    std::shared_ptr<ProjectListModel> m_projects;
    std::shared_ptr<ConversationSearch> m_search;
    std::shared_ptr<CompanyModel> m_company;
    std::shared_ptr<AgentDirectory> m_agents;
    std::shared_ptr<AgentsOverviewModel> m_agentsOverview;
    std::shared_ptr<HireCatalog> m_hireCatalog;
    std::shared_ptr<FileDirectory> m_fileStore;
    std::shared_ptr<ReadState> m_readState;

    // --- Observed ---
    Observed<std::optional<ConversationSelection>> m_selection{this};
    Observed<QString> m_agentName{this};
    Observed<bool> m_hasDraft{this, false};
    Observed<std::optional<QString>> m_shownAgentId{this};
    Observed<QSet<QString>> m_openConversationIds{this};
    Observed<std::optional<ConversationSelection>> m_composerFocusRequest{this};
    Observed<std::optional<WorkspaceNotice>> m_notice{this};
    qint64 m_newProjectRequest = 0;
    Observed<std::optional<CompanySettingsPage>> m_companySettingsRequest{this};
    qint64 m_companySettingsIndexRequest = 0;
    std::optional<HireStart> m_hireRequest;
    QList<QueuedConversationRecovery> m_queuedRecoveries;
    std::optional<QueuedConversationRecovery> m_queuedRecoveryReview;
    QUuid m_queuedRecoveryPresentation = QUuid::createUuid();
    Observed<std::optional<AppError>> m_queuedRecoveryError{this};
    Observed<bool> m_queuedRecoveryIsBusy{this, false};
    Observed<std::optional<ConversationSummary>> m_renameRequest{this};
    Observed<std::optional<ConversationSummary>> m_deleteRequest{this};
    Observed<std::optional<ConversationSummary>> m_pinRequest{this};
    Observed<std::optional<ConversationSummary>> m_archiveRequest{this};
    Observed<std::optional<QString>> m_keptUnreadId{this};
    Observed<bool> m_searchFocusRequest{this, false};
    Observed<std::optional<QString>> m_draftProjectId{this};
    Observed<std::optional<QString>> m_draftAgentId{this};
    QList<PreservedDraft> m_preservedDrafts;

    // --- Plain ---
    bool m_isTornDown = false;
    QHash<QString, std::shared_ptr<AgentConfiguration>> m_agentConfigurations;
    QHash<QString, std::shared_ptr<ConversationModel>> m_models;
    std::shared_ptr<ConversationModel> m_draftModel;
    QList<std::shared_ptr<ConversationModel>> m_deliveringDrafts;
    std::optional<QUuid> m_connectivityToken;
    QSet<QString> m_deletingIds;
    QMetaObject::Connection m_runEventObserver;
    std::optional<std::chrono::nanoseconds> m_lastActivationRefresh;

    // --- Tasks ---
    vrax::TaskHandle<void> m_queuedRecoveryTask;
    vrax::TaskHandle<void> m_listRefreshTask;
    vrax::TaskHandle<void> m_connectivityReloadTask;
    vrax::TaskHandle<void> m_rebuildTask;
    // Loads started and not awaited (the roster, the projects, the company,
    // activation refreshes, queue waits, notice actions); kept so teardown
    // of the session's lifetime ends them.
    std::vector<vrax::TaskHandle<void>> m_backgroundTasks;
    void keepTask(vrax::TaskHandle<void> task);
};

} // namespace velko
