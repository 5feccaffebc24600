#include "app/views/shell/WorkspaceViews.h"

#include "app/views/conversation/ConversationViewFactory.h"
#include "app/views/inspector/InspectorViewFactory.h"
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
    return views;
}

} // namespace velko
