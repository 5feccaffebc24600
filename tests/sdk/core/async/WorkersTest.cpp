// Work on other threads: the bounded pool and the serial queues.
#include "sdk/core/async/Promise.h"
#include "sdk/core/async/SerialQueue.h"
#include "sdk/core/async/TaskHandle.h"
#include "sdk/core/async/WorkerPool.h"

#include <gtest/gtest.h>

#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtTest/QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>

using vrax::Task;

namespace {

// Holds jobs on their threads until the test lets them go.
struct Gate
{
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    std::atomic<int> ran{0};

    void pass(const vrax::CancellationToken *token = nullptr)
    {
        int now = ++running;
        int seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        vrax::CancellationRegistration wake;
        if (token)
            wake = token->onCancel([this]() {
                std::lock_guard lock(mutex);
                cv.notify_all();
            });
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return open || (token && token->isCancelled()); });
        lock.unlock();
        --running;
        ++ran;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
};

template <class T>
std::string workerOutcome(vrax::TaskHandle<T> &h)
{
    if (!h.isDone())
        return "waiting";
    try {
        if constexpr (std::is_void_v<T>) {
            h.takeResult();
            return "done";
        } else {
            return "value " + std::to_string(h.takeResult());
        }
    } catch (const vrax::CancellationError &) {
        return "cancelled";
    } catch (const vrax::WorkerStopped &) {
        return "worker stopped";
    } catch (const std::exception &e) {
        return e.what();
    }
}

bool waitForWorkers(const std::function<bool()> &done)
{
    return QTest::qWaitFor(done, 5000);
}

Task<int> onPool(vrax::WorkerPool *pool, Gate *gate, int value, QThread **ranOn, QThread **resumedOn)
{
    int v = co_await pool->run([gate, value, ranOn]() {
        if (ranOn)
            *ranOn = QThread::currentThread();
        gate->pass();
        if (value < 0)
            throw std::runtime_error("job failed");
        return value * 2;
    });
    if (resumedOn)
        *resumedOn = QThread::currentThread();
    co_return v;
}

} // namespace

// A job written as a temporary inside co_await is destroyed twice by g++ 12:
// one that owns memory is refused at compile time; a named one is copied.
template <class F>
concept Submittable = requires(vrax::WorkerPool &p, F &&f)
{
    p.run(std::forward<F>(f));
};
using OwningJob = decltype([text = QString()]() { return text.size(); });
using PlainJob = decltype([n = 1]() { return n; });
static_assert(!Submittable<OwningJob>);
static_assert(Submittable<OwningJob &>);
static_assert(Submittable<PlainJob>);

TEST(WorkerPool, RunsWithinItsBoundAndResumesOnTheAwaitingThread)
{
    vrax::WorkerPool pool(2);
    Gate gate;
    QThread *ranOn = nullptr, *resumedOn = nullptr;
    std::vector<vrax::TaskHandle<int>> tasks;
    tasks.push_back(vrax::spawn(onPool(&pool, &gate, 1, &ranOn, &resumedOn)));
    for (int v : {2, 3, 4, -1})
        tasks.push_back(vrax::spawn(onPool(&pool, &gate, v, nullptr, nullptr)));
    ASSERT_TRUE(waitForWorkers([&] { return gate.running.load() == 2; }));
    gate.release();
    ASSERT_TRUE(
        waitForWorkers([&] { return std::all_of(tasks.begin(), tasks.end(), [](auto &t) { return t.isDone(); }); }));
    EXPECT_EQ(gate.peak.load(), 2);
    EXPECT_EQ(workerOutcome(tasks[0]), "value 2");
    EXPECT_EQ(workerOutcome(tasks[3]), "value 8");
    EXPECT_EQ(workerOutcome(tasks[4]), "job failed") << "the job's error reaches the awaiter";
    EXPECT_NE(ranOn, QThread::currentThread());
    EXPECT_EQ(resumedOn, QThread::currentThread());
}

TEST(WorkerPool, CancelledWaitEndsAtOnceAndTheJobIsSkippedOrTold)
{
    vrax::WorkerPool pool(1);
    Gate gate;
    std::atomic<bool> sawCancel{false};
    auto running = [](vrax::WorkerPool *p, Gate *g, std::atomic<bool> *saw) -> Task<> {
        co_await p->run([g, saw](const vrax::CancellationToken &token) {
            g->pass(&token);
            *saw = token.isCancelled();
        });
    };
    auto first = vrax::spawn(running(&pool, &gate, &sawCancel));
    ASSERT_TRUE(waitForWorkers([&] { return gate.running.load() == 1; }));
    auto queued = vrax::spawn(onPool(&pool, &gate, 5, nullptr, nullptr));

    queued.cancel();
    first.cancel();
    ASSERT_TRUE(waitForWorkers([&] { return queued.isDone() && first.isDone(); }))
        << "no wait outlasts its cancellation";
    EXPECT_EQ(workerOutcome(queued), "cancelled");
    EXPECT_EQ(workerOutcome(first), "cancelled");
    EXPECT_TRUE(waitForWorkers([&] { return sawCancel.load(); })) << "a running job sees its token cancelled";
    gate.release();
    // The queued job is skipped: the pool ends without running it.
}

