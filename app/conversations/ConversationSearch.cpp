#include "app/conversations/ConversationSearch.h"

#include "app/conversations/ConversationListModel.h"
#include "app/conversations/LocalizedTextSearch.h"
#include "app/conversations/MessageTextMarkers.h"
#include "app/conversations/SnippetCleaning.h"
#include "app/conversations/TranscriptEntry.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/foundation/text/DateText.h"

#include "sdk/core/async/Cancellation.h"
#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/Sleep.h"
#include "sdk/core/async/TaskGroup.h"
#include "sdk/endpoints/SessionsAPI.h"
#include "sdk/schema/types/SearchResponse.h"
#include "sdk/schema/types/Session.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHashFunctions>

#include <variant>

namespace velko {

// --- Values ----------------------------------------------------------------------

size_t qHash(const ConversationSearchHit &hit, size_t seed)
{
    return qHashMulti(seed, hit.id, hit.excerpt.has_value(), hit.excerpt.value_or(QString()));
}

size_t qHash(const ConversationSearchMatch &match, size_t seed)
{
    return qHashMulti(seed, qHash(match.summary), match.caption.has_value(), match.caption.value_or(QString()));
}

ConversationSearchState ConversationSearchState::searching(QString query, QList<ConversationSearchHit> previous)
{
    ConversationSearchState state;
    state.m_kind = Kind::searching;
    state.m_query = std::move(query);
    state.m_hits = std::move(previous);
    return state;
}

ConversationSearchState ConversationSearchState::loaded(QString query, QList<ConversationSearchHit> hits,
                                                        std::optional<ConversationSearchGap> gap)
{
    ConversationSearchState state;
    state.m_kind = Kind::loaded;
    state.m_query = std::move(query);
    state.m_hits = std::move(hits);
    state.m_gap = std::move(gap);
    return state;
}

ConversationSearchState ConversationSearchState::failed(QString query, AppError error)
{
    ConversationSearchState state;
    state.m_kind = Kind::failed;
    state.m_query = std::move(query);
    state.m_error = std::move(error);
    return state;
}

ConversationSearchState ConversationSearchState::unavailable()
{
    ConversationSearchState state;
    state.m_kind = Kind::unavailable;
    return state;
}

std::optional<QString> ConversationSearchState::query() const
{
    if (m_kind == Kind::searching || m_kind == Kind::loaded || m_kind == Kind::failed)
        return m_query;
    return std::nullopt;
}

bool operator==(const ConversationSearchState &a, const ConversationSearchState &b)
{
    return a.m_kind == b.m_kind && a.m_query == b.m_query && a.m_hits == b.m_hits && a.m_gap == b.m_gap
           && a.m_error == b.m_error;
}

// The outcome of fetching one conversation.
class ConversationSearch::Lookup
{
public:
    struct Elsewhere
    {
    };

    static Lookup conversation(ConversationSummary summary) { return Lookup(std::move(summary)); }
    static Lookup failed(AppError error) { return Lookup(std::move(error)); }
    static Lookup elsewhere() { return Lookup(Elsewhere{}); }

