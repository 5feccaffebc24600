#include "app/foundation/runtime/NotificationBus.h"

#include "app/platform/Log.h"

#include <QtCore/QMetaObject>
#include <QtCore/QThread>

namespace velko {

namespace names = notificationNames;

QStringList notificationNames::all()
{
    return {QLatin1String(workspaceRunEvent),
            QLatin1String(workspaceRefreshRequested),
            QLatin1String(findConversationsRequested),
            QLatin1String(shareRequested),
            QLatin1String(exportRequested),
            QLatin1String(attachFilesRequested),
            QLatin1String(attachWorkspaceFilesRequested),
            QLatin1String(composerCommandRequested)};
}

namespace {

// A text entry: absent is fine, anything but text is not.
bool readText(const QVariantMap &info, const char *key, std::optional<QString> &out)
{
    auto it = info.constFind(QLatin1String(key));
    if (it == info.constEnd())
        return true;
    if (it->typeId() != QMetaType::QString)
        return false;
    out = it->toString();
    return true;
}

void putText(QVariantMap &info, const char *key, const std::optional<QString> &value)
{
    if (value)
        info.insert(QLatin1String(key), *value);
}

bool isAddressed(const QString &name)
{
    return name == QLatin1String(names::workspaceRefreshRequested) || name == QLatin1String(names::shareRequested)
           || name == QLatin1String(names::exportRequested) || name == QLatin1String(names::attachFilesRequested)
           || name == QLatin1String(names::attachWorkspaceFilesRequested)
           || name == QLatin1String(names::composerCommandRequested);
}

} // namespace

QVariantMap WorkspaceRunEventInfo::toUserInfo() const
{
    QVariantMap info;
    info.insert(QStringLiteral("type"), type);
    putText(info, "sessionId", sessionId);
    return info;
}

std::optional<WorkspaceRunEventInfo> WorkspaceRunEventInfo::fromUserInfo(const QVariantMap &info)
{
    WorkspaceRunEventInfo out;
    std::optional<QString> type;
    if (!readText(info, "type", type) || !type || type->isEmpty() || !readText(info, "sessionId", out.sessionId))
        return std::nullopt;
    out.type = *type;
    return out;
}

QVariantMap ComposerCommandRequest::toUserInfo() const
{
    QVariantMap info;
    putText(info, "command", command);
    putText(info, "invocationDraft", invocationDraft);
    putText(info, "agentID", agentID);
    putText(info, "autonomy", autonomy);
    return info;
}

std::optional<ComposerCommandRequest> ComposerCommandRequest::fromUserInfo(const QVariantMap &info)
{
    ComposerCommandRequest out;
    if (!readText(info, "command", out.command) || !readText(info, "invocationDraft", out.invocationDraft)
        || !readText(info, "agentID", out.agentID) || !readText(info, "autonomy", out.autonomy))
        return std::nullopt;
    if (!out.command && !out.autonomy)
        return std::nullopt;
    return out;
}

NotificationBus::NotificationBus()
{
    static const bool registered = [] {
        qRegisterMetaType<ObjectIdentity>();
        qRegisterMetaType<WorkspaceRunEventInfo>();
        qRegisterMetaType<ComposerCommandRequest>();
        qRegisterMetaType<BusNotification>();
        return true;
    }();
    Q_UNUSED(registered);
}

NotificationBus::~NotificationBus() = default;

void NotificationBus::postWorkspaceRunEvent(const WorkspaceRunEventInfo &info)
{
    post({QLatin1String(names::workspaceRunEvent), {}, info.toUserInfo()});
}

void NotificationBus::postWorkspaceRefreshRequested(const QObject *session)
{
    post({QLatin1String(names::workspaceRefreshRequested), ObjectIdentity::of(session), {}});
}

void NotificationBus::postFindConversationsRequested()
{
    post({QLatin1String(names::findConversationsRequested), {}, {}});
}

void NotificationBus::postShareRequested(const QObject *conversationModel)
{
    post({QLatin1String(names::shareRequested), ObjectIdentity::of(conversationModel), {}});
}

void NotificationBus::postExportRequested(const QObject *conversationModel)
{
    post({QLatin1String(names::exportRequested), ObjectIdentity::of(conversationModel), {}});
}

void NotificationBus::postAttachFilesRequested(const QObject *conversationModel)
{
    post({QLatin1String(names::attachFilesRequested), ObjectIdentity::of(conversationModel), {}});
}

void NotificationBus::postAttachWorkspaceFilesRequested(const QObject *conversationModel)
{
    post({QLatin1String(names::attachWorkspaceFilesRequested), ObjectIdentity::of(conversationModel), {}});
}

void NotificationBus::postComposerCommandRequested(const QObject *conversationModel,
                                                   const ComposerCommandRequest &request)
{
    post({QLatin1String(names::composerCommandRequested), ObjectIdentity::of(conversationModel), request.toUserInfo()});
}

bool NotificationBus::post(const BusNotification &notification)
{
    const QString &name = notification.name;
    bool valid = names::all().contains(name);
    if (valid && isAddressed(name))
        valid = !notification.object.isNull();
    if (valid && name == QLatin1String(names::workspaceRunEvent))
        valid = WorkspaceRunEventInfo::fromUserInfo(notification.userInfo).has_value();
    if (valid && name == QLatin1String(names::composerCommandRequested))
        valid = ComposerCommandRequest::fromUserInfo(notification.userInfo).has_value();
    if (!valid) {
        // The name is ours or a caller's constant; the user info is not logged.
        qCWarning(Log::notifications, "dropped a notification that does not read: %s", qPrintable(name));
        return false;
    }
    if (thread() == QThread::currentThread())
        deliver(notification);
    else
        QMetaObject::invokeMethod(
            this, [this, notification]() { deliver(notification); }, Qt::QueuedConnection);
    return true;
}

void NotificationBus::deliver(const BusNotification &n)
{
    const QString &name = n.name;
    if (name == QLatin1String(names::workspaceRunEvent))
        emit workspaceRunEvent(*WorkspaceRunEventInfo::fromUserInfo(n.userInfo));
    else if (name == QLatin1String(names::workspaceRefreshRequested))
        emit workspaceRefreshRequested(n.object);
    else if (name == QLatin1String(names::findConversationsRequested))
        emit findConversationsRequested();
    else if (name == QLatin1String(names::shareRequested))
        emit shareRequested(n.object);
    else if (name == QLatin1String(names::exportRequested))
        emit exportRequested(n.object);
    else if (name == QLatin1String(names::attachFilesRequested))
        emit attachFilesRequested(n.object);
    else if (name == QLatin1String(names::attachWorkspaceFilesRequested))
        emit attachWorkspaceFilesRequested(n.object);
    else if (name == QLatin1String(names::composerCommandRequested))
        emit composerCommandRequested(n.object, *ComposerCommandRequest::fromUserInfo(n.userInfo));
    emit posted(n);
}

} // namespace velko
