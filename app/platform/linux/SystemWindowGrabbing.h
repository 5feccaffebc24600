#pragma once

// Window capture on this desktop: on X11 the window manager's client list
// (_NET_CLIENT_LIST, titles from _NET_WM_NAME or WM_NAME) read over a
// connection of our own, and QScreen::grabWindow of the chosen window; on
// Wayland the interactive Screenshot call of the desktop portal over the
// session bus, whose answer names the file it saved; elsewhere (offscreen,
// no portal) nothing, with the reason.

#include "app/platform/WindowGrabbing.h"

#include <QtCore/QObject>
#include <QtCore/QVariantMap>

namespace velko {

class SystemWindowGrabbing : public QObject, public WindowGrabbing
{
    Q_OBJECT

public:
    SystemWindowGrabbing();
    ~SystemWindowGrabbing() override;

    Method method() const override;
    std::optional<QString> unavailableReason() const override;
    QList<GrabbableWindow> windows() const override;
    WindowGrab grab(quint64 windowId) const override;
    void capturePortal(std::function<void(const WindowGrab &)> done) override;
    void cancelPortal() override;

private slots:
    void portalResponded(uint response, const QVariantMap &results);

private:
    void finishPortal(const WindowGrab &grab);

    std::function<void(const WindowGrab &)> m_portalDone;
    QString m_requestPath;
};

} // namespace velko
