#include "app/conversations/ConversationReactions.h"

#include "app/foundation/service/RequestHelper.h"
#include "sdk/core/Formats.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/RequestSpec.h"

#include <utility>

namespace velko {

namespace {

// The stored reactions of a run, as the platform lists them.
struct StoredReactionsReply
{
    struct Stored
    {
        QString messageId;
        std::optional<QString> reaction;
        std::optional<QString> reason;
    };
    QList<Stored> feedbacks;
};

// A member that may be absent or null; anything but text is a wrong reply.
std::optional<QString> reactionOptionalText(const vrax::JSONValue &object, const QString &key)
{
    const auto value = object[key];
    if (!value || value->isNull())
        return std::nullopt;
    const auto text = value->stringValue();
    if (!text)
        throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                       QStringLiteral("%1 is not text").arg(key));
    return text;
}

StoredReactionsReply readStoredReactions(const vrax::JSONValue &json)
{
    const AppError wrong(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                         QStringLiteral("not a list of stored reactions"));
    const auto member = json[QStringLiteral("feedbacks")];
    const auto list = member ? member->arrayValue() : std::nullopt;
    if (!list)
        throw wrong;
    StoredReactionsReply reply;
    for (const vrax::JSONValue &item : *list) {
        const auto idValue = item[QStringLiteral("message_id")];
        const auto id = idValue ? idValue->stringValue() : std::nullopt;
        if (!id)
            throw wrong;
        reply.feedbacks.append({*id, reactionOptionalText(item, QStringLiteral("reaction")),
                                reactionOptionalText(item, QStringLiteral("reason"))});
    }
    return reply;
}

QString reactionRunsPath(const QString &runId)
{
    return QStringLiteral("/api/v1/runs/") + vrax::VRAXClient::pathSegment(runId) + QStringLiteral("/feedback");
}

} // namespace

struct ConversationReactionsTasks
{
    using Self = WeakModel<ConversationReactions>;
    static vrax::Task<> load(Self self, vrax::VRAXClient client, QString runId);
    static vrax::Task<> write(Self self, vrax::VRAXClient client, QString messageId, QString sessionId, QString runId,
                              std::optional<Reaction> value, std::optional<Reaction> previous);
};

ConversationReactions::ConversationReactions(std::optional<QString> sessionId, bool canReact, vrax::VRAXClient client)
    : m_canReact(canReact), m_client(std::move(client)), m_sessionId(std::move(sessionId))
{
}

ConversationReactions::~ConversationReactions() = default;

std::optional<Reaction> ConversationReactions::reaction(const QString &messageId) const
{
    const auto found = m_reactions.constFind(messageId);
    return found == m_reactions.constEnd() ? std::nullopt : std::optional<Reaction>(*found);
}

void ConversationReactions::setSessionId(const std::optional<QString> &sessionId)
{
    if (m_sessionId == sessionId)
        return;
    m_sessionId = sessionId;
    notifyChanged();
}

void ConversationReactions::load(const QString &runId)
{
    if (!m_sessionId || runId.isEmpty() || m_loadedRunIds.contains(runId) || m_loadTasks.count(runId) || m_isTornDown)
        return;
    if (m_loadFailures.remove(runId))
        notifyChanged();
    m_loadTasks[runId] = spawnWeak(this, &ConversationReactionsTasks::load, m_client, runId);
}

void ConversationReactions::retryLoad(const QString &runId)
{
    m_loadedRunIds.remove(runId);
    load(runId);
}

