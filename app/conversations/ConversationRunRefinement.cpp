#include "app/conversations/ConversationRunRefinement.h"

#include "app/foundation/service/RequestHelper.h"
#include "sdk/core/Formats.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/async/Cancellation.h"
#include "sdk/core/async/Sleep.h"
#include "sdk/schema/types/GetRunResponse.h"
#include "sdk/schema/types/PauseRunResponse.h"
#include "sdk/schema/types/ResumeRunResponse.h"

#include <utility>

namespace velko {

namespace {

QString refinementKey()
{
    return vrax::uuidString(QUuid::createUuid());
}

vrax::RequestSpec refinementRunRead(const QString &runId)
{
    vrax::RequestSpec spec;
    spec.path = QStringLiteral("/api/v1/runs/") + vrax::VRAXClient::pathSegment(runId);
    return spec;
}

vrax::RequestSpec refinementWrite(const QString &runId, const RunRefinementOperation &operation)
{
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("POST");
    spec.path =
        QStringLiteral("/api/v1/runs/") + vrax::VRAXClient::pathSegment(runId) + QLatin1Char('/') + operation.action;
    spec.body = operation.body;
    spec.idempotent = true;
    spec.options.idempotencyKey = operation.key;
    return spec;
}

RunStatusValue refinementReadStatus(const vrax::GetRunResponse &run)
{
    return RunStatusValue::fromWire(run.status.rawValue());
}

} // namespace

// The asynchronous work of an attempt. Each step holds the refinement weakly
// and checks, after every wait, that it is still open, that the attempt is
// still the latest and that the run has not moved on.
struct ConversationRunRefinementTasks
{
    using Self = WeakModel<ConversationRunRefinement>;
    static vrax::Task<> perform(Self self, RunRefinementOperation operation);
    static vrax::Task<> pauseCheck(Self self, RunRefinementOperation operation);
    // One read of the paused state: true when done (paused, moved or closed).
    static vrax::Task<bool> readOnce(Self self);
    static vrax::Task<> waitForPause(Self self, RunRefinementOperation operation);
};

ConversationRunRefinement::ConversationRunRefinement(QString note, vrax::VRAXClient client,
                                                     RunRefinementContext context, RunRefinementHooks hooks)
    : m_runID(context.runID), m_note(this, std::move(note)),
      m_phase(this, context.status.is(RunStatusValue::Kind::paused) ? Phase::paused : Phase::ready),
      m_client(std::move(client)), m_hooks(std::move(hooks)), m_context(std::move(context)), m_pauseKey(refinementKey())
{
}

ConversationRunRefinement::~ConversationRunRefinement() = default;

void ConversationRunRefinement::setNote(const QString &note)
{
    if (m_note.get() == note)
        return;
    ChangeBatch batch(this);
    m_note.set(note);
    if (!m_isWorking)
        setError(std::nullopt, std::nullopt);
}

std::optional<RunRefinementContext> ConversationRunRefinement::currentContext() const
{
    return m_hooks.currentContext ? m_hooks.currentContext() : std::nullopt;
}

bool ConversationRunRefinement::contextIsCurrent(const RunRefinementContext &context) const
{
    const auto now = currentContext();
    return now && *now == context;
}

void ConversationRunRefinement::setError(std::optional<AppError> error, std::optional<Operation> operation)
{
    m_failedOperation = std::move(operation);
    m_actionError.set(std::move(error));
}

bool ConversationRunRefinement::canPause() const
{
    return !m_isClosed && !m_isWorking && m_phase.get() == Phase::ready && contextIsCurrent(m_context);
}

bool ConversationRunRefinement::canResume() const
{
    if (m_isClosed || m_isWorking || m_phase.get() != Phase::paused || !contextIsCurrent(m_context))
        return false;
    const QString &note = m_note.get();
    return !note.trimmed().isEmpty() && note.size() <= maxNoteLength;
}

void ConversationRunRefinement::pause()
{
    if (!canPause())
        return;
    start(Operation{QUuid::createUuid(), QStringLiteral("pause"), std::nullopt, m_pauseKey, std::nullopt, m_context});
}

void ConversationRunRefinement::resumeWithNote()
{
    if (!canResume())
        return;
    const QString trimmed = m_note.get().trimmed();
    std::optional<vrax::RequestBody> body;
    try {
        vrax::JSONObject input;
        input.insert(QStringLiteral("note"), vrax::JSONValue(trimmed));
        vrax::JSONObject request;
        request.insert(QStringLiteral("input"), vrax::JSONValue(input));
        body = m_client.encode(vrax::JSONValue(request));
    } catch (const std::exception &error) {
        m_actionError.set(
            AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), QString::fromUtf8(error.what())));
        return;
    }
    // Every resume gets its own key; a retry of it keeps the key.
    start(
        Operation{QUuid::createUuid(), QStringLiteral("resume"), std::move(body), refinementKey(), trimmed, m_context});
}

