#pragma once

// DecisionCenter: the router between the decisions runs ask for, the system
// notifications that announce them and the workspace windows that show them.
//
// - It follows the sign-in phase: when ready it binds to the workspace, which
//   makes and starts that workspace's inbox (and its activity feed); leaving
//   the workspace unbinds and clears the notifications and the badge.
// - Every inbox load sets the badge, withdraws what was resolved or changed
//   and announces what was added (never on the first load).
// - What the person does on a notification is applied to the bound inbox,
//   held until that inbox has loaded (120 seconds at most, on the continuous
//   clock), or explained when it belongs to another company. A response acts
//   only while the request still has the signature it was shown with.
// - Destinations and notices go to the registered workspace window, or wait
//   for one.
//
// One per process, made by the root model; main thread only. Every hook it
// hands out holds it weakly.

#include "app/auth/AuthPhase.h"
#include "app/decisions/DecisionAnnouncement.h"
#include "app/decisions/DecisionPresenter.h"
#include "app/decisions/NotificationResponse.h"
#include "app/decisions/SystemNotifier.h"
#include "app/decisions/WorkspaceInbox.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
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
#include <vector>

namespace velko {

class ConnectivityMonitor;
class NotificationBus;
class Preferences;

class DecisionCenter : public Model
{
    Q_OBJECT

public:
    static constexpr auto holdLimit = std::chrono::seconds(120);

    // Made with makeModel<DecisionCenter>(notifier, connectivity, preferences, bus);
    // `preferences` and `bus` may be null (banners on; nothing posted in the process).
    DecisionCenter(std::shared_ptr<SystemNotifier> notifier, std::shared_ptr<ConnectivityMonitor> connectivity,
                   std::shared_ptr<Preferences> preferences, std::shared_ptr<NotificationBus> bus);
    ~DecisionCenter() override;

    // Observed.
    const std::shared_ptr<WorkspaceInbox> &inbox() const { return m_inbox; }
    SystemNotifier::Permission permission() const { return m_permission; }

    // Set by the root model.
    std::function<void()> onNeedsWindow;
    std::function<void(const WorkspaceSummary &, std::function<void()> hold)> onSwitchWorkspace;
    std::function<void(const vrax::VRAXClient &)> onSessionEnded;
    std::function<void(const QString &type)> onWorkspaceEvent;

    void authPhaseChanged(const AuthPhase &phase, const std::optional<vrax::VRAXClient> &client);
    void bind(const Identity &identity, const vrax::VRAXClient &client);
    void unbind(bool clearingNotifications);
    std::optional<QString> boundWorkspaceId() const;

    vrax::Task<> refreshPermission();
    vrax::Task<> requestPermission();

    QUuid registerPresenter(const std::shared_ptr<DecisionPresenter> &presenter);
    void unregisterPresenter(const QUuid &token);
    void show(const Destination &destination);
    void showNotice(const WorkspaceNotice &notice);

    // Responses of notification actions (the notifier's onResponse).
    void receive(const NotificationResponse &response, const QString &workspaceId);
    void replayHeldResponses();
    qsizetype heldResponseCount() const { return qsizetype(m_pendingResponses.size()); }

    // Announcing.
    DecisionAnnouncement announcement(const DecisionItem &item,
                                      std::optional<QString> failureNote = std::nullopt) const;
    void announce(const DecisionAnnouncement &announcement, const std::optional<DecisionItem> &item,
                  const QString &workspaceId, std::function<bool()> isStillWaiting = {});
    bool isStillWaiting(const std::optional<QString> &runId) const;
    void noteReply(const ReplyNotice &notice);
    void conversationShown(const QString &sessionId);
    void connectivityReturned();

    // The inbox's callbacks (public so that tests can drive them).
    void inboxDidUpdate(const WorkspaceInbox::Update &update, const QString &workspaceId);
    void taskNeedsConfirmation(const QString &taskId, const std::optional<QString> &sessionId,
                               const QString &workspaceId);
    void taskCompleted(const QString &taskId);
    void decisionFailed(const QString &runId, const std::optional<DecisionItem> &item, const AppError &error,
                        const QString &workspaceId);

private:
    struct Binding
    {
        QString workspaceId;
        std::optional<QString> headAgentId;
        vrax::VRAXClient client;
        QList<WorkspaceSummary> memberships;
        bool canManageTasks = false;
    };
    struct HeldResponse
    {
        NotificationResponse response;
        QString workspaceId;
        std::chrono::nanoseconds heldAt;
    };

    bool appliesNow(const NotificationResponse &response) const;
    void apply(const NotificationResponse &response);
    void explainOtherWorkspace(const NotificationResponse &response, const QString &workspaceId);
    void holdAgain(const NotificationResponse &response, const QString &workspaceId);
    void requestChanged(const QString &runId, const std::optional<QString> &sessionId,
                        const std::optional<QString> &answer);
    void reviewInApp(const std::optional<QString> &sessionId);
    void reviewDecline(const QString &runId, const std::optional<QString> &sessionId);
    void approveFinished(WorkspaceInbox::ApproveOutcome outcome, const QString &runId,
                         const std::optional<QString> &sessionId);
    void confirmTask(const QString &taskId, const QString &sessionId, bool execute);
    void postDroppedNotice(bool expired);
    void present(const Destination &destination, DecisionPresenter &presenter);
    void postFailure(const QString &title, const QString &body, const QString &workspaceId,
                     const std::optional<QString> &sessionId);
    bool preference(const char *key) const;
    void setPermission(SystemNotifier::Permission permission);
    void track(vrax::TaskHandle<> task);

    static vrax::Task<> postAnnouncement(WeakModel<DecisionCenter> self, QUuid token, DecisionAnnouncement announcement,
                                         std::optional<DecisionItem> item, std::shared_ptr<WorkspaceInbox> inbox,
                                         QString workspaceId, std::function<bool()> isStillWaiting);
    static vrax::Task<> sendTaskConfirmation(WeakModel<DecisionCenter> self, vrax::RequestSpec spec,
                                             vrax::VRAXClient client, QString taskId, QString sessionId,
                                             QString workspaceId, bool execute);
    static vrax::Task<> refreshPermissionTask(WeakModel<DecisionCenter> self);

    std::shared_ptr<WorkspaceInbox> m_inbox;
    SystemNotifier::Permission m_permission = SystemNotifier::Permission::notDetermined;
    const std::shared_ptr<SystemNotifier> m_notifier;
    const std::shared_ptr<ConnectivityMonitor> m_connectivity;
    const std::shared_ptr<Preferences> m_preferences;
    const std::shared_ptr<NotificationBus> m_bus;
    std::optional<Binding> m_binding;
    std::vector<HeldResponse> m_pendingResponses;
    qint64 m_responsesDroppedAtSignOut = 0;
    std::weak_ptr<DecisionPresenter> m_presenter;
    std::optional<QUuid> m_presenterToken;
    std::optional<Destination> m_pendingDestination;
    QList<WorkspaceNotice> m_pendingNotices;
    std::map<QUuid, vrax::TaskHandle<>> m_postTasks;
    std::optional<QUuid> m_connectivityToken;
    bool m_hooksInstalled = false; // installed at the first phase: a weak pointer needs makeModel done
    QHash<QString, QSet<QString>> m_taskKeysBySession;
    QHash<QString, QSet<QString>> m_replyRunsBySession;
    // Short tasks no field keeps (notices, confirmations, reply posts).
    std::vector<vrax::TaskHandle<>> m_otherTasks;
};

} // namespace velko
