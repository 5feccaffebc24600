#pragma once

// The window's narrowing of the sidebar list: all conversations, the unread
// ones, those an agent works in, those that still take messages. Stored per
// window by its raw value ("all", "unread", "working", "active"); a stored
// text that is not exactly one of them reads as none (the window then uses all).

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace velko {

enum class SidebarFilter { all, unread, working, active };

// In menu order.
QList<SidebarFilter> allSidebarFilters();
QString sidebarFilterRawValue(SidebarFilter filter);
std::optional<SidebarFilter> sidebarFilterFromRawValue(const QString &text);
// "All Conversations", "Unread", "Agent Working", "Active".
QString sidebarFilterLabel(SidebarFilter filter);

} // namespace velko
