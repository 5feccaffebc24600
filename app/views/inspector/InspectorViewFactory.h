#pragma once

// The main window's factory of the conversation inspector: the tab the
// window keeps, the person's choice written back to the window, and the
// Activity tab's view.

#include "app/views/shell/WorkspaceViews.h"

namespace velko {

WorkspaceViews::Inspector inspectorViewFactory();

} // namespace velko
