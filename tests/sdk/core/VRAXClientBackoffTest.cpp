#include "sdk/core/VRAXClientBackoff.h"

#include <gtest/gtest.h>

#include <QtCore/QString>

#include <cmath>

using namespace vrax;

TEST(RetryBackoff, WaitsGrowAndCap)
{
    struct Case
    {
        qint64 n;
        double status;
        double failure;
    };
    // Upper ends (jitter 1.0) of the waits before repeat n+1.
    const Case cases[] = {{0, 0.5, 1}, {1, 1, 2}, {2, 2, 4}, {3, 4, 8}, {4, 8, 8}, {40, 8, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_DOUBLE_EQ(statusBackoffSeconds(c.n, 1.0), c.status);
        EXPECT_DOUBLE_EQ(statusBackoffSeconds(c.n, 0.5), c.status / 2);
        EXPECT_DOUBLE_EQ(failureBackoffSeconds(c.n, 1.0), c.failure);
    }
    EXPECT_EQ(cappedRetryWaitSeconds(120), 60);
    EXPECT_EQ(cappedRetryWaitSeconds(1.5), 1.5);
    EXPECT_EQ(cappedRetryWaitSeconds(-3), 0);
    EXPECT_EQ(cappedRetryWaitSeconds(std::nan("")), 0);

    for (int i = 0; i < 1000; ++i) {
        const double j = retryJitter();
        ASSERT_GE(j, 0.5);
        ASSERT_LE(j, 1.0);
    }
}

TEST(RetryBackoff, ReconnectDelay)
{
    struct Case
    {
        qint64 attempt;
        quint64 base;
        quint64 cap;
        quint64 low;
        quint64 high;
    };
    const Case cases[] = {
        {1, 2000, 8000, 1000, 1999}, {2, 2000, 8000, 2000, 3999},
        {3, 2000, 8000, 4000, 7999}, {9, 2000, 8000, 4000, 7999},
        {1, 5000, 8000, 2500, 4999}, {2, 5000, 8000, 4000, 7999},
        {0, 2000, 8000, 1000, 1999}, {1, 0, 8000, 1, 1},
        {3, 2000, 0, 1, 1},          {1, 1, 1, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.attempt << " " << c.base << " " << c.cap);
        EXPECT_EQ(reconnectDelay(c.attempt, c.base, c.cap, 0.0), c.low);
        EXPECT_EQ(reconnectDelay(c.attempt, c.base, c.cap, std::nextafter(1.0, 0.0)), c.high);
        const quint64 random = reconnectDelay(c.attempt, c.base, c.cap);
        EXPECT_GE(random, c.low);
        EXPECT_LE(random, c.high);
    }
}

TEST(RetryBackoff, EventStreamContentType)
{
    EXPECT_TRUE(isEventStreamContentType(QStringLiteral("text/event-stream")));
    EXPECT_TRUE(isEventStreamContentType(QStringLiteral(" TEXT/Event-Stream ; charset=utf-8")));
    EXPECT_FALSE(isEventStreamContentType(QStringLiteral("application/json")));
    EXPECT_FALSE(isEventStreamContentType(QStringLiteral("")));
    EXPECT_FALSE(isEventStreamContentType(std::nullopt));
}
