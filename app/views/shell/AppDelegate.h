#pragma once

// AppDelegate: the application's side that knows windows. It opens and
// raises the main windows for the root model, answers the desktop's
// requests (addresses and actions handed over by a second launch: "New
// Conversation", "Show Inbox"), and shows the quit alert when quitting would
// lose unsent work.
//
// Every way to quit ends in AppModel::requestQuit(); the delegate quits the
// event loop only once the model approves.
//
// While it lives, Ctrl+Backspace in an editable text field deletes to the
// beginning of the line (or the selection); with Shift or another modifier,
// or in text that cannot be edited, the key goes on unchanged.

#include "app/views/shell/MainSceneWindow.h"
#include "app/views/shell/SceneEnvironment.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <memory>

#include <QtWidgets/QMessageBox>

class QKeyEvent;

namespace velko {

class AppModel;

class AppDelegate : public QObject
{
    Q_OBJECT
public:
    // The desktop actions' addresses, handed over like the web sign-in's return.
    static QString newConversationAddress();
    static QString showInboxAddress();
    static QString showWindowAddress();

    AppDelegate(std::shared_ptr<AppModel> model, SceneEnvironment environment, QObject *parent = nullptr);
    ~AppDelegate() override;

    AppModel &model() const { return *m_model; }
    // The main windows open now, oldest first.
    QList<MainSceneWindow *> mainWindows() const;
    // Opens another main window.
    MainSceneWindow *openMainWindow();

    // An address from the command line or a second launch.
    void openAddress(const QString &address);
    void newConversation();
    void showWaiting();

    // The desktop session: its save requests (checkpoints and the save
    // before logging out alike) store what is kept; only the end of the
    // session (Qt's quit request, also SIGTERM's path) quits, through the
    // one quit path.
    void watchSession();
    // What a save request of the session does: stores the preferences; it
    // never quits.
    void saveSessionState();

    // The quit alert while it is shown.
    QMessageBox *quitAlert() const { return m_quitAlert; }

signals:
    // The model approved the quit: the event loop may end.
    void readyToQuit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Ctrl+Backspace in an editable text field: true when it deleted.
    static bool deleteToBeginningOfLine(QObject *target, const QKeyEvent &key);

    bool raiseMainWindow();
    void askBeforeQuit(const QStringList &lines);

    std::shared_ptr<AppModel> m_model;
    SceneEnvironment m_environment;
    QList<QPointer<MainSceneWindow>> m_windows;
    int m_windowsMade = 0;
    QPointer<QMessageBox> m_quitAlert;
    bool m_watchesSession = false;
    bool m_quitApproved = false;
};

} // namespace velko