vrax::Task<> ConversationReactionsTasks::load(Self self, vrax::VRAXClient client, QString runId)
{
    vrax::RequestSpec spec;
    spec.path = reactionRunsPath(runId);
    std::optional<StoredReactionsReply> reply;
    std::optional<AppError> failure;
    try {
        const vrax::JSONValue json = co_await sendDecoding<vrax::JSONValue>(client, spec);
        reply = readStoredReactions(json);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    const auto model = self.lock();
    if (!model)
        co_return;
    // Not destroyed here: this task is the one running.
    const auto kept = model->m_loadTasks.find(runId);
    vrax::TaskHandle<> own;
    if (kept != model->m_loadTasks.end()) {
        own = std::move(kept->second);
        model->m_loadTasks.erase(kept);
    }
    model->m_writeTasks.push_back(std::move(own));
    if (model->m_isTornDown)
        co_return;
    ChangeBatch batch(model.get());
    if (reply) {
        model->m_loadedRunIds.insert(runId);
        for (const auto &stored : reply->feedbacks) {
            if (!stored.reaction || model->m_busyIds.contains(stored.messageId)
                || model->m_changedIds.contains(stored.messageId))
                continue;
            Reaction reaction;
            if (*stored.reaction == QLatin1String("up"))
                reaction.kind = Reaction::Kind::up;
            else if (*stored.reaction == QLatin1String("down"))
                reaction.kind = Reaction::Kind::down;
            else
                continue;
            reaction.reason = stored.reason;
            model->m_reactions.insert(stored.messageId, reaction);
        }
        model->notifyChanged();
        co_return;
    }
    switch (failure->kind) {
    case AppError::Kind::sessionEnded:
        if (model->onSessionEnded)
            model->onSessionEnded();
        break;
    case AppError::Kind::notFound:
        model->m_loadedRunIds.insert(runId); // nothing stored for a run the platform does not know
        break;
    case AppError::Kind::cancelled:
        break;
    default:
        model->m_loadFailures.insert(runId, *failure);
        model->notifyChanged();
        break;
    }
}

void ConversationReactions::setReaction(const std::optional<Reaction> &value, const QString &messageId,
                                        const QString &runId)
{
    if (!m_canReact || !m_sessionId || m_busyIds.contains(messageId))
        return;
    const std::optional<Reaction> previous = reaction(messageId);
    if ((value && previous && *value == *previous) || (!value && !previous))
        return;
    ChangeBatch batch(this);
    m_actionErrors.remove(messageId);
    m_lastAttempts.insert(messageId, value);
    m_changedIds.insert(messageId);
    m_busyIds.insert(messageId);
    if (value)
        m_reactions.insert(messageId, *value);
    else
        m_reactions.remove(messageId);
    notifyChanged();
    std::erase_if(m_writeTasks, [](const vrax::TaskHandle<> &t) { return !t.isValid() || t.isDone(); });
    m_writeTasks.push_back(
        spawnWeak(this, &ConversationReactionsTasks::write, m_client, messageId, *m_sessionId, runId, value, previous));
}

vrax::Task<> ConversationReactionsTasks::write(Self self, vrax::VRAXClient client, QString messageId, QString sessionId,
                                               QString runId, std::optional<Reaction> value,
                                               std::optional<Reaction> previous)
{
    std::optional<AppError> failure;
    try {
        vrax::RequestSpec spec;
        spec.path = QStringLiteral("/api/v1/sessions/") + vrax::VRAXClient::pathSegment(sessionId)
                    + QStringLiteral("/runs/") + vrax::VRAXClient::pathSegment(runId) + QStringLiteral("/feedback");
        spec.idempotent = true;
        spec.options.idempotencyKey = vrax::uuidString(QUuid::createUuid());
        if (!value) {
            spec.method = QStringLiteral("DELETE");
            spec.query.append({QStringLiteral("message_id"), messageId});
        } else {
            spec.method = QStringLiteral("PUT");
            vrax::JSONObject body;
            body.insert(QStringLiteral("message_id"), vrax::JSONValue(messageId));
            body.insert(QStringLiteral("reaction"), vrax::JSONValue(Reaction::kindRaw(value->kind)));
            const QString reason = value->reason.value_or(QString()).trimmed();
            if (value->kind == Reaction::Kind::down && !reason.isEmpty())
                body.insert(QStringLiteral("reason"), vrax::JSONValue(reason));
            spec.body = client.encode(vrax::JSONValue(body));
        }
        co_await sendRetryingInFlight(client, spec);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    const auto model = self.lock();
    if (!model)
        co_return;
    ChangeBatch batch(model.get());
    if (failure && !model->m_isTornDown && failure->kind != AppError::Kind::cancelled) {
        if (previous)
            model->m_reactions.insert(messageId, *previous);
        else
            model->m_reactions.remove(messageId);
        if (failure->kind == AppError::Kind::sessionEnded) {
            if (model->onSessionEnded)
                model->onSessionEnded();
        } else {
            model->m_actionErrors.insert(messageId, *failure);
        }
    }
    model->m_busyIds.remove(messageId);
    model->notifyChanged();
}

void ConversationReactions::retry(const QString &messageId, const QString &runId)
{
    const auto remembered = m_lastAttempts.constFind(messageId);
    if (remembered == m_lastAttempts.constEnd())
        return;
    const std::optional<Reaction> value = *remembered;
    if (m_actionErrors.remove(messageId))
        notifyChanged();
    setReaction(value, messageId, runId);
}

void ConversationReactions::dismissError(const QString &messageId)
{
    if (m_actionErrors.remove(messageId))
        notifyChanged();
}

void ConversationReactions::tearDown()
{
    m_isTornDown = true;
    for (auto &entry : m_loadTasks)
        entry.second.cancel();
    // Kept until they end: a handle destroyed here would unwind its task on the spot.
    for (auto &entry : m_loadTasks)
        m_writeTasks.push_back(std::move(entry.second));
    m_loadTasks.clear();
    onSessionEnded = nullptr;
}

} // namespace velko
