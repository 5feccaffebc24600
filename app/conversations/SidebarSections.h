#pragma once

// What the sidebar shows, derived afresh from the workspace's lists whenever
// it is drawn or asked: the pinned conversations, the unpinned ones (flat
// while searching), the unpinned ones of known projects, the rest grouped by
// date, and the archived ones. Never stored: build it again after any change.
//
//   const auto sections = SidebarSections::build(*list, projects->knownProjectIds(), sessions,
//                                                session->hasDraft(), today, Calendar::current(), passesFilter);
//   sections.visibleConversationIds(projectOrder, folded, true, expanded);   // the order a person sees
//   SidebarSections::nextSelection(removed, order);                          // what to select after a removal
//
// Linear in the number of conversations: membership uses sets, the split and
// the grouping are single passes over the already sorted list. No summary is
// copied: the sections point into a snapshot of the list (shared with it,
// never written) and into the placeholders they made, both kept by `store`.

#include "app/conversations/ConversationDateGroup.h"
#include "app/conversations/ConversationSummary.h"
#include "app/conversations/ProjectItem.h"
#include "app/foundation/text/DateText.h"

#include "sdk/schema/types/ProjectDetailSession.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace velko {

class ConversationListModel;

// Rows of the sidebar: summaries held by a SidebarSections' store.
using SidebarRows = QList<const ConversationSummary *>;

// What a SidebarSections' rows point at.
struct SidebarRowStore
{
    QList<ConversationSummary> listed;            // the list's conversations when built
    std::deque<ConversationSummary> placeholders; // made for project conversations not listed yet
};

// One date section: its group and its conversations, newest first. Its
// identifier ("today", "month-2025-3") names it in the stored fold state.
struct SidebarDateSection
{
    ConversationDateGroup group;
    SidebarRows items;

    QString id() const { return group.id(); }

    friend bool operator==(const SidebarDateSection &, const SidebarDateSection &) = default;
};

// Where a conversation sits, as far as unfolding can show it.
struct SidebarLocation
{
    enum class Kind { dateSection, project, pinned, archive };
    Kind kind;
    QString id; // the date section's or the project's identifier

    friend bool operator==(const SidebarLocation &, const SidebarLocation &) = default;
};

struct SidebarSections
{
    using Filter = std::function<bool(const ConversationSummary &)>;
    using ProjectSessions = QHash<QString, QList<vrax::ProjectDetailSession>>;

    // The identifiers of sections that are always there (never pruned).
    static const QSet<QString> &fixedSectionIds();

    SidebarRows pinned;
    SidebarRows unpinned;
    QList<SidebarDateSection> dateSections;
    QHash<QString, SidebarRows> projectConversations;
    SidebarRows archived;
    bool isSearching = false;
    // Keeps what the rows point at, as long as any copy of these sections lives.
    std::shared_ptr<const SidebarRowStore> store;

    // `projectSessions`: the conversations each project read of its own
    // (placeholders for those the list has not loaded, while it is
    // incomplete). `reservesToday`: keep an empty "Today" in front for the
    // draft. `including` none: every conversation.
    static SidebarSections build(const ConversationListModel &list, const QSet<QString> &knownProjectIds,
                                 const ProjectSessions &projectSessions, bool reservesToday, const QDateTime &today,
                                 const Calendar &calendar, const Filter &including = {});

    bool containsConversation(const QString &id) const;
    std::optional<SidebarLocation> location(const QString &id) const;
    // The conversations in unfolded sections, in the order they are shown.
    // `projects`: the project groups in display order; `showsProjects`: the
    // projects section is shown and unfolded.
    QList<QString> visibleConversationIds(const QList<ProjectItem> &projects, const QSet<QString> &collapsedSections,
                                          bool showsProjects, const QSet<QString> &expandedIds) const;

    // The conversation to select once `removed` leaves `order`: the first one
    // below the last removed, else the nearest above; none when nothing is
    // left or nothing of `removed` is in `order`.
    static std::optional<QString> nextSelection(const QSet<QString> &removed, const QList<QString> &order);
    // Newest first by update time, else creation time, else the distant past; stable.
    static void sortNewestFirst(SidebarRows &items);
    // A conversation a project listed that the list does not hold yet.
    static ConversationSummary placeholder(const vrax::ProjectDetailSession &session, const QString &projectId);
    // Of the folded identifiers, those that name a date section no longer
    // there (fixed sections are never stale). Empty while searching or while
    // an agent filter is set.
    static QSet<QString> staleCollapsedSections(const QSet<QString> &collapsed, const ConversationListModel &list,
                                                const QSet<QString> &knownProjectIds, const QDateTime &today,
                                                const Calendar &calendar);
};

} // namespace velko
