#include "app/foundation/service/AppError.h"

#include "sdk/core/APIError.h"
#include "sdk/core/HTTPTransportError.h"
#include "sdk/core/VRAXError.h"
#include "sdk/core/async/CancellationError.h"

#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

#include <stdexcept>

using velko::AppError;
using velko::ErrorRecovery;
using velko::SettingsPane;
using K = AppError::Kind;

namespace {

std::optional<QString> s(const char *text)
{
    return QString::fromUtf8(text);
}

const std::optional<QString> none;

struct ClassifyCase
{
    qint64 status;
    std::optional<QString> code;
    std::optional<QString> reason;
    std::optional<qint64> wait;
    K kind;
    ErrorRecovery recovery;
};

void PrintTo(const ClassifyCase &c, std::ostream *os)
{
    *os << "status " << c.status << " code " << c.code.value_or(QStringLiteral("-")).toStdString() << " reason "
        << c.reason.value_or(QStringLiteral("-")).toStdString();
}

class Classify : public ::testing::TestWithParam<ClassifyCase>
{
};

TEST_P(Classify, ChoosesKindAndRecoveryAndKeepsWhatItWasGiven)
{
    const ClassifyCase &c = GetParam();
    const AppError error = AppError::classify(c.status, c.code, s("the detail"), s("corr-1"), c.wait, c.reason);
    EXPECT_EQ(AppError::kindName(error.kind), AppError::kindName(c.kind));
    EXPECT_TRUE(error.recovery == c.recovery);
    EXPECT_EQ(error.status, c.status);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.reason, c.reason);
    EXPECT_EQ(error.detail, s("the detail"));
    EXPECT_EQ(error.correlationId, s("corr-1"));
}

const auto workspaceSettings = ErrorRecovery::openSettings(SettingsPane::workspace);

INSTANTIATE_TEST_SUITE_P(
    Codes, Classify,
    ::testing::Values(
        ClassifyCase{401,
                     s("mfa_required"),
                     s("not_enrolled"),
                     {},
                     K::mfaNotEnrolled,
                     ErrorRecovery::openSettings(SettingsPane::account)},
        ClassifyCase{401, s("mfa_required"), none, {}, K::mfaRequired, ErrorRecovery::none()},
        ClassifyCase{401, s("mfa_required"), s("other"), {}, K::mfaRequired, ErrorRecovery::none()},
        ClassifyCase{403, s("COUNT_LIMIT_REACHED"), none, {}, K::planLimit, workspaceSettings},
        ClassifyCase{400, s("kb_storage_limit"), none, {}, K::planLimit, workspaceSettings},
        ClassifyCase{403, s("BUDGET_EXCEEDED"), none, {}, K::quotaExceeded, workspaceSettings},
        ClassifyCase{402, s("plan_upgrade_required"), none, {}, K::quotaExceeded, workspaceSettings},
        ClassifyCase{402, s("BILLING_PAST_DUE"), none, {}, K::billingProblem, ErrorRecovery::contactOwner()},
        ClassifyCase{403, s("provider_rate_limited"), none, {}, K::rateLimited, ErrorRecovery::retryAfter(30)},
        ClassifyCase{400, s("RATE_LIMIT_EXCEEDED"), none, 7, K::rateLimited, ErrorRecovery::retryAfter(7)},
        ClassifyCase{400, s("SCOPE_MISMATCH"), none, {}, K::noPermission, ErrorRecovery::contactOwner()},
        ClassifyCase{404, s("SIZE_LIMIT"), none, {}, K::payloadTooLarge, ErrorRecovery::none()},
        ClassifyCase{400, s("IDEMPOTENCY_KEY_REUSED"), none, {}, K::conflict, ErrorRecovery::retry()},
        // A code matches only as written; otherwise the status decides.
        ClassifyCase{404, s("forbidden"), none, {}, K::notFound, ErrorRecovery::none()},
        ClassifyCase{500, s("SOMETHING_NEW"), none, {}, K::serverUnavailable, ErrorRecovery::retry()}));