    const ConversationSummary *summary() const { return std::get_if<ConversationSummary>(&m_value); }
    const AppError *error() const { return std::get_if<AppError>(&m_value); }
    bool isElsewhere() const { return std::holds_alternative<Elsewhere>(m_value); }

private:
    template <class V>
    explicit Lookup(V value) : m_value(std::move(value))
    {
    }
    std::variant<ConversationSummary, AppError, Elsewhere> m_value;
};

// The outcomes of fetching several conversations, in the order they finished.
struct ConversationSearch::LookupBatch
{
    QList<std::pair<QString, Lookup>> outcomes;
    std::optional<qint64> retryAfterSeconds; // the largest wait a failed lookup asked for
};

// --- The search ------------------------------------------------------------------

ConversationSearch::ConversationSearch(vrax::VRAXClient client, std::shared_ptr<ConversationListModel> list,
                                       QString headAgentId, bool canSearch)
    : m_state(canSearch ? ConversationSearchState::idle() : ConversationSearchState::unavailable()),
      m_client(std::move(client)), m_list(std::move(list)), m_headAgentId(std::move(headAgentId))
{
}

ConversationSearch::~ConversationSearch() = default;

void ConversationSearch::setState(ConversationSearchState state)
{
    setIfChanged(m_state, std::move(state));
}

void ConversationSearch::search(const QString &text)
{
    if (m_state.kind() == ConversationSearchState::Kind::unavailable)
        return;
    const QString trimmed = text.trimmed();
    if (m_state.query() == trimmed)
        return;
    cancel();
    if (graphemeCount(trimmed) < 2) {
        setState(ConversationSearchState::idle());
        return;
    }
    setState(ConversationSearchState::searching(trimmed, hits()));
    start(trimmed, typingPause);
}

void ConversationSearch::retry()
{
    const std::optional<QString> current = query();
    if (!current)
        return;
    if (m_state.kind() == ConversationSearchState::Kind::failed) {
        cancel();
        setState(ConversationSearchState::searching(*current, {}));
        start(*current, std::nullopt);
        return;
    }
    if (m_state.kind() != ConversationSearchState::Kind::loaded || !m_state.gap())
        return;
    std::optional<std::chrono::nanoseconds> delay;
    if (const auto &retryAt = m_state.gap()->retryAt) {
        const qint64 wait = vrax::Clock::current().wallNow().msecsTo(*retryAt);
        if (wait > 0)
            delay = std::chrono::milliseconds(wait);
    }
    const QList<ConversationSearchHit> previous = m_state.hits();
    cancel();
    setState(ConversationSearchState::searching(*current, previous));
    start(*current, delay);
}

void ConversationSearch::cancel()
{
    m_task = {};
    ++m_generation;
}

void ConversationSearch::start(const QString &query, std::optional<std::chrono::nanoseconds> delay)
{
    m_task = spawnWeak(this, &ConversationSearch::runSearch, query, delay, m_generation);
}

void ConversationSearch::applyFailure(const QString &query, const AppError &error,
                                      const QList<ConversationSearchHit> &previous)
{
    switch (error.kind) {
    case AppError::Kind::sessionEnded:
        setState(ConversationSearchState::failed(query, error));
        if (onSessionEnded)
            onSessionEnded();
        return;
    case AppError::Kind::noPermission:
        setState(ConversationSearchState::unavailable());
        return;
    case AppError::Kind::cancelled:
        setState(ConversationSearchState::loaded(query, previous, std::nullopt));
        return;
    default:
        setState(ConversationSearchState::failed(query, error));
        return;
    }
}

vrax::Task<void> ConversationSearch::runSearch(WeakModel<ConversationSearch> self, QString query,
                                               std::optional<std::chrono::nanoseconds> delay, quint64 generation)
{
    if (delay)
        co_await vrax::sleep(*delay, vrax::ClockKind::continuous);
    vrax::VRAXClient client = self.require()->m_client;

    vrax::RequestSpec spec;
    spec.method = QStringLiteral("GET");
    spec.path = QStringLiteral("/api/v1/search");
    spec.query = {{QStringLiteral("q"), query},
                  {QStringLiteral("type"), QStringLiteral("session")},
                  {QStringLiteral("limit"), QString::number(resultLimit)}};
    spec.idempotent = false;

    std::optional<Resolved> resolved;
    std::optional<AppError> failure;
    try {
        const vrax::SearchResponse reply = co_await sendDecoding<vrax::SearchResponse>(client, std::move(spec));
        const bool current = self.require()->m_generation == generation;
        if (!current)
            co_return;
        QList<vrax::SearchResult> sessions;
        for (const vrax::SearchResult &result : reply.results) {
            if (result.type == vrax::SearchResultType::session())
                sessions.append(result);
        }
        resolved = co_await resolve(self, std::move(sessions));
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto search = self.lock();
    if (!search || search->m_generation != generation)
        co_return;
    if (failure) {
        search->applyFailure(query, *failure, search->hits());
        co_return;
    }
    search->setState(ConversationSearchState::loaded(query, resolved->hits, resolved->gap));
}

vrax::Task<ConversationSearch::Resolved> ConversationSearch::resolve(WeakModel<ConversationSearch> self,
                                                                     QList<vrax::SearchResult> results)
{
    QList<vrax::SearchResult> kept;
    QList<QString> missing;
    vrax::VRAXClient client = self.require()->m_client;
    {
        auto search = self.require();
        QSet<QString> met;
        for (const vrax::SearchResult &result : results) {
            if (met.contains(result.id) || search->m_elsewhereIds.contains(result.id))
                continue;
            met.insert(result.id);
            kept.append(result);
            if (!search->m_list->summary(result.id))
                missing.append(result.id);
        }
    }

    std::optional<ConversationSearchGap> gap;
    if (!missing.isEmpty()) {
        const LookupBatch batch = co_await lookUp(client, missing);
        auto search = self.require();
        const AppError *firstFailure = nullptr;
        for (const auto &outcome : batch.outcomes) {
            if (const ConversationSummary *summary = outcome.second.summary()) {
                if (!search->m_list->summary(outcome.first))
                    search->m_list->upsert(*summary);
            } else if (outcome.second.isElsewhere()) {
                search->m_elsewhereIds.insert(outcome.first);
            } else if (!firstFailure) {
                firstFailure = outcome.second.error();
            }
        }
        qint64 unresolved = 0;
        for (const QString &id : missing) {
            if (!search->m_list->summary(id) && !search->m_elsewhereIds.contains(id))
                ++unresolved;
        }
        // Not one result can be shown: the failure is the search's.
        if (unresolved == kept.size() && firstFailure)
            throw AppError(*firstFailure);
        if (unresolved > 0) {
            gap = ConversationSearchGap{unresolved, std::nullopt};
            if (batch.retryAfterSeconds)
                gap->retryAt = vrax::Clock::current().wallNow().addMSecs(*batch.retryAfterSeconds * 1000);
        }
    }

    Resolved resolved;
    resolved.gap = gap;
    auto search = self.require();
    for (const vrax::SearchResult &result : kept) {
        if (!search->m_list->summary(result.id))
            continue;
        resolved.hits.append(ConversationSearchHit{
            result.id, result.subtitle ? std::optional<QString>(cleanSnippet(*result.subtitle)) : std::nullopt});
    }
    co_return resolved;
}

vrax::Task<ConversationSearch::LookupBatch> ConversationSearch::lookUp(vrax::VRAXClient client, QList<QString> ids)
{
    LookupBatch batch;
    std::optional<qint64> retryAfter;
    bool stopped = false;
    qsizetype next = 0;
    vrax::TaskGroup<std::pair<QString, Lookup>> group;
    for (; next < std::min<qsizetype>(ids.size(), maxLookups); ++next)
        group.add(lookUpConversation(ids.at(next), client));
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    while (auto finished = co_await group.next()) {
        const AppError *error = finished->second.error();
        if (error) {
            if (error->recovery.kind() == ErrorRecovery::Kind::retryAfter) {
                retryAfter = std::max(error->recovery.seconds(), retryAfter.value_or(0));
                batch.retryAfterSeconds = retryAfter;
            }
            if (error->kind == AppError::Kind::sessionEnded || error->kind == AppError::Kind::cancelled) {
                group.cancelAll();
                stopped = true;
            }
        }
        batch.outcomes.append(std::move(*finished));
        // After the first failure that asks to wait, no new lookup starts.
        if (!stopped && !retryAfter && next < ids.size())
            group.add(lookUpConversation(ids.at(next++), client));
    }
    if (token.isCancelled())
        throw AppError(AppError::Kind::cancelled, ErrorRecovery::none());
    for (const auto &outcome : batch.outcomes) {
        const AppError *error = outcome.second.error();
        if (error && error->kind == AppError::Kind::sessionEnded)
            throw AppError(*error);
    }
    co_return batch;
}

vrax::Task<std::pair<QString, ConversationSearch::Lookup>>
ConversationSearch::lookUpConversation(QString id, vrax::VRAXClient client)
{
    const vrax::SessionsAPI sessions{std::move(client)};
    std::optional<vrax::Session> session;
    std::optional<AppError> failure;
    try {
        session = co_await sessions.getSession(id);
    } catch (const vrax::CancellationError &) {
        throw; // stopped by the batch: no outcome
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (!failure)
        co_return std::pair<QString, Lookup>(id, Lookup::conversation(summaryFrom(*session)));
    if (failure->kind == AppError::Kind::notFound)
        co_return std::pair<QString, Lookup>(id, Lookup::elsewhere());
    co_return std::pair<QString, Lookup>(id, Lookup::failed(*failure));
}

ConversationSummary ConversationSearch::summaryFrom(const vrax::Session &session)
{
    QList<std::pair<bool, QString>> kept; // (is the person's, text)
    if (session.conversationHistory) {
        for (const vrax::ConversationEntry &entry : *session.conversationHistory) {
            const QString role = entry.role.rawValue();
            if (role == QLatin1String("user") || role == QLatin1String("assistant"))
                kept.append({role == QLatin1String("user"), TranscriptEntry::contentText(entry.content)});
        }
    }
    const auto cleaned = [](const QString &text) {
        return MessageTextMarkers::strippingVoiceCallPrefix(MessageTextMarkers::splitAttachedFiles(text).body);
    };

    ConversationSummary summary;
    summary.id = session.sessionId;
    summary.title = ConversationSummary::titleFromMetadata(session.metadata);
    for (const auto &entry : kept) {
        if (!entry.first)
            continue;
        const MessageTextMarkers::AttachedFiles split = MessageTextMarkers::splitAttachedFiles(entry.second);
        summary.firstUserMessage = MessageTextMarkers::strippingVoiceCallPrefix(split.body);
        summary.beganAsVoiceCall = MessageTextMarkers::isVoiceCall(entry.second);
        if (!split.fileNames.isEmpty())
            summary.firstAttachmentName = split.fileNames.first();
        break;
    }
    if (!kept.isEmpty())
        summary.preview = cleaned(kept.last().second);
    summary.updatedAt = parseISO8601Date(session.updatedAt);
    summary.createdAt = parseISO8601Date(session.createdAt);
    summary.expiresAt = parseISO8601Date(session.expiresAt);
    summary.status = ConversationStatus::fromWire(session.status.rawValue());
    summary.messageCount = kept.size();
    summary.applyPinAndArchive(session.archived, session.archivedAt, session.pinned, session.pinnedAt);
    summary.agentId = session.agentId;
    return summary;
}

QList<ConversationSearchMatch> ConversationSearch::matches() const
{
    QList<ConversationSearchMatch> out;
    const QList<ConversationSearchHit> &found = hits();
    if (found.isEmpty())
        return out;
    const QString query = this->query().value_or(QString());
    const std::optional<QString> &agentFilter = m_list->agentFilter();
    for (const ConversationSearchHit &hit : found) {
        std::optional<ConversationSummary> summary = m_list->summary(hit.id);
        // A conversation the list shows in its sections (pinned, recent or
        // archived: every one it shows is in one of them) is not repeated.
        if (!summary || m_list->isShown(*summary))
            continue;
        if (agentFilter && summary->agentId != agentFilter)
            continue;
        std::optional<QString> caption;
        if (hit.excerpt && localizedStandardContains(*hit.excerpt, query))
            caption = hit.excerpt;
        out.append(ConversationSearchMatch{std::move(*summary), std::move(caption)});
    }
    return out;
}

std::optional<QString> ConversationSearch::gapText() const
{
    if (m_state.kind() != ConversationSearchState::Kind::loaded || !m_state.gap())
        return std::nullopt;
    return QCoreApplication::translate(
        "velko::ConversationSearch", "%n more matches couldn't be loaded.",
        "Sidebar search footer when some found conversations couldn't be read; the argument is how many",
        int(m_state.gap()->count));
}

} // namespace velko
