#pragma once

#include <QtCore/QtGlobal>

namespace velko {

// What waits in a workspace, counted by kind.
struct WaitingKinds
{
    qint64 proposals = 0;
    qint64 approvals = 0;
    qint64 inputs = 0;
    qint64 reviews = 0;
    qint64 paused = 0;

    qint64 total() const { return proposals + approvals + inputs + reviews + paused; }
    friend bool operator==(const WaitingKinds &, const WaitingKinds &) = default;
};

} // namespace velko
