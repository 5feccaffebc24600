#pragma once

// The sidebar as a main window places it: the environment made from the
// window's context (the user defaults, the task registry, the error views'
// hooks) and the view made with it.

class QWidget;

namespace velko {

struct WorkspaceViewContext;

QWidget *makeWorkspaceSidebar(const WorkspaceViewContext &context, QWidget *parent);

} // namespace velko
