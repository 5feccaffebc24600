#include "app/decisions/SystemNotifier.h"

#include "app/decisions/DecisionAnnouncement.h"
#include "app/decisions/DecisionItem.h"
#include "app/platform/Log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QUuid>

#include <exception>

namespace velko {

namespace {

constexpr char notifierDecisionPrefix[] = "decision:";
constexpr char notifierReplyPrefix[] = "reply:";
constexpr char notifierFailurePrefix[] = "failure:";

QString notifierText(const char *text, const char *comment)
{
    return QCoreApplication::translate("velko::SystemNotifier", text, comment);
}

std::optional<QString> notifierInfoText(const QVariantMap &info, const char *key)
{
    const QVariant value = info.value(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QString notifierErrorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

SystemNotifier::SystemNotifier(std::shared_ptr<DesktopNotifications> desktop) : m_desktop(std::move(desktop))
{
    connect(m_desktop.get(), &DesktopNotifications::actionInvoked, this,
            [this](const QString &, const QString &key, const QVariantMap &info) { respond(info, key, std::nullopt); });
    connect(m_desktop.get(), &DesktopNotifications::replied, this,
            [this](const QString &, const QString &text, const QVariantMap &info) {
                respond(info, QStringLiteral("reply"), text);
            });
}

SystemNotifier::~SystemNotifier() = default;

QList<DesktopNotification::Action> SystemNotifier::actionsOf(const QString &category)
{
    if (category == QLatin1String("decision.approval"))
        return {{QStringLiteral("approve"), notifierText("Allow", "Decision button")},
                {QStringLiteral("decline"),
                 notifierText("Decline\u2026", "Reviews an optional reason before declining the entire run")}};
    if (category == QLatin1String("decision.paused"))
        return {{QStringLiteral("resume"), notifierText("Resume", "Decision button")}};
    if (category == QLatin1String("decision.task"))
        return {{QStringLiteral("task.run"), notifierText("Run Now", "Task confirmation button")},
                {QStringLiteral("task.skip"), notifierText("Don't Run", "Task confirmation button")}};
    return {};
}

std::optional<DesktopNotification::Reply> SystemNotifier::replyOf(const QString &category)
{
    if (category != QLatin1String("decision.question"))
        return std::nullopt;
    return DesktopNotification::Reply{QStringLiteral("reply"),
                                      notifierText("Reply", "Notification action that answers the agent's question"),
                                      notifierText("Your answer", "Placeholder of the reply field in a notification"),
                                      notifierText("Send", "Button")};
}

vrax::Task<SystemNotifier::Permission> SystemNotifier::currentPermission()
{
    const std::shared_ptr<DesktopNotifications> desktop = m_desktop;
    auto asking = desktop->isAvailable();
    const bool available = co_await std::move(asking);
    co_return available ? Permission::allowed : Permission::denied;
}

vrax::Task<bool> SystemNotifier::requestPermission()
{
    // Nobody is ever asked here: a desktop with a notification service shows them.
    auto reading = currentPermission();
    const Permission permission = co_await std::move(reading);
    co_return permission == Permission::allowed;
}

SystemNotifier::Presentation SystemNotifier::presentation(bool isReply, const std::optional<QString> &sessionId) const
{
    if (!isApplicationInFront || !isApplicationInFront())
        return Presentation::banner;
    bool onScreen = false;
    if (isReply && sessionId)
        onScreen = isConversationOnScreen && isConversationOnScreen(*sessionId);
    else
        onScreen = isOnScreen && isOnScreen(sessionId);
    return onScreen ? Presentation::none : Presentation::listOnly;
}

vrax::Task<> SystemNotifier::post(DecisionAnnouncement announcement, QString workspaceId,
                                  std::function<bool()> isStillWaiting)
{
    const QPointer<SystemNotifier> self(this);
    const qint64 epoch = m_epoch;
    m_withdrawn.remove(announcement.key);
    auto asking = requestPermission();
    const bool allowed = co_await std::move(asking);
    if (!allowed || !self)
        co_return;

    DesktopNotification n;
    n.identifier = QString::fromLatin1(notifierDecisionPrefix) + announcement.key;
    n.title = announcement.title();
    n.body = announcement.body();
    const QString category = announcement.category();
    n.actions = actionsOf(category);
    n.reply = replyOf(category);
    n.threadIdentifier = announcement.sessionId.value_or(workspaceId);
    n.userInfo.insert(QStringLiteral("workspace_id"), workspaceId);
    if (announcement.runId)
        n.userInfo.insert(QStringLiteral("run_id"), *announcement.runId);
    if (announcement.sessionId)
        n.userInfo.insert(QStringLiteral("session_id"), *announcement.sessionId);
    if (announcement.taskId)
        n.userInfo.insert(QStringLiteral("task_id"), *announcement.taskId);
    if (announcement.signature)
        n.userInfo.insert(QStringLiteral("request_signature"), *announcement.signature);

    if (self->m_epoch != epoch || self->m_withdrawn.contains(announcement.key) || (isStillWaiting && !isStillWaiting()))
        co_return;
    const Presentation shows = self->presentation(false, announcement.sessionId);
    if (shows == Presentation::none)
        co_return;
    n.quiet = shows == Presentation::listOnly;
    const std::shared_ptr<DesktopNotifications> desktop = self->m_desktop;
    const QString identifier = n.identifier;
    try {
        auto showing = desktop->show(std::move(n));
        co_await std::move(showing);
    } catch (const std::exception &error) {
        qCCritical(Log::notifications()).noquote() << "Posting failed:" << notifierErrorText(error);
        co_return;
    }
    // Withdrawn while the service was putting it up: a withdrawal found
    // nothing to close then, so it goes now rather than stay with buttons for
    // a decision that no longer waits.
    if (!self || self->m_epoch != epoch || self->m_withdrawn.contains(announcement.key)) {
        desktop->close({identifier});
        co_return;
    }
    qCInfo(Log::notifications()).noquote() << "Posted decision notification" << Log::escaped(announcement.key);
}

vrax::Task<> SystemNotifier::postReply(ReplyNotice notice, QString body)
{
    const QPointer<SystemNotifier> self(this);
    auto reading = currentPermission();
    const Permission permission = co_await std::move(reading);
    if (permission != Permission::allowed || !self)
        co_return;
    const Presentation shows = self->presentation(true, notice.sessionId);
    if (shows == Presentation::none)
        co_return;
    DesktopNotification n;
    n.identifier = QString::fromLatin1(notifierReplyPrefix) + notice.runId;
    n.title = notice.title();
    if (notice.conversationTitle && *notice.conversationTitle != body)
        n.subtitle = *notice.conversationTitle;
    n.body = body;
    n.threadIdentifier = notice.sessionId;
    n.userInfo.insert(QStringLiteral("workspace_id"), notice.workspaceId);
    n.userInfo.insert(QStringLiteral("session_id"), notice.sessionId);
    n.userInfo.insert(QStringLiteral("run_id"), notice.runId);
    n.quiet = shows == Presentation::listOnly;
    const std::shared_ptr<DesktopNotifications> desktop = self->m_desktop;
    try {
        auto showing = desktop->show(n);
        co_await std::move(showing);
    } catch (const std::exception &error) {
        qCCritical(Log::notifications()).noquote() << "Posting a reply notice failed:" << notifierErrorText(error);
    }
}

vrax::Task<> SystemNotifier::postFailureNotice(QString title, QString body, QString workspaceId,
                                               std::optional<QString> sessionId)
{
    const QPointer<SystemNotifier> self(this);
    auto reading = currentPermission();
    const Permission permission = co_await std::move(reading);
    if (permission != Permission::allowed || !self)
        co_return;
    const Presentation shows = self->presentation(false, sessionId);
    if (shows == Presentation::none)
        co_return;
    DesktopNotification n;
    n.identifier =
        QString::fromLatin1(notifierFailurePrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    n.title = title;
    n.body = body;
    n.userInfo.insert(QStringLiteral("workspace_id"), workspaceId);
    if (sessionId)
        n.userInfo.insert(QStringLiteral("session_id"), *sessionId);
    n.quiet = shows == Presentation::listOnly;
    const std::shared_ptr<DesktopNotifications> desktop = self->m_desktop;
    try {
        auto showing = desktop->show(n);
        co_await std::move(showing);
    } catch (const std::exception &error) {
        qCCritical(Log::notifications()).noquote() << "Posting a failure notice failed:" << notifierErrorText(error);
    }
}

void SystemNotifier::withdraw(const QStringList &keys)
{
    if (keys.isEmpty())
        return;
    QStringList identifiers;
    for (const QString &key : keys) {
        m_withdrawn.insert(key);
        identifiers.append(QString::fromLatin1(notifierDecisionPrefix) + key);
    }
    m_desktop->close(identifiers);
}

void SystemNotifier::withdrawAll()
{
    ++m_epoch;
    m_desktop->closeAll();
}

std::optional<QString> SystemNotifier::staleKey(const DesktopNotification &notification, const QString &workspaceId,
                                                const QHash<QString, QString> &waiting)
{
    const QString prefix = QString::fromLatin1(notifierDecisionPrefix);
    if (!notification.identifier.startsWith(prefix))
        return std::nullopt;
    const QString key = notification.identifier.mid(prefix.size());
    const auto workspace = notifierInfoText(notification.userInfo, "workspace_id");
    const auto signature = notifierInfoText(notification.userInfo, "request_signature");
    const auto it = waiting.constFind(key);
    if (workspace == workspaceId && signature && it != waiting.constEnd() && *it == *signature)
        return std::nullopt;
    return key;
}

vrax::Task<> SystemNotifier::withdrawStale(QString workspaceId, QHash<QString, QString> waiting)
{
    // The delivered list is our own and needs no wait; the epoch still
    // guards a caller that awaits this after a clearing.
    const qint64 epoch = m_epoch;
    if (m_epoch != epoch)
        co_return;
    QStringList keys;
    for (const auto &notification : m_desktop->delivered()) {
        if (const auto key = staleKey(notification, workspaceId, waiting))
            keys.append(*key);
    }
    if (!keys.isEmpty()) {
        qCInfo(Log::notifications()) << "Withdrawing" << keys.size() << "notifications that no longer wait";
        withdraw(keys);
    }
}

void SystemNotifier::removeReplyNotices(const QStringList &runIds)
{
    QStringList identifiers;
    for (const QString &run : runIds)
        identifiers.append(QString::fromLatin1(notifierReplyPrefix) + run);
    if (!identifiers.isEmpty())
        m_desktop->close(identifiers);
}

void SystemNotifier::setDockBadge(qint64 count)
{
    m_desktop->setBadgeCount(count);
    qCInfo(Log::notifications()).noquote() << "Launcher badge set to" << QLocale().toString(count);
}

std::optional<NotificationResponse> SystemNotifier::responseFor(const QVariantMap &userInfo, const QString &actionKey,
                                                                const std::optional<QString> &answer)
{
    if (!notifierInfoText(userInfo, "workspace_id"))
        return std::nullopt;
    const auto runId = notifierInfoText(userInfo, "run_id");
    const auto sessionId = notifierInfoText(userInfo, "session_id");
    const auto taskId = notifierInfoText(userInfo, "task_id");
    const auto signature = notifierInfoText(userInfo, "request_signature");
    if (runId) {
        if (actionKey == QLatin1String("approve"))
            return NotificationResponse::approve(*runId, sessionId, signature);
        if (actionKey == QLatin1String("decline"))
            return NotificationResponse::reviewDecline(*runId, sessionId);
        if (actionKey == QLatin1String("resume"))
            return NotificationResponse::resume(*runId, sessionId, signature);
        if (actionKey == QLatin1String("reply") && answer && !answer->trimmed().isEmpty())
            return NotificationResponse::answer(*runId, sessionId, answer->trimmed(), signature);
    }
    if (taskId && sessionId) {
        if (actionKey == QLatin1String("task.run"))
            return NotificationResponse::confirmTask(*taskId, *sessionId, true);
        if (actionKey == QLatin1String("task.skip"))
            return NotificationResponse::confirmTask(*taskId, *sessionId, false);
    }
    // The reply button of a notification without a text field opens the
    // conversation with its answer field ready.
    const bool focusesAnswer = actionKey == QLatin1String("reply") && !answer;
    return NotificationResponse::open(runId, sessionId, focusesAnswer);
}

void SystemNotifier::respond(const QVariantMap &userInfo, const QString &actionKey,
                             const std::optional<QString> &answer)
{
    const auto response = responseFor(userInfo, actionKey, answer);
    if (!response)
        return;
    if ((response->kind == NotificationResponse::Kind::open
         || response->kind == NotificationResponse::Kind::reviewDecline)
        && activateApplication)
        activateApplication();
    qCInfo(Log::notifications()).noquote() << "Notification response:" << Log::escaped(response->describe());
    if (!onResponse)
        return;
    const QString workspaceId = *notifierInfoText(userInfo, "workspace_id");
    onResponse(*response, workspaceId);
}

} // namespace velko
