#include "app/platform/linux/SystemWindowGrabbing.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QUrl>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace velko {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

bool onX11()
{
    return QGuiApplication::platformName() == u"xcb";
}

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

bool portalPresent()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(portalService).value();
}

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : XCB_ATOM_NONE;
}

QByteArray propertyBytes(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    const auto cookie = xcb_get_property(connection, 0, window, property, type, 0, 4096);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()) * (reply->format / 8));
}

} // namespace

SystemWindowGrabbing::SystemWindowGrabbing() = default;

SystemWindowGrabbing::~SystemWindowGrabbing()
{
    cancelPortal();
}

WindowGrabbing::Method SystemWindowGrabbing::method() const
{
    if (onX11())
        return Method::windowList;
    if (onWayland() && portalPresent())
        return Method::portal;
    return Method::none;
}

std::optional<QString> SystemWindowGrabbing::unavailableReason() const
{
    if (method() != Method::none)
        return std::nullopt;
    if (onWayland())
        //: Why window screenshots are off
        return QCoreApplication::translate("SystemWindowGrabbing",
                                           "The desktop offers no screenshot service to this application.");
    //: Why window screenshots are off
    return QCoreApplication::translate("SystemWindowGrabbing", "Window screenshots need an X11 or Wayland desktop.");
}

QList<GrabbableWindow> SystemWindowGrabbing::windows() const
{
    QList<GrabbableWindow> found;
    if (!onX11())
        return found;
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return found;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (screens.rem) {
        const xcb_window_t root = screens.data->root;
        const xcb_atom_t clientList = internAtom(connection, "_NET_CLIENT_LIST");
        const xcb_atom_t netName = internAtom(connection, "_NET_WM_NAME");
        const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
        const QByteArray ids = propertyBytes(connection, root, clientList, XCB_ATOM_WINDOW);
        const auto *windowIds = reinterpret_cast<const xcb_window_t *>(ids.constData());
        const qsizetype count = ids.size() / qsizetype(sizeof(xcb_window_t));
        for (qsizetype i = 0; i < count; ++i) {
            QByteArray name = propertyBytes(connection, windowIds[i], netName, utf8);
            if (name.isEmpty())
                name = propertyBytes(connection, windowIds[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
            const QString title = QString::fromUtf8(name).trimmed();
            if (!title.isEmpty())
                found.append({windowIds[i], title});
        }
    }
    xcb_disconnect(connection);
    return found;
}

WindowGrab SystemWindowGrabbing::grab(quint64 windowId) const
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QPixmap picture = screen ? screen->grabWindow(WId(windowId)) : QPixmap();
    if (picture.isNull())
        return {std::nullopt, WindowGrab::Failure::failed, QStringLiteral("grabWindow gave no picture")};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        return {std::nullopt, WindowGrab::Failure::failed, QStringLiteral("PNG encoding failed")};
    return {png, WindowGrab::Failure::failed, {}};
}

void SystemWindowGrabbing::capturePortal(std::function<void(const WindowGrab &)> done)
{
    cancelPortal();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        done({std::nullopt, WindowGrab::Failure::failed, QStringLiteral("no session bus")});
        return;
    }
    // The portal answers on a request object named after our bus name and a token of ours;
    // listening there before the call means no answer can come first.
    const QString token = QStringLiteral("velko%1").arg(QRandomGenerator::system()->generate());
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    m_requestPath = portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    m_portalDone = std::move(done);
    bus.connect(portalService, m_requestPath, QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"), this, SLOT(portalResponded(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("interactive"), true);
    call << QString() << options;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher]() {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError())
            finishPortal({std::nullopt, WindowGrab::Failure::failed, reply.error().name()});
    });
}

void SystemWindowGrabbing::cancelPortal()
{
    if (m_requestPath.isEmpty())
        return;
    QDBusConnection::sessionBus().disconnect(
        portalService, m_requestPath, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
        this, SLOT(portalResponded(uint, QVariantMap)));
    m_requestPath.clear();
    m_portalDone = nullptr;
}

void SystemWindowGrabbing::portalResponded(uint response, const QVariantMap &results)
{
    if (response == 1) {
        finishPortal({std::nullopt, WindowGrab::Failure::cancelled, {}});
        return;
    }
    const QUrl uri(results.value(QStringLiteral("uri")).toString());
    QFile file(uri.toLocalFile());
    if (response != 0 || !uri.isLocalFile() || !file.open(QIODevice::ReadOnly)) {
        finishPortal({std::nullopt, WindowGrab::Failure::failed, QStringLiteral("portal response %1").arg(response)});
        return;
    }
    finishPortal({file.readAll(), WindowGrab::Failure::failed, {}});
}

void SystemWindowGrabbing::finishPortal(const WindowGrab &grab)
{
    auto done = std::move(m_portalDone);
    cancelPortal();
    if (done)
        done(grab);
}

} // namespace velko
