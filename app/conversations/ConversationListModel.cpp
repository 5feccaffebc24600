#include "app/conversations/ConversationListModel.h"

#include "app/conversations/SessionListRequest.h"

#include "sdk/core/async/Cancellation.h"
#include "sdk/core/async/Clock.h"

#include <vector>

namespace velko {

namespace {

const QString archivedFilter = QStringLiteral("true");
const QString pinnedFilter = QStringLiteral("true");

QSet<QString> identifiersOf(const QList<ConversationSummary> &page)
{
    QSet<QString> ids;
    ids.reserve(page.size());
    for (const ConversationSummary &summary : page)
        ids.insert(summary.id);
    return ids;
}

QList<ConversationSummary> summariesOf(const QList<vrax::ListSessionsResponseItem> &items)
{
    QList<ConversationSummary> page;
    page.reserve(items.size());
    for (const vrax::ListSessionsResponseItem &item : items)
        page.append(ConversationListModel::summaryOf(item));
    return page;
}

} // namespace

ConversationListModel::ConversationListModel(vrax::VRAXClient client) : m_client(std::move(client)) {}

ConversationListModel::~ConversationListModel() = default;

ConversationSummary ConversationListModel::summaryOf(const vrax::ListSessionsResponseItem &item)
{
    ConversationSummary summary = ConversationSummary::fromListItem(item);
    summary.applyPinAndArchive(item.archived, item.archivedAt, item.pinned, item.pinnedAt);
    return summary;
}

WeakModel<ConversationListModel> ConversationListModel::weakSelf() const
{
    return WeakModel<ConversationListModel>(const_cast<ConversationListModel *>(this)->weak_from_this());
}

// --- Reading ----------------------------------------------------------------

qsizetype ConversationListModel::indexOf(const QString &id) const
{
    return m_firstIndex.value(id, -1);
}

std::optional<ConversationSummary> ConversationListModel::summary(const QString &id) const
{
    const qsizetype at = indexOf(id);
    if (at < 0)
        return std::nullopt;
    return m_conversations.at(at);
}

QSet<QString> ConversationListModel::agentIds() const
{
    QSet<QString> ids;
    for (const ConversationSummary &summary : m_conversations) {
        if (summary.agentId)
            ids.insert(*summary.agentId);
    }
    return ids;
}

std::optional<QString> ConversationListModel::agentNameOf(const QString &agentId) const
{
    if (!m_agentNames) {
        QHash<QString, QString> names;
        for (const ConversationSummary &summary : m_conversations) {
            if (summary.agentId && summary.agentName && !names.contains(*summary.agentId))
                names.insert(*summary.agentId, *summary.agentName);
        }
        m_agentNames = std::move(names);
    }
    const auto found = m_agentNames->constFind(agentId);
    if (found == m_agentNames->cend())
        return std::nullopt;
    return found.value();
}

QSet<QString> ConversationListModel::conversationIds() const
{
    QSet<QString> ids;
    ids.reserve(m_firstIndex.size());
    for (auto it = m_firstIndex.cbegin(); it != m_firstIndex.cend(); ++it)
        ids.insert(it.key());
    return ids;
}

// --- The list ----------------------------------------------------------------

void ConversationListModel::writeState(LoadState<Conversations> state, QHash<QString, qsizetype> *index)
{
    m_state = std::move(state);
    Conversations carried = m_state.carriedValue().value_or(Conversations());
    if (index) {
        m_firstIndex = std::move(*index);
    } else if (!carried.isSharedWith(m_conversations) || carried.size() != m_conversations.size()) {
        // The same list written again (a reload starting, a failure) keeps its index.
        m_firstIndex.clear();
        m_firstIndex.reserve(carried.size());
        // Backwards, so the first position of an identifier is the one kept.
        for (qsizetype i = carried.size() - 1; i >= 0; --i)
            m_firstIndex.insert(carried.at(i).id, i);
    }
    m_conversations = std::move(carried);
    m_agentNames.reset();
    notifyChanged();
}

void ConversationListModel::setConversations(Conversations items)
{
    setConversations(std::move(items), nullptr);
}

void ConversationListModel::setConversations(Conversations items, QHash<QString, qsizetype> *index)
{
    if (m_state.isLoading())
        writeState(LoadState<Conversations>::loading(std::move(items)), index);
    else if (const AppError *error = m_state.error())
        writeState(LoadState<Conversations>::failed(*error, std::move(items)), index);
    else
        writeState(LoadState<Conversations>::loaded(std::move(items)), index);
}

void ConversationListModel::merge(const Conversations &page, Source source)
{
    if (page.isEmpty())
        return;
    // Where each row of the page goes: over the listed conversation with its
    // identifier, or after the list in the order first seen; a later copy in
    // the page wins. The new list is made once, without first copying the
    // rows the page replaces (a reload replaces all of them).
    const qsizetype listed = m_conversations.size();
    std::vector<qsizetype> replacement(size_t(listed), -1);
    QList<qsizetype> added;
    QHash<QString, qsizetype> addedAt;
    m_sources.reserve(m_sources.size() + page.size());
    for (qsizetype k = 0; k < page.size(); ++k) {
        const QString &id = page.at(k).id;
        const qsizetype at = indexOf(id);
        if (at >= 0) {
            replacement[size_t(at)] = k;
        } else if (const auto seen = addedAt.constFind(id); seen != addedAt.cend()) {
            added[*seen] = k;
        } else {
            addedAt.insert(id, added.size());
            added.append(k);
        }
        Sources &sources = m_sources[id];
        sources = Sources((sources | Sources(source)) & ~Sources(Source::local));
    }
    Conversations list;
    list.reserve(listed + added.size());
    for (qsizetype i = 0; i < listed; ++i) {
        const qsizetype k = replacement[size_t(i)];
        list.append(k >= 0 ? page.at(k) : m_conversations.at(i));
    }
    QHash<QString, qsizetype> index = m_firstIndex;
    if (!added.isEmpty()) {
        index.reserve(listed + added.size());
        for (const qsizetype k : std::as_const(added)) {
            index.insert(page.at(k).id, list.size());
            list.append(page.at(k));
        }
    }
    setConversations(std::move(list), &index);
}

void ConversationListModel::prune(Source source, const QSet<QString> &keep)
{
    QSet<QString> dropped;
    for (auto it = m_sources.begin(); it != m_sources.end();) {
        if ((*it & Sources(source)) && !keep.contains(it.key())) {
            *it = Sources(*it & ~Sources(source));
            if (*it == 0) {
                dropped.insert(it.key());
                it = m_sources.erase(it);
                continue;
            }
        }
        ++it;
    }
    if (dropped.isEmpty())
        return;
    Conversations kept;
    kept.reserve(m_conversations.size());
    for (const ConversationSummary &summary : m_conversations) {
        if (!dropped.contains(summary.id))
            kept.append(summary);
    }
    setConversations(std::move(kept));
}

void ConversationListModel::upsert(const ConversationSummary &summary)
{
    m_sources[summary.id] |= Sources(Source::local);
    Conversations list = m_conversations;
    const qsizetype at = indexOf(summary.id);
    if (at >= 0)
        list[at] = summary;
    else
        list.prepend(summary);
    setConversations(std::move(list));
}

void ConversationListModel::markLocal(const QString &id)
{
    if (indexOf(id) >= 0)
        m_sources[id] |= Sources(Source::local);
}

void ConversationListModel::remove(const QString &id)
{
    m_sources.remove(id);
    Conversations kept = m_conversations;
    kept.removeIf([&id](const ConversationSummary &summary) { return summary.id == id; });
    setConversations(std::move(kept));
}

void ConversationListModel::noteActivity(const QString &id, const std::optional<QString> &preview,
                                         const std::optional<QString> &firstUserMessage)
{
    const qsizetype at = indexOf(id);
    if (at < 0)
        return;
    Conversations list = m_conversations;
    ConversationSummary &summary = list[at];
    summary.updatedAt = vrax::Clock::current().wallNow();
    if (preview)
        summary.preview = preview;
    if (firstUserMessage && !summary.firstUserMessage)
        summary.firstUserMessage = firstUserMessage;
    summary.messageCount += 1;
    setConversations(std::move(list));
}

void ConversationListModel::unarchiveLocally(const QString &id)
{
    const qsizetype at = indexOf(id);
    if (at < 0 || !m_conversations.at(at).isArchived)
        return;
    Conversations list = m_conversations;
    list[at].isArchived = false;
    list[at].archivedAt.reset();
    markLocal(id);
    setConversations(std::move(list));
}

void ConversationListModel::updateStatus(const QString &id, const ConversationStatus &status)
{
    const qsizetype at = indexOf(id);
    if (at < 0 || m_conversations.at(at).status == status)
        return;
    Conversations list = m_conversations;
    list[at].status = status;
    setConversations(std::move(list));
}

// --- Failures ------------------------------------------------------------------

void ConversationListModel::reportSessionEnded(const AppError &error)
{
    if (error.kind == AppError::Kind::sessionEnded && onSessionEnded)
        onSessionEnded();
}

void ConversationListModel::applyListFailure(const AppError &error)
{
    const std::optional<Conversations> carried = m_state.carriedValue();
    if (error.kind == AppError::Kind::cancelled) {
        writeState(carried ? LoadState<Conversations>::loaded(*carried) : LoadState<Conversations>::idle());
        return;
    }
    writeState(LoadState<Conversations>::failed(error, carried));
    reportSessionEnded(error);
}

void ConversationListModel::applyArchiveFailure(const AppError &error, bool isNextPage)
{
    if (error.kind == AppError::Kind::cancelled) {
        setIfChanged(m_archiveState, isNextPage ? SectionLoadState::loaded() : SectionLoadState::notLoaded());
        return;
    }
    reportSessionEnded(error);
    setIfChanged(m_archiveState, SectionLoadState::failed(error));
}

// --- Loads ---------------------------------------------------------------------

vrax::Task<void> ConversationListModel::reload()
{
    return reloadTask(weakSelf());
}

vrax::Task<void> ConversationListModel::loadRemainingPages()
{
    return loadRemainingPagesTask(weakSelf());
}

vrax::Task<void> ConversationListModel::loadArchive()
{
    return loadArchiveTask(weakSelf());
}

vrax::Task<void> ConversationListModel::loadMoreArchive()
{
    return loadMoreArchiveTask(weakSelf());
}

vrax::Task<bool> ConversationListModel::loadNextPage(quint64 generation)
{
    return loadNextPageTask(weakSelf(), generation);
}

vrax::Task<void> ConversationListModel::loadPinned(quint64 generation)
{
    return loadPinnedTask(weakSelf(), generation);
}

void ConversationListModel::cancelCrawl()
{
    m_crawlTask = {};
}

vrax::Task<void> ConversationListModel::reloadTask(WeakModel<ConversationListModel> self)
{
    auto model = self.lock();
    if (!model)
        co_return;
    const quint64 generation = ++model->m_loadGeneration;
    model->m_crawlTask.cancel();
    model->writeState(model->m_state.reloading());
    // The pinned section loads beside the first page.
    vrax::TaskHandle<void> pinned = vrax::spawn(loadPinnedTask(self, generation));
    const vrax::VRAXClient client = model->m_client;
    model.reset();

    std::optional<vrax::ListSessionsResponse> reply;
    std::optional<AppError> failure;
    try {
        reply = co_await listSessions(client, std::nullopt, pageSize, std::nullopt, std::nullopt, std::nullopt);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    model = self.lock();
    bool applied = false;
    if (model && model->m_loadGeneration == generation) {
        if (failure) {
            model->applyListFailure(*failure);
        } else {
            ChangeBatch batch(model.get());
            const Conversations page = summariesOf(reply->items);
            model->m_cursor = reply->cursor;
            model->setIfChanged(model->m_hasMore, reply->hasMore);
            model->setIfChanged(model->m_pageState, PageLoadState::idle());
            model->m_seenInCrawl = identifiersOf(page);
            model->merge(page, Source::current);
            if (!model->m_hasMore) {
                model->prune(Source::current, model->m_seenInCrawl);
                model->setIfChanged(model->m_isComplete, true);
            }
            model->writeState(LoadState<Conversations>::loaded(model->m_conversations));
            applied = true;
        }
    }
    model.reset();

    try {
        co_await pinned.join();
    } catch (...) {
        // The pinned load keeps its own outcome; a cancelled wait ends here.
    }
    if (!applied)
        co_return;
    model = self.lock();
    if (!model || model->m_loadGeneration != generation)
        co_return;
    if (model->m_archiveState.kind() != SectionLoadState::Kind::notLoaded)
        model->m_archiveRefreshTask = spawnWeak(model.get(), &ConversationListModel::refreshArchive);
    model->m_crawlTask = spawnWeak(model.get(), &ConversationListModel::crawl, generation);
}

vrax::Task<void> ConversationListModel::refreshArchive(WeakModel<ConversationListModel> self)
{
    co_await loadArchiveTask(self);
}

vrax::Task<void> ConversationListModel::loadPinnedTask(WeakModel<ConversationListModel> self, quint64 generation)
{
    auto model = self.lock();
    if (!model)
        co_return;
    model->setIfChanged(model->m_pinnedState, PageLoadState::loading());
    const vrax::VRAXClient client = model->m_client;
    model.reset();

    Conversations collected;
    std::optional<QString> cursor;
    int requests = 0;
    std::optional<AppError> failure;
    while (true) {
        std::optional<vrax::ListSessionsResponse> reply;
        try {
            reply = co_await listSessions(client, std::nullopt, pinnedPageSize, cursor, std::nullopt, pinnedFilter);
        } catch (...) {
            failure = AppError::fromCurrentException();
            break;
        }
        if (self.isGone())
            co_return;
        collected += summariesOf(reply->items);
        if (!reply->hasMore || !reply->cursor || reply->cursor == cursor)
            break;
        if (requests + 1 >= maxPinnedRequests)
            break;
        cursor = reply->cursor;
        ++requests;
    }

    model = self.lock();
    if (!model || model->m_loadGeneration != generation)
        co_return;
    if (failure) {
        if (failure->kind == AppError::Kind::cancelled) {
            model->setIfChanged(model->m_pinnedState, PageLoadState::idle());
            co_return;
        }
        model->setIfChanged(model->m_pinnedState, PageLoadState::failed(*failure));
        model->reportSessionEnded(*failure);
        co_return;
    }
    ChangeBatch batch(model.get());
    model->merge(collected, Source::pinned);
    model->prune(Source::pinned, identifiersOf(collected));
    model->setIfChanged(model->m_pinnedState, PageLoadState::idle());
}

vrax::Task<bool> ConversationListModel::loadNextPageTask(WeakModel<ConversationListModel> self, quint64 generation)
{
    auto model = self.lock();
    if (!model)
        co_return false;
    if (!model->m_cursor) {
        model->setIfChanged(model->m_hasMore, false);
        co_return false;
    }
    const QString sent = *model->m_cursor;
    model->setIfChanged(model->m_pageState, PageLoadState::loading());
    const vrax::VRAXClient client = model->m_client;
    model.reset();

    std::optional<vrax::ListSessionsResponse> reply;
    std::optional<AppError> failure;
    try {
        reply = co_await listSessions(client, std::nullopt, pageSize, sent, std::nullopt, std::nullopt);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    model = self.lock();
    if (!model || model->m_loadGeneration != generation)
        co_return false;
    if (failure) {
        if (failure->kind == AppError::Kind::cancelled) {
            model->setIfChanged(model->m_pageState, PageLoadState::idle());
        } else {
            model->setIfChanged(model->m_pageState, PageLoadState::failed(*failure));
            model->reportSessionEnded(*failure);
        }
        co_return false;
    }
    // A reply that returns the cursor it was asked for ends the paging.
    const bool advanced = !reply->cursor || *reply->cursor != sent;
    ChangeBatch batch(model.get());
    model->m_cursor = reply->cursor;
    model->setIfChanged(model->m_hasMore, advanced && reply->hasMore);
    const Conversations page = summariesOf(reply->items);
    for (const ConversationSummary &summary : page)
        model->m_seenInCrawl.insert(summary.id);
    model->merge(page, Source::current);
    if (!model->m_hasMore) {
        model->prune(Source::current, model->m_seenInCrawl);
        model->setIfChanged(model->m_isComplete, true);
    }
    model->setIfChanged(model->m_pageState, PageLoadState::idle());
    co_return true;
}

vrax::Task<void> ConversationListModel::crawl(WeakModel<ConversationListModel> self, quint64 generation)
{
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    while (true) {
        {
            auto model = self.lock();
            if (!model || !model->m_hasMore || model->m_loadGeneration != generation || token.isCancelled())
                co_return;
        }
        const bool applied = co_await loadNextPageTask(self, generation);
        if (!applied)
            co_return;
    }
}

vrax::Task<void> ConversationListModel::loadRemainingPagesTask(WeakModel<ConversationListModel> self)
{
    quint64 generation = 0;
    {
        auto model = self.lock();
        if (!model || !model->m_hasMore || model->m_pageState.kind() == PageLoadState::Kind::loading)
            co_return;
        generation = model->m_loadGeneration;
    }
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    while (true) {
        const bool applied = co_await loadNextPageTask(self, generation);
        if (!applied)
            co_return;
        auto model = self.lock();
        if (!model || !model->m_hasMore || model->m_loadGeneration != generation || token.isCancelled())
            co_return;
    }
}

vrax::Task<void> ConversationListModel::loadArchiveTask(WeakModel<ConversationListModel> self)
{
    auto model = self.lock();
    if (!model)
        co_return;
    const quint64 generation = ++model->m_archiveGeneration;
    model->setIfChanged(model->m_archiveState, SectionLoadState::loading());
    const vrax::VRAXClient client = model->m_client;
    model.reset();

    std::optional<vrax::ListSessionsResponse> reply;
    std::optional<AppError> failure;
    try {
        reply =
            co_await listSessions(client, std::nullopt, archivePageSize, std::nullopt, archivedFilter, std::nullopt);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    model = self.lock();
    if (!model || model->m_archiveGeneration != generation)
        co_return;
    if (failure) {
        model->applyArchiveFailure(*failure, false);
        co_return;
    }
    ChangeBatch batch(model.get());
    const Conversations page = summariesOf(reply->items);
    model->m_archiveCursor = reply->cursor;
    model->setIfChanged(model->m_archiveHasMore, reply->hasMore);
    model->merge(page, Source::archive);
    // Archive pages loaded before leave unless another source holds them.
    model->prune(Source::archive, identifiersOf(page));
    model->setIfChanged(model->m_archiveState, SectionLoadState::loaded());
}

vrax::Task<void> ConversationListModel::loadMoreArchiveTask(WeakModel<ConversationListModel> self)
{
    auto model = self.lock();
    if (!model || !model->m_archiveHasMore || model->m_archiveState.kind() == SectionLoadState::Kind::loading
        || !model->m_archiveCursor)
        co_return;
    const quint64 generation = model->m_archiveGeneration;
    const QString sent = *model->m_archiveCursor;
    model->setIfChanged(model->m_archiveState, SectionLoadState::loading());
    const vrax::VRAXClient client = model->m_client;
    model.reset();

    std::optional<vrax::ListSessionsResponse> reply;
    std::optional<AppError> failure;
    try {
        reply = co_await listSessions(client, std::nullopt, archivePageSize, sent, archivedFilter, std::nullopt);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    model = self.lock();
    if (!model || model->m_archiveGeneration != generation)
        co_return;
    if (failure) {
        model->applyArchiveFailure(*failure, true);
        co_return;
    }
    const bool advanced = !reply->cursor || *reply->cursor != sent;
    ChangeBatch batch(model.get());
    model->m_archiveCursor = reply->cursor;
    model->setIfChanged(model->m_archiveHasMore, advanced && reply->hasMore);
    model->merge(summariesOf(reply->items), Source::archive);
    model->setIfChanged(model->m_archiveState, SectionLoadState::loaded());
}

} // namespace velko
