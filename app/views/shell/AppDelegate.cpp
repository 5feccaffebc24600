#include "app/views/shell/AppDelegate.h"

#include "app/decisions/DecisionCenter.h"
#include "app/platform/CallbackRouter.h"
#include "app/shell/AppModel.h"

#include "app/platform/Preferences.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QSessionManager>
#include <QtGui/QTextCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

namespace velko {

QString AppDelegate::newConversationAddress()
{
    return QStringLiteral("velko://action/new-conversation");
}

QString AppDelegate::showInboxAddress()
{
    return QStringLiteral("velko://action/show-inbox");
}

QString AppDelegate::showWindowAddress()
{
    return QStringLiteral("velko://action/show-window");
}

AppDelegate::AppDelegate(std::shared_ptr<AppModel> model, SceneEnvironment environment, QObject *parent)
    : QObject(parent), m_model(std::move(model)), m_environment(environment)
{
    m_environment.model = m_model.get();
    m_environment.callbacks = &m_model->callbacks();
    m_environment.tasks = &m_model->tasks();
    if (!m_environment.announcer)
        m_environment.announcer = m_model->announcer();
    m_model->raiseMainWindow = [this]() { return raiseMainWindow(); };
    connect(m_model.get(), &AppModel::quitConfirmationNeeded, this, &AppDelegate::askBeforeQuit);
    connect(m_model.get(), &AppModel::quitApproved, this, [this]() {
        m_quitApproved = true;
        emit readyToQuit();
    });
    // The text-deleting key, for every window of the application.
    qApp->installEventFilter(this);
}

AppDelegate::~AppDelegate()
{
    qApp->removeEventFilter(this);
    m_model->raiseMainWindow = nullptr;
    for (const QPointer<MainSceneWindow> &window : std::as_const(m_windows))
        delete window.data();
}

QList<MainSceneWindow *> AppDelegate::mainWindows() const
{
    QList<MainSceneWindow *> open;
    for (const QPointer<MainSceneWindow> &window : m_windows)
        if (window)
            open.append(window.data());
    return open;
}

MainSceneWindow *AppDelegate::openMainWindow()
{
    ++m_windowsMade;
    const QString identifier =
        m_windowsMade == 1 ? QStringLiteral("main") : QStringLiteral("main-%1").arg(m_windowsMade);
    auto *window = new MainSceneWindow(m_environment, identifier, [this]() { openMainWindow(); });
    window->setAttribute(Qt::WA_DeleteOnClose);
    m_windows.append(window);
    window->show();
    return window;
}

bool AppDelegate::raiseMainWindow()
{
    const QList<MainSceneWindow *> open = mainWindows();
    for (MainSceneWindow *window : open) {
        if (window->isVisible() && !window->isMinimized()) {
            window->raise();
            window->activateWindow();
            return true;
        }
    }
    for (MainSceneWindow *window : open) {
        if (window->isMinimized()) {
            window->showNormal();
            window->raise();
            window->activateWindow();
            return true;
        }
    }
    return false;
}

void AppDelegate::openAddress(const QString &address)
{
    if (address == newConversationAddress()) {
        newConversation();
    } else if (address == showInboxAddress()) {
        showWaiting();
    } else if (address == showWindowAddress()) {
        m_model->showMainWindow();
    } else {
        m_model->callbacks().deliver(address);
    }
}

void AppDelegate::newConversation()
{
    m_model->showMainWindow();
    m_model->decisions()->show(Destination{Destination::NewConversation{}});
}

void AppDelegate::showWaiting()
{
    m_model->showMainWindow();
    m_model->decisions()->show(Destination::inbox());
}

void AppDelegate::watchSession()
{
    m_watchesSession = true;
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { saveSessionState(); });
}

void AppDelegate::saveSessionState()
{
    // A checkpoint must not end the application: the follow-up queues are
    // written as they change, the preferences are written now.
    if (const auto &preferences = m_model->preferences())
        preferences->flush();
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched == QApplication::focusWidget()) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        if (deleteToBeginningOfLine(watched, *key))
            return true;
    }
    // The end of the desktop session reaches the application as a quit
    // request: it goes through the quit path, which stores the queues and
    // asks before losing unsent work. The model's own approval passes.
    if (m_watchesSession && watched == qApp && event->type() == QEvent::Quit && !m_quitApproved) {
        m_model->requestQuit();
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool AppDelegate::deleteToBeginningOfLine(QObject *target, const QKeyEvent &key)
{
    const Qt::KeyboardModifiers held =
        key.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (key.key() != Qt::Key_Backspace || held != Qt::ControlModifier)
        return false;
    const auto cutLine = [](QTextCursor cursor) {
        if (!cursor.hasSelection())
            cursor.movePosition(QTextCursor::StartOfLine, QTextCursor::KeepAnchor);
        if (cursor.hasSelection())
            cursor.removeSelectedText();
        return cursor;
    };
    if (auto *text = qobject_cast<QTextEdit *>(target)) {
        if (text->isReadOnly())
            return false;
        text->setTextCursor(cutLine(text->textCursor()));
        return true;
    }
    if (auto *plain = qobject_cast<QPlainTextEdit *>(target)) {
        if (plain->isReadOnly())
            return false;
        plain->setTextCursor(cutLine(plain->textCursor()));
        return true;
    }
    if (auto *field = qobject_cast<QLineEdit *>(target)) {
        if (field->isReadOnly())
            return false;
        if (!field->hasSelectedText())
            field->home(true);
        field->del();
        return true;
    }
    return false;
}

void AppDelegate::askBeforeQuit(const QStringList &lines)
{
    if (m_quitAlert)
        return;
    QWidget *parent = nullptr;
    for (MainSceneWindow *window : mainWindows())
        if (window->isVisible())
            parent = window;
    m_quitAlert = new QMessageBox(parent);
    m_quitAlert->setIcon(QMessageBox::Warning);
    //: Title of the alert when quitting would lose messages that could not be saved.
    m_quitAlert->setText(tr("Couldn't Save Queued Messages"));
    m_quitAlert->setInformativeText(AppModel::quitAlertText(lines));
    //: Quit alert button that keeps the application open.
    QPushButton *cancel = m_quitAlert->addButton(tr("Cancel"), QMessageBox::RejectRole);
    //: Quit alert button that quits and loses the listed messages.
    QPushButton *quit = m_quitAlert->addButton(tr("Quit Anyway"), QMessageBox::DestructiveRole);
    quit->setAutoDefault(false);
    m_quitAlert->setDefaultButton(cancel);
    m_quitAlert->setEscapeButton(cancel);
    m_quitAlert->setAttribute(Qt::WA_DeleteOnClose);
    QMessageBox *alert = m_quitAlert;
    connect(alert, &QMessageBox::finished, this, [this, alert, quit]() {
        // Answered: a later quit asks again, even before this alert is deleted.
        if (m_quitAlert == alert)
            m_quitAlert = nullptr;
        const bool quitAnyway = alert->clickedButton() == quit;
        m_model->answerQuit(quitAnyway);
        // Kept open so the person can recover them: a window to do it in.
        if (!quitAnyway && mainWindows().isEmpty())
            m_model->showMainWindow();
    });
    m_quitAlert->open();
}

} // namespace velko
