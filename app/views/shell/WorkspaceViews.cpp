#include "app/views/shell/WorkspaceViews.h"

#include "app/conversations/WorkspaceSession.h"
#include "app/shell/AppModel.h"
#include "app/views/conversation/ConversationViewFactory.h"
#include "app/views/conversation/QueuedConversationRecoveryView.h"
#include "app/views/inspector/InspectorViewFactory.h"
#include "app/views/sharing/SharingViewFactory.h"
#include "app/views/shell/SceneEnvironment.h"
#include "app/views/sidebar/SidebarFactory.h"
#include "app/views/signin/SignInSheetFactories.h"

namespace velko {

WorkspaceViews WorkspaceViews::standard()
{
    WorkspaceViews views;
    // Each feature view sets its factory here.
    views.conversation = conversationViewFactory();
    views.permissionsMenu = permissionsMenuFactory();
    views.sidebar = &makeWorkspaceSidebar;
    views.inspector = inspectorViewFactory();
    views.newCompany = newCompanySheetFactory();
    views.invitations = invitationsSheetFactory();
    views.queuedRecoveryReview = [](const WorkspaceViewContext &context, const QueuedConversationRecovery &recovery,
                                    QWidget *parent) -> QDialog * {
        ErrorViewEnvironment errors;
        if (context.model && context.model->auth() && context.scene && context.scene->tasks)
            errors = ErrorViewEnvironment::forAuth(context.model->auth(), *context.scene->tasks);
        if (context.model)
            errors.preferences = context.model->preferences().get();
        return new QueuedConversationRecoveryView(context.session, recovery, errors, parent);
    };
    views.shareButton = shareButtonFactory();
    return views;
}

} // namespace velko
