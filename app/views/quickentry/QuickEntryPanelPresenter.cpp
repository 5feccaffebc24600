#include "app/views/quickentry/QuickEntryPanelPresenter.h"

#include "app/platform/Preferences.h"
#include "app/quickentry/QuickEntryController.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/quickentry/QuickEntryView.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QVBoxLayout>

#include <functional>

namespace velko {

namespace {

// The panel window: Escape asks the presenter to close it; closing tells it.
class QuickEntryPanel : public QWidget
{
public:
    QuickEntryPanel() : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint)
    {
        // Closing the panel is not closing the application's last window.
        setAttribute(Qt::WA_QuitOnClose, false);
        setObjectName(QStringLiteral("quickEntryPanel"));
    }

    std::function<void()> onCancel;
    std::function<void()> onClosed;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            if (onCancel)
                onCancel();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent *event) override
    {
        QWidget::closeEvent(event);
        if (onClosed)
            onClosed();
    }
};

} // namespace

QuickEntryPanelPresenter::QuickEntryPanelPresenter(std::shared_ptr<QuickEntryController> controller,
                                                   Preferences *preferences, QObject *parent)
    : QObject(parent), m_controller(std::move(controller)), m_preferences(preferences)
{
    // Leaving the application for another one closes the panel.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            closeIfIdle();
    });
}

QuickEntryPanelPresenter::~QuickEntryPanelPresenter()
{
    delete m_panel;
}

double QuickEntryPanelPresenter::textScale() const
{
    const double scale =
        m_preferences ? m_preferences->doubleValue(QStringLiteral("content.textScale")).value_or(1) : 1.0;
    return scale > 0 ? scale : 1.0;
}

void QuickEntryPanelPresenter::show()
{
    const double scale = textScale();
    const QSize minimum(minimumContentWidth, int(scale * 120 + 212));
    if (!m_panel) {
        auto *panel = new QuickEntryPanel;
        //: The quick-entry panel's window title
        panel->setWindowTitle(tr("Quick Message"));
        panel->onCancel = [this]() { dismiss(); };
        panel->onClosed = [this]() { panelClosed(); };
        m_view = new QuickEntryView(m_controller, panel);
        m_view->onClose = [this]() { dismiss(); };
        auto *layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
        setContentTextScale(panel, scale);
        panel->resize(contentWidth, int(scale * 120 + 240));
        m_panel = panel;
    }
    // A later show keeps the size the person gave the panel; only its least
    // size follows the text scale.
    setContentTextScale(m_panel, scale);
    m_panel->setMinimumSize(minimum);
    m_controller->onChooseFiles = [this]() {
        if (m_view && !m_controller->submission())
            m_view->chooseFiles();
    };
    place();
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
    if (!m_controller->submission())
        m_view->focusEditor();
}

void QuickEntryPanelPresenter::place()
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return; // no screen: shown where it is
    const QRect available = screen->availableGeometry();
    const QRect frame = m_panel->geometry();
    // Moved or resized by the person and still on this screen: left there.
    if (m_placedFrame && frame != *m_placedFrame && available.contains(frame))
        return;
    const QSize size(std::min(available.width(), frame.width()), std::min(available.height(), frame.height()));
    QRect placed(QPoint(), size);
    placed.moveCenter(available.center());
    m_panel->setGeometry(placed);
    m_placedFrame = m_panel->geometry();
}

void QuickEntryPanelPresenter::dismiss()
{
    if (m_panel)
        m_panel->close();
}

void QuickEntryPanelPresenter::closeIfIdle()
{
    if (!m_panel || !m_panel->isVisible())
        return;
    // A dialog of ours (the file picker, an alert) keeps the panel.
    if (QApplication::activeModalWidget() || (m_view && m_view->isChoosingFiles()))
        return;
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (const QWidget *window : windows)
        if (window->isVisible() && qobject_cast<const QDialog *>(window))
            return;
    m_panel->close();
}

void QuickEntryPanelPresenter::panelClosed()
{
    m_controller->onChooseFiles = nullptr;
    m_controller->dismissFilePreview(std::nullopt);
}

} // namespace velko
