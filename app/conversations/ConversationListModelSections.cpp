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

// The rows that pass `keep`, latest key first; equal keys keep the list's order.
template <class Keep, class Key>
QList<ConversationSummary> sortedSection(const QList<ConversationSummary> &rows, Keep keep, Key key)
{
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(size_t(rows.size()));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (keep(rows.at(i)))
            order.emplace_back(key(rows.at(i)), i);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<ConversationSummary> section;
    section.reserve(qsizetype(order.size()));
    for (const auto &entry : order)
        section.append(rows.at(entry.second));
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

ConversationListModel::Conversations ConversationListModel::visibleConversations() const
{
    Conversations rows;
    if (m_agentFilter) {
        rows.reserve(m_conversations.size());
        for (const ConversationSummary &summary : m_conversations) {
            if (summary.agentId == m_agentFilter)
                rows.append(summary);
        }
    } else {
        rows = m_conversations;
    }
    const QString query = m_searchText.trimmed();
    if (query.isEmpty())
        return rows;
    Conversations matching;
    for (const ConversationSummary &summary : rows) {
        if (localizedStandardContains(summary.displayTitle(), query) || containsQuery(summary.preview, query)
            || containsQuery(summary.firstUserMessage, query))
            matching.append(summary);
    }
    return matching;
}

ConversationListModel::Conversations ConversationListModel::pinnedConversations() const
{
    return sortedSection(
        visibleConversations(), [](const ConversationSummary &s) { return s.isPinned && !s.isArchived; }, &pinnedKey);
}

ConversationListModel::Conversations ConversationListModel::recentConversations() const
{
    return sortedSection(
        visibleConversations(), [](const ConversationSummary &s) { return !s.isPinned && !s.isArchived; }, &recentKey);
}

ConversationListModel::Conversations ConversationListModel::archivedConversations() const
{
    return sortedSection(
        visibleConversations(), [](const ConversationSummary &s) { return s.isArchived; }, &archiveKey);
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
