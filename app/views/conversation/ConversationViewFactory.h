#pragma once

// How a main window makes the detail of a selected conversation: a
// ConversationView with the window's session, bus, screen reader, undo stack
// and Markdown environment (WorkspaceViews::standard() installs it).

#include "app/views/shell/WorkspaceViews.h"

namespace velko {

WorkspaceViews::Conversation conversationViewFactory();
// The toolbar's "Agent Permissions" menu for the shown conversation; its
// choices go to the conversation as composer command requests.
WorkspaceViews::ToolbarItem permissionsMenuFactory();

} // namespace velko