INSTANTIATE_TEST_SUITE_P(
    Statuses, Classify,
    ::testing::Values(ClassifyCase{400, none, none, {}, K::invalidInput, ErrorRecovery::none()},
                      ClassifyCase{415, none, none, {}, K::invalidInput, ErrorRecovery::none()},
                      ClassifyCase{422, none, none, {}, K::invalidInput, ErrorRecovery::none()},
                      ClassifyCase{401, none, none, {}, K::sessionEnded, ErrorRecovery::signInAgain()},
                      ClassifyCase{402, none, none, {}, K::quotaExceeded, workspaceSettings},
                      ClassifyCase{403, none, none, {}, K::noPermission, ErrorRecovery::contactOwner()},
                      ClassifyCase{410, none, none, {}, K::notFound, ErrorRecovery::none()},
                      ClassifyCase{412, none, none, {}, K::conflict, ErrorRecovery::retry()},
                      ClassifyCase{428, none, none, {}, K::conflict, ErrorRecovery::retry()},
                      ClassifyCase{413, none, none, {}, K::payloadTooLarge, ErrorRecovery::none()},
                      ClassifyCase{423, none, none, {}, K::locked, ErrorRecovery::contactOwner()},
                      ClassifyCase{429, none, none, {}, K::rateLimited, ErrorRecovery::retryAfter(30)},
                      ClassifyCase{429, none, none, 2, K::rateLimited, ErrorRecovery::retryAfter(2)},
                      ClassifyCase{501, none, none, {}, K::featureUnavailable, ErrorRecovery::none()},
                      ClassifyCase{500, none, none, {}, K::serverUnavailable, ErrorRecovery::retry()},
                      ClassifyCase{503, none, none, {}, K::serverUnavailable, ErrorRecovery::retry()},
                      ClassifyCase{599, none, none, {}, K::serverUnavailable, ErrorRecovery::retry()},
                      ClassifyCase{405, none, none, {}, K::unknown, ErrorRecovery::retry()},
                      ClassifyCase{408, none, none, {}, K::unknown, ErrorRecovery::retry()},
                      ClassifyCase{418, none, none, {}, K::unknown, ErrorRecovery::retry()},
                      ClassifyCase{302, none, none, {}, K::unknown, ErrorRecovery::retry()},
                      ClassifyCase{600, none, none, {}, K::unknown, ErrorRecovery::retry()},
                      ClassifyCase{-1, none, none, {}, K::unknown, ErrorRecovery::retry()}));

TEST(AppError, EqualityIgnoresIdentifierDetailAndReason)
{
    const AppError a = AppError::classify(409, s("X"), s("one"), s("c"), {}, s("r1"));
    const AppError b = AppError::classify(409, s("X"), s("two"), s("c"), {}, s("r2"));
    EXPECT_NE(a.id, b.id);
    EXPECT_TRUE(a == b);

    struct Pair
    {
        AppError left, right;
    };
    const Pair different[] = {
        {AppError(K::rateLimited, ErrorRecovery::retryAfter(5)),
         AppError(K::rateLimited, ErrorRecovery::retryAfter(6))},
        {AppError(K::planLimit, ErrorRecovery::openSettings(SettingsPane::account)),
         AppError(K::planLimit, ErrorRecovery::openSettings(SettingsPane::workspace))},
        {AppError(K::unknown, ErrorRecovery::retry()), AppError(K::unknown, ErrorRecovery::retry(), none, none, 0)},
        {AppError(K::unknown, ErrorRecovery::retry()),
         AppError(K::unknown, ErrorRecovery::retry(), none, none, std::nullopt, QString())},
        {AppError(K::unknown, ErrorRecovery::retry(), none, s("a")),
         AppError(K::unknown, ErrorRecovery::retry(), none, s("b"))},
        {AppError(K::unknown, ErrorRecovery::retry()), AppError(K::timeout, ErrorRecovery::retry())},
        {AppError(K::unknown, ErrorRecovery::retry()), AppError(K::unknown, ErrorRecovery::none())},
    };
    for (const Pair &p : different)
        EXPECT_FALSE(p.left == p.right) << p.left.what() << " vs " << p.right.what();
}

