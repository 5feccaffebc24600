#pragma once

// The share button of a main window's toolbar (item "share"), plugged into
// WorkspaceViews::standard().

#include "app/views/shell/WorkspaceViews.h"

namespace velko {

WorkspaceViews::ToolbarItem shareButtonFactory();

} // namespace velko
