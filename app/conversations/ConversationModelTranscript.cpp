// Reading a conversation from the platform: its transcript page, its record
// (agent, status, dates) and the details beside the transcript (replies cut
// short, authors of task results, context usage, agents of task results).

#include "app/conversations/ConversationModel.h"
#include "app/conversations/ConversationModelTasks.h"

#include "app/foundation/service/RequestHelper.h"
#include "app/foundation/text/DateText.h"
#include "sdk/core/async/Clock.h"
#include "sdk/schema/types/GetRunResponse.h"
#include "sdk/schema/types/GetSessionMessagesResponse.h"
#include "sdk/schema/types/Session.h"

namespace velko {

namespace {

vrax::RequestSpec getRequest(QString path)
{
    vrax::RequestSpec spec;
    spec.path = std::move(path);
    return spec;
}

QString sessionPath(const QString &sessionId)
{
    return QStringLiteral("/api/v1/sessions/") + vrax::VRAXClient::pathSegment(sessionId);
}

bool isLocalRepresented(const TranscriptEntry &local, const QList<TranscriptEntry> &fetched)
{
    if (local.id.contains(QLatin1String("-answer-"))) {
        for (const auto &entry : fetched) {
            if (entry.runId != local.runId)
                continue;
            for (const auto &question : entry.questions()) {
                if (question.answer == local.text)
                    return true;
            }
        }
        return false;
    }
    for (const auto &entry : fetched) {
        if (entry.runId != local.runId || !(entry.role == local.role))
            continue;
        if (local.role.is(TranscriptRoleKind::assistant))
            return true;
        if (local.id == QStringLiteral("local-") + local.runId || entry.text.trimmed() == local.text.trimmed())
            return true;
    }
    return false;
}

} // namespace

QList<TranscriptEntry> ConversationModel::mergeTranscript(const QList<TranscriptEntry> &fetched,
                                                          const QList<TranscriptEntry> &shown)
{
    QList<TranscriptEntry> merged = fetched;
    for (const auto &local : shown) {
        if (!local.isLocal || isLocalRepresented(local, fetched))
            continue;
        // After the last entry of its run, local ones placed before it
        // included, so that the local entries of one run keep their order.
        qsizetype insertAt = -1;
        for (qsizetype i = merged.size() - 1; i >= 0; --i) {
            if (merged.at(i).runId == local.runId) {
                insertAt = i + 1;
                break;
            }
        }
        if (insertAt < 0)
            merged.append(local);
        else
            merged.insert(insertAt, local);
    }
    return merged;
}

QHash<QString, RunFailure> ConversationModel::cutRepliesFrom(const std::optional<vrax::JSONValue> &history)
{
    QHash<QString, RunFailure> replies;
    const auto list = history ? history->arrayValue() : std::nullopt;
    if (!list)
        return replies;
    for (const auto &item : *list) {
        const auto object = item.objectValue();
        if (!object)
            continue;
        const auto role = object->value(QStringLiteral("role"));
        const auto id = object->value(QStringLiteral("message_id"));
        const auto code = object->value(QStringLiteral("error_code"));
        if (!role || role->stringValue() != QStringLiteral("assistant") || !id || !id->stringValue() || !code
            || !code->stringValue())
            continue;
        const auto details = object->value(QStringLiteral("error_details"));
        const auto message = object->value(QStringLiteral("error_message"));
        replies.insert(*id->stringValue(),
                       RunFailure::make(code->stringValue(), message ? message->stringValue() : std::nullopt,
                                        details ? details->objectValue() : std::nullopt));
    }
    return replies;
}

QHash<QString, ConversationModel::TaskAuthor>
ConversationModel::taskAuthorsFrom(const std::optional<vrax::JSONValue> &history)
{
    QHash<QString, TaskAuthor> authors;
    const auto list = history ? history->arrayValue() : std::nullopt;
    if (!list)
        return authors;
    for (const auto &item : *list) {
        const auto object = item.objectValue();
        if (!object)
            continue;
        const auto fromTodo = object->value(QStringLiteral("from_todo"));
        const auto id = object->value(QStringLiteral("message_id"));
        if (!fromTodo || fromTodo->boolValue() != true || !id || !id->stringValue())
            continue;
        const auto agent = object->value(QStringLiteral("author_agent_id"));
        const auto name = object->value(QStringLiteral("author_name"));
        TaskAuthor author{agent ? agent->stringValue() : std::nullopt, name ? name->stringValue() : std::nullopt};
        if (!author.authorAgentId && !author.authorName)
            continue;
        authors.insert(*id->stringValue(), author);
    }
    return authors;
}

void ConversationModel::offerContext(const SessionContext &context)
{
    if (context.supersedes(m_context.get()))
        m_context.set(context);
}

// --- load ------------------------------------------------------------------------------

void ConversationModel::load()
{
    if (m_isTornDown)
        return;
    m_activity->refresh();
    if (!m_lifetime.get())
        trackActionTask(spawnWeak(this, &ConversationModelTasks::readLifetime));
    m_loadTask = spawnWeak(this, &ConversationModelTasks::loadTranscript);
}

vrax::Task<> ConversationModelTasks::readLifetime(WeakModel<ConversationModel> self)
{
    co_await refreshLifetime(self, false);
}

vrax::Task<> ConversationModelTasks::loadTranscript(WeakModel<ConversationModel> self)
{
    co_await reload(self, true);
    auto model = self.lock();
    if (!model)
        co_return;
    // The load has ended: its handle is kept with the finished actions, not
    // destroyed under the running task.
    model->m_actionTasks.push_back(std::move(model->m_loadTask));
    if (model->m_isTornDown)
        co_return;
    model->watchSession();
    model->deliverNextFollowUp();
}

vrax::Task<bool> ConversationModel::reload(bool adoptActiveRun)
{
    return ConversationModelTasks::reload(weakSelf(), adoptActiveRun);
}

vrax::Task<> ConversationModel::refreshLifetime(bool markEndedIfExpired)
{
    return ConversationModelTasks::refreshLifetime(weakSelf(), markEndedIfExpired);
}

vrax::Task<bool> ConversationModelTasks::reload(WeakModel<ConversationModel> self, bool adoptActiveRun)
{
    auto model = self.lock();
    if (!model || model->m_isTornDown)
        co_return false;
    if (!model->m_sessionId.get()) {
        model->setTranscript(
            ConversationModel::Transcript::loaded(model->transcriptEntries().value_or(QList<TranscriptEntry>())));
        co_return true;
    }
    const QString sessionId = *model->m_sessionId.get();
    const Generation::Ticket generation = model->m_reloadGeneration.advance();
    const std::optional<QList<TranscriptEntry>> previous = model->transcriptEntries();
    model->setTranscript(ConversationModel::Transcript::loading(previous));
    const vrax::VRAXClient client = model->m_client;
    model.reset();

    std::optional<vrax::GetSessionMessagesResponse> page;
    std::optional<AppError> failure;
    try {
        vrax::GetSessionMessagesResponse reply = co_await sendDecoding<vrax::GetSessionMessagesResponse>(
            client, getRequest(sessionPath(sessionId) + QStringLiteral("/messages")));
        page = std::move(reply);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }

    model = self.lock();
    if (!model || model->m_isTornDown || !model->m_reloadGeneration.isCurrent(generation))
        co_return false;

    if (failure) {
        using K = AppError::Kind;
        switch (failure->kind) {
        case K::cancelled:
            model->setTranscript(previous ? ConversationModel::Transcript::loaded(*previous)
                                          : ConversationModel::Transcript::idle());
            break;
        case K::sessionEnded:
            model->setTranscript(ConversationModel::Transcript::failed(*failure, previous));
            if (model->onSessionEnded)
                model->onSessionEnded();
            break;
        case K::notFound:
            model->setTranscript(ConversationModel::Transcript::failed(*failure, previous));
            if (model->onSessionMissing)
                model->onSessionMissing(sessionId);
            break;
        default:
            model->setTranscript(ConversationModel::Transcript::failed(*failure, previous));
            break;
        }
        co_return false;
    }

    QList<TranscriptEntry> fetched;
    const QList<vrax::ConversationEntry> &source = page->items.isEmpty() ? page->messages : page->items;
    fetched.reserve(source.size());
    for (const auto &entry : source)
        fetched.append(TranscriptEntry::fromPlatform(entry));
    std::optional<QList<TranscriptEntry>> onScreen = model->transcriptEntries();
    if (!onScreen)
        onScreen = previous;
    const QList<TranscriptEntry> shown = onScreen.value_or(QList<TranscriptEntry>());
    QList<TranscriptEntry> merged = ConversationModel::mergeTranscript(fetched, shown);
    // A shorter page never takes entries off the screen: those the platform
    // no longer lists in this page stay where they were.
    if (merged.size() < shown.size()) {
        QSet<QString> ids;
        for (const auto &entry : merged)
            ids.insert(entry.id);
        QList<TranscriptEntry> kept;
        for (const auto &entry : shown) {
            if (!ids.contains(entry.id))
                kept.append(entry);
        }
        if (!kept.isEmpty())
            merged = kept + merged;
    }

    ChangeBatch batch(model.get());
    model->setTranscript(ConversationModel::Transcript::loaded(std::move(merged)));

    QSet<QString> taskRuns;
    for (const auto &entry : model->transcriptEntries().value_or(QList<TranscriptEntry>())) {
        if (entry.isTaskResult && !model->m_askedTaskRuns.contains(entry.runId))
            taskRuns.insert(entry.runId);
    }
    model->m_askedTaskRuns.unite(taskRuns);
    model->trackActionTask(vrax::spawn(readDetails(model)));
    if (!taskRuns.isEmpty())
        model->trackActionTask(vrax::spawn(readTaskAgents(model, taskRuns.values())));

    if (adoptActiveRun && !model->m_live.get() && page->activeRunId) {
        const RunStatusValue status =
            RunStatusValue::fromWire(page->activeRunStatus.value_or(QStringLiteral("running")));
        if (!LiveRun::started(QString(), status).hasEnded()) {
            model->m_lastOutcome.set(std::nullopt);
            model->m_lastOutcomeRunId.reset();
            model->writeLive(LiveRun::started(*page->activeRunId, status));
            model->openRunStream(*page->activeRunId);
        }
    }
    co_return true;
}

vrax::Task<> ConversationModelTasks::refreshLifetime(WeakModel<ConversationModel> self, bool markEndedIfExpired)
{
    auto model = self.lock();
    if (!model || !model->m_sessionId.get())
        co_return;
    const QString sessionId = *model->m_sessionId.get();
    const vrax::VRAXClient client = model->m_client;
    model.reset();

    std::optional<vrax::Session> session;
    std::optional<AppError> failure;
    try {
        vrax::Session reply = co_await sendDecoding<vrax::Session>(client, getRequest(sessionPath(sessionId)));
        session = std::move(reply);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    model = self.lock();
    if (!model || model->m_isTornDown)
        co_return;
    if (failure) {
        if (failure->kind == AppError::Kind::sessionEnded && model->onSessionEnded)
            model->onSessionEnded();
        co_return;
    }
    const ConversationStatus status = ConversationStatus::fromWire(session->status.rawValue());
    {
        ChangeBatch batch(model.get());
        model->m_agentId.set(session->agentId);
        const ConversationLifetime lifetime{status, parseISO8601Date(session->createdAt),
                                            parseISO8601Date(session->expiresAt)};
        model->m_lifetime.set(lifetime);
        bool ended = status.is(ConversationStatusKind::closed) || status.is(ConversationStatusKind::other);
        if (markEndedIfExpired && !ended) {
            const bool pastExpiry = lifetime.expiresAt && *lifetime.expiresAt <= vrax::Clock::current().wallNow();
            ended = pastExpiry || status.is(ConversationStatusKind::expired);
        }
        model->m_isEnded.set(ended);
    }
    if (model->onSessionStatusChanged)
        model->onSessionStatusChanged(sessionId, status);
}

vrax::Task<> ConversationModelTasks::readDetails(std::shared_ptr<ConversationModel> self)
{
    if (!self->m_sessionId.get() || self->m_isTornDown)
        co_return;
    const QString sessionId = *self->m_sessionId.get();
    std::optional<vrax::JSONValue> reply;
    try {
        vrax::JSONValue value =
            co_await sendDecoding<vrax::JSONValue>(self->m_client, getRequest(sessionPath(sessionId)));
        reply = std::move(value);
    } catch (...) {
        co_return; // the details are extras: a failure leaves them as they were
    }
    if (self->m_isTornDown || self->m_sessionId.get() != sessionId)
        co_return;
    const auto history = (*reply)[QStringLiteral("conversation_history")];
    ChangeBatch batch(self.get());
    self->m_cutReplies.set(ConversationModel::cutRepliesFrom(history));
    self->m_taskAuthors.set(ConversationModel::taskAuthorsFrom(history));
    const auto context = (*reply)[QStringLiteral("context")];
    if (context && context->objectValue()) {
        if (const auto read = SessionContext::fromJSON(context))
            self->offerContext(*read);
    }
}

vrax::Task<> ConversationModelTasks::readTaskAgents(std::shared_ptr<ConversationModel> self, QList<QString> runIds)
{
    for (const QString &runId : runIds) {
        std::optional<QString> agentId;
        try {
            vrax::GetRunResponse run = co_await sendDecoding<vrax::GetRunResponse>(
                self->m_client, getRequest(QStringLiteral("/api/v1/runs/") + vrax::VRAXClient::pathSegment(runId)));
            agentId = run.agentId;
        } catch (const vrax::CancellationError &) {
            throw;
        } catch (...) {
            continue; // asked once; a failure is not asked again
        }
        if (self->m_isTornDown)
            co_return;
        self->m_taskResultAgents.modify([&](QHash<QString, QString> &map) { map.insert(runId, *agentId); });
    }
}

} // namespace velko
