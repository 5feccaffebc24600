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

QList<ConversationSummary> sidebarKept(QList<ConversationSummary> items, const SidebarSections::Filter &including)
{
    // In place: the kept conversations move, none is copied.
    if (including)
        items.removeIf([&including](const ConversationSummary &item) { return !including(item); });
    return items;
}

bool sidebarHolds(const QList<ConversationSummary> &items, const QString &id)
{
    return std::any_of(items.cbegin(), items.cend(), [&](const ConversationSummary &s) { return s.id == id; });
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
    sections.isSearching = list.isSearching();
    sections.pinned = sidebarKept(list.pinnedConversations(), including);
    sections.unpinned = sidebarKept(list.recentConversations(), including);
    sections.archived = sidebarKept(list.archivedConversations(), including);

    // One pass: a conversation of a known project joins it, any other the
    // date section of its day (the list is newest first, so each group
    // comes once, in order).
    static const QDateTime distantPast(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
    for (const ConversationSummary &summary : std::as_const(sections.unpinned)) {
        if (summary.projectId && knownProjectIds.contains(*summary.projectId)) {
            sections.projectConversations[*summary.projectId].append(summary);
            continue;
        }
        const QDateTime &date = summary.updatedAt   ? *summary.updatedAt
                                : summary.createdAt ? *summary.createdAt
                                                    : distantPast;
        ConversationDateGroup group = ConversationDateGroup::of(date, today, calendar);
        if (sections.dateSections.isEmpty() || !(sections.dateSections.constLast().group == group))
            sections.dateSections.append(SidebarDateSection{std::move(group), {}});
        sections.dateSections.last().items.append(summary);
    }

    if (!list.isComplete() && !sections.isSearching && !projectSessions.isEmpty()) {
        const QSet<QString> loaded = list.conversationIds();
        const std::optional<QString> &agentFilter = list.agentFilter();
        for (auto it = projectSessions.cbegin(); it != projectSessions.cend(); ++it) {
            if (!knownProjectIds.contains(it.key()))
                continue;
            QList<ConversationSummary> added;
            for (const vrax::ProjectDetailSession &session : it.value()) {
                if (loaded.contains(session.sessionId))
                    continue;
                if (agentFilter && session.agentId != *agentFilter)
                    continue;
                ConversationSummary made = placeholder(session, it.key());
                if (!including || including(made))
                    added.append(std::move(made));
            }
            if (added.isEmpty())
                continue;
            QList<ConversationSummary> &target = sections.projectConversations[it.key()];
            target.append(added);
            sortNewestFirst(target);
        }
    }

    if (reservesToday
        && (sections.dateSections.isEmpty()
            || sections.dateSections.first().group.kind() != ConversationDateGroup::Kind::today))
        sections.dateSections.prepend(SidebarDateSection{ConversationDateGroup::today(), {}});
    return sections;
}

bool SidebarSections::containsConversation(const QString &id) const
{
    if (sidebarHolds(pinned, id) || sidebarHolds(unpinned, id) || sidebarHolds(archived, id))
        return true;
    for (const QList<ConversationSummary> &items : projectConversations) {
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
    const auto append = [&ids](const QList<ConversationSummary> &items) {
        for (const ConversationSummary &s : items)
            ids.append(s.id);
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

void SidebarSections::sortNewestFirst(QList<ConversationSummary> &items)
{
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        order.emplace_back(sidebarRecencyKey(items.at(i)), i);
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<ConversationSummary> sorted;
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
