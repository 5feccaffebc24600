// The read-only views of the conversation list that the sidebar shows: the
// three sorted sections under the search text and the agent filter, the
// conversation a session opens first, and the one-line search snippets.
// Computed on every read; nothing is cached.

#include "app/conversations/ConversationListModel.h"

#include "app/conversations/LocalizedTextSearch.h"
#include "app/conversations/SnippetCleaning.h"
#include "app/foundation/text/ICUText.h"
#include "app/foundation/text/TextTrimming.h"

#include <unicode/regex.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace velko {

namespace {

constexpr qint64 distantPastKey = std::numeric_limits<qint64>::min();

qint64 dateKey(std::initializer_list<const std::optional<QDateTime> *> dates)
{
    for (const std::optional<QDateTime> *date : dates) {
        if (*date && date->value().isValid())
            return date->value().toMSecsSinceEpoch();
    }
    return distantPastKey;
}

qint64 pinnedKey(const ConversationSummary &s)
{
    return dateKey({&s.pinnedAt, &s.updatedAt, &s.createdAt});
}

qint64 recentKey(const ConversationSummary &s)
{
    return dateKey({&s.updatedAt, &s.createdAt});
}

qint64 archiveKey(const ConversationSummary &s)
{
    return dateKey({&s.archivedAt, &s.updatedAt, &s.createdAt});
}

// The positions of `rows` (all of them, or those of `among`) that pass
// `keep`, latest key first; equal keys keep the list's order.
template <class Keep, class Key>
QList<qsizetype> sortedSectionPositions(const QList<ConversationSummary> &rows,
                                        const std::optional<QList<qsizetype>> &among, Keep keep, Key key)
{
    std::vector<std::pair<qint64, qsizetype>> order;
    const auto consider = [&](qsizetype i) {
        const ConversationSummary &row = rows.at(i);
        if (keep(row))
            order.emplace_back(key(row), i);
    };
    if (among) {
        order.reserve(size_t(among->size()));
        for (const qsizetype i : *among)
            consider(i);
    } else {
        order.reserve(size_t(rows.size()));
        for (qsizetype i = 0; i < rows.size(); ++i)
            consider(i);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<qsizetype> positions;
    positions.reserve(qsizetype(order.size()));
    for (const auto &entry : order)
        positions.append(entry.second);
    return positions;
}

// The rows at `positions`, copied.
QList<ConversationSummary> sectionRowsAt(const QList<ConversationSummary> &rows, const QList<qsizetype> &positions)
{
    QList<ConversationSummary> section;
    section.reserve(positions.size());
    for (const qsizetype i : positions)
        section.append(rows.at(i));
    return section;
}

bool containsQuery(const std::optional<QString> &text, const QString &query)
{
    return text && localizedStandardContains(*text, query);
}

// Leading blanks, quote markers, and one heading marker, list bullet (with a
// task box) or list number of a Markdown line.
const icu::RegexPattern *lineMarkerPattern()
{
    static const std::unique_ptr<icu::RegexPattern> pattern = []() {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString(u"^\\s*(>\\s*)*(#{1,6}\\s+|[-*+]\\s+(\\[[ xX]\\]\\s+)?|\\d{1,3}[.)]\\s+)?"), 0,
            parseError, status));
        if (U_FAILURE(status))
            compiled.reset();
        return compiled;
    }();
    return pattern.get();
}

QString withoutLineMarkers(const QString &line)
{
    const icu::RegexPattern *pattern = lineMarkerPattern();
    if (!pattern)
        return line;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = toICU(line);
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    if (U_FAILURE(status) || !matcher->lookingAt(status) || U_FAILURE(status))
        return line;
    const int32_t end = matcher->end(status);
    if (U_FAILURE(status))
        return line;
    return line.mid(end);
}

// The lines of a text, split at every line break, without the empty ones.
QList<QString> nonEmptySnippetLines(const QString &text)
{
    QList<QString> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text.at(i)))
            continue;
        if (i > start)
            lines.append(text.mid(start, i - start));
        start = i + 1;
    }
    return lines;
}

} // namespace

bool ConversationListModel::isSearching() const
{
    return !m_searchText.trimmed().isEmpty();
}