void ConversationRunRefinement::start(const Operation &operation)
{
    if (m_isClosed || m_isWorking || !contextIsCurrent(operation.context))
        return;
    ChangeBatch batch(this);
    setError(std::nullopt, std::nullopt);
    m_operationID = operation.id;
    m_isWorking.set(true);
    m_phase.set(operation.action == QLatin1String("pause") ? Phase::pausing : Phase::resuming);
    m_task = spawnWeak(this, &ConversationRunRefinementTasks::perform, operation);
}

void ConversationRunRefinement::readPausedState()
{
    if (m_isClosed || m_isWorking || !m_pauseWasAccepted || m_phase.get() != Phase::waitingForPause)
        return;
    const Operation operation{
        QUuid::createUuid(), QStringLiteral("readPausedState"), std::nullopt, QString(), std::nullopt, m_context};
    if (!contextIsCurrent(m_context)) {
        markChanged();
        return;
    }
    ChangeBatch batch(this);
    m_operationID = operation.id;
    setError(std::nullopt, std::nullopt);
    m_isWorking.set(true);
    m_task = spawnWeak(this, &ConversationRunRefinementTasks::pauseCheck, operation);
}

std::function<void()> ConversationRunRefinement::retryAction()
{
    if (!m_actionError.get() || !m_failedOperation || m_isClosed || m_isWorking)
        return {};
    const AppError &error = *m_actionError.get();
    const auto recovery = error.recovery.kind();
    const bool offered = recovery == ErrorRecovery::Kind::retryAfter || recovery == ErrorRecovery::Kind::retry
                         || error.kind == AppError::Kind::mfaRequired;
    if (!offered || !contextIsCurrent(m_failedOperation->context))
        return {};
    const QUuid errorID = error.id;
    const Operation operation = *m_failedOperation;
    const WeakModel<ConversationRunRefinement> weak(weak_from_this());
    return [weak, errorID, operation]() {
        const auto self = weak.lock();
        if (!self || self->m_isClosed || self->m_isWorking || !self->m_actionError.get()
            || self->m_actionError.get()->id != errorID || !self->m_failedOperation
            || self->m_failedOperation->id != operation.id || !self->contextIsCurrent(operation.context))
            return;
        if (operation.action == QLatin1String("readPausedState"))
            self->readPausedState();
        else
            self->start(*self->m_failedOperation);
    };
}

bool ConversationRunRefinement::stepUpApplies(const QUuid &errorID) const
{
    return !m_isClosed && !m_isWorking && m_actionError.get() && m_actionError.get()->id == errorID
           && m_actionError.get()->kind == AppError::Kind::mfaRequired && m_failedOperation
           && contextIsCurrent(m_failedOperation->context);
}

