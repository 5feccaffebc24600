#pragma once

// ConversationRunRefinement: one pause-and-refine of a conversation's live
// run. The person pauses the run (it stops once its current action is done),
// writes a note, and resumes the run with that note.
//
// The conversation model makes it (beginRunRefinement), keeps it in its
// runRefinement field, tells it of every change of its live run
// (liveRunDidChange) and closes it when its sheet goes, when the conversation
// leaves the run and at teardown. The refinement compares the conversation's
// context now (currentContext) with the one it works in and gives up
// (phase `changed`) as soon as the run has moved on.
//
// Every write is preceded by a read of the run and is sent only while the
// platform's view still matches. After an accepted pause the run is read
// every 0.5 s, at most 20 times, until it reports paused. A failed attempt is
// kept whole (its key included) so that a retry repeats exactly the same write;
// only a failure that calls for a fresh key (a conflict, a two-factor
// challenge) replaces it. Main thread only.

#include "app/auth/TwoFactorVerification.h"
#include "app/conversations/RunRefinementContext.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/runtime/Observed.h"
#include "app/foundation/service/AppError.h"
#include "sdk/core/RequestSpec.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <chrono>
#include <functional>
#include <optional>

namespace vrax {
struct GetRunResponse;
}

namespace velko {

struct ConversationRunRefinementTasks;

// One attempt at a request, kept whole so that a retry repeats it unchanged.
struct RunRefinementOperation
{
    QUuid id;
    QString action; // "pause", "resume" or "readPausedState"
    std::optional<vrax::RequestBody> body;
    QString key; // idempotency key of the write; empty for "readPausedState"
    std::optional<QString> note;
    RunRefinementContext context;
};

// What the refinement asks of its conversation.
struct RunRefinementHooks
{
    // The conversation's context now; none when it may not write, has no live
    // run, or its run is being decided or cancelled.
    std::function<std::optional<RunRefinementContext>()> currentContext;
    // Hands a run read back from the platform to the conversation; its new
    // context, or none when it applied nothing.
    std::function<std::optional<RunRefinementContext>(const vrax::GetRunResponse &, const RunRefinementContext &)>
        adoptReadback;
    // The platform accepted the resume with this note for this context.
    std::function<void(const QString &note, const RunRefinementContext &)> onAccepted;
};

class ConversationRunRefinement : public Model
{
    Q_OBJECT

public:
    enum class Phase { ready, pausing, waitingForPause, paused, resuming, accepted, changed };
    using Operation = RunRefinementOperation;

    // The longest note, in UTF-16 code units of the untrimmed text.
    static constexpr qsizetype maxNoteLength = 10 * 1048576;
    // The reads after an accepted pause: at most this many, this far apart.
    static constexpr int maxPauseReads = 20;
    static constexpr std::chrono::milliseconds pauseReadInterval{500};

    // Made with makeModel<ConversationRunRefinement>(note, client, context, hooks).
    ConversationRunRefinement(QString note, vrax::VRAXClient client, RunRefinementContext context,
                              RunRefinementHooks hooks);
    ~ConversationRunRefinement() override;

    const QUuid &id() const { return m_id; }
    const QString &runID() const { return m_runID; }
    const RunRefinementContext &context() const { return m_context; }

    // --- Observed ---------------------------------------------------------------
    const QString &note() const { return m_note; }
    // A different note while not working also drops the failed attempt and its
    // error: an attempt carrying the old note is not offered again.
    void setNote(const QString &note);
    Phase phase() const { return m_phase; }
    bool isWorking() const { return m_isWorking; }
    const std::optional<AppError> &actionError() const { return m_actionError; }
    bool pauseWasAccepted() const { return m_pauseWasAccepted; }

    bool isClosed() const { return m_isClosed; }
    const std::optional<Operation> &failedOperation() const { return m_failedOperation; }
    const QString &pauseKey() const { return m_pauseKey; }

    // --- Operations ---------------------------------------------------------------
    bool canPause() const;
    bool canResume() const;
    void pause();
    void resumeWithNote();
    // Checks once more whether the run has paused after an accepted pause.
    void readPausedState();
    // The retry offered with the error shown; an empty function when none is.
    std::function<void()> retryAction();
    // Checks a two-factor code for a write that asked for one; none when the
    // code was accepted. The sheet then runs retryAction().
    vrax::Task<std::optional<AppError>> verifyStepUpCode(QString code, QUuid errorID);
    vrax::Task<RecoveryCheck> verifyStepUpRecoveryCode(QString code, QUuid errorID);
    // The conversation's live run changed.
    void liveRunDidChange();
    // Ends the refinement: the running task stops, nothing late is applied.
    // A write that already reached the platform is not taken back.
    void close();

private:
    friend struct ConversationRunRefinementTasks;

    void start(const Operation &operation);
    void markChanged();
    bool isCurrent(const Operation &operation) const;
    void finish(const Operation &operation);
    bool contextIsCurrent(const RunRefinementContext &context) const;
    std::optional<RunRefinementContext> currentContext() const;
    void handleFailure(const AppError &error, const Operation &operation, bool fromPreRead);
    bool stepUpApplies(const QUuid &errorID) const;
    void setError(std::optional<AppError> error, std::optional<Operation> operation);

    const QUuid m_id = QUuid::createUuid();
    const QString m_runID;
    Observed<QString> m_note;
    Observed<Phase> m_phase;
    Observed<bool> m_isWorking{this, false};
    Observed<std::optional<AppError>> m_actionError{this};
    Observed<bool> m_pauseWasAccepted{this, false};
    const vrax::VRAXClient m_client;
    const RunRefinementHooks m_hooks;
    RunRefinementContext m_context;
    vrax::TaskHandle<> m_task;
    bool m_isClosed = false;
    std::optional<Operation> m_failedOperation;
    std::optional<QUuid> m_operationID;
    QString m_pauseKey;
};

} // namespace velko
