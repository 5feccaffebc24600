// Time limits on the injectable clock.
#include "sdk/core/async/Timeout.h"
#include "sdk/core/async/Sleep.h"
#include "tests/support/ManualClockTest.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <functional>
#include <stdexcept>
#include <string>

using namespace std::chrono_literals;
using vrax::Task;

namespace {

using velkotest::drainEvents;

struct Work
{
    bool finished = false;
    bool unwound = false;
};

// Sleeps `d` (on `kind`), then gives 42 or fails.
Task<int> slow(Work *w, std::chrono::milliseconds d, bool fails, vrax::ClockKind kind)
{
    struct OnExit
    {
        Work *w;
        ~OnExit() { w->unwound = true; }
    } onExit{w};
    co_await vrax::sleep(d, kind);
    if (fails)
        throw std::runtime_error("inner failure");
    w->finished = true;
    co_return 42;
}

Task<int> limited(Work *w, std::chrono::milliseconds d, bool fails, vrax::ClockKind kind)
{
    co_return co_await vrax::withTimeout(slow(w, d, fails, kind), 100ms, kind);
}

std::string outcome(vrax::TaskHandle<int> &h)
{
    if (!h.isDone())
        return "waiting";
    try {
        return "value " + std::to_string(h.takeResult());
    } catch (const vrax::TimedOut &) {
        return "timed out";
    } catch (const vrax::CancellationError &) {
        return "cancelled";
    } catch (const std::exception &e) {
        return e.what();
    }
}

} // namespace

TEST(Timeout, EndsWithTheTaskOrAtTheLimitWithoutRealWaiting)
{
    using K = vrax::ClockKind;
    struct Case
    {
        const char *name;
        std::chrono::milliseconds work;
        bool fails;
        K kind;
        std::function<void(vrax::ManualClock &)> time;
        const char *outcome;
        bool finished;
    };
    const std::vector<Case> cases = {
        {"in time", 50ms, false, K::monotonic, [](auto &c) { c.advance(50ms); }, "value 42", true},
        {"error in time", 50ms, true, K::monotonic, [](auto &c) { c.advance(50ms); }, "inner failure", false},
        {"too slow", 150ms, false, K::monotonic, [](auto &c) { c.advance(100ms); }, "timed out", false},
        {"suspend does not count on the monotonic clock", 150ms, false, K::monotonic,
         [](auto &c) { c.advanceSuspended(1h); }, "waiting", false},
        {"suspend counts on the continuous clock", 150ms, false, K::continuous,
         [](auto &c) { c.advanceSuspended(100ms); }, "timed out", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        vrax::ManualClock clock;
        vrax::ClockOverride use(clock);
        Work work;
        auto h = vrax::spawn(limited(&work, c.work, c.fails, c.kind));
        c.time(clock);
        drainEvents();
        EXPECT_EQ(outcome(h), c.outcome);
        EXPECT_EQ(work.finished, c.finished);
        if (h.isDone()) {
            EXPECT_TRUE(work.unwound) << "the inner task has ended";
            EXPECT_EQ(clock.pendingCount(), 0) << "no timer is left behind";
        }
        h = {};
    }
}

TEST(Timeout, CancellingTheWaiterCancelsTheInnerTask)
{
    vrax::ManualClock clock;
    vrax::ClockOverride use(clock);
    Work work;
    auto h = vrax::spawn(limited(&work, 1s, false, vrax::ClockKind::monotonic));
    h.cancel();
    drainEvents();
    EXPECT_EQ(outcome(h), "cancelled") << "a cancellation is never reported as a time-out";
    EXPECT_TRUE(work.unwound);
    EXPECT_EQ(clock.pendingCount(), 0);
}
