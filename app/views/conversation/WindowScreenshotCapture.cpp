#include "app/views/conversation/WindowScreenshotCapture.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace velko {

namespace {

// The capture running anywhere in the application, if any.
const WindowScreenshotCapture *activeWindowCapture = nullptr;

QString captureText(const char *text, const char *comment = nullptr)
{
    return QCoreApplication::translate("WindowScreenshotCapture", text, comment);
}

} // namespace

WindowScreenshotCapture::WindowScreenshotCapture(WindowGrabbing *grabbing, QObject *parent)
    : QObject(parent), m_grabbing(grabbing)
{
}

WindowScreenshotCapture::~WindowScreenshotCapture()
{
    cancel();
}

bool WindowScreenshotCapture::isAnyCaptureActive()
{
    return activeWindowCapture != nullptr;
}

std::optional<QString> WindowScreenshotCapture::unavailableReason() const
{
    if (!m_grabbing)
        return captureText("Window screenshots need an X11 or Wayland desktop.", "Why window screenshots are off");
    return m_grabbing->unavailableReason();
}

WindowScreenshotResult WindowScreenshotCapture::resultOf(const WindowGrab &grab)
{
    if (grab.png)
        return WindowScreenshotResult::captured(*grab.png);
    return WindowScreenshotResult::failed(grab.failure == WindowGrab::Failure::cancelled
                                              ? WindowScreenshotResult::Failure::cancelled
                                              : WindowScreenshotResult::Failure::failed,
                                          grab.detail);
}

void WindowScreenshotCapture::start(QWidget *window, Completion done)
{
    if (activeWindowCapture) {
        done(WindowScreenshotResult::failed(WindowScreenshotResult::Failure::busy));
        return;
    }
    if (unavailableReason()) {
        done(WindowScreenshotResult::failed(WindowScreenshotResult::Failure::failed, *unavailableReason()));
        return;
    }
    activeWindowCapture = this;
    m_active = true;
    m_done = std::move(done);
    if (m_grabbing->method() == WindowGrabbing::Method::portal) {
        QPointer<WindowScreenshotCapture> self(this);
        m_grabbing->capturePortal([self](const WindowGrab &grab) {
            if (self)
                self->finish(resultOf(grab));
        });
        return;
    }

    // X11: the person chooses from the windows the window manager shows.
    auto *picker = new QDialog(window);
    picker->setWindowModality(Qt::WindowModal);
    //: Title of the list of windows to capture
    picker->setWindowTitle(captureText("Choose a Window", "Title of the list of windows to capture"));
    auto *column = new QVBoxLayout(picker);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(new QLabel(captureText("Choose the window to attach to your message."), picker));
    auto *list = new QListWidget(picker);
    for (const GrabbableWindow &candidate : m_grabbing->windows()) {
        auto *item = new QListWidgetItem(candidate.title, list);
        item->setData(Qt::UserRole, QVariant::fromValue(candidate.id));
    }
    if (list->count() > 0)
        list->setCurrentRow(0);
    column->addWidget(list, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    //: Button
    auto *cancelButton = new QPushButton(captureText("Cancel", "Button"), picker);
    //: Button that captures the chosen window
    auto *captureButton = new QPushButton(captureText("Capture", "Captures the chosen window"), picker);
    captureButton->setDefault(true);
    captureButton->setEnabled(list->count() > 0);
    cancelButton->setAutoDefault(false);
    buttons->addWidget(cancelButton);
    buttons->addWidget(captureButton);
    column->addLayout(buttons);
    connect(cancelButton, &QPushButton::clicked, picker, &QDialog::reject);
    connect(captureButton, &QPushButton::clicked, picker, &QDialog::accept);
    connect(list, &QListWidget::itemActivated, picker, &QDialog::accept);
    m_picker = picker;
    m_list = list;
    connect(picker, &QDialog::finished, this, [this, picker](int result) {
        QListWidgetItem *chosen = m_list ? m_list->currentItem() : nullptr;
        const std::optional<quint64> id = result == QDialog::Accepted && chosen
                                              ? std::optional<quint64>(chosen->data(Qt::UserRole).toULongLong())
                                              : std::nullopt;
        picker->deleteLater();
        m_picker = nullptr;
        m_list = nullptr;
        if (!m_active)
            return;
        if (!id) {
            finish(WindowScreenshotResult::failed(WindowScreenshotResult::Failure::cancelled));
            return;
        }
        // The picker is gone from the screen before the grab.
        picker->hide();
        finish(resultOf(m_grabbing->grab(*id)));
    });
    picker->open();
}

void WindowScreenshotCapture::cancel()
{
    if (!m_active)
        return;
    m_active = false;
    m_done = nullptr;
    if (activeWindowCapture == this)
        activeWindowCapture = nullptr;
    if (m_picker) {
        m_picker->disconnect(this);
        m_picker->hide();
        m_picker->deleteLater();
        m_picker = nullptr;
    }
    if (m_grabbing)
        m_grabbing->cancelPortal();
}

void WindowScreenshotCapture::finish(const WindowScreenshotResult &result)
{
    auto done = std::move(m_done);
    m_done = nullptr;
    m_active = false;
    if (activeWindowCapture == this)
        activeWindowCapture = nullptr;
    if (done)
        done(result);
}

} // namespace velko
