#include "app/views/shell/WorkspaceViews.h"

namespace velko {

WorkspaceViews WorkspaceViews::standard()
{
    WorkspaceViews views;
    // Each feature view sets its factory here.
    return views;
}

} // namespace velko
