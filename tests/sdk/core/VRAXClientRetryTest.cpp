#include "sdk/core/VRAXClientRetry.h"

#include <gtest/gtest.h>

using namespace vrax;

namespace {

RequestSpec spec(const char *method, bool idempotent = false)
{
    RequestSpec s;
    s.method = QString::fromLatin1(method);
    s.path = QStringLiteral("/api/v1/x");
    s.idempotent = idempotent;
    return s;
}

// How many attempts a send makes when every attempt gets `status`.
int attemptsFor(const RequestSpec &s, qint64 status, const HeaderMap &headers = {})
{
    RetryState state(Configuration{}, s);
    int attempts = 1;
    while (state.afterStatus(status, headers))
        ++attempts;
    return attempts;
}

} // namespace

TEST(RetryState, WhichCallsAndStatusesRepeat)
{
    struct Case
    {
        const char *method;
        bool idempotent;
        qint64 status;
        int attempts;
    };
    const Case cases[] = {
        {"GET", false, 503, 3}, {"HEAD", false, 500, 3},  {"GET", false, 409, 3}, {"GET", false, 408, 3},
        {"GET", false, 429, 3}, {"GET", false, 502, 3},   {"GET", false, 504, 3}, {"GET", false, 501, 1},
        {"GET", false, 404, 1}, {"GET", false, 400, 1},   {"GET", false, 200, 1}, {"POST", false, 503, 1},
        {"POST", true, 503, 3}, {"DELETE", true, 500, 3}, {"get", false, 503, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.method << " " << c.idempotent << " " << c.status);
        EXPECT_EQ(attemptsFor(spec(c.method, c.idempotent), c.status), c.attempts);
    }
    EXPECT_EQ(attemptsFor(spec("GET"), 503, {{"x-should-retry", "false"}}), 1);
    EXPECT_EQ(attemptsFor(spec("GET"), 503, {{"x-should-retry", "true"}}), 3);

    RequestSpec none = spec("GET");
    none.options.maxRetries = 0;
    EXPECT_EQ(attemptsFor(none, 503), 1);
    none.options.maxRetries = -4;
    EXPECT_EQ(attemptsFor(none, 503), 1);
}

TEST(RetryState, IdempotencyKeyOnlyForIdempotentCalls)
{
    RequestSpec post = spec("POST");
    post.options.idempotencyKey = QStringLiteral("caller-key");
    EXPECT_FALSE(RetryState(Configuration{}, post).idempotencyKey());
    EXPECT_FALSE(RetryState(Configuration{}, post).retryPermitted());

    post.idempotent = true;
    EXPECT_EQ(RetryState(Configuration{}, post).idempotencyKey(), QStringLiteral("caller-key"));

    post.options.idempotencyKey.reset();
    const auto a = RetryState(Configuration{}, post).idempotencyKey();
    const auto b = RetryState(Configuration{}, post).idempotencyKey();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 36);
    EXPECT_EQ(*a, a->toUpper());
    EXPECT_NE(*a, *b);
}

TEST(RetryState, Waits)
{
    struct Case
    {
        const char *retryAfter;
        double low;
        double high;
    };
    const Case cases[] = {
        {"2", 2, 2},
        {"120", 60, 60},
        {"1.5", 1.5, 1.5},
        {"0", 0, 0},
        {"Wed, 21 Oct 2015 07:28:00 GMT", 0.25, 0.5},
        {nullptr, 0.25, 0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.retryAfter ? c.retryAfter : "none");
        RetryState state(Configuration{}, spec("GET"));
        HeaderMap headers;
        if (c.retryAfter)
            headers.insert("retry-after", QString::fromLatin1(c.retryAfter));
        const auto wait = state.afterStatus(429, headers);
        ASSERT_TRUE(wait);
        EXPECT_GE(*wait, c.low);
        EXPECT_LE(*wait, c.high);
    }

    // Statuses and failures share one count.
    RetryState mixed(Configuration{}, spec("GET"));
    const auto first = mixed.afterFailure();
    ASSERT_TRUE(first);
    EXPECT_GE(*first, 0.5);
    EXPECT_LE(*first, 1.0);
    const auto second = mixed.afterStatus(503, {});
    ASSERT_TRUE(second);
    EXPECT_GE(*second, 0.5);
    EXPECT_LE(*second, 1.0);
    EXPECT_FALSE(mixed.afterFailure());
}