vrax::Task<std::optional<AppError>> ConversationRunRefinement::verifyStepUpCode(QString code, QUuid errorID)
{
    const AppError cancelled(AppError::Kind::cancelled, ErrorRecovery::none());
    const WeakModel<ConversationRunRefinement> weak(weak_from_this());
    if (!m_failedOperation)
        co_return cancelled;
    vrax::CancellationToken token = co_await vrax::currentCancellation();
    {
        const auto self = weak.lock();
        if (!self || !self->stepUpApplies(errorID) || token.isCancelled())
            co_return cancelled;
    }
    const vrax::VRAXClient client = m_client;
    std::optional<AppError> result = co_await verifyTwoFactorCode(code, client);
    const auto self = weak.lock();
    if (!self || !self->stepUpApplies(errorID) || token.isCancelled())
        co_return cancelled;
    co_return result;
}

vrax::Task<RecoveryCheck> ConversationRunRefinement::verifyStepUpRecoveryCode(QString code, QUuid errorID)
{
    const AppError cancelled(AppError::Kind::cancelled, ErrorRecovery::none());
    const WeakModel<ConversationRunRefinement> weak(weak_from_this());
    if (!m_failedOperation)
        co_return RecoveryCheck(cancelled);
    vrax::CancellationToken token = co_await vrax::currentCancellation();
    {
        const auto self = weak.lock();
        if (!self || !self->stepUpApplies(errorID) || token.isCancelled())
            co_return RecoveryCheck(cancelled);
    }
    const vrax::VRAXClient client = m_client;
    RecoveryCheck result = co_await verifyTwoFactorRecoveryCode(code.trimmed(), client);
    const auto self = weak.lock();
    if (!self || !self->stepUpApplies(errorID) || token.isCancelled())
        co_return RecoveryCheck(cancelled);
    co_return result;
}

void ConversationRunRefinement::liveRunDidChange()
{
    const Phase phase = m_phase.get();
    if (m_isClosed || phase == Phase::accepted || phase == Phase::changed)
        return;
    const auto now = currentContext();
    if (!now || now->runID != m_context.runID || now->agentID != m_context.agentID
        || now->departure != m_context.departure) {
        markChanged();
        return;
    }
    if (*now == m_context)
        return;
    if ((phase == Phase::pausing || phase == Phase::waitingForPause)
        && m_context.status.is(RunStatusValue::Kind::running) && now->status.is(RunStatusValue::Kind::paused)) {
        ChangeBatch batch(this);
        m_context = *now;
        m_phase.set(Phase::paused);
        setError(std::nullopt, std::nullopt);
        return;
    }
    if (phase == Phase::resuming)
        return; // the run is expected to move while it resumes
    markChanged();
}

void ConversationRunRefinement::close()
{
    if (m_isClosed)
        return;
    ChangeBatch batch(this);
    m_isClosed = true;
    m_task.cancel();
    m_task = {};
    m_isWorking.set(false);
    m_operationID.reset();
    setError(std::nullopt, std::nullopt);
}

void ConversationRunRefinement::markChanged()
{
    ChangeBatch batch(this);
    m_phase.set(Phase::changed);
    setError(std::nullopt, std::nullopt);
}

bool ConversationRunRefinement::isCurrent(const Operation &operation) const
{
    return !m_isClosed && m_operationID == operation.id && contextIsCurrent(operation.context);
}

void ConversationRunRefinement::finish(const Operation &operation)
{
    if (m_operationID != operation.id)
        return;
    // The handle stays until the next attempt replaces it: the task finishing
    // may be the one running this.
    m_isWorking.set(false);
}

