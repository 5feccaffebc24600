// Tasks, spawning, cancellation and ownership.
#include "sdk/core/async/Task.h"
#include "sdk/core/async/AsyncStream.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/Future.h"
#include "sdk/core/async/Signal.h"
#include "sdk/core/async/Sleep.h"
#include "sdk/core/async/SyncWait.h"
#include "sdk/core/async/TaskHandle.h"
#include "tests/support/ManualClockTest.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QPromise>

#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using vrax::Task;

namespace {

using velkotest::drainEvents;

// A manual clock for the test, and the event loop drained afterwards so that
// tasks cancelled by handles going out of scope have unwound.
class TaskTest : public ::testing::Test
{
protected:
    void TearDown() override { drainEvents(); }
    vrax::ManualClock clock;
    vrax::ClockOverride useClock{clock};
};

Task<int> leaf(int v, std::vector<std::string> *log)
{
    log->push_back("leaf " + std::to_string(v));
    co_return v;
}

Task<int> middle(std::vector<std::string> *log)
{
    log->push_back("middle");
    int a = co_await leaf(1, log);
    int b = co_await leaf(2, log);
    co_return a + b;
}

Task<> throwsAfterSleep(std::string message)
{
    co_await vrax::sleep(1ms);
    throw std::runtime_error(message);
}

Task<std::string> catchesFromChild()
{
    try {
        co_await throwsAfterSleep("inner failure");
    } catch (const std::runtime_error &e) {
        co_return std::string("caught: ") + e.what();
    }
    co_return "not reached";
}

Task<int> outerRethrows()
{
    co_await throwsAfterSleep("passes through");
    co_return 0;
}

} // namespace

TEST_F(TaskTest, IsLazyAndRunsSubTasksInOrder)
{
    std::vector<std::string> log;
    auto task = middle(&log);
    EXPECT_TRUE(log.empty()) << "a task must not start before it is awaited";
    EXPECT_EQ(vrax::syncWait(std::move(task)), 3);
    EXPECT_EQ(log, (std::vector<std::string>{"middle", "leaf 1", "leaf 2"}));
}

TEST_F(TaskTest, ExceptionsCrossAwaitBoundaries)
{

    auto caught = vrax::spawn(catchesFromChild());
    auto thrown = vrax::spawn(outerRethrows());
    EXPECT_FALSE(caught.isDone());
    clock.advance(1ms);

    ASSERT_TRUE(caught.isDone());
    EXPECT_EQ(caught.takeResult(), "caught: inner failure");
    ASSERT_TRUE(thrown.isFailed());
    try {
        thrown.takeResult();
        FAIL() << "the error must reach the spawner";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "passes through");
    }
}

// ---- cancellation at every kind of suspension point

namespace {

struct Probe
{
    bool before = false;
    bool after = false;
};

Task<> sleepLong(Probe *p)
{
    p->before = true;
    co_await vrax::sleep(1h);
    p->after = true;
}

Task<> sleepInSubTask(Probe *p)
{
    Probe inner;
    p->before = true;
    co_await sleepLong(&inner);
    p->after = true;
}

Task<> waitOnStream(Probe *p, std::shared_ptr<vrax::AsyncStream<int>> stream)
{
    p->before = true;
    co_await stream->next();
    p->after = true;
}

Task<> never(Probe *p)
{
    co_await vrax::sleep(24h);
}

Task<> joinOther(Probe *p, vrax::TaskHandle<> *other)
{
    p->before = true;
    co_await other->join();
    p->after = true;
}

} // namespace