TEST(WorkerPool, DestroyedPoolEndsEveryWaitAndWaitsForItsRunningJob)
{
    Gate gate;
    std::atomic<bool> sawCancel{false};
    vrax::TaskHandle<> running;
    vrax::TaskHandle<int> queued;
    {
        vrax::WorkerPool pool(1);
        auto body = [](vrax::WorkerPool *p, Gate *g, std::atomic<bool> *saw) -> Task<> {
            co_await p->run([g, saw](const vrax::CancellationToken &token) {
                g->pass(&token);
                *saw = token.isCancelled();
            });
        };
        running = vrax::spawn(body(&pool, &gate, &sawCancel));
        ASSERT_TRUE(waitForWorkers([&] { return gate.running.load() == 1; }));
        queued = vrax::spawn(onPool(&pool, &gate, 1, nullptr, nullptr));
    } // returns only after the running job has returned
    EXPECT_EQ(gate.ran.load(), 1);
    EXPECT_TRUE(sawCancel.load());
    ASSERT_TRUE(waitForWorkers([&] { return running.isDone() && queued.isDone(); }));
    EXPECT_EQ(workerOutcome(running), "done");
    EXPECT_EQ(workerOutcome(queued), "worker stopped");
}

// ---- serial queues

namespace {

Task<std::string> threadNameOfJob(vrax::SerialQueue *queue)
{
    co_return co_await queue->run([]() { return QThread::currentThread()->objectName().toStdString(); });
}

// A job that starts a timer on the queue's thread and answers when it fires.
Task<int> timerOnQueue(vrax::SerialQueue *queue)
{
    auto made = vrax::makePromise<int>(); // no structured binding in a coroutine (g++ 12)
    auto shared = std::make_shared<vrax::Promise<int>>(std::move(made.first));
    auto startTimer = [shared, context = queue->context()]() {
        QTimer::singleShot(0, context, [shared]() { shared->fulfil(11); });
    };
    co_await queue->run(startTimer);
    co_return co_await made.second;
}

struct Store
{
    explicit Store(QThread **madeOn, QThread **destroyedOn) : destroyedOn(destroyedOn)
    {
        *madeOn = QThread::currentThread();
    }
    ~Store() { *destroyedOn = QThread::currentThread(); }
    QThread **destroyedOn;
    std::vector<int> items;
};

} // namespace

TEST(SerialQueue, RunsJobsInOrderOnItsNamedThreadWithTimers)
{
    vrax::SerialQueue queue(QStringLiteral("ai.velko.file-cache"));
    auto name = vrax::spawn(threadNameOfJob(&queue));
    std::vector<int> order; // written by the jobs, on the queue's thread only
    std::vector<vrax::TaskHandle<>> jobs;
    for (int i = 0; i < 20; ++i) {
        auto body = [](vrax::SerialQueue *q, std::vector<int> *out, int i) -> Task<> {
            co_await q->run([out, i]() { out->push_back(i); });
        };
        jobs.push_back(vrax::spawn(body(&queue, &order, i)));
    }
    auto timer = vrax::spawn(timerOnQueue(&queue));
    ASSERT_TRUE(waitForWorkers([&] {
        return name.isDone() && timer.isDone()
               && std::all_of(jobs.begin(), jobs.end(), [](auto &j) { return j.isDone(); });
    }));
    EXPECT_EQ(name.takeResult(), "ai.velko.file-cache");
    EXPECT_EQ(timer.takeResult(), 11);
    std::vector<int> expected(20);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
}

TEST(SerialQueue, WorkerObjectLivesOnTheQueueAndQueuedJobsEndWhenItStops)
{
    QThread *madeOn = nullptr, *destroyedOn = nullptr, *queueThread = nullptr;
    Gate gate;
    vrax::TaskHandle<> blocked;
    vrax::TaskHandle<int> behind;
    {
        vrax::SerialWorker<Store> store(QStringLiteral("ai.velko.follow-up-storage"), &madeOn, &destroyedOn);
        queueThread = store.thread();
        EXPECT_EQ(madeOn, queueThread);

        auto append = [](vrax::SerialWorker<Store> *s, int v) -> Task<int> {
            co_return co_await s->call([v](Store &st) {
                st.items.push_back(v);
                return int(st.items.size());
            });
        };
        auto one = vrax::spawn(append(&store, 7));
        ASSERT_TRUE(waitForWorkers([&] { return one.isDone(); }));
        EXPECT_EQ(one.takeResult(), 1);

        auto block = [](vrax::SerialWorker<Store> *s, Gate *g) -> Task<> {
            co_await s->call([g](Store &, const vrax::CancellationToken &t) { g->pass(&t); });
        };
        blocked = vrax::spawn(block(&store, &gate));
        ASSERT_TRUE(waitForWorkers([&] { return gate.running.load() == 1; }));
        behind = vrax::spawn(append(&store, 8));
    }
    EXPECT_EQ(destroyedOn, queueThread) << "the worker object is destroyed on its own thread";
    ASSERT_TRUE(waitForWorkers([&] { return blocked.isDone() && behind.isDone(); }));
    EXPECT_EQ(workerOutcome(blocked), "done");
    EXPECT_EQ(workerOutcome(behind), "worker stopped") << "a job the queue never ran must not leave its waiter hanging";
}

namespace {

struct RefusingStore
{
    explicit RefusingStore(int) { throw std::runtime_error("the store's file is unreadable"); }
};

} // namespace

TEST(SerialQueue, WorkerWhoseObjectCannotBeMadeFailsEveryCall)
{
    vrax::SerialWorker<RefusingStore> store(QStringLiteral("ai.velko.follow-up-storage"), 1);
    ASSERT_TRUE(store.failure());

    auto use = [](vrax::SerialWorker<RefusingStore> *s) -> Task<int> {
        co_return co_await s->call([](RefusingStore &) { return 1; });
    };
    auto first = vrax::spawn(use(&store));
    auto second = vrax::spawn(use(&store));
    ASSERT_TRUE(waitForWorkers([&] { return first.isDone() && second.isDone(); }));
    EXPECT_EQ(workerOutcome(first), "the store's file is unreadable");
    EXPECT_EQ(workerOutcome(second), "the store's file is unreadable");
}
