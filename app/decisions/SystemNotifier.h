#pragma once

// SystemNotifier: the one object of the process that speaks to the desktop's
// notification service (through DesktopNotifications). It posts decision
// notifications (with the buttons of their category), reply notices and
// failure notices, withdraws decision notifications that no longer wait,
// sets the launcher count, and turns what the person does on a notification
// into a NotificationResponse for the decision centre.
//
// Identifiers: "decision:" + the announcement's key, "reply:" + a run,
// "failure:" + a new UUID. User information (all text): "workspace_id",
// "session_id", "run_id", "task_id", "request_signature".
//
// Made once by the root model and kept for the process; main thread only.
// A post remembers the notifier's epoch before it waits and gives up when
// withdrawAll() moved it on meanwhile, or when its key was withdrawn, or
// when its decision no longer waits.

#include "app/decisions/NotificationResponse.h"
#include "app/platform/DesktopNotifications.h"
#include "sdk/core/async/Task.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velko {

struct DecisionAnnouncement;
struct ReplyNotice;

class SystemNotifier : public QObject
{
    Q_OBJECT

public:
    enum class Permission { notDetermined, allowed, denied };

    explicit SystemNotifier(std::shared_ptr<DesktopNotifications> desktop);
    ~SystemNotifier() override;

    // Set by the decision centre.
    std::function<void(const NotificationResponse &, const QString &workspaceId)> onResponse;
    // Whether what a decision or failure notification is about is in front of the person.
    std::function<bool(const std::optional<QString> &sessionId)> isOnScreen;
    // Whether that conversation is what the active main window shows.
    std::function<bool(const QString &sessionId)> isConversationOnScreen;
    // Set by the application: whether it is in front with a main window shown,
    // and how it comes to the front.
    std::function<bool()> isApplicationInFront;
    std::function<void()> activateApplication;

    // "allowed" while a notification service is there; never asks anyone.
    vrax::Task<Permission> currentPermission();
    vrax::Task<bool> requestPermission();

    vrax::Task<> post(DecisionAnnouncement announcement, QString workspaceId, std::function<bool()> isStillWaiting);
    vrax::Task<> postReply(ReplyNotice notice, QString body);
    vrax::Task<> postFailureNotice(QString title, QString body, QString workspaceId, std::optional<QString> sessionId);

    void withdraw(const QStringList &keys);
    void withdrawAll();
    // Withdraws every delivered decision notification whose key does not wait
    // with the same signature in this workspace (`waiting`: key -> signature).
    vrax::Task<> withdrawStale(QString workspaceId, QHash<QString, QString> waiting);
    // Removes delivered reply notices of these runs.
    void removeReplyNotices(const QStringList &runIds);

    void setDockBadge(qint64 count);

    qint64 epoch() const { return m_epoch; }

    // The key to withdraw of one delivered notification; none when it stays.
    static std::optional<QString> staleKey(const DesktopNotification &notification, const QString &workspaceId,
                                           const QHash<QString, QString> &waiting);
    // The response to an action on a notification with this user information
    // (`answer`: the text typed into it); none without "workspace_id".
    static std::optional<NotificationResponse> responseFor(const QVariantMap &userInfo, const QString &actionKey,
                                                           const std::optional<QString> &answer);
    // The buttons of a category, in order.
    static QList<DesktopNotification::Action> actionsOf(const QString &category);
    static std::optional<DesktopNotification::Reply> replyOf(const QString &category);

private:
    void respond(const QVariantMap &userInfo, const QString &actionKey, const std::optional<QString> &answer);
    // How a notification shows now: not at all (the person is looking at
    // it), in the list only (the application is in front), or as a banner.
    enum class Presentation { none, listOnly, banner };
    Presentation presentation(bool isReply, const std::optional<QString> &sessionId) const;

    std::shared_ptr<DesktopNotifications> m_desktop;
    qint64 m_epoch = 0;
    QSet<QString> m_withdrawn;
};

} // namespace velko
