#pragma once

// The conversations of one workspace as the sidebar shows them.
//
// The main list loads in pages of 30, then a background crawl fetches the
// rest page after page; the pinned section loads in full beside the first
// page (pages of 100, at most ten); the archive loads in pages of 50, and only
// once a view asks for it. All of them feed one list of summaries. For every
// conversation the model records which of those sources returned it (or that
// the client itself put it there), so a complete pass over one section drops
// the conversations the platform no longer returns without dropping those
// another section or the client holds.
//
//   auto list = makeModel<ConversationListModel>(client);
//   list->onSessionEnded = ...; list->onOwnWrite = ...;
//   co_await list->reload();              // first page and pinned; the crawl goes on
//   list->recentConversations();          // sorted, filtered sections
//   co_await list->setPinned(id, true);   // writes change the list after the platform accepts them
//
// The loads never throw: their outcome is in the state properties. The
// writes throw AppError and change nothing when they fail. The tasks of the
// model hold it weakly; the owner cancels the crawl in its teardown
// (cancelCrawl). Main thread only.

#include "app/conversations/ConversationSummary.h"
#include "app/conversations/SectionLoadState.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/service/LoadState.h"

#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace vrax {
struct ListSessionsResponseItem;
struct UpdateSessionRequest;
} // namespace vrax

namespace velko {

class ConversationListModel : public Model
{
    Q_OBJECT

public:
    static constexpr qint64 pageSize = 30;
    static constexpr qint64 pinnedPageSize = 100;
    static constexpr int maxPinnedRequests = 10;
    static constexpr qint64 archivePageSize = 50;
    static constexpr qsizetype bulkDeleteBatchSize = 200;
    // The lead of a search snippet before its match, in characters.
    static constexpr qsizetype snippetLead = 20;

    using Conversations = QList<ConversationSummary>;

    explicit ConversationListModel(vrax::VRAXClient client);
    ~ConversationListModel() override;

    // --- Observed state --------------------------------------------------
    const LoadState<Conversations> &state() const { return m_state; }
    bool hasMore() const { return m_hasMore; }
    const PageLoadState &pageState() const { return m_pageState; }
    const PageLoadState &pinnedState() const { return m_pinnedState; }
    const SectionLoadState &archiveState() const { return m_archiveState; }
    bool archiveHasMore() const { return m_archiveHasMore; }
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text) { setIfChanged(m_searchText, text); }
    const std::optional<QString> &agentFilter() const { return m_agentFilter; }
    void setAgentFilter(const std::optional<QString> &agentId) { setIfChanged(m_agentFilter, agentId); }
    // The main list has been paged to its end at least once.
    bool isComplete() const { return m_isComplete; }

    // Called when a load or a write fails because the sign-in ended.
    std::function<void()> onSessionEnded;
    // Called after a write the platform accepted, with the conversation as it
    // was before and the platform's new update time.
    std::function<void(const ConversationSummary &before, const QDateTime &updatedAt)> onOwnWrite;

    const vrax::VRAXClient &client() const { return m_client; }

    // --- Reading the list ------------------------------------------------
    // What `state` holds: its value, or the previous one while loading or
    // after a failure.
    const Conversations &conversations() const { return m_conversations; }
    std::optional<ConversationSummary> summary(const QString &id) const;
    QSet<QString> agentIds() const;
    QSet<QString> conversationIds() const;
    // The name the list's conversations give an agent (the first that names
    // it); none when no conversation does. Indexed once per change of the list.
    std::optional<QString> agentNameOf(const QString &agentId) const;
    bool isArchiveComplete() const
    {
        return m_archiveState.kind() == SectionLoadState::Kind::loaded && !m_archiveHasMore;
    }

    // --- Loads (never throw) --------------------------------------------
    // The first page of the main list with the pinned section beside it;
    // then, when the archive was asked for before, a refresh of its first
    // page, and the crawl of the rest. Returns before those two.
    vrax::Task<void> reload();
    // Continues a crawl that stopped at a failed page.
    vrax::Task<void> loadRemainingPages();
    vrax::Task<void> loadArchive();
    vrax::Task<void> loadMoreArchive();
    // One page of the main list for the generation; true when it was applied.
    vrax::Task<bool> loadNextPage(quint64 generation);
    vrax::Task<void> loadPinned(quint64 generation);
    quint64 loadGeneration() const { return m_loadGeneration; }
    // Stops the background crawl (the owner's teardown).
    void cancelCrawl();

    // --- Changes made by the client -------------------------------------
    // Writes the list into `state`, keeping loading and failed; idle becomes loaded.
    void setConversations(Conversations items);
    // A conversation the client knows before the platform lists it: it
    // replaces the listed one, or goes first; protected from prunes until a
    // page returns it.
    void upsert(const ConversationSummary &summary);
    // Protects a listed conversation from the next prunes.
    void markLocal(const QString &id);
    void remove(const QString &id);
    // New activity: updated now, the preview (when given), the first message
    // (when given and none yet), one more message.
    void noteActivity(const QString &id, const std::optional<QString> &preview,
                      const std::optional<QString> &firstUserMessage);
    void unarchiveLocally(const QString &id);
    void updateStatus(const QString &id, const ConversationStatus &status);

    // --- Writes (throw AppError) ------------------------------------------
    // A title blank after trimming sends nothing.
    vrax::Task<void> rename(QString id, QString title);
    // Puts back a title, or none (no title or a blank one).
    vrax::Task<void> setTitle(QString id, std::optional<QString> title);
    vrax::Task<void> setPinned(QString id, bool pinned);
    // One write per conversation, in order; stops at the first failure.
    vrax::Task<void> setArchived(QList<QString> ids, bool archived);
    vrax::Task<void> move(QList<QString> ids, std::optional<QString> projectId);
    // Deletes a conversation; one the platform no longer has counts as deleted.
    vrax::Task<void> delete_(QString id);
    // Deletes in batches of at most 200, stopping at the first failed batch.
    // Only the conversations the platform deleted leave the list; returns
    // those it reported it could not delete (in the given order), which stay.
    vrax::Task<QList<QString>> delete_(QList<QString> ids);

