#pragma once

// MainWindow: the content of a main window once the sign-in phase is ready.
// It owns the window's workspace session: it opens it for the identity's
// company (binding the decision centre, asking for the follow-up queues'
// owner, registering the session and its unsent work with the root model,
// choosing the first selection) and tears it down when the window goes away
// or the company changes. While the session is being made it shows
// "Opening the company"; afterwards the WorkspaceWindow for that session.
//
// Every window that reaches the ready phase has its own MainWindow and its
// own session, also when two windows show the same company.

#include "app/auth/Identity.h"
#include "app/company/TemplateInput.h"
#include "app/conversations/WorkspaceNotice.h"
#include "app/views/shell/SceneEnvironment.h"

#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QUuid>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace velko {

class AppModel;
class WorkspaceSession;
class WorkspaceWindow;

class MainWindow : public QWidget
{
    Q_OBJECT
public:
    // Opens the company on the next turn of the event loop.
    MainWindow(const SceneEnvironment &scene, Identity identity, QWidget *parent = nullptr);
    ~MainWindow() override;

    const Identity &identity() const { return m_identity; }
    // The window's session, once made (it stays after a teardown).
    const std::shared_ptr<WorkspaceSession> &workspace() const { return m_workspace; }
    // The content for the session; none while the company opens.
    WorkspaceWindow *workspaceWindow() const { return m_workspaceWindow; }
    // What closing this window would lose: the unsent messages, drafts and
    // queued messages of its session.
    QStringList unsentWork() const;
    // The notice that stays of a company made from a template whose changes
    // could not be prepared (no proposal, at least one error); none for any
    // other note.
    static std::optional<WorkspaceNotice> creationNotice(const std::optional<CompanyCreation> &note);

    // Another identity of the ready phase: a different company opens anew
    // (the old session is torn down first); the same company keeps its session.
    void setIdentity(const Identity &identity);
    // Tears the session down and forgets its unsent work (the window goes away).
    void closeWorkspace();

signals:
    // The content switched from "Opening the company" to the workspace window.
    void workspaceOpened();

private:
    void open();
    void showLoading();
    void showWorkspace(const std::shared_ptr<WorkspaceSession> &session);
    static vrax::Task<> openTask(QPointer<MainWindow> self, std::weak_ptr<AppModel> model, Identity identity);

    SceneEnvironment m_scene;
    Identity m_identity;
    std::shared_ptr<WorkspaceSession> m_workspace;
    QUuid m_unsentWorkToken;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_content = nullptr;
    WorkspaceWindow *m_workspaceWindow = nullptr;
    vrax::TaskHandle<> m_opening;
};

} // namespace velko
