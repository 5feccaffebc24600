#include "app/views/shell/WorkspaceViews.h"

#include "app/views/conversation/ConversationViewFactory.h"

namespace velko {

WorkspaceViews WorkspaceViews::standard()
{
    WorkspaceViews views;
    // Each feature view sets its factory here.
    views.conversation = conversationViewFactory();
    views.permissionsMenu = permissionsMenuFactory();
    return views;
}

} // namespace velko
