#pragma once

// What most tests of asynchronous code share: a manual clock installed for the
// test's duration, so sleeps and time-outs take no real time, and a few turns of
// the event loop at the end so queued resumptions and deletions run before the
// next test starts.

#include "sdk/core/async/Clock.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

namespace velkotest {

inline void drainEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

class ManualClockTest : public ::testing::Test
{
protected:
    void TearDown() override { drainEvents(); }
    vrax::ManualClock clock;
    vrax::ClockOverride useClock{clock};
};

} // namespace velkotest
