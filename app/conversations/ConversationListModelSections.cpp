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

// Positions with their sort keys, latest key first once sorted; equal keys
// keep the list's order. The platform lists conversations newest first, so
// a section is usually in order already: checking that is linear, where
// sorting is not.
QList<qsizetype> sortedSectionPositions(std::vector<std::pair<qint64, qsizetype>> &order)
{
    const auto later = [](const auto &a, const auto &b) { return a.first > b.first; };
    if (!std::is_sorted(order.begin(), order.end(), later))
        std::stable_sort(order.begin(), order.end(), later);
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

bool ConversationListModel::isShown(const ConversationSummary &summary) const
{
    return isShown(summary, m_searchText.trimmed());
}

bool ConversationListModel::isShown(const ConversationSummary &summary, const QString &query) const
{
    if (m_agentFilter && summary.agentId != m_agentFilter)
        return false;
    return query.isEmpty() || localizedStandardContains(summary.displayTitle(), query)
           || containsQuery(summary.preview, query) || containsQuery(summary.firstUserMessage, query);
}

std::optional<QList<qsizetype>> ConversationListModel::visiblePositions() const
{
    const QString query = m_searchText.trimmed();
    if (!m_agentFilter && query.isEmpty())
        return std::nullopt;
    QList<qsizetype> positions;
    for (qsizetype i = 0; i < m_conversations.size(); ++i) {
        if (isShown(m_conversations.at(i), query))
            positions.append(i);
    }
    return positions;
}

ConversationListModel::Conversations ConversationListModel::visibleConversations() const
{
    const std::optional<QList<qsizetype>> positions = visiblePositions();
    return positions ? sectionRowsAt(m_conversations, *positions) : m_conversations;
}

ConversationListModel::SectionPositions ConversationListModel::sectionPositions() const
{
    // One pass over the shown rows (the search text is matched once per row),
    // each row into the one section it belongs to.
    std::vector<std::pair<qint64, qsizetype>> pinned;
    std::vector<std::pair<qint64, qsizetype>> recent;
    std::vector<std::pair<qint64, qsizetype>> archived;
    const std::optional<QList<qsizetype>> among = visiblePositions();
    const qsizetype count = among ? among->size() : m_conversations.size();
    recent.reserve(size_t(count));
    for (qsizetype n = 0; n < count; ++n) {
        const qsizetype i = among ? among->at(n) : n;
        const ConversationSummary &row = m_conversations.at(i);
        if (row.isArchived)
            archived.emplace_back(archiveKey(row), i);
        else if (row.isPinned)
            pinned.emplace_back(pinnedKey(row), i);
        else
            recent.emplace_back(recentKey(row), i);
    }
    return SectionPositions{sortedSectionPositions(pinned), sortedSectionPositions(recent),
                            sortedSectionPositions(archived)};
}

QList<qsizetype> ConversationListModel::sectionPositions(Section section) const
{
    SectionPositions all = sectionPositions();
    switch (section) {
    case Section::pinned:
        return std::move(all.pinned);
    case Section::recent:
        return std::move(all.recent);
    case Section::archived:
        return std::move(all.archived);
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
    const SectionPositions sections = sectionPositions();
    if (!sections.pinned.isEmpty())
        return m_conversations.at(sections.pinned.first());
    if (!sections.recent.isEmpty())
        return m_conversations.at(sections.recent.first());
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
