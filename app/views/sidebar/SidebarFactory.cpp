#include "app/views/sidebar/SidebarFactory.h"

#include "app/shell/AppModel.h"
#include "app/views/shell/SceneEnvironment.h"
#include "app/views/shell/WorkspaceViews.h"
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
    environment.filter = context.sidebarFilter;
    environment.storeFilter = context.storeSidebarFilter;
    return new SidebarView(context.session, environment, parent);
}

} // namespace velko
