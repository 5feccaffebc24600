// The conversation's two event streams: the session watch, open while a
// window shows the conversation and no run is followed, and the stream of the
// live run, with the end of a run and the return of connectivity.

#include "app/conversations/ConversationModel.h"
#include "app/conversations/ConversationModelTasks.h"

#include "app/conversations/DecodedRunEvent.h"
#include "app/conversations/LiveText.h"
#include "app/conversations/RunPendingDecision.h"
#include "app/foundation/service/ConnectivityMonitor.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/foundation/text/DateText.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/ServerEvent.h"
#include "sdk/core/async/Cancellation.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/Sleep.h"
#include "sdk/endpoints/RunsAPI.h"
#include "sdk/endpoints/SessionsAPI.h"
#include "sdk/schema/types/GetRunResponse.h"
#include "sdk/schema/types/PendingApproval.h"
#include "sdk/schema/types/Session.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>

#include <chrono>

namespace velko {

namespace {

vrax::StreamOptions streamOptions()
{
    vrax::StreamOptions options;
    options.reconnect = true;
    options.maxReconnects = 5;
    options.inactivityTimeoutMillis = 300000;
    options.baseRetryMillis = 2000;
    options.maxBackoffMillis = 8000;
    options.stabilityResetMillis = 60000;
    return options;
}

std::optional<vrax::JSONObject> eventObject(const vrax::ServerEvent &event)
{
    try {
        return vrax::parseJSON(event.data.toUtf8()).objectValue();
    } catch (...) {
        return std::nullopt;
    }
}

// The run an event of the session watch is about: its "run_id", else the
// event identifier up to its first colon.
std::optional<QString> eventRunId(const vrax::ServerEvent &event, const std::optional<vrax::JSONObject> &data)
{
    if (data) {
        if (const auto id = data->value(QStringLiteral("run_id")); id && id->stringValue())
            return id->stringValue();
    }
    if (event.id) {
        const QStringList pieces = event.id->split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (!pieces.isEmpty())
            return pieces.first();
    }
    return std::nullopt;
}

vrax::RequestSpec getRun(const QString &runId)
{
    vrax::RequestSpec spec;
    spec.path = QStringLiteral("/api/v1/runs/") + vrax::VRAXClient::pathSegment(runId);
    return spec;
}

} // namespace

// --- Session watch ---------------------------------------------------------------------

void ConversationModel::setWatched(bool watched)
{
    if (m_isTornDown || m_isWatched == watched)
        return;
    m_isWatched = watched;
    if (watched) {
        if (!m_transcript.isIdle())
            m_activity->refresh();
        m_activity->setWatching(true);
        m_activity->watchMissions();
        watchSession();
    } else {
        // Decision state that only makes sense on screen goes; a decision
        // whose outcome is open is shown anew when the conversation is.
        ChangeBatch batch(this);
        if (m_unresolvedDecisionRecovery) {
            const auto shownID =
                m_actionError.get() ? std::optional<QUuid>(m_actionError.get()->id) : std::optional<QUuid>();
            const auto receiptID = m_decisionRecoveryReceipt.get()
                                       ? std::optional<QUuid>(m_decisionRecoveryReceipt.get()->error.id)
                                       : std::optional<QUuid>();
            if (shownID == receiptID)
                m_actionError.set(std::nullopt);
        }
        m_failedDecisionRecovery.reset();
        m_failedApprovalRuleRecovery.reset();
        m_approvalReview.set(std::nullopt);
        ++m_decisionDepartureGeneration;
        renewDecisionRecoveryReceipt();
        endRunRefinement();
        deliverNextFollowUp();
        m_activity->stopWatchingMissions();
        stopSessionWatch();
    }
}

void ConversationModel::watchSession()
{
    if (!m_isWatched || m_live.get() || isSessionWatchOpen() || m_isTornDown)
        return;
    for (const auto &message : m_outbox.get()) {
        if (message.state.is<OutgoingMessage::State::Sending>())
            return;
    }
    if (!m_sessionId.get())
        return;
    m_sessionWatchRestartTask = {};
    const QUuid token = QUuid::createUuid();
    m_sessionWatchToken = token;
    vrax::RequestOptions options;
    options.stream = streamOptions();
    vrax::EventStream stream = vrax::SessionsAPI{m_client}.streamSessionEvents(*m_sessionId.get(), std::nullopt,
                                                                               m_sessionLastEventId, options);
    m_sessionWatchTask = spawnWeak(this, &ConversationModelTasks::readSessionWatch, std::move(stream), token);
}

void ConversationModel::stopSessionWatch()
{
    m_sessionWatchToken.reset();
    m_sessionWatchTask = {};
    m_sessionWatchRestartTask = {};
}

vrax::Task<> ConversationModelTasks::readSessionWatch(WeakModel<ConversationModel> self, vrax::EventStream stream,
                                                      QUuid token)
{
    vrax::AsyncStream<vrax::ServerEvent> events = stream.makeAsyncIterator();
    QSet<QString> seen;
    std::optional<AppError> failure;
    try {
        for (;;) {
            std::optional<vrax::ServerEvent> event = co_await events.next();
            if (!event)
                break;
            auto model = self.lock();
            if (!model || model->m_isTornDown)
                co_return;
            model->applySessionEvent(*event, seen);
            if (event->id && event->id->contains(QLatin1Char(':')) && !event->id->endsWith(QLatin1String(":done")))
                model->m_sessionLastEventId = event->id;
        }
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto model = self.lock();
    if (!model || model->m_sessionWatchToken != token)
        co_return;
    // The watch has ended: its handle joins the finished actions instead of
    // being destroyed under this very task.
    model->m_actionTasks.push_back(std::move(model->m_sessionWatchTask));
    model->sessionWatchEnded(token, failure);
}

void ConversationModel::applySessionEvent(const vrax::ServerEvent &event, QSet<QString> &seen)
{
    const QString &name = event.event;
    const std::optional<vrax::JSONObject> data = eventObject(event);
    if (name == QLatin1String("connected")) {
        QSet<QString> listed;
        if (data) {
            const auto runs = data->value(QStringLiteral("runs"));
            if (const auto runList = runs ? runs->arrayValue() : std::nullopt) {
                for (const auto &run : *runList) {
                    if (run.stringValue())
                        listed.insert(*run.stringValue());
                }
            }
        }
        for (const auto &entry : transcriptEntries().value_or(QList<TranscriptEntry>()))
            seen.insert(entry.runId);
        if (m_live.get())
            seen.insert(m_live.get()->runId);
        const QSet<QString> fresh = listed - seen;
        seen.unite(listed);
        if (!fresh.isEmpty() && !m_live.get()) {
            trackActionTask(spawnWeak(this, &ConversationModelTasks::reloadQuietly, true));
            m_activity->refresh();
        }
        return;
    }
    if (name == QLatin1String("run_added") || name == QLatin1String("run_done")) {
        const auto runId = eventRunId(event, data);
        if (!runId || seen.contains(*runId))
            return;
        seen.insert(*runId);
        if (name == QLatin1String("run_added")) {
            followRun(*runId);
        } else if (!m_live.get()) {
            trackActionTask(spawnWeak(this, &ConversationModelTasks::reloadQuietly, false));
            m_activity->refresh();
        }
        return;
    }
    if (name == QLatin1String("session_closed")) {
        trackActionTask(spawnWeak(this, &ConversationModelTasks::handleSessionClosed));
        return;
    }
    if (name == QLatin1String("session.context")) {
        // An event without any context key carries nothing to show: a good
        // meter is never wiped by an unreadable one.
        std::optional<vrax::JSONValue> payload;
        if (data)
            payload = data->contains(QStringLiteral("payload")) ? data->value(QStringLiteral("payload"))
                                                                : std::optional<vrax::JSONValue>(*data);
        const auto object = payload ? payload->objectValue() : std::nullopt;
        if (!object)
            return;
        const bool carriesContext =
            object->contains(QStringLiteral("window_tokens")) || object->contains(QStringLiteral("used_tokens"))
            || object->contains(QStringLiteral("percent")) || object->contains(QStringLiteral("updated_at"));
        if (!carriesContext)
            return;
        if (const auto context = SessionContext::fromJSON(payload))
            offerContext(*context);
    }
}

vrax::Task<> ConversationModelTasks::reloadQuietly(WeakModel<ConversationModel> self, bool adoptActiveRun)
{
    co_await reload(std::move(self), adoptActiveRun);
}

vrax::Task<> ConversationModelTasks::handleSessionClosed(WeakModel<ConversationModel> self)
{
    auto model = self.lock();
    if (!model || !model->m_sessionId.get())
        co_return;
    const QString sessionId = *model->m_sessionId.get();
    model->stopSessionWatch();
    const vrax::VRAXClient client = model->m_client;
    model.reset();
    std::optional<vrax::Session> session;
    std::optional<AppError> failure;
    try {
        const vrax::SessionsAPI sessions{client};
        vrax::Session reply = co_await sessions.getSession(sessionId);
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
        else if (failure->kind == AppError::Kind::notFound && model->onSessionMissing)
            model->onSessionMissing(sessionId);
        co_return;
    }
    const ConversationStatus status = ConversationStatus::fromWire(session->status.rawValue());
    {
        ChangeBatch batch(model.get());
        model->m_lifetime.set(
            ConversationLifetime{status, parseISO8601Date(session->createdAt), parseISO8601Date(session->expiresAt)});
        model->m_isEnded.set(status.is(ConversationStatusKind::closed) || status.is(ConversationStatusKind::other));
    }
    if (model->onSessionStatusChanged)
        model->onSessionStatusChanged(sessionId, status);
}

void ConversationModel::sessionWatchEnded(const QUuid & /*token*/, const std::optional<AppError> &failure)
{
    if (failure) {
        switch (failure->kind) {
        case AppError::Kind::cancelled:
            return;
        case AppError::Kind::notFound:
            if (m_sessionId.get() && onSessionMissing)
                onSessionMissing(*m_sessionId.get());
            return;
        case AppError::Kind::sessionEnded:
            if (onSessionEnded)
                onSessionEnded();
            return;
        default:
            break;
        }
    }
    if (!m_isWatched || m_live.get() || m_isTornDown || (m_connectivity && !m_connectivity->isOnline()))
        return;
    m_sessionWatchRestartTask = spawnWeak(this, &ConversationModelTasks::restartSessionWatch);
}

vrax::Task<> ConversationModelTasks::restartSessionWatch(WeakModel<ConversationModel> self)
{
    co_await vrax::sleep(std::chrono::seconds(ConversationModel::sessionWatchRestartSeconds),
                         vrax::ClockKind::continuous);
    auto model = self.lock();
    if (!model || model->m_isTornDown)
        co_return;
    model->m_actionTasks.push_back(std::move(model->m_sessionWatchRestartTask));
    model->watchSession();
}

// --- Run stream ---------------------------------------------------------------------------

void ConversationModel::openRunStream(const QString &runId)
{
    if (m_isTornDown)
        return;
    stopSessionWatch();
    m_streamTask = {};
    const Generation::Ticket generation = m_streamGeneration.advance();
    m_lastAppliedSeq = 0;
    ChangeBatch batch(this);
    if (m_live.get()) {
        modifyLive([](LiveRun &run) {
            run.activity = LiveRun::Activity::starting;
            run.stepIndex.reset();
            run.toolNames.clear();
            run.step.reset();
            run.failure.reset();
        });
    }
    m_liveText->discardPending();
    m_liveText->reset();
    m_connection.set(StreamConnection(StreamConnection::Connecting{}));

    vrax::RequestOptions options;
    options.stream = streamOptions();
    options.stream.terminalEvents = {QStringLiteral("done")};
    std::weak_ptr<Model> weak = weak_from_this();
    options.stream.onState = [weak, generation](const vrax::StreamState &state) {
        // Possibly on another thread: only hand the report to the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, generation, state]() {
                auto model = std::static_pointer_cast<ConversationModel>(weak.lock());
                if (!model)
                    return;
                if (const auto connection = StreamConnection::forStreamState(state, model->live()))
                    model->applyRunStreamState(generation, *connection);
            },
            Qt::QueuedConnection);
    };
    vrax::EventStream stream = vrax::RunsAPI{m_client}.streamRunEvents(runId, std::nullopt, std::nullopt, options);
    m_streamTask = spawnWeak(this, &ConversationModelTasks::readRunStream, std::move(stream), generation);
}

