#pragma once

#include "app/conversations/PendingDecision.h"
#include "app/conversations/RunFailure.h"
#include "app/conversations/RunStatusValue.h"
#include "app/foundation/service/AppError.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace velko {

struct RunEvent;

// What a conversation knows about the run that is answering right now.
struct LiveRun
{
    // What the agent is doing, for the status line. Once `writing`, thinking
    // and step events no longer move it back.
    enum class Activity { starting, thinking, usingTools, writing };

    QString runId;
    RunStatusValue status;
    Activity activity = Activity::starting;
    std::optional<qint64> stepIndex;
    QList<QString> toolNames; // each once, in first-seen order
    std::optional<QString> step;
    std::optional<RunFailure> failure;
    std::optional<PendingDecision> pending;
    std::optional<QString> executionMode; // "async" or "bridge" once the run has been read
    bool approvalOwnerWasRead = false;
    bool isCancelling = false;
    std::optional<qint64> queuePosition;
    std::optional<AppError> pendingDetailsError;
    bool isDeciding = false;

    // A run the platform has just accepted.
    static LiveRun started(QString runId, RunStatusValue status);

    // The run reached a final status: completed, failed, cancelled, timeout,
    // guardrail blocked or rejected.
    bool hasEnded() const;

    // Appends each name not held yet (exact comparison), keeping first-seen order.
    void mergeToolNames(const QList<QString> &names);

    // Applies one run event to what the run shows. Streamed text goes to the
    // live text buffer, not here; values absent from an event leave the fields
    // as they are. The end of the stream ("done"), the mood, the context and
    // ignored events change nothing here: the conversation handles them.
    void apply(const RunEvent &event);

    friend bool operator==(const LiveRun &, const LiveRun &) = default;
};

} // namespace velko