TEST(AppError, HeaderReadings)
{
    using H = velko::LowercasedHeaders;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1000000, Qt::UTC);
    struct Case
    {
        H headers;
        std::optional<qint64> wait;
    };
    const Case waits[] = {
        {{}, std::nullopt},
        {{{"retry-after", "2.1"}}, 3},
        {{{"retry-after", "0"}}, 1},
        {{{"retry-after", "-4"}}, 1},
        {{{"retry-after", "12"}}, 12},
        {{{"retry-after", "1e1"}}, 10},
        {{{"retry-after", " 5"}}, std::nullopt},
        {{{"retry-after", "0x10"}}, std::nullopt},
        {{{"retry-after", "inf"}}, std::nullopt},
        {{{"retry-after", "Wed, 21 Oct 2026 07:28:00 GMT"}}, std::nullopt},
        {{{"retry-after", "soon"}, {"x-ratelimit-reset", "1000010.5"}}, 11},
        {{{"x-ratelimit-reset", "999990"}}, std::nullopt},
        {{{"x-ratelimit-reset", "1000000"}}, std::nullopt},
    };
    for (const Case &c : waits)
        EXPECT_EQ(velko::retryAfterSeconds(c.headers, now), c.wait) << c.headers.keys().join(',').toStdString();

    struct AuthCase
    {
        const char *value;
        std::optional<QString> code, reason;
    };
    const AuthCase auths[] = {
        {"Bearer error=\"mfa_required\", realm=\"x\", reason=\"not_enrolled\"", s("mfa_required"), s("not_enrolled")},
        {"Bearer error=\"MFA_REQUIRED\"", none, none},
        {"Bearer reason=\"not_enrolled", none, none},
        {"Bearer reason=\"\"", none, s("")},
        {"Bearer reason=not_enrolled", none, none},
    };
    for (const AuthCase &c : auths) {
        const H headers{{"www-authenticate", QString::fromUtf8(c.value)}};
        EXPECT_EQ(velko::wwwAuthenticateCode(headers), c.code) << c.value;
        EXPECT_EQ(velko::wwwAuthenticateReason(headers), c.reason) << c.value;
    }
    EXPECT_EQ(velko::wwwAuthenticateCode({}), none);
}

struct ConversionCase
{
    const char *name;
    std::exception_ptr error;
    K kind;
    ErrorRecovery recovery;
    std::optional<QString> detail = std::nullopt;
    std::optional<QString> correlationId = std::nullopt;
    std::optional<qint64> status = std::nullopt;
    std::optional<QString> code = std::nullopt;
    std::optional<QString> reason = std::nullopt;
};

vrax::APIError apiError(qint64 status, vrax::Problem problem, vrax::HeaderMap headers)
{
    return vrax::APIError(status, std::move(problem), std::move(headers));
}