void ConversationModel::applyRunStreamState(quint64 generation, const StreamConnection &connection)
{
    if (m_isTornDown || !m_streamGeneration.isCurrent(generation) || !m_live.get() || m_live.get()->hasEnded())
        return;
    m_connection.set(connection);
}

vrax::Task<> ConversationModelTasks::readRunStream(WeakModel<ConversationModel> self, vrax::EventStream stream,
                                                   quint64 generation)
{
    vrax::AsyncStream<vrax::ServerEvent> events = stream.makeAsyncIterator();
    std::optional<AppError> failure;
    try {
        for (;;) {
            std::optional<vrax::ServerEvent> event = co_await events.next();
            if (!event)
                break;
            auto model = self.lock();
            if (!model || model->m_isTornDown || !model->m_streamGeneration.isCurrent(generation))
                co_return;
            const std::optional<QString> detailsOf = model->applyServerRunEvent(*event);
            model.reset();
            // The next event waits until the run's missing details are in.
            if (detailsOf)
                co_await loadPendingDetails(self, *detailsOf);
        }
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto model = self.lock();
    if (!model || model->m_isTornDown || !model->m_streamGeneration.isCurrent(generation))
        co_return;
    model->runStreamEnded(failure);
}

std::optional<QString> ConversationModel::applyServerRunEvent(const vrax::ServerEvent &serverEvent)
{
    const DecodedRunEvent decoded = DecodedRunEvent::decode(serverEvent);
    if (decoded.seq) {
        if (*decoded.seq <= m_lastAppliedSeq)
            return std::nullopt; // seen already, or from before the run moved on
        m_lastAppliedSeq = *decoded.seq;
    }
    const RunEvent &event = decoded.event;
    // An event for no live run changes nothing; its number still counts.
    if (!m_live.get() || m_isFinishing)
        return std::nullopt;
    if (const auto *context = event.getIf<RunEvent::Context>()) {
        offerContext(context->context);
        return std::nullopt;
    }
    if (const auto *mood = event.getIf<RunEvent::Affect>()) {
        // The mascot's own model: nothing of the run changes.
        m_affect->ingest(mood->data);
        return std::nullopt;
    }
    ChangeBatch batch(this);
    if (const auto *chunk = event.getIf<RunEvent::Chunk>())
        m_liveText->append(chunk->delta, chunk->kind);
    if (event.is<RunEvent::Completed>() || event.is<RunEvent::Failed>() || event.is<RunEvent::Done>()) {
        // What streamed is published first: a whole answer only fills a reply
        // that never began, and never lands in front of held-back text.
        m_liveText->flush();
        m_liveText->adoptWholeAnswer(event);
    }
    if (const auto *done = event.getIf<RunEvent::Done>()) {
        modifyLive([done](LiveRun &run) {
            run.status = done->status;
            if (!done->failure)
                return;
            // A bare closing failure never wipes the details an earlier
            // failure of the same kind brought.
            const RunFailure &incoming = *done->failure;
            const bool bare = incoming.details == RunFailureDetails{};
            const bool held = run.failure && !(run.failure->details == RunFailureDetails{});
            if (!(bare && held && (!incoming.code || incoming.code == run.failure->code)))
                run.failure = incoming;
        });
        beginRunFinish();
        return std::nullopt;
    }
    // A failure or a stop is not the end yet: "done" (or the end of the
    // stream) closes the run, with its last word on the outcome.
    modifyLive([&event](LiveRun &run) { run.apply(event); });
    if (!m_live.get())
        return std::nullopt;
    // What the run waits for must be known before the person can act on it.
    if (const auto *approval = event.getIf<RunEvent::AwaitingApproval>()) {
        if (approval->calls.isEmpty() || !m_live.get()->approvalOwnerWasRead)
            return m_live.get()->runId;
    } else if (const auto *question = event.getIf<RunEvent::AwaitingInput>()) {
        if (!question->question)
            return m_live.get()->runId;
    }
    return std::nullopt;
}

void ConversationModel::runStreamEnded(const std::optional<AppError> &failure)
{
    if (m_live.get() && m_live.get()->hasEnded()) {
        beginRunFinish(); // the run is over: not a failure of its stream
        return;
    }
    if (failure && failure->kind == AppError::Kind::cancelled)
        return;
    if (!m_live.get() && !failure)
        return;
    m_connection.set(StreamConnection(
        StreamConnection::Lost{failure ? *failure : AppError(AppError::Kind::streamFailed, ErrorRecovery::retry())}));
    if (failure && failure->kind == AppError::Kind::sessionEnded && onSessionEnded)
        onSessionEnded();
}

void ConversationModel::beginRunFinish()
{
    if (m_isFinishing || !m_live.get() || m_isTornDown)
        return;
    ChangeBatch batch(this);
    m_queueTask.cancel();
    m_queueTask = {};
    m_liveText->finish();
    m_isFinishing.set(true);
    m_connection.set(StreamConnection(StreamConnection::Idle{}));
    const RunStatusValue finalStatus = m_live.get()->status;
    modifyLive([&finalStatus](LiveRun &run) {
        run.status = finalStatus;
        run.pending.reset();
        run.isDeciding = false;
    });
    const LiveRun run = *m_live.get();
    // A run the person declined that fails without a reason of its own
    // failed because of that decline.
    std::optional<RunFailure> failure = run.failure;
    if (run.status.is(RunStatusValue::Kind::failed) && m_declinedRunIds.contains(run.runId)
        && (!failure || !failure->code))
        failure = RunFailure{RunFailure::Reason::declinedByPerson, std::nullopt, std::nullopt, {}};
    const auto outcome = RunOutcome::forEnd(run.status, failure);
    m_lastOutcome.set(outcome);
    m_lastOutcomeRunId = run.runId;
    m_finishTask = spawnWeak(this, &ConversationModelTasks::finishRun, run.runId);
}

vrax::Task<> ConversationModelTasks::finishRun(WeakModel<ConversationModel> self, QString runId)
{
    const bool reloaded = co_await reload(self, false);
    std::optional<QString> follow;
    {
        auto model = self.lock();
        if (!model)
            co_return;
        model->m_actionTasks.push_back(std::move(model->m_finishTask));
        if (!model->m_isTornDown)
            follow = model->completeRunFinish(runId, reloaded);
    }
    if (follow)
        co_await followPendingRun(self, *follow);
    auto model = self.lock();
    if (!model)
        co_return;
    if (!model->m_isTornDown) {
        model->watchSession();
        model->deliverNextFollowUp();
    }
    model->m_isFinishing.set(false);
    model->deliverNextFollowUp();
}

vrax::Task<> ConversationModelTasks::followPendingRun(WeakModel<ConversationModel> self, QString runId)
{
    // A run announced while another one was live: followed while it still
    // goes on, otherwise its end is in the transcript.
    std::optional<vrax::Task<vrax::GetRunResponse>> read;
    {
        auto model = self.lock();
        if (!model)
            co_return;
        read.emplace(model->fetchRun(runId));
    }
    std::optional<vrax::GetRunResponse> run;
    try {
        vrax::GetRunResponse reply = co_await std::move(*read);
        run = std::move(reply);
    } catch (...) {
        co_return; // the transcript stays as the finished run left it
    }
    auto model = self.lock();
    if (!model || model->m_isTornDown)
        co_return;
    LiveRun probe = LiveRun::started(runId, RunStatusValue::fromWire(run->status.rawValue()));
    if (probe.hasEnded()) {
        model.reset();
        co_await reload(self, false);
        co_return;
    }
    model->followRun(runId);
}

std::optional<QString> ConversationModel::completeRunFinish(const QString &runId, bool reloaded)
{
    const QString captured = m_liveText->content();
    const RunStatusValue finalStatus =
        m_live.get() && m_live.get()->runId == runId ? m_live.get()->status : RunStatusValue();
    std::optional<QList<TranscriptEntry>> entries = transcriptEntries();
    {
        ChangeBatch batch(this);
        // A reply the reloaded transcript does not hold yet stays as it streamed.
        const bool replied =
            entries && std::any_of(entries->cbegin(), entries->cend(), [&runId](const TranscriptEntry &entry) {
                return entry.runId == runId && entry.role.is(TranscriptRoleKind::assistant);
            });
        if (!captured.isEmpty() && entries && !replied) {
            TranscriptEntry entry;
            entry.id = QStringLiteral("local-") + runId + QStringLiteral("-partial");
            entry.role = TranscriptEntry::Role(TranscriptRoleKind::assistant);
            entry.text = captured;
            entry.runId = runId;
            entry.timestamp = vrax::Clock::current().wallNow();
            entry.isLocal = true;
            entry.endedAs = finalStatus;
            qsizetype at = entries->size();
            for (qsizetype i = entries->size(); i > 0; --i) {
                if (entries->at(i - 1).runId == runId) {
                    at = i;
                    break;
                }
            }
            entries->insert(at, entry);
            if (reloaded) {
                setTranscript(Transcript::loaded(*entries));
            } else {
                // The reload failed: the reply stays visible among what is shown.
                AppError error = m_transcript.isFailed() && m_transcript.error()
                                     ? *m_transcript.error()
                                     : AppError(AppError::Kind::unknown, ErrorRecovery::retry());
                setTranscript(Transcript::failed(std::move(error), *entries));
            }
        }
        if (m_live.get() && m_live.get()->runId == runId) {
            m_streamTask.cancel();
            writeLive(std::nullopt);
            m_liveText->reset();
        }
    }
    if (m_sessionId.get()) {
        const QString sessionId = *m_sessionId.get();
        const QList<TranscriptEntry> shown = entries.value_or(QList<TranscriptEntry>());
        std::optional<QString> preview = shown.isEmpty() ? captured : shown.last().text;
        if (preview && preview->isEmpty())
            preview.reset();
        std::optional<QString> firstMessage;
        for (const auto &entry : shown) {
            if (entry.role.is(TranscriptRoleKind::user)) {
                firstMessage = entry.text;
                break;
            }
        }
        QString reply = captured;
        for (auto it = shown.crbegin(); it != shown.crend(); ++it) {
            if (it->runId == runId && it->role.is(TranscriptRoleKind::assistant)) {
                reply = it->text;
                break;
            }
        }
        if (onActivity)
            onActivity(sessionId, preview, firstMessage);
        if (onRunFinished)
            onRunFinished(sessionId, runId, finalStatus,
                          reply.isEmpty() ? std::nullopt : std::optional<QString>(reply));
    }
    // The run's end shows in the conversation's activity too.
    m_activity->refresh();
    if (m_isTornDown || !m_pendingFollowRunId)
        return std::nullopt;
    const QString next = *m_pendingFollowRunId;
    m_pendingFollowRunId.reset();
    if (next == runId)
        return std::nullopt;
    return next;
}

// --- Reading the run back -------------------------------------------------------------------

vrax::Task<vrax::GetRunResponse> ConversationModel::fetchRun(const QString &runId) const
{
    return sendDecoding<vrax::GetRunResponse>(m_client, getRun(runId));
}

vrax::Task<> ConversationModelTasks::verify(WeakModel<ConversationModel> self, QString runId, qint64 generation,
                                            qint64 departure)
{
    std::optional<vrax::GetRunResponse> run;
    std::optional<AppError> failure;
    {
        auto model = self.lock();
        if (!model)
            co_return;
        const vrax::VRAXClient client = model->m_client;
        model.reset();
        vrax::RequestSpec spec;
        spec.path = QStringLiteral("/api/v1/runs/") + vrax::VRAXClient::pathSegment(runId);
        try {
            vrax::GetRunResponse reply = co_await sendDecoding<vrax::GetRunResponse>(client, spec);
            run = std::move(reply);
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
    }
    auto model = self.lock();
    if (!model || model->m_isTornDown || !model->m_live.get() || model->m_live.get()->runId != runId)
        co_return;
    if (failure) {
        model->reportActionError(*failure);
        co_return;
    }
    if (model->m_decisionContextGeneration != generation || model->m_decisionDepartureGeneration != departure)
        co_return; // the run moved on while it was read: what was read is stale
    model->applyRunRead(*run);
}

namespace {

std::optional<PendingDecision> pendingOfRun(const vrax::GetRunResponse &run)
{
    // Details the platform left out read as none here; the card offers to read again.
    try {
        return pendingDecisionFromRun(run);
    } catch (const AppError &) {
        return std::nullopt;
    }
}

} // namespace

void ConversationModel::applyRunRead(const vrax::GetRunResponse &run)
{
    const RunStatusValue status = RunStatusValue::fromWire(run.status.rawValue());
    const auto pending = pendingOfRun(run);
    ChangeBatch batch(this);
    modifyLive([&](LiveRun &live) {
        live.status = status;
        live.pending = pending;
        live.pendingDetailsError.reset();
    });
    if (m_live.get() && m_live.get()->hasEnded())
        beginRunFinish();
}

vrax::Task<> ConversationModelTasks::loadPendingDetails(WeakModel<ConversationModel> self, QString runId)
{
    std::optional<vrax::VRAXClient> client;
    qint64 generation = 0;
    qint64 departure = 0;
    {
        auto model = self.lock();
        if (!model || model->m_isTornDown || !model->m_live.get() || model->m_live.get()->runId != runId)
            co_return;
        generation = model->m_decisionContextGeneration;
        departure = model->m_decisionDepartureGeneration;
        if (model->m_live.get()->pendingDetailsError)
            model->modifyLive([](LiveRun &run) { run.pendingDetailsError.reset(); });
        client = model->m_client;
    }
    std::optional<vrax::GetRunResponse> run;
    std::optional<AppError> failure;
    try {
        vrax::GetRunResponse reply = co_await sendDecoding<vrax::GetRunResponse>(*client, getRun(runId));
        run = std::move(reply);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    vrax::CancellationToken cancellation = co_await vrax::currentCancellation();
    auto model = self.lock();
    if (!model || model->m_isTornDown || !model->m_live.get() || model->m_live.get()->runId != runId
        || model->m_decisionContextGeneration != generation || model->m_decisionDepartureGeneration != departure)
        co_return; // the person or the run moved on: nothing of this read is shown
    if (run && cancellation.isCancelled())
        co_return;
    if (run && (run->runId != runId || run->agentId != model->m_agentId.get()))
        failure = AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                           QStringLiteral("Run owner does not match the reviewed agent."));
    if (failure) {
        if (failure->kind == AppError::Kind::cancelled)
            co_return;
        if (failure->kind == AppError::Kind::sessionEnded) {
            if (model->onSessionEnded)
                model->onSessionEnded();
            co_return;
        }
        const AppError shown = *failure;
        model->modifyLive([&shown](LiveRun &live) { live.pendingDetailsError = shown; });
        co_return;
    }
    model->applyRunDetails(*run);
}

void ConversationModel::applyRunDetails(const vrax::GetRunResponse &run)
{
    const RunStatusValue status = RunStatusValue::fromWire(run.status.rawValue());
    const auto pending = pendingOfRun(run);
    ChangeBatch batch(this);
    modifyLive([&](LiveRun &live) {
        live.status = status;
        live.executionMode = run.executionMode ? std::optional<QString>(run.executionMode->rawValue()) : std::nullopt;
        live.approvalOwnerWasRead = true;
    });
    if (!m_live.get())
        return;
    if (m_live.get()->hasEnded()) {
        if (run.error || run.errorCode) {
            const RunFailure failure = RunFailure::make(run.errorCode, run.error, run.errorDetails);
            modifyLive([&failure](LiveRun &live) { live.failure = failure; });
        }
        std::optional<QString> finalText = run.output ? run.output->response : std::nullopt;
        if (!finalText && m_live.get()->failure)
            finalText = m_live.get()->failure->details.partialResponse;
        if (finalText) {
            m_liveText->flush();
            if (m_liveText->content().isEmpty())
                m_liveText->setContent(*finalText);
        }
        // The run is over: its stream has nothing more to say.
        m_streamTask.cancel();
        m_streamGeneration.advance();
        beginRunFinish();
        return;
    }
    modifyLive([&pending](LiveRun &live) {
        live.pending = pending;
        live.pendingDetailsError.reset();
    });
    noteLiveDecisionState(run.runId, status, pending);
    m_verifiedDecisionRead =
        VerifiedDecisionRead{run.runId, m_decisionContextGeneration, m_decisionDepartureGeneration};
}

std::optional<RunRefinementContext> ConversationModel::adoptRefinementReadback(const vrax::GetRunResponse &run,
                                                                               const RunRefinementContext &context)
{
    const auto current = runRefinementContext();
    if (!current || !(*current == context))
        return std::nullopt;
    if (run.runId != context.runID || run.agentId != context.agentID)
        return std::nullopt;
    const RunStatusValue status = RunStatusValue::fromWire(run.status.rawValue());
    if (m_live.get()) {
        LiveRun updated = *m_live.get();
        updated.pending = pendingOfRun(run);
        updated.pendingDetailsError.reset();
        updated.status = status;
        setLive(updated);
    }
    return runRefinementContext();
}

// --- Connectivity ----------------------------------------------------------------------------

void ConversationModel::connectivityRestored()
{
    if (m_isTornDown)
        return;
    QList<QUuid> waiting;
    for (const auto &message : m_outbox.get()) {
        if (message.state.is<OutgoingMessage::State::WaitingForConnection>())
            waiting.append(message.id);
    }
    for (const auto &id : waiting)
        startDelivery(id);
    if (m_connection->is<StreamConnection::Lost>() && m_live.get() && !m_live.get()->hasEnded())
        reconnectLiveRun();
    if (m_transcript.isFailed()) {
        m_loadTask.cancel();
        load();
    } else if (m_isWatched) {
        m_activity->refresh();
    }
    watchSession();
    deliverNextFollowUp();
}

void ConversationModel::reconnectLiveRun()
{
    if (m_isTornDown || !m_live.get() || m_live.get()->hasEnded())
        return;
    openRunStream(m_live.get()->runId);
}

} // namespace velko