TEST_F(TaskTest, CancellationEndsEverySuspensionAtOnce)
{
    struct Case
    {
        const char *name;
        std::function<Task<>(Probe *)> make;
    };
    auto stream = std::make_shared<vrax::AsyncStream<int>>();
    Probe otherProbe;
    vrax::TaskHandle<> other = vrax::spawn(never(&otherProbe));

    const std::vector<Case> cases = {
        {"sleep", [](Probe *p) { return sleepLong(p); }},
        {"sleep inside an awaited sub-task", [](Probe *p) { return sleepInSubTask(p); }},
        {"stream next()", [stream](Probe *p) { return waitOnStream(p, stream); }},
        {"join of another task", [&other](Probe *p) { return joinOther(p, &other); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Probe probe;
        auto handle = vrax::spawn(c.make(&probe));
        ASSERT_TRUE(probe.before);
        ASSERT_FALSE(handle.isDone());

        handle.cancel();
        EXPECT_FALSE(handle.isDone()) << "cancel() must not run the task inside the call";
        drainEvents(); // no clock time passes: the wait ends because of the cancel

        ASSERT_TRUE(handle.isDone());
        EXPECT_FALSE(probe.after);
        EXPECT_THROW(handle.takeResult(), vrax::CancellationError);
    }
    EXPECT_FALSE(other.isDone()) << "cancelling a joiner must not cancel the task it waits for";
}

TEST_F(TaskTest, CancelledTaskThrowsFromEveryLaterWaitWithoutStartingIt)
{
    struct Flags
    {
        bool firstThrew = false;
        bool secondThrew = false;
        int pendingAtSecond = -1;
    } flags;

    auto body = [](Flags *f, vrax::ManualClock *c) -> Task<> {
        try {
            co_await vrax::sleep(1h);
        } catch (const vrax::CancellationError &) {
            f->firstThrew = true;
        }
        auto token = co_await vrax::currentCancellation();
        EXPECT_TRUE(token.isCancelled());
        try {
            co_await vrax::sleep(10ms);
        } catch (const vrax::CancellationError &) {
            f->secondThrew = true;
            f->pendingAtSecond = c->pendingCount();
        }
        co_await vrax::checkCancellation();
        ADD_FAILURE() << "checkCancellation must throw in a cancelled task";
    };
    auto handle = vrax::spawn(body(&flags, &clock));
    handle.cancel();
    drainEvents();
    EXPECT_TRUE(flags.firstThrew);
    EXPECT_TRUE(flags.secondThrew);
    EXPECT_EQ(flags.pendingAtSecond, 0) << "a sleep in a cancelled task must not schedule a timer";
    ASSERT_TRUE(handle.isDone());
    EXPECT_THROW(handle.takeResult(), vrax::CancellationError);
}

// ---- ownership

namespace {

struct Owner
{
    int writes = 0;
    vrax::TaskHandle<> task;
};

struct SetOnExit
{
    bool *flag;
    ~SetOnExit()
    {
        if (flag)
            *flag = true;
    }
};

Task<> touchOwnerAfterSleep(Owner *owner, bool *unwound = nullptr)
{
    SetOnExit onExit{unwound};
    co_await vrax::sleep(1s);
    ++owner->writes; // must never run once the owner is gone
    co_await vrax::sleep(1s);
    ++owner->writes;
}

} // namespace

TEST_F(TaskTest, DestroyedOwnerIsNeverResumedOrCalledBack)
{
    int doneCallbacks = 0;

    bool unwound = false;
    auto *owner = new Owner;
    owner->task = vrax::spawn(touchOwnerAfterSleep(owner, &unwound));
    owner->task.onDone([owner, &doneCallbacks]() {
        ++doneCallbacks;
        ++owner->writes;
    });
    clock.advance(1s);
    ASSERT_EQ(owner->writes, 1);

    delete owner; // its handle cancels the task and forgets the owner's callback
    EXPECT_TRUE(unwound) << "the task must have ended before its owner's destructor returned";
    drainEvents();
    clock.advance(10s);
    drainEvents();
    EXPECT_EQ(doneCallbacks, 0);
    EXPECT_EQ(clock.pendingCount(), 0) << "the cancelled sleep must release its timer";
}

namespace {

// What a task may be suspended on when its owner goes away.
struct WaitSources
{
    QObject sender;
    QPromise<int> promise;
    vrax::AsyncStream<int> stream;
    vrax::TaskHandle<> other;
};

enum class WaitKind { signal, future, stream, join, subTaskSleep };

Task<> waitThenTouchOwner(Owner *owner, bool *unwound, WaitSources *s, WaitKind kind)
{
    SetOnExit onExit{unwound};
    switch (kind) {
    case WaitKind::signal:
        co_await vrax::signalOf(&s->sender, &QObject::objectNameChanged);
        break;
    case WaitKind::future:
        co_await vrax::awaitFuture(s->promise.future());
        break;
    case WaitKind::stream:
        co_await s->stream.next();
        break;
    case WaitKind::join:
        co_await s->other.join();
        break;
    case WaitKind::subTaskSleep:
        co_await touchOwnerAfterSleep(owner);
        break;
    }
    ++owner->writes; // must never run once the owner is gone
}

} // namespace

TEST_F(TaskTest, DestroyedOwnerUnwindsItsTaskWhateverItWaitsOn)
{
    const std::pair<const char *, WaitKind> cases[] = {
        {"signal", WaitKind::signal},
        {"future", WaitKind::future},
        {"stream", WaitKind::stream},
        {"join of another task", WaitKind::join},
        {"sleep inside a sub-task", WaitKind::subTaskSleep},
    };
    for (const auto &[name, kind] : cases) {
        SCOPED_TRACE(name);
        Owner otherOwner; // outlives the task that uses it
        WaitSources sources;
        sources.promise.start();
        sources.other = vrax::spawn(touchOwnerAfterSleep(&otherOwner));
        bool unwound = false;
        auto *owner = new Owner;
        owner->task = vrax::spawn(waitThenTouchOwner(owner, &unwound, &sources, kind));
        ASSERT_FALSE(owner->task.isDone());

        delete owner;
        EXPECT_TRUE(unwound) << "the task must have ended before its owner's destructor returned";
        EXPECT_FALSE(sources.other.isDone()) << "a joiner's end must not end the task it joined";

        // Whatever it waited on now happens; nothing may resume into the freed owner.
        sources.sender.setObjectName(QStringLiteral("fired"));
        sources.promise.addResult(1);
        sources.promise.finish();
        const bool yielded = sources.stream.producer().yield(1);
        EXPECT_EQ(yielded, kind != WaitKind::stream) << "the stream of a cancelled consumer must be ended";
        drainEvents();
        clock.advance(10s);
        drainEvents();
    }
}

TEST_F(TaskTest, ADoneCallbackThatDestroysTheOwnerSilencesTheOwnersOtherCallbacks)
{
    struct Counter
    {
        int *calls;
        vrax::TaskHandle<> task;
    };
    int calls = 0;
    Owner worked;
    auto *owner = new Counter{&calls, {}};
    owner->task = vrax::spawn(touchOwnerAfterSleep(&worked)); // finishes with the clock
    bool joined = false;
    auto joiner = [](vrax::TaskHandle<> *h, bool *joined) -> Task<> {
        co_await h->join();
        *joined = true;
    };
    auto waiting = vrax::spawn(joiner(&owner->task, &joined));
    owner->task.onDone([owner]() { delete owner; });
    owner->task.onDone([owner]() { ++*owner->calls; }); // owner is gone by now
    clock.advance(2s);
    drainEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(joined) << "a waiter that is no owner still hears the end";
}

TEST_F(TaskTest, ReplacingAHandleCancelsThePreviousTask)
{
    Owner owner;
    owner.task = vrax::spawn(touchOwnerAfterSleep(&owner));
    owner.task = vrax::spawn(touchOwnerAfterSleep(&owner));
    drainEvents();
    clock.advance(1s);
    EXPECT_EQ(owner.writes, 1) << "only the second task may still run";
}

TEST_F(TaskTest, TaskMayDropItsOwnHandleWhileRunning)
{
    auto body = [](Owner *o) -> Task<> {
        co_await vrax::sleep(1s);
        o->task = {}; // e.g. a model clearing its field from inside the task
        ++o->writes;
    };
    Owner owner;
    owner.task = vrax::spawn(body(&owner));
    clock.advance(1s);
    drainEvents();
    EXPECT_EQ(owner.writes, 1);
    EXPECT_FALSE(owner.task.isValid());
}

TEST_F(TaskTest, JoinGivesResultToSeveralWaiters)
{
    auto produce = []() -> Task<int> {
        co_await vrax::sleep(5ms);
        co_return 7;
    };
    auto wait = [](vrax::TaskHandle<int> *h) -> Task<int> { co_return co_await h->join() * 2; };

    auto source = vrax::spawn(produce());
    auto a = vrax::spawn(wait(&source));
    auto b = vrax::spawn(wait(&source));
    clock.advance(5ms);
    drainEvents();
    ASSERT_TRUE(a.isDone() && b.isDone());
    EXPECT_EQ(a.takeResult(), 14);
    EXPECT_EQ(b.takeResult(), 14);
    EXPECT_EQ(source.takeResult(), 7);
}

TEST_F(TaskTest, SyncWaitReturnsAtOnceForFinishedWorkAndRethrows)
{
    auto immediate = []() -> Task<int> { co_return 5; };
    auto fails = []() -> Task<> {
        throw std::logic_error("bad");
        co_return;
    };
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(vrax::syncWait(immediate()), 5);
    EXPECT_THROW(vrax::syncWait(fails()), std::logic_error);

    vrax::ClockOverride realClock(vrax::Clock::system());
    auto realSleep = []() -> Task<int> {
        co_await vrax::sleep(5ms);
        co_return 1;
    };
    EXPECT_EQ(vrax::syncWait(realSleep()), 1);
    EXPECT_GE(t.elapsed(), 5);
}

TEST_F(TaskTest, AwaitingATaskThatHoldsNoCoroutineFailsInsteadOfCrashing)
{
    auto body = []() -> Task<int> {
        Task<int> empty;
        co_return co_await std::move(empty);
    };
    EXPECT_THROW(vrax::syncWait(body()), std::logic_error);
}

TEST_F(TaskTest, TakingAResultBeforeTheEndFailsInsteadOfCrashing)
{
    vrax::TaskHandle<int> empty;
    EXPECT_THROW(empty.takeResult(), std::logic_error);

    auto later = []() -> Task<int> {
        co_await vrax::sleep(1s);
        co_return 4;
    };
    auto handle = vrax::spawn(later());
    EXPECT_THROW(handle.takeResult(), std::logic_error);
    clock.advance(1s);
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(handle.takeResult(), 4);
}