TEST(AppError, ConvertsEveryKindOfFailure)
{
    using vrax::VRAXError;
    vrax::Problem titled;
    titled.title = QStringLiteral("Title only");
    vrax::Problem full;
    full.title = QStringLiteral("T");
    full.detail = QStringLiteral("D");
    full.correlationId = QStringLiteral("problem-corr");

    const auto mk = [](auto e) { return std::make_exception_ptr(e); };
    // The client wraps every transport failure: an event stream whose
    // opening timed out reports a connection error around the time-out.
    const std::exception_ptr timedOutTransport =
        mk(vrax::HTTPTransportError(vrax::HTTPTransportError::Kind::timeout, QStringLiteral("timed out")));

    const ConversionCase cases[] = {
        {"cancellation", mk(vrax::CancellationError()), K::cancelled, ErrorRecovery::none()},
        {"api with problem", mk(VRAXError::api(apiError(404, full, {{"x-request-id", "req"}}))), K::notFound,
         ErrorRecovery::none(), s("D"), s("problem-corr"), 404},
        {"api title as detail, header ids",
         mk(VRAXError::api(apiError(403, titled, {{"x-correlation-id", "hc"}, {"x-request-id", "req"}}))),
         K::noPermission, ErrorRecovery::contactOwner(), s("Title only"), s("hc"), 403},
        {"api request id", mk(VRAXError::api(apiError(500, {}, {{"x-request-id", "req"}}))), K::serverUnavailable,
         ErrorRecovery::retry(), none, s("req"), 500},
        {"api two-factor header",
         mk(VRAXError::api(
             apiError(401, {}, {{"www-authenticate", "Bearer error=\"mfa_required\", reason=\"not_enrolled\""}}))),
         K::mfaNotEnrolled, ErrorRecovery::openSettings(SettingsPane::account), none, none, 401, s("mfa_required"),
         s("not_enrolled")},
        {"api rate limit", mk(VRAXError::api(apiError(429, {}, {{"retry-after", "4"}}))), K::rateLimited,
         ErrorRecovery::retryAfter(4), none, none, 429},
        {"connection", mk(VRAXError::connection(QStringLiteral("refused"))), K::offline, ErrorRecovery::retry(),
         s("refused")},
        {"connection timed out underneath", mk(VRAXError::connection(QStringLiteral("timed out"), timedOutTransport)),
         K::offline, ErrorRecovery::retry(), s("timed out")},
        {"connection task cancelled", mk(VRAXError::connection(QStringLiteral("x"), mk(vrax::CancellationError()))),
         K::cancelled, ErrorRecovery::none()},
        {"decoding", mk(VRAXError::decoding(QStringLiteral("bad shape"), "{}")), K::unexpectedResponse,
         ErrorRecovery::retry(), s("bad shape")},
        {"encoding", mk(VRAXError::encoding(QStringLiteral("nan"))), K::invalidInput, ErrorRecovery::none(), s("nan")},
        {"configuration", mk(VRAXError::configuration(QStringLiteral("no key"))), K::unknown, ErrorRecovery::none(),
         s("no key")},
        {"stream", mk(VRAXError::stream(QStringLiteral("dropped"))), K::streamFailed, ErrorRecovery::retry(),
         s("dropped")},
        {"timeout", mk(VRAXError::timeout()), K::timeout, ErrorRecovery::retry()},
        {"other", mk(std::runtime_error("disk full")), K::unknown, ErrorRecovery::retry(), s("disk full")},
    };
    for (const ConversionCase &c : cases) {
        SCOPED_TRACE(c.name);
        const AppError e = AppError::fromException(c.error);
        EXPECT_EQ(AppError::kindName(e.kind), AppError::kindName(c.kind));
        EXPECT_TRUE(e.recovery == c.recovery);
        EXPECT_EQ(e.detail, c.detail);
        EXPECT_EQ(e.correlationId, c.correlationId);
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.reason, c.reason);
    }

    const AppError original(K::conflict, ErrorRecovery::retry());
    EXPECT_EQ(AppError::fromException(std::make_exception_ptr(original)).id, original.id);
    EXPECT_EQ(AppError(VRAXError::timeout()).kind, K::timeout);
}

TEST(AppError, FreshIdempotencyKeyAgentOperationsAndAccessLost)
{
    struct Case
    {
        AppError error;
        bool fresh;
    };
    const Case cases[] = {
        {AppError::classify(409), true},
        {AppError::classify(409, s("OTHER")), true},
        {AppError::classify(409, s("IDEMPOTENCY_KEY_REUSED")), false},
        {AppError::classify(400, s("IDEMPOTENCY_KEY_REUSED")), false},
        {AppError::classify(401, s("mfa_required")), true},
        {AppError::classify(401, s("mfa_required"), none, none, {}, s("not_enrolled")), false},
        {AppError::classify(401), false},
        {AppError(K::conflict, ErrorRecovery::retry()), false},
        // 409 that a code turned into another kind
        {AppError::classify(409, s("FORBIDDEN")), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.error.needsFreshIdempotencyKey(), c.fresh) << c.error.what();

    const AppError suspended =
        AppError::classify(403, none, s("Agent is SUSPENDED by admin"), s("c")).forAgentOperation();
    EXPECT_EQ(suspended.kind, K::agentSuspended);
    EXPECT_TRUE(suspended.recovery == ErrorRecovery::contactOwner());
    EXPECT_EQ(suspended.correlationId, s("c"));
    EXPECT_EQ(suspended.status, 403);
    const AppError terminated = AppError::classify(410, s("GONE")).forAgentOperation();
    EXPECT_EQ(terminated.kind, K::agentTerminated);
    EXPECT_TRUE(terminated.recovery == ErrorRecovery::none());
    EXPECT_EQ(terminated.code, s("GONE"));
    const AppError plain403 = AppError::classify(403);
    EXPECT_EQ(plain403.forAgentOperation().id, plain403.id);

    EXPECT_TRUE(AppError::classify(403, none, none, none, {}, s("not_a_member")).isAccessLost());
    EXPECT_TRUE(AppError::classify(403, none, none, none, {}, s("membership_suspended")).isAccessLost());
    EXPECT_FALSE(AppError::classify(401, none, none, none, {}, s("not_a_member")).isAccessLost());
    EXPECT_FALSE(AppError::classify(403).isAccessLost());
}

} // namespace
