#include "app/platform/linux/FreedesktopNotifications.h"

#include "app/platform/Log.h"

#include "sdk/core/async/Signal.h"

#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace velko {

namespace {

constexpr char freedesktopNotificationsInterface[] = "org.freedesktop.Notifications";
constexpr char freedesktopInlineReplyAction[] = "inline-reply";
// The launcher-entry signal: any object path of ours will do.
constexpr char launcherEntryPath[] = "/ai/velko/LauncherEntry";

QDBusMessage freedesktopNotificationsCall(const QString &method)
{
    return QDBusMessage::createMethodCall(QString::fromLatin1(FreedesktopNotifications::serviceName),
                                          QString::fromLatin1(FreedesktopNotifications::objectPath),
                                          QString::fromLatin1(freedesktopNotificationsInterface), method);
}

struct FreedesktopWatcherDeleter
{
    void operator()(QDBusPendingCallWatcher *watcher) const { watcher->deleteLater(); }
};

// Waits for a pending call without blocking the event loop; the reply
// message, or an error message.
vrax::Task<QDBusMessage> awaitFreedesktopReply(QDBusPendingCall call)
{
    std::unique_ptr<QDBusPendingCallWatcher, FreedesktopWatcherDeleter> watcher(new QDBusPendingCallWatcher(call));
    if (!watcher->isFinished())
        co_await vrax::signalOf(watcher.get(), &QDBusPendingCallWatcher::finished);
    co_return watcher->reply();
}

// The body as markup that shows exactly this text: `&`, `<` and `>` become
// entities, so no tag or entity of the text takes effect.
QString freedesktopPlainBody(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            escaped += QStringLiteral("&amp;");
        else if (c == u'<')
            escaped += QStringLiteral("&lt;");
        else if (c == u'>')
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus, QString appName, QString desktopEntry)
    : m_bus(std::move(bus)), m_appName(std::move(appName)), m_desktopEntry(std::move(desktopEntry))
{
    // Subscribing by the well-known name: only its current owner's signals arrive.
    const QString service = QString::fromLatin1(serviceName);
    const QString path = QString::fromLatin1(objectPath);
    const QString interface = QString::fromLatin1(freedesktopNotificationsInterface);
    m_bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(serviceActionInvoked(uint, QString)));
    m_bus.connect(service, path, interface, QStringLiteral("NotificationReplied"), this,
                  SLOT(serviceReplied(uint, QString)));
    m_bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(serviceClosed(uint, uint)));
}

FreedesktopNotifications::~FreedesktopNotifications()
{
    // Their buttons would be dead once we are gone.
    for (const Shown &shown : std::as_const(m_shown))
        sendClose(shown.serviceId, true);
}

vrax::Task<bool> FreedesktopNotifications::isAvailable()
{
    QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << QString::fromLatin1(serviceName);
    const QDBusConnection bus = m_bus;
    const QDBusPendingCall pending = bus.asyncCall(ask);
    auto replying = awaitFreedesktopReply(pending);
    const QDBusMessage reply = co_await std::move(replying);
    co_return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().toBool();
}

vrax::Task<> FreedesktopNotifications::show(DesktopNotification notification)
{
    const auto it = m_shown.constFind(notification.identifier);
    const uint replacesId = it == m_shown.constEnd() ? 0 : it->serviceId;
    return showOn(m_bus, m_appName, m_desktopEntry, replacesId, std::move(notification),
                  QPointer<FreedesktopNotifications>(this));
}

vrax::Task<> FreedesktopNotifications::showOn(QDBusConnection bus, QString appName, QString desktopEntry,
                                              uint replacesId, DesktopNotification notification,
                                              QPointer<FreedesktopNotifications> self)
{
    // Asked for every notification: the program that owns the service's
    // name may have changed since the last one.
    const QDBusPendingCall asked = bus.asyncCall(freedesktopNotificationsCall(QStringLiteral("GetCapabilities")));
    auto answering = awaitFreedesktopReply(asked);
    const QDBusMessage capabilities = co_await std::move(answering);
    const bool knowsCapabilities =
        capabilities.type() == QDBusMessage::ReplyMessage && !capabilities.arguments().isEmpty();
    const QStringList announced =
        knowsCapabilities ? capabilities.arguments().constFirst().toStringList() : QStringList();
    const bool inlineReply = announced.contains(QString::fromLatin1(freedesktopInlineReplyAction));
    // The body is agent-written text: a service that renders markup in it
    // would show its links and pictures. Where it might, the text is escaped
    // so that it shows as written.
    const bool bodyIsMarkup = !knowsCapabilities || announced.contains(QStringLiteral("body-markup"));

    QStringList actions{QStringLiteral("default"), FreedesktopNotifications::tr("Open")};
    for (const auto &action : std::as_const(notification.actions))
        actions << action.key << action.title;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), desktopEntry);
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(notification.quiet ? 0 : 1));
    if (notification.quiet)
        hints.insert(QStringLiteral("suppress-sound"), true);
    if (notification.reply && inlineReply) {
        actions << QString::fromLatin1(freedesktopInlineReplyAction) << notification.reply->actionTitle;
        hints.insert(QStringLiteral("x-kde-reply-placeholder-text"), notification.reply->placeholder);
        hints.insert(QStringLiteral("x-kde-reply-submit-button-text"), notification.reply->submitTitle);
    } else if (notification.reply) {
        actions << notification.reply->actionKey << notification.reply->actionTitle;
    }
    const QString text = notification.subtitle.isEmpty()
                             ? notification.body
                             : notification.subtitle + QLatin1Char('\n') + notification.body;
    const QString body = bodyIsMarkup ? freedesktopPlainBody(text) : text;

    QDBusMessage notify = freedesktopNotificationsCall(QStringLiteral("Notify"));
    notify << appName << replacesId << QString() << notification.title << body << actions << hints << qint32(-1);
    const QDBusPendingCall shown = bus.asyncCall(notify);
    auto replying = awaitFreedesktopReply(shown);
    const QDBusMessage reply = co_await std::move(replying);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        throw std::runtime_error(reply.errorMessage().isEmpty() ? std::string("no notification service")
                                                                : reply.errorMessage().toStdString());
    const uint serviceId = reply.arguments().constFirst().toUInt();
    if (!self) {
        // Gone while the service answered: nobody would hear its buttons.
        QDBusMessage close = freedesktopNotificationsCall(QStringLiteral("CloseNotification"));
        close << serviceId;
        bus.send(close);
        co_return;
    }
    QStringList offered;
    for (qsizetype i = 0; i + 1 < actions.size(); i += 2)
        offered.append(actions.at(i));
    self->remember(serviceId, std::move(notification), std::move(offered));
}

