#include "app/conversations/SidebarSections.h"

#include "app/conversations/ConversationListModel.h"

#include <QtCore/QTimeZone>

#include <algorithm>
#include <limits>
#include <vector>

namespace velko {

namespace {

qint64 sidebarRecencyKey(const ConversationSummary &s)
{
    if (s.updatedAt && s.updatedAt->isValid())
        return s.updatedAt->toMSecsSinceEpoch();
    if (s.createdAt && s.createdAt->isValid())
        return s.createdAt->toMSecsSinceEpoch();
    return std::numeric_limits<qint64>::min();
}

// The summaries at `positions` of the snapshot that `including` keeps.
SidebarRows sidebarKept(const QList<ConversationSummary> &listed, const QList<qsizetype> &positions,
                        const SidebarSections::Filter &including)
{
    SidebarRows rows;
    rows.reserve(positions.size());
    for (const qsizetype i : positions) {
        const ConversationSummary *summary = &listed.at(i);
        if (!including || including(*summary))
            rows.append(summary);
    }
    return rows;
}

bool sidebarHolds(const SidebarRows &items, const QString &id)
{
    return std::any_of(items.cbegin(), items.cend(), [&](const ConversationSummary *s) { return s->id == id; });
}

} // namespace

const QSet<QString> &SidebarSections::fixedSectionIds()
{
    static const QSet<QString> ids{QStringLiteral("today"),     QStringLiteral("yesterday"),
                                   QStringLiteral("previous7"), QStringLiteral("previous30"),
                                   QStringLiteral("pinned"),    QStringLiteral("organization"),
                                   QStringLiteral("projects")};
    return ids;
}

SidebarSections SidebarSections::build(const ConversationListModel &list, const QSet<QString> &knownProjectIds,
                                       const ProjectSessions &projectSessions, bool reservesToday,
                                       const QDateTime &today, const Calendar &calendar, const Filter &including)
{
    SidebarSections sections;
    auto store = std::make_shared<SidebarRowStore>();
    // Shared with the list, never written: the rows' addresses stay put
    // whatever the list does with its own copy afterwards.
    store->listed = list.conversations();
    const QList<ConversationSummary> &listed = std::as_const(store->listed);
    sections.isSearching = list.isSearching();
    const ConversationListModel::SectionPositions positions = list.sectionPositions();
    sections.pinned = sidebarKept(listed, positions.pinned, including);
    sections.unpinned = sidebarKept(listed, positions.recent, including);
    sections.archived = sidebarKept(listed, positions.archived, including);

    // One pass: a conversation of a known project joins it, any other the
    // date section of its day (the list is newest first, so each group
    // comes once, in order). Rows of the day just placed join its group
    // without working out their day again (time zone conversions are the
    // costly part of grouping).
    static const QDateTime distantPast(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
    qint64 placedDayStart = 0;
    qint64 placedDayEnd = 0; // empty: no day placed yet
    for (const ConversationSummary *row : std::as_const(sections.unpinned)) {
        const ConversationSummary &summary = *row;
        if (summary.projectId && knownProjectIds.contains(*summary.projectId)) {
            sections.projectConversations[*summary.projectId].append(row);
            continue;
        }
        const QDateTime &date = summary.updatedAt   ? *summary.updatedAt
                                : summary.createdAt ? *summary.createdAt
                                                    : distantPast;
        const qint64 moment = date.isValid() ? date.toMSecsSinceEpoch() : 0;
        if (!sections.dateSections.isEmpty() && date.isValid() && moment >= placedDayStart && moment < placedDayEnd) {
            sections.dateSections.last().items.append(row);
            continue;
        }
        ConversationDateGroup group = ConversationDateGroup::of(date, today, calendar);
        if (sections.dateSections.isEmpty() || !(sections.dateSections.constLast().group == group))
            sections.dateSections.append(SidebarDateSection{std::move(group), {}});
        sections.dateSections.last().items.append(row);
        placedDayEnd = placedDayStart;
        if (date.isValid()) {
            const QDate day = date.toTimeZone(calendar.timeZone).date();
            const QDateTime start(day, QTime(0, 0), calendar.timeZone);
            const QDateTime end(day.addDays(1), QTime(0, 0), calendar.timeZone);
            if (start.isValid() && end.isValid()) {
                placedDayStart = start.toMSecsSinceEpoch();
                placedDayEnd = end.toMSecsSinceEpoch();
            }
        }
    }

    if (!list.isComplete() && !sections.isSearching && !projectSessions.isEmpty()) {
        const QSet<QString> loaded = list.conversationIds();
        const std::optional<QString> &agentFilter = list.agentFilter();
        for (auto it = projectSessions.cbegin(); it != projectSessions.cend(); ++it) {
            if (!knownProjectIds.contains(it.key()))
                continue;
            SidebarRows added;
            for (const vrax::ProjectDetailSession &session : it.value()) {
                if (loaded.contains(session.sessionId))
                    continue;
                if (agentFilter && session.agentId != *agentFilter)
                    continue;
                ConversationSummary made = placeholder(session, it.key());
                if (!including || including(made)) {
                    store->placeholders.push_back(std::move(made));
                    added.append(&store->placeholders.back());
                }
            }
            if (added.isEmpty())
                continue;
            SidebarRows &target = sections.projectConversations[it.key()];
            target.append(added);
            sortNewestFirst(target);
        }
    }

    if (reservesToday
        && (sections.dateSections.isEmpty()
            || sections.dateSections.first().group.kind() != ConversationDateGroup::Kind::today))
        sections.dateSections.prepend(SidebarDateSection{ConversationDateGroup::today(), {}});
    sections.store = std::move(store);
    return sections;
}

bool SidebarSections::containsConversation(const QString &id) const
{
    if (sidebarHolds(pinned, id) || sidebarHolds(unpinned, id) || sidebarHolds(archived, id))
        return true;
    for (const SidebarRows &items : projectConversations) {
        if (sidebarHolds(items, id))
            return true;
    }
    return false;
}

std::optional<SidebarLocation> SidebarSections::location(const QString &id) const
{
    using Kind = SidebarLocation::Kind;
    if (sidebarHolds(pinned, id))
        return SidebarLocation{Kind::pinned, {}};
    if (isSearching) {
        if (sidebarHolds(archived, id))
            return SidebarLocation{Kind::archive, {}};
        return std::nullopt;
    }
    for (auto it = projectConversations.cbegin(); it != projectConversations.cend(); ++it) {
        if (sidebarHolds(it.value(), id))
            return SidebarLocation{Kind::project, it.key()};
    }
    for (const SidebarDateSection &section : dateSections) {
        if (sidebarHolds(section.items, id))
            return SidebarLocation{Kind::dateSection, section.id()};
    }
    if (sidebarHolds(archived, id))
        return SidebarLocation{Kind::archive, {}};
    return std::nullopt;
}

QList<QString> SidebarSections::visibleConversationIds(const QList<ProjectItem> &projects,
                                                       const QSet<QString> &collapsedSections, bool showsProjects,
                                                       const QSet<QString> &expandedIds) const
{
    QList<QString> ids;
    const auto append = [&ids](const SidebarRows &items) {
        for (const ConversationSummary *s : items)
            ids.append(s->id);
    };
    if (!collapsedSections.contains(QStringLiteral("pinned")))
        append(pinned);
    if (isSearching) {
        append(unpinned);
    } else {
        if (showsProjects) {
            for (const ProjectItem &project : projects) {
                if (expandedIds.contains(project.id))
                    append(projectConversations.value(project.id));
            }
        }
        for (const SidebarDateSection &section : dateSections) {
            if (!collapsedSections.contains(section.id()))
                append(section.items);
        }
    }
    if (expandedIds.contains(QStringLiteral("conversation-archive")))
        append(archived);
    return ids;
}

std::optional<QString> SidebarSections::nextSelection(const QSet<QString> &removed, const QList<QString> &order)
{
    qsizetype last = -1;
    for (qsizetype i = order.size() - 1; i >= 0; --i) {
        if (removed.contains(order.at(i))) {
            last = i;
            break;
        }
    }
    if (last < 0)
        return std::nullopt;
    for (qsizetype i = last + 1; i < order.size(); ++i) {
        if (!removed.contains(order.at(i)))
            return order.at(i);
    }
    for (qsizetype i = last - 1; i >= 0; --i) {
        if (!removed.contains(order.at(i)))
            return order.at(i);
    }
    return std::nullopt;
}

void SidebarSections::sortNewestFirst(SidebarRows &items)
{
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        order.emplace_back(sidebarRecencyKey(*items.at(i)), i);
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    SidebarRows sorted;
    sorted.reserve(items.size());
    for (const auto &entry : order)
        sorted.append(items.at(entry.second));
    items = std::move(sorted);
}

ConversationSummary SidebarSections::placeholder(const vrax::ProjectDetailSession &session, const QString &projectId)
{
    ConversationSummary summary;
    summary.id = session.sessionId;
    summary.title = session.title;
    summary.agentId = session.agentId;
    summary.projectId = projectId;
    summary.updatedAt = parseISO8601Date(session.updatedAt);
    summary.isPlaceholder = true;
    summary.status = ConversationStatus::fromWire(QString());
    return summary;
}

QSet<QString> SidebarSections::staleCollapsedSections(const QSet<QString> &collapsed, const ConversationListModel &list,
                                                      const QSet<QString> &knownProjectIds, const QDateTime &today,
                                                      const Calendar &calendar)
{
    if (list.isSearching() || list.agentFilter())
        return {};
    QSet<QString> candidates;
    for (const QString &id : collapsed) {
        if (!fixedSectionIds().contains(id))
            candidates.insert(id);
    }
    if (candidates.isEmpty())
        return {};
    const SidebarSections sections = build(list, knownProjectIds, {}, false, today, calendar);
    for (const SidebarDateSection &section : sections.dateSections)
        candidates.remove(section.id());
    return candidates;
}

} // namespace velko
