#pragma once

// Captures one window the person picks, as PNG bytes: on X11 from the
// window manager's list of windows and the screen's grab of the chosen one,
// on Wayland through the desktop portal's interactive screenshot. Where
// neither works the capture is unavailable, with the reason a menu shows.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <optional>

class QWidget;

namespace velko {

struct WindowScreenshotResult
{
    enum class Failure { cancelled, busy, failed };

    std::optional<QByteArray> png; // present on success
    Failure failure = Failure::failed;
    QString detail; // the system's words of a failure, for the technical details

    static WindowScreenshotResult captured(QByteArray png) { return {std::move(png), Failure::failed, {}}; }
    static WindowScreenshotResult failed(Failure failure, QString detail = {})
    {
        return {std::nullopt, failure, std::move(detail)};
    }
};

class WindowScreenshotCapturing
{
public:
    using Completion = std::function<void(const WindowScreenshotResult &)>;

    virtual ~WindowScreenshotCapturing() = default;

    // Why no window can be captured on this desktop; none when capturing works.
    virtual std::optional<QString> unavailableReason() const = 0;
    // Lets the person pick a window (the picker stands over `window`) and
    // captures it. `done` is called exactly once, unless the capture is
    // cancelled first; while one capture runs, another completes at once
    // with `busy`.
    virtual void start(QWidget *window, Completion done) = 0;
    // Ends the running capture started with that completion's owner; its `done` is not called.
    virtual void cancel() = 0;
};

} // namespace velko
