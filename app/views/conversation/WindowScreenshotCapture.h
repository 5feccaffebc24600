#pragma once

// The window screenshot of the composer's "screenshot" command on this
// desktop: on X11 a window-modal list of the windows the window manager
// shows ("Choose a Window"), then the chosen one is grabbed; on Wayland the
// desktop portal lets the person pick. One capture at a time for the whole
// application: another one completes at once as busy.

#include "app/platform/WindowGrabbing.h"
#include "app/views/conversation/WindowScreenshotCapturing.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QListWidget>

namespace velko {

class WindowScreenshotCapture : public QObject, public WindowScreenshotCapturing
{
    Q_OBJECT

public:
    explicit WindowScreenshotCapture(WindowGrabbing *grabbing, QObject *parent = nullptr);
    ~WindowScreenshotCapture() override;

    std::optional<QString> unavailableReason() const override;
    void start(QWidget *window, Completion done) override;
    void cancel() override;

    // The list of windows while it is up (X11).
    QDialog *picker() const { return m_picker; }
    QListWidget *pickerList() const { return m_list; }

    static bool isAnyCaptureActive();

private:
    void finish(const WindowScreenshotResult &result);
    static WindowScreenshotResult resultOf(const WindowGrab &grab);

    WindowGrabbing *m_grabbing;
    Completion m_done;
    QPointer<QDialog> m_picker;
    QPointer<QListWidget> m_list;
    bool m_active = false;
};

} // namespace velko
