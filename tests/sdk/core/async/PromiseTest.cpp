// One-shot continuations and shared tasks.
#include "sdk/core/async/Promise.h"
#include "sdk/core/async/SharedTask.h"
#include "sdk/core/async/Sleep.h"
#include "sdk/core/async/TaskHandle.h"
#include "tests/support/ManualClockTest.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <functional>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;
using vrax::Task;

namespace {

using velkotest::drainEvents;

using PromiseTest = velkotest::ManualClockTest;

Task<int> awaitPending(vrax::Pending<int> pending)
{
    co_return co_await pending;
}

template <class T>
std::string errorOf(vrax::TaskHandle<T> &h)
{
    try {
        h.takeResult();
    } catch (const vrax::CancellationError &) {
        return "cancelled";
    } catch (const vrax::BrokenPromise &) {
        return "broken";
    } catch (const std::exception &e) {
        return e.what();
    }
    return "no error";
}

} // namespace

TEST_F(PromiseTest, AwaiterGetsWhatThePromiseSettlesWithWhenever)
{
    struct Case
    {
        const char *name;
        bool settleBeforeAwait;
        std::function<void(vrax::Promise<int> &)> settle;
        const char *expected; // value as text, or the error
    };
    const std::vector<Case> cases = {
        {"fulfilled while waiting", false, [](auto &p) { p.fulfil(7); }, "7"},
        {"fulfilled before the wait", true, [](auto &p) { p.fulfil(8); }, "8"},
        {"failed while waiting", false, [](auto &p) { p.fail(std::make_exception_ptr(std::runtime_error("boom"))); },
         "boom"},
        {"dropped while waiting", false, [](auto &p) { vrax::Promise<int> gone = std::move(p); }, "broken"},
        {"dropped before the wait", true, [](auto &p) { p = vrax::Promise<int>(); }, "broken"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto [promise, pending] = vrax::makePromise<int>();
        if (c.settleBeforeAwait)
            c.settle(promise);
        auto handle = vrax::spawn(awaitPending(std::move(pending)));
        if (!c.settleBeforeAwait) {
            EXPECT_FALSE(handle.isDone());
            c.settle(promise);
        }
        drainEvents();
        ASSERT_TRUE(handle.isDone()) << "the awaiter must never be left waiting";
        if (handle.isFailed())
            EXPECT_EQ(errorOf(handle), c.expected);
        else
            EXPECT_EQ(std::to_string(handle.takeResult()), c.expected);
    }
}

TEST_F(PromiseTest, SettlesOnceAndKnowsWhenNoOneWaits)
{
    auto [promise, pending] = vrax::makePromise<int>();
    EXPECT_FALSE(promise.isAbandoned());
    auto handle = vrax::spawn(awaitPending(std::move(pending)));
    handle.cancel();
    drainEvents();
    EXPECT_EQ(errorOf(handle), "cancelled");
    EXPECT_TRUE(promise.isAbandoned()) << "a producer can skip work no one waits for";
    EXPECT_TRUE(promise.fulfil(1));
    EXPECT_FALSE(promise.fulfil(2)) << "a promise is settled once";
    EXPECT_FALSE(promise.fail(nullptr));
}

TEST_F(PromiseTest, FulfilledOnAnotherThreadResumesOnTheAwaitingThread)
{
    auto body = [](vrax::Pending<> pending, QThread **resumedOn) -> Task<> {
        co_await pending;
        *resumedOn = QThread::currentThread();
    };
    auto [promise, pending] = vrax::makePromise<>();
    QThread *resumedOn = nullptr;
    auto handle = vrax::spawn(body(std::move(pending), &resumedOn));
    std::thread producer([p = std::move(promise)]() mutable { p.fulfil(); });
    producer.join();
    for (int i = 0; i < 100 && !handle.isDone(); ++i)
        drainEvents();
    ASSERT_TRUE(handle.isDone());
    handle.takeResult();
    EXPECT_EQ(resumedOn, QThread::currentThread());
}

// ---- shared tasks

namespace {

Task<int> slowAnswer(int *starts, int value)
{
    ++*starts;
    co_await vrax::sleep(1s);
    if (value < 0)
        throw std::runtime_error("no answer");
    co_return value;
}

Task<int> awaitShared(vrax::SharedTask<int> shared)
{
    co_return co_await shared.result();
}

} // namespace

TEST_F(PromiseTest, SharedTaskRunsOnceForEveryWaiterAndOutlivesACancelledOne)
{
    int starts = 0;
    vrax::SharedTask<int> shared(slowAnswer(&starts, 42));
    auto a = vrax::spawn(awaitShared(shared));
    auto b = vrax::spawn(awaitShared(shared));
    auto c = vrax::spawn(awaitShared(shared));
    b.cancel();
    drainEvents();
    EXPECT_EQ(errorOf(b), "cancelled");
    EXPECT_FALSE(shared.isDone()) << "a cancelled waiter must not cancel the shared work";

    clock.advance(1s);
    drainEvents();
    ASSERT_TRUE(a.isDone() && c.isDone());
    EXPECT_EQ(a.takeResult(), 42);
    EXPECT_EQ(c.takeResult(), 42);
    EXPECT_EQ(starts, 1);

    auto late = vrax::spawn(awaitShared(shared));
    ASSERT_TRUE(late.isDone()) << "a finished shared task answers at once";
    EXPECT_EQ(late.takeResult(), 42);
}

TEST_F(PromiseTest, SharedTaskGivesItsErrorToEveryWaiterAndEndsWithItsLastCopy)
{
    int starts = 0;
    {
        vrax::SharedTask<int> failing(slowAnswer(&starts, -1));
        auto a = vrax::spawn(awaitShared(failing));
        auto b = vrax::spawn(awaitShared(failing));
        clock.advance(1s);
        drainEvents();
        EXPECT_EQ(errorOf(a), "no answer");
        EXPECT_EQ(errorOf(b), "no answer");
    }
    vrax::TaskHandle<int> waiter;
    {
        vrax::SharedTask<int> abandoned(slowAnswer(&starts, 1));
        waiter = vrax::spawn(awaitShared(abandoned));
    } // the waiter's parameter still holds a copy
    drainEvents();
    EXPECT_FALSE(waiter.isDone()) << "the waiter's own copy keeps the work going";
    clock.advance(1s);
    drainEvents();
    EXPECT_EQ(waiter.takeResult(), 1);

    auto orphan = [](int *starts) -> Task<int> {
        vrax::SharedTask<int> local(slowAnswer(starts, 5));
        co_return co_await local.result();
    };
    auto h = vrax::spawn(orphan(&starts));
    h = {}; // the only copy dies with the waiter: the work is cancelled with it
    EXPECT_EQ(clock.pendingCount(), 0) << "the shared work must have been unwound";
}
