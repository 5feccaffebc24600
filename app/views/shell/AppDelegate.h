#pragma once

// AppDelegate: the application's side that knows windows. It opens and
// raises the main windows for the root model, answers the desktop's
// requests (addresses and actions handed over by a second launch: "New
// Conversation", "Show Inbox"), and shows the quit alert when quitting would
// lose unsent work.
//
// Every way to quit ends in AppModel::requestQuit(); the delegate quits the
// event loop only once the model approves.

#include "app/views/shell/MainSceneWindow.h"
#include "app/views/shell/SceneEnvironment.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <memory>

#include <QtWidgets/QMessageBox>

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

    // The quit alert while it is shown.
    QMessageBox *quitAlert() const { return m_quitAlert; }

signals:
    // The model approved the quit: the event loop may end.
    void readyToQuit();

private:
    bool raiseMainWindow();
    void askBeforeQuit(const QStringList &lines);

    std::shared_ptr<AppModel> m_model;
    SceneEnvironment m_environment;
    QList<QPointer<MainSceneWindow>> m_windows;
    int m_windowsMade = 0;
    QPointer<QMessageBox> m_quitAlert;
};

} // namespace velko
