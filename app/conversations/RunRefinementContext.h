#pragma once

#include "app/conversations/RunStatusValue.h"

#include <QtCore/QString>

namespace velko {

// The conversation's view of the run a pause-and-refine works on: the run,
// the conversation's agent, the run's status as the conversation knows it and
// the conversation's two decision counters. Two contexts are equal when all
// five are; a refinement gives up as soon as the one it works in differs
// from the conversation's.
struct RunRefinementContext
{
    QString runID;
    QString agentID;
    RunStatusValue status;
    qint64 generation = 0;
    qint64 departure = 0;
    friend bool operator==(const RunRefinementContext &, const RunRefinementContext &) = default;
};

} // namespace velko
