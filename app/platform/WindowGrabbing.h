#pragma once

// What the desktop offers for capturing one window. On X11 the application
// lists the windows the window manager manages and grabs the chosen one
// itself; on Wayland only the desktop portal may capture, and it shows its
// own picker. Where neither works there is a reason instead.

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace velko {

struct GrabbableWindow
{
    quint64 id = 0;
    QString title;
    friend bool operator==(const GrabbableWindow &, const GrabbableWindow &) = default;
};

struct WindowGrab
{
    enum class Failure { cancelled, failed };
    std::optional<QByteArray> png; // present on success
    Failure failure = Failure::failed;
    QString detail; // the system's words of a failure
};

class WindowGrabbing
{
public:
    enum class Method { none, windowList, portal };

    virtual ~WindowGrabbing() = default;

    virtual Method method() const = 0;
    // Why no window can be captured; none unless the method is none.
    virtual std::optional<QString> unavailableReason() const = 0;

    // windowList: the managed windows with their titles, in the window manager's order.
    virtual QList<GrabbableWindow> windows() const = 0;
    // windowList: the window's picture as PNG.
    virtual WindowGrab grab(quint64 windowId) const = 0;

    // portal: asks the desktop to let the person pick and capture; `done`
    // runs once, unless cancelPortal() comes first.
    virtual void capturePortal(std::function<void(const WindowGrab &)> done) = 0;
    virtual void cancelPortal() = 0;
};

} // namespace velko
