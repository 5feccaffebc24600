#pragma once

#include "app/conversations/RunStatusValue.h"

namespace velko {

// How a run ended, for the caption under its last reply.
struct RunEndNote
{
    RunStatusValue status;
    bool declined = false; // the run ended because the person declined an action

    friend bool operator==(const RunEndNote &, const RunEndNote &) = default;
};

inline size_t qHash(const RunEndNote &note, size_t seed = 0) noexcept
{
    return qHashMulti(seed, note.status, note.declined);
}

} // namespace velko
