#pragma once

// The sheets of this folder that a company's main window opens from its
// company menu and its commands: "New Company…" (with the window's company,
// so templates are offered where the platform has them) and "Invitations".
// Each sheet deletes itself when it closes.
//
//   views.newCompany = newCompanySheetFactory();
//   views.invitations = invitationsSheetFactory();

#include "app/views/shell/WorkspaceViews.h"

namespace velko {

WorkspaceViews::Sheet newCompanySheetFactory();
WorkspaceViews::Sheet invitationsSheetFactory();

} // namespace velko
