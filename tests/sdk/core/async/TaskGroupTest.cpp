// Task groups: completion order, the cap, failures and teardown.
#include "sdk/core/async/TaskGroup.h"
#include "sdk/core/async/Sleep.h"
#include "tests/support/ManualClockTest.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using vrax::Task;

namespace {

using velkotest::drainEvents;

using TaskGroupTest = velkotest::ManualClockTest;

struct Load
{
    int running = 0;
    int peak = 0;
    std::vector<int> started;
    std::vector<int> finished;
};

// Sleeps `ms`, then gives `id` (or fails when ms is negative, after -ms).
Task<int> job(Load *load, int id, int ms)
{
    load->started.push_back(id);
    load->peak = std::max(load->peak, ++load->running);
    struct Leave
    {
        Load *l;
        ~Leave() { --l->running; }
    } leave{load};
    co_await vrax::sleep(std::chrono::milliseconds(std::abs(ms)));
    if (ms < 0)
        throw std::runtime_error("job " + std::to_string(id) + " failed");
    load->finished.push_back(id);
    co_return id;
}

// Reads every result of the group into `out`; errors as "!message".
Task<> drainGroup(vrax::TaskGroup<int> *group, std::vector<std::string> *out)
{
    for (;;) {
        try {
            auto v = co_await group->next();
            if (!v)
                co_return;
            out->push_back(std::to_string(*v));
        } catch (const std::runtime_error &e) {
            out->push_back(std::string("!") + e.what());
        }
    }
}

} // namespace

TEST_F(TaskGroupTest, ResultsComeInCompletionOrderWithinTheCap)
{
    struct Case
    {
        const char *name;
        std::optional<int> cap;
        std::vector<std::string> order;
        int peak;
    };
    // Jobs 1..4 sleep 40, 10, 25, 20 ms.
    const std::vector<Case> cases = {
        {"no cap", std::nullopt, {"2", "4", "3", "1"}, 4},
        {"two at once", 2, {"2", "3", "1", "4"}, 2}, // 3 starts at 10, 4 at 35
        {"one at a time", 1, {"1", "2", "3", "4"}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Load load;
        vrax::TaskGroup<int> group({.maxConcurrent = c.cap});
        const int ms[] = {40, 10, 25, 20};
        for (int id = 1; id <= 4; ++id)
            group.add(job(&load, id, ms[id - 1]));
        std::vector<std::string> out;
        auto reader = vrax::spawn(drainGroup(&group, &out));
        for (int i = 0; i < 20; ++i) {
            clock.advance(10ms);
            drainEvents();
        }
        ASSERT_TRUE(reader.isDone());
        EXPECT_EQ(out, c.order);
        EXPECT_EQ(load.peak, c.peak);
        EXPECT_EQ(load.started, (std::vector<int>{1, 2, 3, 4})) << "queued tasks start in the order added";
        EXPECT_TRUE(group.isEmpty());
    }
}

TEST_F(TaskGroupTest, FirstFailureCancelsTheRestOnlyWhenAsked)
{
    struct Case
    {
        const char *name;
        bool cancelOnFailure;
        std::vector<std::string> results;
        std::vector<int> finished;
    };
    // Job 1 ends at 10 ms, job 2 fails at 20 ms, job 3 ends at 30 ms, job 4 is queued behind the cap.
    const std::vector<Case> cases = {
        {"keeps going", false, {"1", "!job 2 failed", "3", "4"}, {1, 3, 4}},
        {"cancels the rest", true, {"1", "!job 2 failed"}, {1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Load load;
        vrax::TaskGroup<int> group({.maxConcurrent = 3, .cancelOnFailure = c.cancelOnFailure});
        group.add(job(&load, 1, 10));
        group.add(job(&load, 2, -20));
        group.add(job(&load, 3, 30));
        group.add(job(&load, 4, 25));
        std::vector<std::string> out;
        auto reader = vrax::spawn(drainGroup(&group, &out));
        for (int i = 0; i < 10; ++i) {
            clock.advance(10ms);
            drainEvents();
        }
        ASSERT_TRUE(reader.isDone());
        EXPECT_EQ(out, c.results);
        EXPECT_EQ(load.finished, c.finished);
        EXPECT_EQ(load.running, 0);
    }
}

TEST_F(TaskGroupTest, DestroyingTheGroupUnwindsItsTasksOnTheSpot)
{
    // The tasks point into the frame that owns the group: they must be gone
    // before it is (ASan catches a late resumption).
    auto owner = [](int *seen) -> Task<> {
        auto local = std::make_unique<Load>();
        vrax::TaskGroup<int> group;
        group.add(job(local.get(), 1, 1000));
        group.add(job(local.get(), 2, 2000));
        co_await vrax::sleep(1s);
        *seen = local->running;
    };
    int seen = -1;
    auto h = vrax::spawn(owner(&seen));
    h = {};
    EXPECT_EQ(clock.pendingCount(), 0) << "no sleep of the group's tasks may be left";
    clock.advance(5s);
    drainEvents();
    EXPECT_EQ(seen, -1);
}

TEST_F(TaskGroupTest, ManyQueuedTasksThatEndAtOnceDoNotRecurse)
{
    auto immediate = [](int v) -> Task<int> { co_return v; };
    Load load;
    vrax::TaskGroup<int> group({.maxConcurrent = 1});
    group.add(job(&load, -1, 10)); // holds the only place until 10 ms
    const int count = 50000;
    for (int i = 0; i < count; ++i)
        group.add(immediate(i));
    EXPECT_EQ(group.runningCount(), 1);
    EXPECT_EQ(group.queuedCount(), count);
    clock.advance(10ms); // each queued task ends inside its own start
    EXPECT_EQ(group.runningCount(), 0);

    auto all = [](vrax::TaskGroup<int> *g) -> Task<std::vector<int>> { co_return co_await g->collect(); };
    auto h = vrax::spawn(all(&group));
    ASSERT_TRUE(h.isDone()) << "finished results are read without waiting";
    auto values = h.takeResult();
    ASSERT_EQ(int(values.size()), count + 1);
    EXPECT_EQ(values.front(), -1);
    EXPECT_EQ(values.back(), count - 1);

    vrax::TaskGroup<> empty;
    auto waitEmpty = [](vrax::TaskGroup<> *g) -> Task<> { co_await g->waitAll(); };
    auto w = vrax::spawn(waitEmpty(&empty));
    EXPECT_TRUE(w.isDone()) << "an empty group has nothing to wait for";
}
