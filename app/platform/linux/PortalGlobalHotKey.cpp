#include "app/platform/linux/PortalGlobalHotKey.h"

#include "app/platform/Log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtGui/QKeySequence>

// One shortcut as the portal takes and reports it: (sa{sv}).
struct PortalShortcut
{
    QString id;
    QVariantMap options;
};
Q_DECLARE_METATYPE(PortalShortcut)

QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.options;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.options;
    argument.endStructure();
    return argument;
}

namespace velko {

namespace {

const QString shortcutsPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString shortcutsPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString portalRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

QString portalObjectPathText(const QVariant &value)
{
    if (value.canConvert<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

QString portalText(const char *source, const char *comment)
{
    return QCoreApplication::translate("QuickEntry", source, comment);
}

} // namespace

PortalGlobalHotKey::PortalGlobalHotKey(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus))
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    // The whole message: the arguments are read and checked here.
    m_bus.connect(shortcutsPortalService, shortcutsPortalPath, portalShortcutsInterface, QStringLiteral("Activated"),
                  this, SLOT(activated(QDBusMessage)));
}

PortalGlobalHotKey::~PortalGlobalHotKey()
{
    unregister();
}

QString PortalGlobalHotKey::noPortalText()
{
    return portalText("This desktop has no portal for global shortcuts. Open Quick Message from the menu instead.",
                      "Global shortcut: a Wayland desktop without the GlobalShortcuts portal");
}

QString PortalGlobalHotKey::preferredTrigger(int key, Qt::KeyboardModifiers modifiers)
{
    QStringList parts;
    if (modifiers & Qt::ControlModifier)
        parts.append(QStringLiteral("CTRL"));
    if (modifiers & Qt::AltModifier)
        parts.append(QStringLiteral("ALT"));
    if (modifiers & Qt::ShiftModifier)
        parts.append(QStringLiteral("SHIFT"));
    if (modifiers & Qt::MetaModifier)
        parts.append(QStringLiteral("LOGO"));
    // Key names as the keyboard's symbols are named: letters in lower case.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        parts.append(QChar(char16_t(key - Qt::Key_A + 'a')));
    else
        parts.append(QKeySequence(key).toString(QKeySequence::PortableText));
    return parts.join(u'+');
}

QString PortalGlobalHotKey::newToken()
{
    return QStringLiteral("velko%1_%2").arg(QCoreApplication::applicationPid()).arg(++m_tokens);
}

GlobalHotKeyRegistering::Outcome PortalGlobalHotKey::registerHotKey(int key, Qt::KeyboardModifiers modifiers,
                                                                    std::function<void()> onInvoke)
{
    if (!m_bus.isConnected())
        return {Status::unavailable, {}, noPortalText()};
    m_trigger = preferredTrigger(key, modifiers);
    m_pendingInvoke = std::move(onInvoke);
    start();
    return {Status::pending, {}, {}};
}

void PortalGlobalHotKey::start()
{
    ++m_attempt;
    if (!m_requestPath.isEmpty())
        m_bus.disconnect(shortcutsPortalService, m_requestPath, portalRequestInterface, QStringLiteral("Response"),
                         this, SLOT(requestAnswered(uint, QVariantMap)));
    m_requestPath.clear();
    if (!m_pendingSession.isEmpty() && m_pendingSession != m_session)
        closeSession(m_pendingSession);
    m_pendingSession.clear();
    m_step = Step::checking;
    QDBusMessage call =
        QDBusMessage::createMethodCall(shortcutsPortalService, shortcutsPortalPath,
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << portalShortcutsInterface << QStringLiteral("version");
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    const int attempt = m_attempt;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, attempt](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        if (attempt != m_attempt || m_step != Step::checking)
            return;
        if (finished->isError()) {
            qCInfo(Log::settings()) << "no global shortcuts portal:" << finished->error().name();
            fail(Status::unavailable, noPortalText());
            return;
        }
        createSession();
    });
}

void PortalGlobalHotKey::createSession()
{
    m_step = Step::creating;
    const QString handleToken = newToken();
    const QString sender = m_bus.baseService().mid(1).replace(u'.', u'_');
    m_requestPath = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, handleToken);
    m_bus.connect(shortcutsPortalService, m_requestPath, portalRequestInterface, QStringLiteral("Response"), this,
                  SLOT(requestAnswered(uint, QVariantMap)));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), handleToken);
    options.insert(QStringLiteral("session_handle_token"), newToken());
    QDBusMessage call = QDBusMessage::createMethodCall(shortcutsPortalService, shortcutsPortalPath,
                                                       portalShortcutsInterface, QStringLiteral("CreateSession"));
    call << options;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    const int attempt = m_attempt;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, attempt](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        if (attempt == m_attempt && finished->isError())
            fail(Status::unavailable, noPortalText());
    });
}

