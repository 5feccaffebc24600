#include "app/platform/CallbackRouter.h"
#include "app/platform/linux/InstanceChannel.h"
#include "tests/support/app/SecondLaunch.h"

#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using velko::CallbackRouter;
using velko::InstanceChannel;

namespace {

void turnEventLoop()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

struct RunningInstance
{
    QTemporaryDir runtime;
    QString path = InstanceChannel::defaultSocketPath(runtime.path());
    InstanceChannel channel{path};
    CallbackRouter router;
    QStringList dropped;

    RunningInstance()
    {
        EXPECT_TRUE(channel.listen());
        QObject::connect(&channel, &InstanceChannel::addressReceived, &router, &CallbackRouter::deliver);
        QObject::connect(&router, &CallbackRouter::dropped, [this](const QString &why) { dropped.append(why); });
    }
};

TEST(CallbackRouterTest, EachReturnReachesTheAttemptWaitingOnItsHostAndPath)
{
    RunningInstance app;
    auto service = vrax::spawn(app.router.next(CallbackRouter::serviceSignInRoute()));
    auto signIn = vrax::spawn(app.router.next(CallbackRouter::signInRoute()));

    const QString serviceReturn = QStringLiteral("velko://MCP/oauth/callback?state=s1&code=c1");
    ASSERT_TRUE(app.channel.isListening());
    EXPECT_TRUE(velko::test::forwardFromSecondLaunch(serviceReturn, app.path));
    turnEventLoop();
    ASSERT_TRUE(service.isDone());
    EXPECT_EQ(service.takeResult(), std::optional<QString>(serviceReturn)) << "the host folds case";
    EXPECT_FALSE(signIn.isDone()) << "the sign-in still waits for its own return";

    const QString signInReturn = QStringLiteral("velko://auth/callback?code=a");
    EXPECT_TRUE(velko::test::forwardFromSecondLaunch(signInReturn, app.path));
    turnEventLoop();
    ASSERT_TRUE(signIn.isDone());
    EXPECT_EQ(signIn.takeResult(), std::optional<QString>(signInReturn));
    EXPECT_TRUE(app.dropped.isEmpty());
}

TEST(CallbackRouterTest, AReturnNoAttemptWaitsForIsDroppedWithItsExplanation)
{
    const struct
    {
        const char *address;
        bool serviceSignInWaits;
        const char *why;
    } cases[] = {
        {"velko://mcp/oauth/callback?state=s&code=c", false, "nobody waits on the service route"},
        {"velko://auth/callback?code=c", true, "the sign-in return while only a service sign-in waits"},
        {"velko://mcp/oauth/Callback?state=s&code=c", true, "paths compare exactly"},
        {"velko://mcp/oauth/callback/?state=s&code=c", true, "no trailing-slash tolerance"},
        {"velko:garbage", true, "no host at all"},
    };
    for (const auto &c : cases) {
        RunningInstance app;
        std::optional<vrax::TaskHandle<std::optional<QString>>> waiting;
        if (c.serviceSignInWaits)
            waiting.emplace(vrax::spawn(app.router.next(CallbackRouter::serviceSignInRoute())));
        EXPECT_TRUE(velko::test::forwardFromSecondLaunch(QString::fromLatin1(c.address), app.path)) << c.why;
        turnEventLoop();
        EXPECT_EQ(app.dropped,
                  QStringList{QStringLiteral("The sign-in reply didn't belong to this connection, so it was ignored.")})
            << c.why;
        if (waiting) {
            EXPECT_FALSE(waiting->isDone()) << c.why << ": the waiting attempt keeps waiting";
        }
    }
}

TEST(CallbackRouterTest, AReturnItsAttemptRefusesIsDroppedAndTheAttemptKeepsWaiting)
{
    RunningInstance app;
    const auto stateIsS1 = [](const QString &address) { return address.contains(QStringLiteral("state=S1&")); };
    auto service = vrax::spawn(app.router.next(CallbackRouter::serviceSignInRoute(), stateIsS1));

    // A return of another connection (an old tab, a forged link) ends nothing.
    EXPECT_TRUE(
        velko::test::forwardFromSecondLaunch(QStringLiteral("velko://mcp/oauth/callback?state=S0&code=x"), app.path));
    turnEventLoop();
    EXPECT_FALSE(service.isDone());
    EXPECT_TRUE(app.router.isWaiting(CallbackRouter::serviceSignInRoute()));
    EXPECT_EQ(app.dropped,
              QStringList{QStringLiteral("The sign-in reply didn't belong to this connection, so it was ignored.")});

    const QString own = QStringLiteral("velko://mcp/oauth/callback?state=S1&code=c1");
    EXPECT_TRUE(velko::test::forwardFromSecondLaunch(own, app.path));
    turnEventLoop();
    ASSERT_TRUE(service.isDone());
    EXPECT_EQ(service.takeResult(), std::optional<QString>(own));
    EXPECT_EQ(app.dropped.size(), 1);
}

TEST(CallbackRouterTest, CancellingOrReplacingAWaitEndsItWithNone)
{
    CallbackRouter router;
    const auto route = CallbackRouter::checkoutRoute();

    auto first = vrax::spawn(router.next(route));
    auto second = vrax::spawn(router.next(route));
    turnEventLoop();
    ASSERT_TRUE(first.isDone()) << "one attempt per route: the newer one wins";
    EXPECT_EQ(first.takeResult(), std::nullopt);

    router.cancel(route); // the in-app Cancel
    turnEventLoop();
    ASSERT_TRUE(second.isDone());
    EXPECT_EQ(second.takeResult(), std::nullopt);
    EXPECT_FALSE(router.isWaiting(route));

    // A task cancelled while it waits frees the route: a late return is dropped.
    auto third = vrax::spawn(router.next(route));
    third.cancel();
    turnEventLoop();
    EXPECT_FALSE(router.isWaiting(route));
    EXPECT_FALSE(router.deliver(QStringLiteral("velko://billing/checkout?result=success")));
    EXPECT_THROW(third.takeResult(), vrax::CancellationError);
}

} // namespace
