// The reconnect decisions of an event stream, apart from any connection.
#include "sdk/core/ReconnectPolicy.h"

#include <gtest/gtest.h>

#include <limits>

using namespace std::chrono_literals;
using vrax::ReconnectPolicy;
using vrax::StreamOptions;

namespace {

StreamOptions options(qint64 maxReconnects = 5, bool reconnect = true)
{
    StreamOptions o;
    o.maxReconnects = maxReconnects;
    o.reconnect = reconnect;
    return o;
}

} // namespace

TEST(ReconnectPolicy, EveryFailureCountsUntilTheLimit)
{
    for (const auto after : {&ReconnectPolicy::afterOpenFailure, &ReconnectPolicy::afterBrokenConnection}) {
        ReconnectPolicy policy(options());
        for (qint64 n = 1; n <= 5; ++n) {
            EXPECT_TRUE((policy.*after)());
            EXPECT_EQ(policy.count(), n);
        }
        EXPECT_FALSE((policy.*after)());
        EXPECT_EQ(policy.count(), 5);
    }
    ReconnectPolicy off(options(5, false));
    EXPECT_FALSE(off.afterOpenFailure());
    EXPECT_FALSE(off.afterBrokenConnection());
    EXPECT_FALSE(off.afterRejection(503));
    EXPECT_FALSE(off.afterBodyEnded(true));
    EXPECT_FALSE(off.afterBodyEnded(false));
    EXPECT_EQ(off.count(), 0);
}

TEST(ReconnectPolicy, ARejectedKeyNeverReconnects)
{
    ReconnectPolicy policy(options());
    EXPECT_FALSE(policy.afterRejection(401));
    EXPECT_EQ(policy.count(), 0);
    EXPECT_TRUE(policy.afterRejection(503));
    EXPECT_TRUE(policy.afterRejection(404));
    EXPECT_EQ(policy.count(), 2);
}

TEST(ReconnectPolicy, ACleanEndAfterEventsStartsTheCountAfresh)
{
    ReconnectPolicy policy(options());
    for (int i = 0; i < 4; ++i)
        policy.afterOpenFailure();
    EXPECT_TRUE(policy.afterBodyEnded(true));
    EXPECT_EQ(policy.count(), 1);
    EXPECT_TRUE(policy.afterBodyEnded(false));
    EXPECT_EQ(policy.count(), 2);

    // Spent reconnects do not stop a connection that delivered events...
    ReconnectPolicy spent(options(1));
    EXPECT_TRUE(spent.afterOpenFailure());
    EXPECT_FALSE(spent.afterBodyEnded(false));
    EXPECT_TRUE(spent.afterBodyEnded(true));
    // ...but with none allowed at all a clean end is the end.
    ReconnectPolicy none(options(0));
    EXPECT_FALSE(none.afterBodyEnded(true));
}

TEST(ReconnectPolicy, ALongLivedConnectionResetsTheCountAtItsNextLine)
{
    StreamOptions o = options();
    o.stabilityResetMillis = 60000;
    ReconnectPolicy policy(o);
    for (int i = 0; i < 4; ++i)
        policy.afterOpenFailure();
    policy.lineArrived(59999ms);
    EXPECT_EQ(policy.count(), 4);
    policy.lineArrived(60s);
    EXPECT_EQ(policy.count(), 0);
    EXPECT_TRUE(policy.afterBrokenConnection());
    EXPECT_EQ(policy.count(), 1);
}

TEST(ReconnectPolicy, TheServersRetryChangesLaterWaits)
{
    ReconnectPolicy policy(options());
    policy.afterOpenFailure();
    for (int i = 0; i < 20; ++i) {
        const auto wait = policy.delay();
        EXPECT_GE(wait, 1000ms);
        EXPECT_LT(wait, 2000ms);
    }
    for (const std::optional<qint64> ignored :
         {std::optional<qint64>(), std::optional<qint64>(0), std::optional<qint64>(-1)}) {
        policy.retryAdvised(ignored);
        EXPECT_EQ(policy.retryBaseMillis(), 2000u);
    }
    policy.retryAdvised(5000);
    EXPECT_EQ(policy.retryBaseMillis(), 5000u);
    for (int i = 0; i < 20; ++i) {
        const auto wait = policy.delay();
        EXPECT_GE(wait, 2500ms);
        EXPECT_LT(wait, 5000ms);
    }
    EXPECT_EQ(vrax::millisToNanos(std::numeric_limits<quint64>::max()).count() / 1000000,
              std::numeric_limits<qint64>::max() / 1000000);
}
