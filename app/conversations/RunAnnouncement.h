#pragma once

#include "app/conversations/PendingDecision.h"
#include "app/conversations/RunOutcome.h"

#include <QtCore/QString>

#include <optional>

class QObject;

namespace velko {

class AccessibilityAnnouncer;

// A short spoken text for people who use a screen reader: the run of the
// conversation on screen starts to wait for the person, or its reply ends.
struct RunAnnouncement
{
    QString text;
    bool urgent = false;

    // What the window watches to decide when to speak.
    struct State
    {
        const QObject *model = nullptr; // compared by identity
        std::optional<QString> runId;   // the live run's, if any
        std::optional<PendingDecision> pending;

        friend bool operator==(const State &, const State &) = default;
    };

    // The words for a decision the run waits for.
    static QString decisionText(const PendingDecision &pending, const QString &agentName);

    // What to speak when the watched state changes from `before` to `after`
    // (never for the first value): a new decision, urgently; the end of a
    // reply, with the last outcome's headline or "<agent> replied"; nothing
    // when the window moved to another conversation.
    static std::optional<RunAnnouncement> forChange(const State &before, const State &after, const QString &agentName,
                                                    const std::optional<RunOutcome> &lastOutcome);

    void post(AccessibilityAnnouncer &announcer) const;

    friend bool operator==(const RunAnnouncement &, const RunAnnouncement &) = default;
};

} // namespace velko
