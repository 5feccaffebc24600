#pragma once

// The sidebar's full-text search over one workspace's conversations. While
// the person types, the list filters its own sections; this asks the
// platform (0.3 s after the last change of the text, at most 50 results) for
// conversations whose messages match, fetches those the list has not loaded
// yet (at most four at a time, none after the platform asked to wait) and
// adds them to the list, and gives the sidebar extra rows for the
// conversations the list's own sections do not already show. Conversations it
// found but could not fetch are counted in a gap, shown as a footer with a
// retry.
//
//   auto search = makeModel<ConversationSearch>(client, list, headAgentId, canSearch);
//   search->search(fieldText);       // on every change of the field
//   search->matches();               // the extra rows, with captions
//   search->gapText();               // "2 more matches couldn't be loaded."
//   search->cancel();                // the owner's teardown
//
// Only the newest search can apply its outcome: every start raises the
// generation. Main thread only.

#include "app/conversations/ConversationSummary.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/service/AppError.h"

#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vrax {
struct SearchResult;
struct Session;
} // namespace vrax

namespace velko {

class ConversationListModel;

struct ConversationSearchHit
{
    QString id;
    std::optional<QString> excerpt; // the platform's excerpt, cleaned

    friend bool operator==(const ConversationSearchHit &, const ConversationSearchHit &) = default;
};

size_t qHash(const ConversationSearchHit &hit, size_t seed = 0);

struct ConversationSearchGap
{
    qint64 count = 0;                 // found, still missing and not known elsewhere
    std::optional<QDateTime> retryAt; // the earliest time the platform allows another try

    friend bool operator==(const ConversationSearchGap &, const ConversationSearchGap &) = default;
};

struct ConversationSearchMatch
{
    ConversationSummary summary;
    std::optional<QString> caption; // the excerpt, when it holds the query

    friend bool operator==(const ConversationSearchMatch &, const ConversationSearchMatch &) = default;
};

size_t qHash(const ConversationSearchMatch &match, size_t seed = 0);

class ConversationSearchState
{
public:
    enum class Kind { searching, loaded, failed, unavailable, idle };

    ConversationSearchState() = default; // idle

    static ConversationSearchState searching(QString query, QList<ConversationSearchHit> previous);
    static ConversationSearchState loaded(QString query, QList<ConversationSearchHit> hits,
                                          std::optional<ConversationSearchGap> gap);
    static ConversationSearchState failed(QString query, AppError error);
    static ConversationSearchState unavailable();
    static ConversationSearchState idle() { return ConversationSearchState(); }

    Kind kind() const { return m_kind; }
    // The query of searching, loaded and failed.
    std::optional<QString> query() const;
    // The previous hits of searching, the hits of loaded; empty otherwise.
    const QList<ConversationSearchHit> &hits() const { return m_hits; }
    const std::optional<ConversationSearchGap> &gap() const { return m_gap; }
    const AppError *error() const { return m_error ? &*m_error : nullptr; }

    friend bool operator==(const ConversationSearchState &a, const ConversationSearchState &b);

private:
    Kind m_kind = Kind::idle;
    QString m_query;
    QList<ConversationSearchHit> m_hits;
    std::optional<ConversationSearchGap> m_gap;
    std::optional<AppError> m_error;
};

class ConversationSearch : public Model
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds typingPause{300};
    static constexpr qint64 resultLimit = 50;
    static constexpr int maxLookups = 4;

    // `canSearch`: the key's scopes hold "*" or "search:read".
    ConversationSearch(vrax::VRAXClient client, std::shared_ptr<ConversationListModel> list, QString headAgentId,
                       bool canSearch);
    ~ConversationSearch() override;

    const ConversationSearchState &state() const { return m_state; }
    std::optional<QString> query() const { return m_state.query(); }
    const QList<ConversationSearchHit> &hits() const { return m_state.hits(); }
    // The hits the list's own sections do not show, with a caption when the
    // excerpt holds the query.
    QList<ConversationSearchMatch> matches() const;
    // The footer of a finished search with a gap.
    std::optional<QString> gapText() const;
    const QString &headAgentId() const { return m_headAgentId; }

    // Called after a search failed because the sign-in ended.
    std::function<void()> onSessionEnded;

    // The search field's text changed.
    void search(const QString &text);
    // Repeats a failed search at once, or a finished one with a gap (when
    // the platform allows).
    void retry();
    // Stops the running search; its outcome is never applied.
    void cancel();

    // A summary of a fetched conversation.
    static ConversationSummary summaryFrom(const vrax::Session &session);

private:
    class Lookup;
    struct LookupBatch;
    struct Resolved
    {
        QList<ConversationSearchHit> hits;
        std::optional<ConversationSearchGap> gap;
    };

    void setState(ConversationSearchState state);
    void start(const QString &query, std::optional<std::chrono::nanoseconds> delay);
    void applyFailure(const QString &query, const AppError &error, const QList<ConversationSearchHit> &previous);

    static vrax::Task<void> runSearch(WeakModel<ConversationSearch> self, QString query,
                                      std::optional<std::chrono::nanoseconds> delay, quint64 generation);
    static vrax::Task<Resolved> resolve(WeakModel<ConversationSearch> self, QList<vrax::SearchResult> results);
    static vrax::Task<LookupBatch> lookUp(vrax::VRAXClient client, QList<QString> ids);
    static vrax::Task<std::pair<QString, Lookup>> lookUpConversation(QString id, vrax::VRAXClient client);

    ConversationSearchState m_state;
    vrax::VRAXClient m_client;
    std::shared_ptr<ConversationListModel> m_list;
    QString m_headAgentId;
    vrax::TaskHandle<void> m_task;
    quint64 m_generation = 0;
    QSet<QString> m_elsewhereIds;
};

} // namespace velko