void ConversationRunRefinement::handleFailure(const AppError &error, const Operation &operation, bool fromPreRead)
{
    if (m_isClosed || m_operationID != operation.id || m_phase.get() == Phase::changed)
        return;
    ChangeBatch batch(this);
    if (operation.action == QLatin1String("pause") && m_pauseWasAccepted) {
        // The platform took the pause: a retry checks the paused state rather
        // than pausing a second time.
        if (m_phase.get() == Phase::paused || !contextIsCurrent(m_context))
            return;
        m_phase.set(Phase::waitingForPause);
        setError(error, Operation{QUuid::createUuid(), QStringLiteral("readPausedState"), std::nullopt, QString(),
                                  std::nullopt, m_context});
        return;
    }
    if (!contextIsCurrent(operation.context)) {
        markChanged();
        return;
    }
    const bool isPause = operation.action == QLatin1String("pause");
    m_phase.set(isPause ? Phase::ready : Phase::paused);
    Operation kept = operation;
    if (!fromPreRead && error.needsFreshIdempotencyKey()) {
        kept.key = refinementKey();
        if (isPause)
            m_pauseKey = kept.key;
    }
    setError(error, kept);
}

// --- Tasks -------------------------------------------------------------------------------------

vrax::Task<> ConversationRunRefinementTasks::perform(Self self, RunRefinementOperation operation)
{
    std::optional<vrax::VRAXClient> client;
    QString runID;
    {
        const auto model = self.lock();
        if (!model)
            co_return;
        client = model->m_client;
        runID = model->m_runID;
    }

    // The read before the write: nothing is sent once the platform's view of
    // the run no longer matches.
    std::optional<vrax::GetRunResponse> read;
    std::optional<AppError> failure;
    try {
        vrax::GetRunResponse reply = co_await sendDecoding<vrax::GetRunResponse>(*client, refinementRunRead(runID));
        read = std::move(reply);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    vrax::CancellationToken cancellation = co_await vrax::currentCancellation();
    {
        const auto model = self.lock();
        if (!model)
            co_return;
        if (failure) {
            model->handleFailure(*failure, operation, true);
            model->finish(operation);
            co_return;
        }
        if (!model->isCurrent(operation) || cancellation.isCancelled()) {
            model->finish(operation);
            co_return;
        }
        if (read->agentId != operation.context.agentID || read->runId != runID
            || !(refinementReadStatus(*read) == operation.context.status)) {
            ChangeBatch batch(model.get());
            if (model->m_hooks.adoptReadback)
                model->m_hooks.adoptReadback(*read, operation.context);
            model->markChanged();
            model->finish(operation);
            co_return;
        }
    }

    const bool isPause = operation.action == QLatin1String("pause");
    const vrax::RequestSpec write = refinementWrite(runID, operation);
    std::optional<vrax::PauseRunResponse> paused;
    std::optional<vrax::ResumeRunResponse> resumed;
    try {
        if (isPause) {
            vrax::PauseRunResponse reply = co_await sendDecoding<vrax::PauseRunResponse>(*client, write);
            paused = std::move(reply);
        } else {
            vrax::ResumeRunResponse reply = co_await sendDecoding<vrax::ResumeRunResponse>(*client, write);
            resumed = std::move(reply);
        }
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    const auto model = self.lock();
    if (!model)
        co_return;
    if (failure) {
        model->handleFailure(*failure, operation, false);
        model->finish(operation);
        co_return;
    }
    const AppError wrongReply(AppError::Kind::unexpectedResponse, ErrorRecovery::none());
    if (resumed) {
        if (model->m_isClosed || model->m_operationID != operation.id) {
            model->finish(operation);
            co_return;
        }
        ChangeBatch batch(model.get());
        if (resumed->runId != runID || !resumed->resumed) {
            model->handleFailure(wrongReply, operation, false);
            model->finish(operation);
            co_return;
        }
        // Accepted even when the run was marked changed meanwhile: the
        // platform has the note.
        if (model->m_hooks.onAccepted)
            model->m_hooks.onAccepted(operation.note.value_or(QString()), operation.context);
        model->m_phase.set(ConversationRunRefinement::Phase::accepted);
        model->setError(std::nullopt, std::nullopt);
        model->finish(operation);
        co_return;
    }
    if (model->m_isClosed || model->m_operationID != operation.id || cancellation.isCancelled()) {
        model->finish(operation);
        co_return;
    }
    {
        ChangeBatch batch(model.get());
        if (paused->runId != runID || !paused->paused) {
            model->handleFailure(wrongReply, operation, false);
            model->finish(operation);
            co_return;
        }
        model->m_pauseWasAccepted.set(true);
        const auto phase = model->m_phase.get();
        if (phase == ConversationRunRefinement::Phase::changed) {
            model->finish(operation);
            co_return;
        }
        if (phase != ConversationRunRefinement::Phase::waitingForPause
            && phase != ConversationRunRefinement::Phase::paused)
            model->m_phase.set(ConversationRunRefinement::Phase::waitingForPause);
    }
    co_await waitForPause(self, operation);
}

vrax::Task<> ConversationRunRefinementTasks::waitForPause(Self self, RunRefinementOperation operation)
{
    // The first read comes at once; at most maxPauseReads in all.
    for (int reads = 0;; ++reads) {
        std::optional<AppError> failure;
        bool done = false;
        try {
            done = co_await readOnce(self);
            if (!done)
                co_await vrax::sleep(ConversationRunRefinement::pauseReadInterval);
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
        const auto model = self.lock();
        if (!model)
            co_return;
        if (failure) {
            model->handleFailure(*failure, operation, false);
            model->finish(operation);
            co_return;
        }
        if (done || reads + 1 == ConversationRunRefinement::maxPauseReads) {
            // After the last read the phase stays: the person can check again.
            model->finish(operation);
            co_return;
        }
    }
}

vrax::Task<bool> ConversationRunRefinementTasks::readOnce(Self self)
{
    using Phase = ConversationRunRefinement::Phase;
    std::optional<vrax::VRAXClient> client;
    RunRefinementContext before;
    QString runID;
    {
        vrax::CancellationToken cancellation = co_await vrax::currentCancellation();
        const auto model = self.lock();
        if (!model)
            co_return true;
        const auto now = model->currentContext();
        if (model->m_isClosed || model->m_phase.get() == Phase::changed || cancellation.isCancelled() || !now
            || !(*now == model->m_context)) {
            model->markChanged();
            co_return true;
        }
        before = *now;
        client = model->m_client;
        runID = model->m_runID;
    }
    vrax::GetRunResponse run = co_await sendDecoding<vrax::GetRunResponse>(*client, refinementRunRead(runID));
    vrax::CancellationToken cancellation = co_await vrax::currentCancellation();
    const auto model = self.lock();
    if (!model || model->m_isClosed || cancellation.isCancelled() || model->m_phase.get() == Phase::changed)
        co_return true;
    // A change of the conversation's own view is the conversation's notice to give.
    if (!model->contextIsCurrent(before))
        co_return true;
    if (run.runId != runID || run.agentId != model->m_context.agentID) {
        model->markChanged();
        co_return true;
    }
    const RunStatusValue status = refinementReadStatus(run);
    if (status.is(RunStatusValue::Kind::paused)) {
        const auto adopted = model->m_hooks.adoptReadback ? model->m_hooks.adoptReadback(run, before) : std::nullopt;
        if (!adopted)
            co_return false; // not taken: the next read tries again
        ChangeBatch batch(model.get());
        model->m_context = *adopted;
        model->m_phase.set(Phase::paused);
        model->m_actionError.set(std::nullopt);
        co_return true;
    }
    if (status.is(RunStatusValue::Kind::running))
        co_return false;
    ChangeBatch batch(model.get());
    if (model->m_hooks.adoptReadback)
        model->m_hooks.adoptReadback(run, before);
    model->markChanged();
    co_return true;
}

vrax::Task<> ConversationRunRefinementTasks::pauseCheck(Self self, RunRefinementOperation operation)
{
    std::optional<AppError> failure;
    try {
        co_await readOnce(self);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    const auto model = self.lock();
    if (!model)
        co_return;
    if (failure && model->isCurrent(operation)
        && model->m_phase.get() == ConversationRunRefinement::Phase::waitingForPause)
        model->setError(*failure, operation);
    model->finish(operation);
}

} // namespace velko
