#pragma once

// What the sidebar takes from the window that places it: the user defaults
// (fold state and the preview option), the window's undo stack, the
// application's registry for writes that must finish after the window
// closes, what the error views need, how to open another window on a
// selection, the window's stored filter and where to store a new one, the
// row size and whether the person reduces motion. Every member may be left
// empty; what needs it then does nothing.

#include "app/conversations/ConversationSelection.h"
#include "app/conversations/SidebarFilter.h"
#include "app/views/components/ErrorViewEnvironment.h"
#include "app/views/sidebar/ConversationRowDelegate.h"

#include <functional>
#include <memory>

class QUndoStack;

namespace velko {

class Preferences;
class TaskRegistry;

struct SidebarEnvironment
{
    std::shared_ptr<Preferences> preferences;
    QUndoStack *undoStack = nullptr;
    TaskRegistry *tasks = nullptr;
    ErrorViewEnvironment errors;
    // Opens a new main window of this workspace that starts on the selection.
    std::function<void(const ConversationSelection &)> openInNewWindow;
    // The window's stored filter, and where a new one is stored.
    SidebarFilter filter = SidebarFilter::all;
    std::function<void(SidebarFilter)> storeFilter;
    SidebarRowSize rowSize = SidebarRowSize::medium;
    bool reduceMotion = false;
};

} // namespace velko
