#pragma once

// ConversationReactions: the person's thumbs-up or thumbs-down on each agent
// reply of one conversation, the latter with an optional reason. Stored
// reactions are read run by run as the transcript shows each run's replies.
// A change shows at once and is then written; when the platform refuses it,
// the earlier reaction comes back and the error stays beside the reply with
// its retry.
//
// Every conversation model owns one for its life and tears it down with
// itself. Main thread only.

#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/service/AppError.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>
#include <map>
#include <optional>

namespace velko {

struct ConversationReactionsTasks;

struct Reaction
{
    enum class Kind { up, down };
    Kind kind = Kind::up;
    std::optional<QString> reason; // why the reply was bad; only a `down` ever sends one

    static QString kindRaw(Kind kind) { return kind == Kind::up ? QStringLiteral("up") : QStringLiteral("down"); }
    friend bool operator==(const Reaction &, const Reaction &) = default;
};

class ConversationReactions : public Model
{
    Q_OBJECT

public:
    // Made with makeModel<ConversationReactions>(sessionId, canReact, client).
    ConversationReactions(std::optional<QString> sessionId, bool canReact, vrax::VRAXClient client);
    ~ConversationReactions() override;

    // --- Observed -------------------------------------------------------------------
    const QHash<QString, Reaction> &reactions() const { return m_reactions; }
    std::optional<Reaction> reaction(const QString &messageId) const;
    // Replies with a write in flight: their controls wait.
    const QSet<QString> &busyIds() const { return m_busyIds; }
    // The failure of the last write for a reply.
    const QHash<QString, AppError> &actionErrors() const { return m_actionErrors; }
    // The failure of the last load of a run's reactions.
    const QHash<QString, AppError> &loadFailures() const { return m_loadFailures; }
    const std::optional<QString> &sessionId() const { return m_sessionId; }
    // Set once the conversation exists on the platform.
    void setSessionId(const std::optional<QString> &sessionId);

    bool canReact() const { return m_canReact; }
    bool isTornDown() const { return m_isTornDown; }
    const QSet<QString> &loadedRunIds() const { return m_loadedRunIds; }

    // Reads the stored reactions of a run once. A failed load is asked again
    // with retryLoad.
    void load(const QString &runId);
    void retryLoad(const QString &runId);
    // Shows the reaction at once and writes it (none removes it); the
    // earlier one comes back when the platform refuses it.
    void setReaction(const std::optional<Reaction> &reaction, const QString &messageId, const QString &runId);
    // Repeats the last change asked for the reply, as a new write.
    void retry(const QString &messageId, const QString &runId);
    void dismissError(const QString &messageId);
    void tearDown();

    std::function<void()> onSessionEnded;

private:
    friend struct ConversationReactionsTasks;

    const bool m_canReact;
    const vrax::VRAXClient m_client;
    std::optional<QString> m_sessionId;
    QHash<QString, Reaction> m_reactions;
    QSet<QString> m_busyIds;
    QHash<QString, AppError> m_actionErrors;
    QHash<QString, AppError> m_loadFailures;
    QSet<QString> m_loadedRunIds;
    QSet<QString> m_changedIds;
    QHash<QString, std::optional<Reaction>> m_lastAttempts;
    std::map<QString, vrax::TaskHandle<>> m_loadTasks;
    // Writes run to their end; teardown does not stop them.
    std::vector<vrax::TaskHandle<>> m_writeTasks;
    bool m_isTornDown = false;
};

} // namespace velko