void FreedesktopNotifications::remember(uint serviceId, DesktopNotification notification, QStringList offeredKeys)
{
    const QString identifier = notification.identifier;
    const auto old = m_shown.constFind(identifier);
    if (old != m_shown.constEnd() && old->serviceId != serviceId) {
        // The service showed a new one instead of replacing: the old one goes.
        m_identifiers.remove(old->serviceId);
        sendClose(old->serviceId, false);
    }
    if (const auto other = m_identifiers.constFind(serviceId);
        other != m_identifiers.constEnd() && *other != identifier)
        m_shown.remove(*other);
    m_shown.insert(identifier, Shown{serviceId, m_nextOrder++, std::move(offeredKeys), std::move(notification)});
    m_identifiers.insert(serviceId, identifier);
}

void FreedesktopNotifications::forget(const QString &identifier)
{
    const auto it = m_shown.constFind(identifier);
    if (it == m_shown.constEnd())
        return;
    m_identifiers.remove(it->serviceId);
    m_shown.erase(it);
}

void FreedesktopNotifications::sendClose(uint serviceId, bool wait)
{
    QDBusMessage close = freedesktopNotificationsCall(QStringLiteral("CloseNotification"));
    close << serviceId;
    if (wait)
        m_bus.call(close, QDBus::Block, 1000);
    else
        m_bus.asyncCall(close);
}

void FreedesktopNotifications::close(const QStringList &identifiers)
{
    for (const QString &identifier : identifiers) {
        const auto it = m_shown.constFind(identifier);
        if (it == m_shown.constEnd())
            continue;
        sendClose(it->serviceId, false);
        forget(identifier);
    }
}

void FreedesktopNotifications::closeAll()
{
    close(m_shown.keys());
}

QList<DesktopNotification> FreedesktopNotifications::delivered() const
{
    QList<const Shown *> ordered;
    for (const Shown &shown : m_shown)
        ordered.append(&shown);
    std::sort(ordered.begin(), ordered.end(), [](const Shown *a, const Shown *b) { return a->order < b->order; });
    QList<DesktopNotification> result;
    for (const Shown *shown : std::as_const(ordered))
        result.append(shown->notification);
    return result;
}

void FreedesktopNotifications::setBadgeCount(qint64 count)
{
    QDBusMessage update =
        QDBusMessage::createSignal(QString::fromLatin1(launcherEntryPath),
                                   QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("count"), qint64(std::max<qint64>(count, 0)));
    properties.insert(QStringLiteral("count-visible"), count > 0);
    update << QStringLiteral("application://%1.desktop").arg(m_desktopEntry) << properties;
    m_bus.send(update);
}

void FreedesktopNotifications::serviceActionInvoked(uint id, const QString &actionKey)
{
    const auto it = m_identifiers.constFind(id);
    if (it == m_identifiers.constEnd())
        return; // not one of ours
    const QString identifier = *it;
    const Shown shown = m_shown.value(identifier);
    if (actionKey == QLatin1String(freedesktopInlineReplyAction))
        return; // the answer itself comes as NotificationReplied
    // Only a button this notification showed: any other key is not something
    // the person chose on it.
    if (!shown.offeredKeys.contains(actionKey)) {
        qCWarning(Log::notifications()) << "ignored an action the notification did not offer";
        return;
    }
    emit actionInvoked(identifier, actionKey, shown.notification.userInfo);
}

void FreedesktopNotifications::serviceReplied(uint id, const QString &text)
{
    const auto it = m_identifiers.constFind(id);
    if (it == m_identifiers.constEnd())
        return;
    const QString identifier = *it;
    const Shown shown = m_shown.value(identifier);
    if (!shown.offeredKeys.contains(QLatin1String(freedesktopInlineReplyAction))) {
        qCWarning(Log::notifications()) << "ignored an answer to a notification without a text field";
        return;
    }
    emit replied(identifier, text, shown.notification.userInfo);
}

void FreedesktopNotifications::serviceClosed(uint id, uint reason)
{
    Q_UNUSED(reason)
    const auto it = m_identifiers.constFind(id);
    if (it == m_identifiers.constEnd())
        return;
    const QString identifier = *it;
    if (m_shown.value(identifier).serviceId == id)
        m_shown.remove(identifier);
    m_identifiers.erase(it);
}

} // namespace velko
