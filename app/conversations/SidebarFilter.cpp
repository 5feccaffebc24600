#include "app/conversations/SidebarFilter.h"

#include "app/conversations/KeyedText.h"

#include <QtCore/QCoreApplication>

namespace velko {

QList<SidebarFilter> allSidebarFilters()
{
    return {SidebarFilter::all, SidebarFilter::unread, SidebarFilter::working, SidebarFilter::active};
}

QString sidebarFilterRawValue(SidebarFilter filter)
{
    switch (filter) {
    case SidebarFilter::all:
        return QStringLiteral("all");
    case SidebarFilter::unread:
        return QStringLiteral("unread");
    case SidebarFilter::working:
        return QStringLiteral("working");
    case SidebarFilter::active:
        return QStringLiteral("active");
    }
    return QStringLiteral("all");
}

std::optional<SidebarFilter> sidebarFilterFromRawValue(const QString &text)
{
    for (SidebarFilter filter : allSidebarFilters()) {
        if (sidebarFilterRawValue(filter) == text)
            return filter;
    }
    return std::nullopt;
}

QString sidebarFilterLabel(SidebarFilter filter)
{
    switch (filter) {
    case SidebarFilter::all:
        return QCoreApplication::translate("SidebarFilter", "All Conversations", "Sidebar filter");
    case SidebarFilter::unread:
        return QCoreApplication::translate("SidebarFilter", "Unread", "Sidebar filter");
    case SidebarFilter::working:
        return QCoreApplication::translate("SidebarFilter", "Agent Working",
                                           "Sidebar filter: conversations with a run in progress");
    case SidebarFilter::active: {
        static const KeyedText active{
            QT_TRANSLATE_NOOP3("SidebarFilter", "sidebar.filter.active",
                               "Conversation filter in the sidebar: conversations that still take messages (plural "
                               "adjective)"),
            "Active"};
        return active.text("SidebarFilter");
    }
    }
    return {};
}

} // namespace velko