void PortalGlobalHotKey::bind()
{
    m_step = Step::binding;
    m_bus.disconnect(shortcutsPortalService, m_requestPath, portalRequestInterface, QStringLiteral("Response"), this,
                     SLOT(requestAnswered(uint, QVariantMap)));
    const QString handleToken = newToken();
    const QString sender = m_bus.baseService().mid(1).replace(u'.', u'_');
    m_requestPath = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, handleToken);
    m_bus.connect(shortcutsPortalService, m_requestPath, portalRequestInterface, QStringLiteral("Response"), this,
                  SLOT(requestAnswered(uint, QVariantMap)));
    PortalShortcut shortcut;
    shortcut.id = QString::fromLatin1(shortcutID);
    shortcut.options.insert(QStringLiteral("description"),
                            portalText("Open Quick Message", "Global shortcut's name in the desktop's settings"));
    shortcut.options.insert(QStringLiteral("preferred_trigger"), m_trigger);
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), handleToken);
    QDBusMessage call = QDBusMessage::createMethodCall(shortcutsPortalService, shortcutsPortalPath,
                                                       portalShortcutsInterface, QStringLiteral("BindShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(m_pendingSession))
         << QVariant::fromValue(QList<PortalShortcut>{shortcut}) << QString() << options;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    const int attempt = m_attempt;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, attempt](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        if (attempt == m_attempt && finished->isError())
            fail(Status::taken, {});
    });
}

void PortalGlobalHotKey::requestAnswered(uint response, const QVariantMap &results)
{
    if (m_step == Step::creating) {
        if (response != 0) {
            fail(Status::unavailable, portalText("The desktop didn't open a session for global shortcuts.",
                                                 "Global shortcut: the portal refused a session"));
            return;
        }
        m_pendingSession = portalObjectPathText(results.value(QStringLiteral("session_handle")));
        if (m_pendingSession.isEmpty()) {
            fail(Status::unavailable, noPortalText());
            return;
        }
        bind();
        return;
    }
    if (m_step != Step::binding)
        return;
    if (response != 0) {
        // The person declined, or the desktop gave the key to no one.
        fail(Status::taken, {});
        return;
    }
    QString trigger;
    const QVariant reported = results.value(QStringLiteral("shortcuts"));
    QList<PortalShortcut> shortcuts;
    if (reported.canConvert<QDBusArgument>())
        reported.value<QDBusArgument>() >> shortcuts;
    else
        shortcuts = reported.value<QList<PortalShortcut>>();
    for (const PortalShortcut &shortcut : shortcuts)
        if (shortcut.id == QLatin1String(shortcutID))
            trigger = shortcut.options.value(QStringLiteral("trigger_description")).toString();
    m_bus.disconnect(shortcutsPortalService, m_requestPath, portalRequestInterface, QStringLiteral("Response"), this,
                     SLOT(requestAnswered(uint, QVariantMap)));
    m_requestPath.clear();
    m_step = Step::none;
    // The new key works: only now is the old session let go.
    if (!m_session.isEmpty() && m_session != m_pendingSession)
        closeSession(m_session);
    m_session = m_pendingSession;
    m_pendingSession.clear();
    m_onInvoke = std::move(m_pendingInvoke);
    m_pendingInvoke = nullptr;
    qCInfo(Log::settings()) << "the desktop bound the global shortcut";
    if (onOutcome)
        onOutcome({Status::registered, trigger, {}});
}

void PortalGlobalHotKey::fail(Status status, const QString &reason)
{
    if (!m_requestPath.isEmpty())
        m_bus.disconnect(shortcutsPortalService, m_requestPath, portalRequestInterface, QStringLiteral("Response"),
                         this, SLOT(requestAnswered(uint, QVariantMap)));
    m_requestPath.clear();
    m_step = Step::none;
    if (!m_pendingSession.isEmpty())
        closeSession(m_pendingSession);
    m_pendingSession.clear();
    m_pendingInvoke = nullptr;
    // A key bound before stays bound: the setting keeps showing it as on only
    // when nothing worked before.
    if (!m_session.isEmpty())
        return;
    if (onOutcome)
        onOutcome({status, {}, reason});
}

void PortalGlobalHotKey::activated(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || m_session.isEmpty() || !m_onInvoke)
        return;
    if (portalObjectPathText(arguments.at(0)) != m_session || arguments.at(1).toString() != QLatin1String(shortcutID))
        return;
    const auto invoke = m_onInvoke;
    invoke();
}

void PortalGlobalHotKey::closeSession(const QString &path)
{
    m_bus.call(QDBusMessage::createMethodCall(shortcutsPortalService, path,
                                              QStringLiteral("org.freedesktop.portal.Session"),
                                              QStringLiteral("Close")),
               QDBus::NoBlock);
}

void PortalGlobalHotKey::unregister()
{
    ++m_attempt;
    if (!m_requestPath.isEmpty())
        m_bus.disconnect(shortcutsPortalService, m_requestPath, portalRequestInterface, QStringLiteral("Response"),
                         this, SLOT(requestAnswered(uint, QVariantMap)));
    m_requestPath.clear();
    m_step = Step::none;
    for (const QString &session : {m_pendingSession, m_session})
        if (!session.isEmpty())
            closeSession(session);
    m_pendingSession.clear();
    m_session.clear();
    m_onInvoke = nullptr;
    m_pendingInvoke = nullptr;
}

} // namespace velko
