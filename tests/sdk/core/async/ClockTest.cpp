// Clocks and sleeping on them.
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/Sleep.h"
#include "sdk/core/async/SyncWait.h"
#include "sdk/core/async/TaskHandle.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtTest/QTest>

#include <atomic>
#include <optional>

#include <string>
#include <vector>

using namespace std::chrono_literals;
using vrax::ClockKind;
using vrax::Task;

namespace {

struct Wake
{
    std::string who;
    std::chrono::nanoseconds at;
    bool operator==(const Wake &) const = default;
};

Task<> sleeper(std::string who, std::vector<std::chrono::milliseconds> waits, ClockKind kind, std::vector<Wake> *log)
{
    for (auto w : waits) {
        co_await vrax::sleep(w, kind);
        log->push_back({who, vrax::Clock::current().now(kind)});
    }
}

} // namespace

TEST(ManualClock, AdvanceWakesSleepersInDueOrderEachAtItsOwnTime)
{
    vrax::ManualClock clock;
    vrax::ClockOverride use(clock);
    const auto t0 = clock.monotonicNow();
    std::vector<Wake> log;

    // a: wakes at 1 s, then sleeps again and wakes at 3 s, inside the same advance.
    auto a = vrax::spawn(sleeper("a", {1000ms, 2000ms}, ClockKind::monotonic, &log));
    auto b = vrax::spawn(sleeper("b", {2500ms}, ClockKind::monotonic, &log));
    auto c = vrax::spawn(sleeper("c", {1000ms}, ClockKind::monotonic, &log)); // ties with a: after a
    auto late = vrax::spawn(sleeper("late", {6000ms}, ClockKind::monotonic, &log));

    clock.advance(999ms);
    EXPECT_TRUE(log.empty());
    clock.advance(4001ms);

    const std::vector<Wake> expected = {{"a", t0 + 1000ms}, {"c", t0 + 1000ms}, {"b", t0 + 2500ms}, {"a", t0 + 3000ms}};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(clock.monotonicNow(), t0 + 5000ms);
    EXPECT_EQ(clock.pendingCount(), 1);
    EXPECT_EQ(clock.nextDueIn(), std::chrono::nanoseconds(1000ms));
}

TEST(ManualClock, SuspendMovesContinuousAndWallTimeOnly)
{
    const QDateTime start(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    vrax::ManualClock clock(start);
    vrax::ClockOverride use(clock);
    std::vector<Wake> log;
    auto mono = vrax::spawn(sleeper("monotonic", {60s}, ClockKind::monotonic, &log));
    auto cont = vrax::spawn(sleeper("continuous", {60s}, ClockKind::continuous, &log));
    const auto m0 = clock.monotonicNow();

    clock.advanceSuspended(90s);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].who, "continuous");
    EXPECT_EQ(clock.monotonicNow(), m0);
    EXPECT_EQ(clock.wallNow(), start.addSecs(90));

    clock.advance(60s);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].who, "monotonic");

    clock.setWallTime(start.addDays(-1)); // the wall clock may jump back; the others do not
    EXPECT_EQ(clock.wallNow(), start.addDays(-1));
    EXPECT_EQ(clock.monotonicNow(), m0 + 60s);
}

TEST(SystemClock, ReadsTheThreeClocksAndSleepsForReal)
{
    auto &clock = vrax::Clock::system();
    const auto monotonic = clock.monotonicNow();
    const auto continuous = clock.continuousNow(); // read second: boot time also counts every suspend
    EXPECT_LE(monotonic, continuous);
    EXPECT_LE(qAbs(clock.wallNow().secsTo(QDateTime::currentDateTimeUtc())), 1);

    vrax::ClockOverride use(clock);
    for (auto kind : {ClockKind::monotonic, ClockKind::continuous}) {
        const auto before = clock.now(kind);
        std::vector<Wake> log;
        vrax::syncWait(sleeper("real", {15ms}, kind, &log));
        ASSERT_EQ(log.size(), 1u);
        EXPECT_GE(log[0].at - before, std::chrono::nanoseconds(15ms));
    }
}

TEST(SystemClock, CancelledRealSleepEndsWithoutWaiting)
{
    vrax::ClockOverride use(vrax::Clock::system());
    std::vector<Wake> log;
    auto handle = vrax::spawn(sleeper("long", {1h}, ClockKind::continuous, &log));
    handle.cancel();
    for (int i = 0; i < 5 && !handle.isDone(); ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(handle.isDone());
    EXPECT_THROW(handle.takeResult(), vrax::CancellationError);
    EXPECT_TRUE(log.empty());
}

namespace {

Task<> sleepFor(std::chrono::nanoseconds duration, ClockKind kind)
{
    co_await vrax::sleep(duration, kind);
}

} // namespace

TEST(Clocks, ASleepForEverDoesNotWrapRoundAndEndAtOnce)
{
    vrax::ManualClock manual;
    for (vrax::Clock *clock : {static_cast<vrax::Clock *>(&manual), &vrax::Clock::system()}) {
        vrax::ClockOverride use(*clock);
        for (auto kind : {ClockKind::monotonic, ClockKind::continuous}) {
            auto handle = vrax::spawn(sleepFor(std::chrono::nanoseconds::max(), kind));
            manual.advance(24h * 365);
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 30)
                QCoreApplication::processEvents();
            EXPECT_FALSE(handle.isDone());
            handle.cancel();
            for (int i = 0; i < 5 && !handle.isDone(); ++i)
                QCoreApplication::processEvents();
            ASSERT_TRUE(handle.isDone());
            EXPECT_THROW(handle.takeResult(), vrax::CancellationError);
        }
    }
}

namespace {

Task<> sleepAndNoteThread(std::atomic<QThread *> *wokeOn)
{
    co_await vrax::sleep(1s);
    wokeOn->store(QThread::currentThread());
}

} // namespace

TEST(ManualClock, ASleeperOnAnotherThreadWakesOnItsOwnThread)
{
    vrax::ManualClock clock;
    vrax::ClockOverride use(clock);
    QThread worker;
    worker.start();
    auto *onWorker = new QObject;
    onWorker->moveToThread(&worker);
    QObject::connect(&worker, &QThread::finished, onWorker, &QObject::deleteLater);

    std::atomic<QThread *> wokeOn{nullptr};
    std::optional<vrax::TaskHandle<>> handle; // used on the worker only
    QMetaObject::invokeMethod(
        onWorker, [&] { handle.emplace(vrax::spawn(sleepAndNoteThread(&wokeOn))); }, Qt::BlockingQueuedConnection);
    ASSERT_EQ(clock.pendingCount(), 1);

    clock.advance(1s); // from this thread
    EXPECT_TRUE(QTest::qWaitFor([&] { return wokeOn.load() != nullptr; }, 5000));
    EXPECT_EQ(wokeOn.load(), &worker);

    // A sleeper whose task ends before its firing arrives is not resumed.
    wokeOn.store(nullptr);
    QMetaObject::invokeMethod(
        onWorker, [&] { handle.emplace(vrax::spawn(sleepAndNoteThread(&wokeOn))); }, Qt::BlockingQueuedConnection);
    QSemaphore advanced;
    QMetaObject::invokeMethod(onWorker, [&] {
        advanced.acquire(); // the firing is queued behind this call
        handle.reset();
    });
    clock.advance(1s);
    advanced.release();
    QMetaObject::invokeMethod(
        onWorker, [] {}, Qt::BlockingQueuedConnection); // after anything queued before
    EXPECT_EQ(wokeOn.load(), nullptr);
    EXPECT_EQ(clock.pendingCount(), 0);

    worker.quit();
    worker.wait();
}