std::optional<QList<qsizetype>> ConversationListModel::visiblePositions() const
{
    const QString query = m_searchText.trimmed();
    if (!m_agentFilter && query.isEmpty())
        return std::nullopt;
    QList<qsizetype> positions;
    for (qsizetype i = 0; i < m_conversations.size(); ++i) {
        const ConversationSummary &summary = m_conversations.at(i);
        if (m_agentFilter && summary.agentId != m_agentFilter)
            continue;
        if (!query.isEmpty() && !localizedStandardContains(summary.displayTitle(), query)
            && !containsQuery(summary.preview, query) && !containsQuery(summary.firstUserMessage, query))
            continue;
        positions.append(i);
    }
    return positions;
}

ConversationListModel::Conversations ConversationListModel::visibleConversations() const
{
    const std::optional<QList<qsizetype>> positions = visiblePositions();
    return positions ? sectionRowsAt(m_conversations, *positions) : m_conversations;
}

QList<qsizetype> ConversationListModel::sectionPositions(Section section) const
{
    const std::optional<QList<qsizetype>> among = visiblePositions();
    switch (section) {
    case Section::pinned:
        return sortedSectionPositions(
            m_conversations, among, [](const ConversationSummary &s) { return s.isPinned && !s.isArchived; },
            &pinnedKey);
    case Section::recent:
        return sortedSectionPositions(
            m_conversations, among, [](const ConversationSummary &s) { return !s.isPinned && !s.isArchived; },
            &recentKey);
    case Section::archived:
        return sortedSectionPositions(
            m_conversations, among, [](const ConversationSummary &s) { return s.isArchived; }, &archiveKey);
    }
    return {};
}

ConversationListModel::Conversations ConversationListModel::pinnedConversations() const
{
    return sectionRowsAt(m_conversations, sectionPositions(Section::pinned));
}

ConversationListModel::Conversations ConversationListModel::recentConversations() const
{
    return sectionRowsAt(m_conversations, sectionPositions(Section::recent));
}

ConversationListModel::Conversations ConversationListModel::archivedConversations() const
{
    return sectionRowsAt(m_conversations, sectionPositions(Section::archived));
}

std::optional<ConversationSummary> ConversationListModel::firstConversation() const
{
    const Conversations pinned = pinnedConversations();
    if (!pinned.isEmpty())
        return pinned.first();
    const Conversations recent = recentConversations();
    if (!recent.isEmpty())
        return recent.first();
    return std::nullopt;
}

std::optional<ConversationSummary> ConversationListModel::initialConversation() const
{
    const ConversationSummary *bestPinned = nullptr;
    const ConversationSummary *bestRecent = nullptr;
    qint64 pinnedBest = 0;
    qint64 recentBest = 0;
    for (const ConversationSummary &summary : m_conversations) {
        if (summary.isArchived)
            continue;
        if (summary.isPinned) {
            const qint64 key = pinnedKey(summary);
            if (!bestPinned || key > pinnedBest) {
                bestPinned = &summary;
                pinnedBest = key;
            }
        } else {
            const qint64 key = recentKey(summary);
            if (!bestRecent || key > recentBest) {
                bestRecent = &summary;
                recentBest = key;
            }
        }
    }
    if (bestPinned)
        return *bestPinned;
    if (bestRecent)
        return *bestRecent;
    return std::nullopt;
}

std::optional<QString> ConversationListModel::searchSnippet(const ConversationSummary &summary) const
{
    const QString query = m_searchText.trimmed();
    if (query.isEmpty() || localizedStandardContains(summary.displayTitle(), query))
        return std::nullopt;
    for (const std::optional<QString> *text : {&summary.preview, &summary.firstUserMessage}) {
        if (!*text)
            continue;
        if (auto found = snippet(**text, query, snippetLead))
            return found;
    }
    return std::nullopt;
}

std::optional<QString> ConversationListModel::snippet(const QString &text, const QString &query, qsizetype maxLead)
{
    QStringList kept;
    for (const QString &line : nonEmptySnippetLines(text)) {
        const QString bare = withoutLineMarkers(line);
        if (!bare.isEmpty())
            kept.append(bare);
    }
    const QString cleaned = cleanSnippet(kept.join(u' '));
    const std::optional<qsizetype> found = localizedStandardFind(cleaned, query);
    if (!found)
        return std::nullopt;
    if (graphemeCount(cleaned.left(*found)) <= maxLead)
        return cleaned;
    const qsizetype back = graphemesBack(cleaned, *found, maxLead);
    qsizetype start = back;
    for (qsizetype i = back; i < *found; ++i) {
        if (cleaned.at(i).isSpace()) {
            start = i + 1;
            break;
        }
    }
    return QStringLiteral("\u2026") + cleaned.mid(start);
}

} // namespace velko
