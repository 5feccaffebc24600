#include "app/views/sidebar/SidebarFactory.h"

#include "app/conversations/WorkspaceSession.h"
#include "app/shell/AppModel.h"
#include "app/views/shell/SceneEnvironment.h"
#include "app/views/shell/WorkspaceViews.h"
#include "app/views/shell/WorkspaceWindow.h"
#include "app/views/sidebar/SidebarView.h"

namespace velko {

QWidget *makeWorkspaceSidebar(const WorkspaceViewContext &context, QWidget *parent)
{
    if (!context.session)
        return nullptr;
    SidebarEnvironment environment;
    if (context.model) {
        environment.preferences = context.model->preferences();
        if (context.scene && context.scene->tasks && context.model->auth())
            environment.errors = ErrorViewEnvironment::forAuth(context.model->auth(), *context.scene->tasks);
        environment.errors.preferences = context.model->preferences().get();
    }
    if (context.scene)
        environment.tasks = context.scene->tasks;
    // Undo reaches the sidebar's changes through the window's one stack (the
    // window's Undo command), not a stack of its own.
    if (context.window)
        environment.undoStack = context.window->undoStack();
    if (AppModel *model = context.model) {
        const QString workspaceId = context.session->identity().workspace.id;
        environment.openInNewWindow = [model, workspaceId](const ConversationSelection &selection) {
            model->openNewMainWindow(workspaceId, selection);
        };
    }
    environment.filter = context.sidebarFilter;
    environment.storeFilter = context.storeSidebarFilter;
    return new SidebarView(context.session, environment, parent);
}

} // namespace velko
