// Cancellation callbacks bound to a QObject's thread.
#include "sdk/core/async/Cancellation.h"
#include "tests/support/ManualClockTest.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using velkotest::drainEvents;

} // namespace

TEST(Cancellation, ACallbackWithAContextRunsOnTheContextsThreadWhileTheContextLives)
{
    struct Case
    {
        const char *name;
        bool cancelFromAnotherThread;
        bool destroyContextFirst;
        bool dropRegistrationFirst;
        bool expectRun;
    };
    const Case cases[] = {
        {"cancelled on the context's thread", false, false, false, true},
        {"cancelled from another thread", true, false, false, true},
        {"context destroyed before", true, true, false, false},
        {"registration dropped before", true, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vrax::CancellationSource source;
        auto context = std::make_unique<QObject>();
        std::atomic<int> runs{0};
        QThread *ranOn = nullptr;
        auto registration = source.token().onCancel(context.get(), [&] {
            ++runs;
            ranOn = QThread::currentThread();
        });
        if (c.destroyContextFirst)
            context.reset();
        if (c.dropRegistrationFirst)
            registration.reset();
        if (c.cancelFromAnotherThread) {
            std::thread([&] { source.cancel(); }).join();
            EXPECT_EQ(runs.load(), 0) << "never on the cancelling thread";
        } else {
            source.cancel();
            EXPECT_EQ(runs.load(), 1) << "at once on its own thread";
        }
        drainEvents();
        EXPECT_EQ(runs.load(), c.expectRun ? 1 : 0);
        if (c.expectRun) {
            EXPECT_EQ(ranOn, QThread::currentThread());
        }
    }
}

TEST(Cancellation, ACallbackMayDestroyItsContext)
{
    vrax::CancellationSource source;
    auto *context = new QObject;
    bool ran = false;
    auto registration = source.token().onCancel(context, [&] {
        ran = true;
        delete context;
    });
    source.cancel();
    EXPECT_TRUE(ran);
}
