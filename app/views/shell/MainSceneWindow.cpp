#include "app/views/shell/MainSceneWindow.h"

#include "app/shell/AppModel.h"
#include "app/views/shell/AppCommands.h"
#include "app/views/shell/MainWindow.h"
#include "app/views/shell/RootView.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <algorithm>

namespace velko {

MainSceneWindow::MainSceneWindow(const SceneEnvironment &environment, const QString &identifier,
                                 std::function<void()> openWindow, QWidget *parent)
    : QMainWindow(parent), m_environment(environment)
{
    setObjectName(identifier);
    setWindowTitle(QStringLiteral("Velko"));
    resize(1280, 820);
    fitToScreen();
    // The menu bar acts on what has focus in this window.
    m_commands = new AppCommands(m_environment.model, this, openWindow);
    setMenuBar(m_commands->menuBar());
    m_root = new RootView(m_environment, std::move(openWindow), this);
    setCentralWidget(m_root);
}

void MainSceneWindow::fitToScreen()
{
    const QScreen *shown = screen();
    if (!shown)
        return;
    const QRect room = shown->availableGeometry();
    // The frame is known once the window is on screen; before, it counts as none.
    const QRect frame = frameGeometry();
    const QSize decoration = frame.size() - size();
    const QSize fitting = size().boundedTo(room.size() - decoration);
    if (fitting != size())
        resize(fitting);
    if (!room.contains(frameGeometry())) {
        QPoint place = frameGeometry().topLeft();
        place.setX(
            std::clamp(place.x(), room.left(), std::max(room.left(), room.right() + 1 - frameGeometry().width())));
        place.setY(
            std::clamp(place.y(), room.top(), std::max(room.top(), room.bottom() + 1 - frameGeometry().height())));
        move(place);
    }
}

void MainSceneWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_wasShown)
        return;
    m_wasShown = true;
    fitToScreen();
}

bool MainSceneWindow::isMainWindow(const QWidget *window)
{
    return window && window->objectName().startsWith(QLatin1String("main"));
}

QStringList MainSceneWindow::unsentWork() const
{
    const auto *main = qobject_cast<const MainWindow *>(m_root->screen());
    return main ? main->unsentWork() : QStringList();
}

void MainSceneWindow::closeEvent(QCloseEvent *event)
{
    // Quitting closes every window once the person has answered for all of
    // them: asking again here would stop the quit for good.
    const bool answered = m_closeConfirmed || (m_environment.model && m_environment.model->isQuitApproved());
    const QStringList lines = answered ? QStringList() : unsentWork();
    if (lines.isEmpty()) {
        QMainWindow::closeEvent(event);
        return;
    }
    bool otherMainWindow = false;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget != this && isMainWindow(widget) && qobject_cast<MainSceneWindow *>(widget) && widget->isVisible())
            otherMainWindow = true;
    event->ignore();
    if (!otherMainWindow) {
        // The last window: quitting counts and asks for everything unsent.
        m_environment.model->requestQuit();
        return;
    }
    askBeforeClosing(lines);
}

void MainSceneWindow::askBeforeClosing(const QStringList &lines)
{
    if (m_closeAlert)
        return;
    m_closeAlert = new QMessageBox(this);
    m_closeAlert->setIcon(QMessageBox::Warning);
    //: Title of the alert before closing a window whose messages or drafts are not sent.
    m_closeAlert->setText(tr("Close Without Sending?"));
    QStringList shown;
    for (const QString &line : lines.mid(0, 3))
        shown.append(QStringLiteral("“") + line + QStringLiteral("”"));
    if (lines.size() > 3)
        shown.append(QStringLiteral("…"));
    m_closeAlert->setInformativeText(
        //: Text of the alert before closing a window with unsent work; the list of messages follows.
        tr("If you close this window, these unsent messages and drafts will be lost:\n") + shown.join(u'\n'));
    //: Button that keeps the window open.
    QPushButton *cancel = m_closeAlert->addButton(tr("Cancel"), QMessageBox::RejectRole);
    //: Button that closes the window and loses the listed messages.
    QPushButton *close = m_closeAlert->addButton(tr("Close Anyway"), QMessageBox::DestructiveRole);
    close->setAutoDefault(false);
    m_closeAlert->setDefaultButton(cancel);
    m_closeAlert->setEscapeButton(cancel);
    m_closeAlert->setWindowModality(Qt::WindowModal);
    m_closeAlert->setAttribute(Qt::WA_DeleteOnClose);
    QMessageBox *alert = m_closeAlert;
    connect(alert, &QMessageBox::finished, this, [this, alert, close]() {
        if (m_closeAlert == alert)
            m_closeAlert = nullptr;
        if (alert->clickedButton() != close)
            return;
        m_closeConfirmed = true;
        this->close();
    });
    m_closeAlert->open();
}

} // namespace velko
