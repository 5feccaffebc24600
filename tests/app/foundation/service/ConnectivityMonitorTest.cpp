// The connectivity monitor over a network path that the test drives.
#include "app/foundation/service/ConnectivityMonitor.h"
#include "tests/support/doubles/NetworkPathDouble.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>

using namespace velko;

namespace {

using ScriptedPath = velko::test::NetworkPathDouble;

struct Fixture
{
    ScriptedPath *path = new ScriptedPath;
    std::shared_ptr<ConnectivityMonitor> monitor =
        makeModel<ConnectivityMonitor>(true, std::unique_ptr<NetworkPath>(path));

    // Updates reach the monitor on its own thread's next turn.
    void report(bool usable)
    {
        path->report(usable);
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST(ConnectivityMonitor, RunsRestoredHandlersOnlyWhenConnectivityReturns)
{
    Fixture f;
    QSignalSpy changed(f.monitor.get(), &Model::changed);
    QStringList runs;
    const QUuid a = f.monitor->addRestoredHandler([&] { runs << (f.monitor->isOnline() ? "a:online" : "a:offline"); });
    const QUuid b = f.monitor->addRestoredHandler([&] { runs << "b"; });

    f.report(true); // online already: nothing happens
    EXPECT_TRUE(f.monitor->isOnline());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(runs.isEmpty());

    f.report(false);
    EXPECT_FALSE(f.monitor->isOnline());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(runs.isEmpty());
    f.report(false);
    EXPECT_EQ(changed.count(), 1);

    f.report(true);
    EXPECT_EQ(changed.count(), 2);
    runs.sort();
    EXPECT_EQ(runs, (QStringList{"a:online", "b"}));

    runs.clear();
    f.report(true); // online to online
    EXPECT_TRUE(runs.isEmpty());

    f.monitor->removeRestoredHandler(b);
    f.report(false);
    f.report(true);
    EXPECT_EQ(runs, QStringList{"a:online"});
    f.monitor->removeRestoredHandler(a);
}

TEST(ConnectivityMonitor, AHandlerMayRemoveAnotherOrItselfWhileTheyRun)
{
    Fixture f;
    int first = 0, second = 0;
    QUuid one, two;
    one = f.monitor->addRestoredHandler([&] {
        ++first;
        f.monitor->removeRestoredHandler(two);
        f.monitor->removeRestoredHandler(one);
    });
    two = f.monitor->addRestoredHandler([&] {
        ++second;
        f.monitor->removeRestoredHandler(one);
        f.monitor->removeRestoredHandler(two);
    });
    f.report(false);
    f.report(true);
    EXPECT_EQ(first + second, 1); // whichever ran first removed the other
    f.report(false);
    f.report(true);
    EXPECT_EQ(first + second, 1);
}

TEST(ConnectivityMonitor, WithoutAPathKeepsItsInitialValue)
{
    const auto offline = makeModel<ConnectivityMonitor>(false, nullptr);
    EXPECT_FALSE(offline->isOnline());
    int runs = 0;
    offline->addRestoredHandler([&] { ++runs; });
    offline->setOnline(true);
    EXPECT_EQ(runs, 1);
}

TEST(ConnectivityMonitor, AnUpdateAfterTheMonitorIsGoneIsDropped)
{
    auto *path = new ScriptedPath;
    QPointer<ScriptedPath> alive(path);
    int restored = 0;
    {
        auto monitor = makeModel<ConnectivityMonitor>(false, std::unique_ptr<NetworkPath>(path));
        monitor->addRestoredHandler([&restored] { ++restored; });
        path->report(true); // queued, not yet applied
    }
    // Applied, the update would have run the restored handler (on a monitor
    // already destroyed, which the address sanitizer reports too).
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(restored, 0);
    EXPECT_TRUE(alive.isNull()); // the path went with its monitor

    // The same update with the monitor alive does run it: the drop above is
    // the monitor's absence, not a queue that never delivers.
    Fixture f;
    f.monitor->setOnline(false);
    f.monitor->addRestoredHandler([&restored] { ++restored; });
    f.report(true);
    EXPECT_EQ(restored, 1);
}