    // --- Sections, filters and search snippets ---------------------------
    bool isSearching() const;
    Conversations visibleConversations() const;
    Conversations pinnedConversations() const;
    Conversations recentConversations() const;
    Conversations archivedConversations() const;
    // The same three sections as positions in conversations(), in their
    // order: what a reader that keeps a snapshot of the list uses instead of
    // copies.
    enum class Section { pinned, recent, archived };
    QList<qsizetype> sectionPositions(Section section) const;
    struct SectionPositions
    {
        QList<qsizetype> pinned;
        QList<qsizetype> recent;
        QList<qsizetype> archived;
    };
    // All three in one pass.
    SectionPositions sectionPositions() const;
    // The conversation passes the search text and the agent filter: it is in
    // one of the three sections.
    bool isShown(const ConversationSummary &summary) const;
    // The first pinned conversation, else the first recent one.
    std::optional<ConversationSummary> firstConversation() const;
    // The conversation a session opens first: the latest pinned one that is
    // not archived, else the latest of the others; filters do not apply.
    std::optional<ConversationSummary> initialConversation() const;
    // The excerpt under a conversation while searching, when its title does
    // not show the search text.
    std::optional<QString> searchSnippet(const ConversationSummary &summary) const;
    // The text (Markdown line markers removed, lines joined, inline markup
    // cleaned) from at most `maxLead` characters before the query's first
    // occurrence; none when it does not occur.
    static std::optional<QString> snippet(const QString &text, const QString &query, qsizetype maxLead);

    // A summary of one list item with its pin and archive fields.
    static ConversationSummary summaryOf(const vrax::ListSessionsResponseItem &item);

private:
    // Positions of the rows the search text and the agent filter keep; none
    // when neither is set (every row).
    std::optional<QList<qsizetype>> visiblePositions() const;
    bool isShown(const ConversationSummary &summary, const QString &trimmedQuery) const;
    enum class Source : quint8 {
        current = 1,
        pinned = 2,
        archive = 4,
        local = 8,
    };
    using Sources = quint8;
    enum class WriteMember { pinned, archived, project };

    WeakModel<ConversationListModel> weakSelf() const;
    // Writes `state`; `index` is the first position of each identifier in its
    // list when the caller has it already.
    void writeState(LoadState<Conversations> state, QHash<QString, qsizetype> *index = nullptr);
    void setConversations(Conversations items, QHash<QString, qsizetype> *index);
    void merge(const Conversations &page, Source source);
    void prune(Source source, const QSet<QString> &keep);
    void applyListFailure(const AppError &error);
    void applyArchiveFailure(const AppError &error, bool isNextPage);
    void reportSessionEnded(const AppError &error);
    qsizetype indexOf(const QString &id) const;

    static vrax::Task<void> reloadTask(WeakModel<ConversationListModel> self);
    static vrax::Task<void> loadPinnedTask(WeakModel<ConversationListModel> self, quint64 generation);
    static vrax::Task<bool> loadNextPageTask(WeakModel<ConversationListModel> self, quint64 generation);
    static vrax::Task<void> crawl(WeakModel<ConversationListModel> self, quint64 generation);
    static vrax::Task<void> loadRemainingPagesTask(WeakModel<ConversationListModel> self);
    static vrax::Task<void> loadArchiveTask(WeakModel<ConversationListModel> self);
    static vrax::Task<void> loadMoreArchiveTask(WeakModel<ConversationListModel> self);
    static vrax::Task<void> refreshArchive(WeakModel<ConversationListModel> self);
    static vrax::Task<void> titleWrite(WeakModel<ConversationListModel> self, QString id, std::optional<QString> title);
    static vrax::Task<void> sessionWrite(WeakModel<ConversationListModel> self, QString id,
                                         vrax::UpdateSessionRequest request, WriteMember member, bool flag,
                                         std::optional<QString> projectId);
    static vrax::Task<void> batchWrite(WeakModel<ConversationListModel> self, QList<QString> ids, WriteMember member,
                                       bool flag, std::optional<QString> projectId);
    static vrax::Task<void> deleteOne(WeakModel<ConversationListModel> self, QString id);
    static vrax::Task<QList<QString>> deleteMany(WeakModel<ConversationListModel> self, QList<QString> ids);

    LoadState<Conversations> m_state;
    bool m_hasMore = false;
    PageLoadState m_pageState;
    PageLoadState m_pinnedState;
    SectionLoadState m_archiveState;
    bool m_archiveHasMore = false;
    QString m_searchText;
    std::optional<QString> m_agentFilter;
    vrax::VRAXClient m_client;
    std::optional<QString> m_cursor;
    quint64 m_loadGeneration = 0;
    vrax::TaskHandle<void> m_crawlTask;
    vrax::TaskHandle<void> m_archiveRefreshTask;
    QSet<QString> m_seenInCrawl;
    std::optional<QString> m_archiveCursor;
    quint64 m_archiveGeneration = 0;
    QHash<QString, Sources> m_sources;
    bool m_isComplete = false;

    // What `state` carries, and the first position of each identifier in it.
    Conversations m_conversations;
    QHash<QString, qsizetype> m_firstIndex;
    // Agent names by agent identifier, made at the first read after a change.
    mutable std::optional<QHash<QString, QString>> m_agentNames;
};

} // namespace velko
