#include "sdk/core/APIError.h"
#include "sdk/core/VRAXError.h"

#include <gtest/gtest.h>

using namespace vrax;

namespace {

APIError withHeader(const char *name, const char *value, qint64 status = 429)
{
    return APIError(status, Problem{}, {{QString::fromLatin1(name), QString::fromUtf8(value)}});
}

} // namespace

TEST(APIError, KindAndRetryabilityFromStatus)
{
    struct Case
    {
        qint64 status;
        APIErrorKind kind;
        bool retryable;
    };
    const Case cases[] = {
        {400, APIErrorKind::badRequest, false},
        {401, APIErrorKind::authentication, false},
        {403, APIErrorKind::permissionDenied, false},
        {404, APIErrorKind::notFound, false},
        {408, APIErrorKind::other, true},
        {409, APIErrorKind::conflict, true},
        {410, APIErrorKind::gone, false},
        {413, APIErrorKind::payloadTooLarge, false},
        {418, APIErrorKind::other, false},
        {422, APIErrorKind::unprocessableEntity, false},
        {429, APIErrorKind::rateLimit, true},
        {500, APIErrorKind::server, true},
        {501, APIErrorKind::server, false},
        {502, APIErrorKind::server, true},
        {503, APIErrorKind::serviceUnavailable, true},
        {504, APIErrorKind::server, true},
        {599, APIErrorKind::server, false},
        {600, APIErrorKind::other, false},
        {99, APIErrorKind::other, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        const APIError error(c.status, {}, {});
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.isRetryable(), c.retryable);
        EXPECT_EQ(VRAXError::api(error).isRetryable(), c.retryable);
        EXPECT_EQ(VRAXError::api(error).status(), c.status);
    }
}

TEST(APIError, HeaderValues)
{
    struct RetryCase
    {
        const char *value;
        std::optional<double> seconds;
    };
    const RetryCase retry[] = {
        {"120", 120.0},
        {"1.5", 1.5},
        {"2e1", 20.0},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"", std::nullopt},
        {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
    };
    for (const RetryCase &c : retry) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(withHeader("retry-after", c.value).retryAfter(), c.seconds);
    }

    struct RemainingCase
    {
        const char *value;
        std::optional<qint64> count;
    };
    const RemainingCase remaining[] = {
        {"42", 42},
        {"+7", 7},
        {"-1", -1},
        {"4.0", std::nullopt},
        {"", std::nullopt},
        {"12345678901234567890", std::nullopt},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {" 1", std::nullopt},
        {"+", std::nullopt},
        {"\xD9\xA1", std::nullopt}, // Arabic-Indic one
    };
    for (const RemainingCase &c : remaining) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(withHeader("x-ratelimit-remaining", c.value).rateLimitRemaining(), c.count);
    }
    EXPECT_FALSE(APIError(429, {}, {}).retryAfter());
}

TEST(APIError, CorrelationIdAndDescription)
{
    Problem problem;
    problem.title = QStringLiteral("Not Found");
    problem.detail = QStringLiteral("No such agent");
    problem.correlationId = QStringLiteral("c-1");
    const HeaderMap headers{{"x-correlation-id", "abc"}};

    EXPECT_EQ(APIError(404, problem, headers).description(),
              QStringLiteral("404 Not Found \u2014 No such agent (correlationId: c-1)"));
    EXPECT_EQ(APIError(404, {}, headers).correlationId(), QStringLiteral("abc"));
    EXPECT_EQ(APIError(502, {}, {}).description(), QStringLiteral("502 HTTP error"));
    EXPECT_FALSE(APIError(502, {}, {}).correlationId());

    Problem emptyTitle;
    emptyTitle.title = QString("");
    EXPECT_EQ(APIError(500, emptyTitle, {}).description(), QStringLiteral("500 "));

    Problem withErrors;
    withErrors.errors = QList<FieldError>{{QStringLiteral("name"), QStringLiteral("required")}};
    EXPECT_EQ(APIError(422, withErrors, {}).fieldErrors(), *withErrors.errors);
    EXPECT_TRUE(APIError(422, {}, {}).fieldErrors().isEmpty());
}

TEST(APIError, HeaderMapLowerCasesNamesAndKeepsTheLaterValue)
{
    const HeaderMap headers = headerMap({{"X-Correlation-ID", "abc"},
                                         {"Retry-After", "120"},
                                         {"X-RateLimit-Remaining", "1"},
                                         {"x-ratelimit-REMAINING", "0"},
                                         {"X-\xC3\x84rger", "v"}});
    EXPECT_EQ(headers, (HeaderMap{{"x-correlation-id", "abc"},
                                  {"retry-after", "120"},
                                  {"x-ratelimit-remaining", "0"},
                                  {QStringLiteral("x-\u00e4rger"), "v"}}));

    Problem own;
    own.correlationId = QStringLiteral("");
    const APIError error(429, {}, headers);
    EXPECT_EQ(error.correlationId(), QStringLiteral("abc"));
    EXPECT_EQ(error.retryAfter(), 120.0);
    EXPECT_EQ(error.rateLimitRemaining(), 0);
    // The problem's own identifier wins, even when it is empty.
    EXPECT_EQ(APIError(429, own, headers).correlationId(), QStringLiteral(""));
}
