#pragma once

// NotificationBus: the in-process notifications by which parts of the
// application that do not know each other ask for things or announce them.
// The root model owns the one bus and hands it to whoever posts or observes.
//
//   bus->postShareRequested(model.get());
//   connect(bus, &NotificationBus::shareRequested, this, [this](const ObjectIdentity &target) {
//       if (target.is(m_model.get())) showShare();
//   });
//
// - Each notification has a typed post*() and a signal; every one is also
//   emitted as posted(BusNotification) with its full name and user info.
// - A notification about a model or session carries its ObjectIdentity;
//   observers subscribe to all and act only on their own object.
// - Posted on the bus's thread, observers are called before post*() returns;
//   posted from another thread, it is delivered from the bus thread's loop.

#include "app/foundation/runtime/ObjectIdentity.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <optional>

namespace velko {

// The full names of the notifications.
namespace notificationNames {
inline constexpr char workspaceRunEvent[] = "ai.velko.mac.workspaceRunEvent";
inline constexpr char workspaceRefreshRequested[] = "ai.velko.mac.workspaceRefreshRequested";
inline constexpr char findConversationsRequested[] = "ai.velko.mac.findConversationsRequested";
inline constexpr char shareRequested[] = "ai.velko.mac.shareRequested";
inline constexpr char exportRequested[] = "ai.velko.mac.exportRequested";
inline constexpr char attachFilesRequested[] = "ai.velko.mac.attachFilesRequested";
inline constexpr char attachWorkspaceFilesRequested[] = "ai.velko.mac.attachWorkspaceFilesRequested";
inline constexpr char composerCommandRequested[] = "ai.velko.mac.composerCommandRequested";
QStringList all();
} // namespace notificationNames

// A run event announced inside the process: "type" (e.g. "run.started",
// "run.local" for a change this client made itself) and, when one
// conversation is concerned, "sessionId".
struct WorkspaceRunEventInfo
{
    QString type;
    std::optional<QString> sessionId;

    QVariantMap toUserInfo() const;
    static std::optional<WorkspaceRunEventInfo> fromUserInfo(const QVariantMap &info);
    bool operator==(const WorkspaceRunEventInfo &) const = default;
};

// What a composer command request asks: "command" (a composer command's
// identifier) with an optional "invocationDraft" (the typed text), or
// "autonomy" (a wire value); "agentID" limits it to that agent's conversation.
struct ComposerCommandRequest
{
    std::optional<QString> command;
    std::optional<QString> invocationDraft;
    std::optional<QString> agentID;
    std::optional<QString> autonomy;

    QVariantMap toUserInfo() const;
    // Null when a value is not text, or neither "command" nor "autonomy" is given.
    static std::optional<ComposerCommandRequest> fromUserInfo(const QVariantMap &info);
    bool operator==(const ComposerCommandRequest &) const = default;
};

// The generic form of any notification.
struct BusNotification
{
    QString name;
    ObjectIdentity object;
    QVariantMap userInfo;
};

class NotificationBus : public QObject
{
    Q_OBJECT

public:
    NotificationBus();
    ~NotificationBus() override;

    void postWorkspaceRunEvent(const WorkspaceRunEventInfo &info);
    void postWorkspaceRefreshRequested(const QObject *session);
    void postFindConversationsRequested();
    void postShareRequested(const QObject *conversationModel);
    void postExportRequested(const QObject *conversationModel);
    void postAttachFilesRequested(const QObject *conversationModel);
    void postAttachWorkspaceFilesRequested(const QObject *conversationModel);
    void postComposerCommandRequested(const QObject *conversationModel, const ComposerCommandRequest &request);

    // Posts by name; false (and nothing delivered) for an unknown name, a
    // missing object where one is needed, or user info that does not read.
    bool post(const BusNotification &notification);

signals:
    void workspaceRunEvent(const velko::WorkspaceRunEventInfo &info);
    void workspaceRefreshRequested(const velko::ObjectIdentity &session);
    void findConversationsRequested();
    void shareRequested(const velko::ObjectIdentity &conversationModel);
    void exportRequested(const velko::ObjectIdentity &conversationModel);
    void attachFilesRequested(const velko::ObjectIdentity &conversationModel);
    void attachWorkspaceFilesRequested(const velko::ObjectIdentity &conversationModel);
    void composerCommandRequested(const velko::ObjectIdentity &conversationModel,
                                  const velko::ComposerCommandRequest &request);
    // Every notification, after its own signal.
    void posted(const velko::BusNotification &notification);

private:
    void deliver(const BusNotification &notification);
};

} // namespace velko

Q_DECLARE_METATYPE(velko::WorkspaceRunEventInfo)
Q_DECLARE_METATYPE(velko::ComposerCommandRequest)
Q_DECLARE_METATYPE(velko::BusNotification)
