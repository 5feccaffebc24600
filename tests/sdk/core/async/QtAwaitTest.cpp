// Awaiting Qt signals and futures.
#include "sdk/core/async/Future.h"
#include "sdk/core/async/Signal.h"
#include "sdk/core/async/SyncWait.h"
#include "sdk/core/async/TaskHandle.h"

#include "tests/support/ManualClockTest.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QPromise>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <stdexcept>
#include <thread>

using vrax::Task;

class Emitter : public QObject
{
    Q_OBJECT
signals:
    void ping();
    void value(int v);
    void pair(int a, const QString &b);
};

namespace {

using velkotest::drainEvents;

class QtAwait : public ::testing::Test
{
protected:
    void TearDown() override { drainEvents(); }
};

Task<std::tuple<int, QString>> awaitPair(Emitter *e)
{
    co_return co_await vrax::signalOf(e, &Emitter::pair);
}

Task<int> awaitValueThenDeleteSender(Emitter *e, bool *resumedInsideEmit, bool *emitting)
{
    int v = co_await vrax::signalOf(e, &Emitter::value);
    *resumedInsideEmit = *emitting;
    delete e; // allowed: the waiter never resumes inside the emission
    co_return v;
}

Task<> awaitPing(Emitter *e)
{
    co_await vrax::signalOf(e, &Emitter::ping);
}

Task<bool> awaitTimerOnMainThread(QTimer *t)
{
    co_await vrax::signalOf(t, &QTimer::timeout); // a signal with Qt's private tag argument
    co_return QThread::currentThread() == qApp->thread();
}

template <class T>
Task<T> awaitFutureTask(QFuture<T> f)
{
    co_return co_await vrax::awaitFuture(std::move(f));
}

Task<bool> awaitWorkerFutureOnMainThread()
{
    auto promise = std::make_shared<QPromise<int>>();
    promise->start();
    std::thread worker([promise] {
        QThread::msleep(5);
        promise->addResult(21);
        promise->finish();
    });
    int v = co_await vrax::awaitFuture(promise->future());
    worker.join();
    co_return v == 21 && QThread::currentThread() == qApp->thread();
}

} // namespace

TEST_F(QtAwait, SignalGivesItsArgumentsAndOnlyTheFirstEmission)
{
    Emitter e;
    auto handle = vrax::spawn(awaitPair(&e));
    emit e.pair(1, "one");
    emit e.pair(2, "two");
    drainEvents();
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(handle.takeResult(), std::make_tuple(1, QString("one")));

    QTimer timer;
    timer.setSingleShot(true);
    timer.start(1);
    EXPECT_TRUE(vrax::syncWait(awaitTimerOnMainThread(&timer)));
}

TEST_F(QtAwait, WaiterResumesOutsideTheEmissionAndMayDeleteTheSender)
{
    auto *e = new Emitter;
    bool resumedInsideEmit = true;
    bool emitting = false;
    auto handle = vrax::spawn(awaitValueThenDeleteSender(e, &resumedInsideEmit, &emitting));
    emitting = true;
    emit e->value(42);
    emitting = false;
    drainEvents();
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(handle.takeResult(), 42);
    EXPECT_FALSE(resumedInsideEmit);
}

TEST_F(QtAwait, SignalFromAnotherThreadResumesOnTheAwaitingThread)
{
    Emitter e;
    auto check = [](Emitter *em) -> Task<bool> {
        co_await vrax::signalOf(em, &Emitter::value);
        co_return QThread::currentThread() == qApp->thread();
    };
    auto handle = vrax::spawn(check(&e));
    std::thread([&e] { emit e.value(3); }).join();
    for (int i = 0; i < 50 && !handle.isDone(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(handle.isDone());
    EXPECT_TRUE(handle.takeResult());
}

TEST_F(QtAwait, SignalWaitEndsOnCancellationOrSenderDestruction)
{
    auto *e = new Emitter;
    auto cancelled = vrax::spawn(awaitPing(e));
    auto orphaned = vrax::spawn(awaitPing(e));
    cancelled.cancel();
    drainEvents();
    ASSERT_TRUE(cancelled.isDone());
    EXPECT_THROW(cancelled.takeResult(), vrax::CancellationError);

    delete e;
    drainEvents();
    ASSERT_TRUE(orphaned.isDone());
    EXPECT_THROW(orphaned.takeResult(), vrax::SignalSenderDestroyed);
}

TEST_F(QtAwait, FutureGivesResultOrErrorAndResumesOnTheAwaitingThread)
{
    EXPECT_TRUE(vrax::syncWait(awaitWorkerFutureOnMainThread()));

    QPromise<int> failing;
    failing.start();
    failing.setException(std::make_exception_ptr(std::runtime_error("worker failed")));
    failing.finish();
    EXPECT_THROW(vrax::syncWait(awaitFutureTask(failing.future())), std::runtime_error);

    QPromise<void> abandoned;
    auto f = abandoned.future();
    abandoned.start();
    auto handle = vrax::spawn(awaitFutureTask(f));
    abandoned.future().cancel(); // the producer gives up
    abandoned.finish();
    drainEvents();
    ASSERT_TRUE(handle.isDone());
    EXPECT_THROW(handle.takeResult(), vrax::CancellationError);
}

TEST_F(QtAwait, CancellingTheTaskCancelsTheAwaitedFuture)
{
    QPromise<int> promise;
    promise.start();
    auto handle = vrax::spawn(awaitFutureTask(promise.future()));
    handle.cancel();
    drainEvents();
    ASSERT_TRUE(handle.isDone());
    EXPECT_THROW(handle.takeResult(), vrax::CancellationError);
    EXPECT_TRUE(promise.isCanceled()) << "the producer must learn that no one waits any more";
    promise.finish();
}

#include "QtAwaitTest.moc"
#include "tests/support/ManualClockTest.h"
