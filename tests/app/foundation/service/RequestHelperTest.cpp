#include "app/foundation/service/RequestHelper.h"
#include "app/foundation/service/APIClientFactory.h"
#include "app/foundation/service/AppRequests.h"

#include "sdk/core/LibraryConstants.h"
#include "tests/support/ClientFixture.h"
#include "tests/support/EnvironmentVariable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <type_traits>

using namespace std::chrono_literals;
using velko::AppError;
using velko::ErrorRecovery;
using velko::test::EnvironmentVariable;
using velko::test::LoopbackServer;
using velko::test::ScriptedReply;
using K = AppError::Kind;

namespace {

// The loopback platform and a manual clock: every wait the helper starts is
// recorded and skipped at once.
class RequestHelper : public velko::test::ClientFixture
{
protected:
    RequestHelper() { autoAdvanceLimit = 120s; }

    static vrax::RequestSpec write()
    {
        vrax::RequestSpec spec;
        spec.method = QStringLiteral("POST");
        spec.path = QStringLiteral("/api/v1/things");
        spec.body = vrax::RequestBody::json(R"({"n":1})");
        spec.idempotent = true;
        spec.options.idempotencyKey = QStringLiteral("KEY-1");
        return spec;
    }
};

ScriptedReply accepted(const QByteArray &body = R"({"error":"Accepted"})")
{
    return ScriptedReply::json(202, body);
}

TEST_F(RequestHelper, ResendsTheSameWriteWhileItIsInFlight)
{
    server.on("POST", "/api/v1/things",
              {accepted(R"({"error":"Accepted","retry_after_seconds":2})"), accepted().header("retry-after", "5"),
               accepted(), ScriptedReply::json(201, R"({"id":"t1"})")});
    const auto outcome = drive<AppError>(velko::sendRetryingInFlight(client(), write()));
    ASSERT_TRUE(outcome.value) << (outcome.error ? outcome.error->what() : "");
    EXPECT_EQ(outcome.value->status, 201);
    EXPECT_EQ(outcome.value->body, QByteArray(R"({"id":"t1"})"));
    EXPECT_EQ(waitedSeconds(), QList<qint64>({2, 5, 30}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4);
    for (const auto &request : requests) {
        EXPECT_EQ(request.header("idempotency-key"), QByteArray("KEY-1"));
        EXPECT_EQ(request.body, QByteArray(R"({"n":1})"));
    }
}

TEST_F(RequestHelper, AWriteWithoutAKeyKeepsOneKeyAcrossResends)
{
    server.on("POST", "/api/v1/things",
              {accepted(R"({"error":"Accepted","retry_after_seconds":0})"), ScriptedReply::empty(204)});
    vrax::RequestSpec spec = write();
    spec.options.idempotencyKey.reset();
    const auto outcome = drive<AppError>(velko::sendRetryingInFlight(client(), spec));
    ASSERT_TRUE(outcome.value);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    ASSERT_TRUE(requests[0].header("idempotency-key"));
    EXPECT_EQ(requests[0].header("idempotency-key"), requests[1].header("idempotency-key"));
}

TEST_F(RequestHelper, GivesUpAfterTheFourthInFlightAnswer)
{
    server.on("POST", "/api/v1/things", accepted(R"({"error":"Accepted","retry_after_seconds":1})"));
    const auto outcome = drive<AppError>(velko::sendRetryingInFlight(client(), write()));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, K::timeout);
    EXPECT_TRUE(outcome.error->recovery == ErrorRecovery::retry());
    EXPECT_EQ(outcome.error->detail, QStringLiteral("Idempotent request still in flight"));
    EXPECT_EQ(outcome.error->status, 202);
    EXPECT_FALSE(outcome.error->correlationId);
    EXPECT_EQ(waitedSeconds(), QList<qint64>({1, 1, 1}));
    EXPECT_EQ(server.requestCount(), 4);
}

TEST_F(RequestHelper, OtherAnswersWith202AreOrdinarySuccesses)
{
    for (const QByteArray &body :
         {QByteArray(R"({"error":"accepted"})"), QByteArray(), QByteArray(R"({"retry_after_seconds":3})"),
          QByteArray(R"({"error":"Accepted","retry_after_seconds":1.5})"), QByteArray("queued")}) {
        server.clearRequests();
        server.on("POST", "/api/v1/things", ScriptedReply::text(202, body));
        const auto outcome = drive<AppError>(velko::sendRetryingInFlight(client(), write()));
        ASSERT_TRUE(outcome.value) << body.constData();
        EXPECT_EQ(outcome.value->status, 202);
        EXPECT_EQ(outcome.value->body, body);
        EXPECT_EQ(server.requestCount(), 1);
    }
    EXPECT_TRUE(waitedSeconds().isEmpty());
}

TEST_F(RequestHelper, FailedRepliesBecomeTheirAppError)
{
    struct Case
    {
        const char *name;
        ScriptedReply reply;
        K kind;
        ErrorRecovery recovery;
        std::optional<QString> detail, correlationId, code, reason;
    };
    const std::optional<QString> none;
    const Case cases[] = {
        {"500 not json", ScriptedReply::text(500, "oops").header("X-Request-Id", "req-1"), K::serverUnavailable,
         ErrorRecovery::retry(), none, QStringLiteral("req-1"), none, none},
        {"403 title only", ScriptedReply::json(403, R"({"code":"FORBIDDEN","title":"Forbidden"})"), K::noPermission,
         ErrorRecovery::contactOwner(), QStringLiteral("Forbidden"), none, QStringLiteral("FORBIDDEN"), none},
        {"401 header challenge", ScriptedReply::empty(401).header("WWW-Authenticate", "Bearer error=\"mfa_required\""),
         K::mfaRequired, ErrorRecovery::none(), none, none, QStringLiteral("mfa_required"), none},
        {"problem over headers",
         ScriptedReply::json(403, R"({"detail":"gone","reason":"not_a_member","correlation_id":"p-1"})")
             .header("x-request-id", "req-2")
             .header("www-authenticate", "Bearer reason=\"other\""),
         K::noPermission, ErrorRecovery::contactOwner(), QStringLiteral("gone"), QStringLiteral("p-1"), none,
         QStringLiteral("not_a_member")},
        {"plan code", ScriptedReply::json(409, R"({"code":"COUNT_LIMIT_REACHED"})"), K::planLimit,
         ErrorRecovery::openSettings(velko::SettingsPane::workspace), none, none, QStringLiteral("COUNT_LIMIT_REACHED"),
         none},
        {"418 without code", ScriptedReply::empty(418), K::unknown, ErrorRecovery::retry(), none, none, none, none},
        {"300 without location", ScriptedReply::empty(300), K::unknown, ErrorRecovery::retry(), none, none, none, none},
        {"mistyped problem", ScriptedReply::json(400, R"({"code":"SIZE_LIMIT","status":"400"})"), K::invalidInput,
         ErrorRecovery::none(), none, none, none, none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.on("POST", "/api/v1/things", c.reply);
        vrax::RequestSpec spec = write();
        spec.options.maxRetries = 0; // the client's own retries are not what is tested here
        const auto outcome = drive<AppError>(velko::sendRetryingInFlight(client(), spec));
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(AppError::kindName(outcome.error->kind), AppError::kindName(c.kind))
            << outcome.error->detail.value_or(QString()).toStdString();
        EXPECT_TRUE(outcome.error->recovery == c.recovery);
        EXPECT_EQ(outcome.error->status, c.reply.status);
        EXPECT_EQ(outcome.error->detail, c.detail);
        EXPECT_EQ(outcome.error->correlationId, c.correlationId);
        EXPECT_EQ(outcome.error->code, c.code);
        EXPECT_EQ(outcome.error->reason, c.reason);
    }
}

TEST_F(RequestHelper, TransportFailuresAsTheClientReportsThem)
{
    vrax::RequestSpec spec = write();
    spec.options.maxRetries = 0;
    server.on("POST", "/api/v1/things", ScriptedReply::json(201, R"({"id":"t1"})").dropAfter(3));
    const auto dropped = drive<AppError>(velko::sendRetryingInFlight(client(), spec));
    ASSERT_TRUE(dropped.error);
    EXPECT_EQ(AppError::kindName(dropped.error->kind), AppError::kindName(K::offline));
    EXPECT_TRUE(dropped.error->recovery == ErrorRecovery::retry());
    EXPECT_FALSE(dropped.error->status);
    EXPECT_TRUE(dropped.error->detail);

    // The reply comes later than the request's one-second time-out, which
    // the clock passes at once.
    server.on("POST", "/api/v1/things", ScriptedReply::json(201, "{}").after(300ms));
    spec.options.timeout = 1;
    const auto silent = drive<AppError>(velko::sendRetryingInFlight(client(), spec));
    ASSERT_TRUE(silent.error);
    EXPECT_EQ(AppError::kindName(silent.error->kind), AppError::kindName(K::timeout));
    EXPECT_TRUE(silent.error->recovery == ErrorRecovery::retry());
    EXPECT_FALSE(silent.error->status);
}

TEST_F(RequestHelper, AcceptedStatusesComeBackAsReplies)
{
    server.on("POST", "/api/v1/things", ScriptedReply::json(409, R"({"code":"launch_in_progress"})"));
    vrax::RequestSpec spec = write();
    spec.options.maxRetries = 0;
    const auto outcome = drive<AppError>(velko::sendRetryingInFlight(client(), spec, {409}));
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(outcome.value->status, 409);
}

TEST_F(RequestHelper, CancellingDuringTheWaitEndsAtOnce)
{
    server.on("POST", "/api/v1/things", accepted());
    bool cancelled = false;
    const auto outcome = drive<AppError>(velko::sendRetryingInFlight(client(), write()),
                                         [&](vrax::TaskHandle<vrax::HTTPResponse> &handle) {
                                             if (!cancelled && clock.pendingCount() > 0 && server.requestCount() == 1) {
                                                 handle.cancel();
                                                 cancelled = true;
                                                 clockHeld = true; // never move the clock once cancelled
                                             }
                                         });
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, K::cancelled);
    EXPECT_TRUE(outcome.error->recovery == ErrorRecovery::none());
    EXPECT_FALSE(outcome.error->status);
    EXPECT_TRUE(waitedSeconds().isEmpty());
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(RequestHelper, DecodingTypedAndEmptyReplies)
{
    vrax::RequestSpec spec = write();

    server.on("POST", "/api/v1/things", ScriptedReply::empty(204));
    const auto empty = drive<AppError>(velko::sendDecoding<velko::NoContent>(client(), spec));
    EXPECT_TRUE(empty.value);
    const auto noEmptyValue = drive<AppError>(velko::sendDecoding<velko::InviteDeclineReply>(client(), spec));
    ASSERT_TRUE(noEmptyValue.error);
    EXPECT_EQ(noEmptyValue.error->kind, K::unexpectedResponse);
    EXPECT_TRUE(noEmptyValue.error->recovery == ErrorRecovery::retry());
    EXPECT_EQ(noEmptyValue.error->status, 204);
    EXPECT_TRUE(noEmptyValue.error->detail);

    server.on("POST", "/api/v1/things", ScriptedReply::json(200, R"({"declined":true})"));
    const auto typed = drive<AppError>(velko::sendDecoding<velko::InviteDeclineReply>(client(), spec));
    ASSERT_TRUE(typed.value);
    EXPECT_TRUE(typed.value->declined);

    server.on("POST", "/api/v1/things", ScriptedReply::json(200, R"({"declined":"yes"})"));
    const auto mistyped = drive<AppError>(velko::sendDecoding<velko::InviteDeclineReply>(client(), spec));
    ASSERT_TRUE(mistyped.error);
    EXPECT_EQ(mistyped.error->kind, K::unexpectedResponse);
    EXPECT_EQ(mistyped.error->status, 200);

    // A failure is the helper's AppError, not a decoding one.
    spec.options.maxRetries = 0;
    server.on("POST", "/api/v1/things", ScriptedReply::json(404, R"({"detail":"no such thing"})"));
    const auto missing = drive<AppError>(velko::sendDecoding<velko::NoContent>(client(), spec));
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->kind, K::notFound);
    EXPECT_EQ(missing.error->detail, QStringLiteral("no such thing"));
}

// --- The client factory --------------------------------------------------

TEST_F(RequestHelper, FactoryClientsCarryTheWorkspaceAndTheUserAgent)
{
    server.on("GET", "/api/v1/me", ScriptedReply::json(200, "{}"));
    const EnvironmentVariable base("VRAX_BASE_URL", server.url().toString().toUtf8());
    vrax::RequestSpec spec;
    spec.path = QStringLiteral("/api/v1/me");

    struct Case
    {
        std::optional<QString> workspace;
        std::optional<QByteArray> header;
    };
    const Case cases[] = {
        {QStringLiteral("ws-1"), QByteArray("ws-1")},
        {std::nullopt, std::nullopt},
    };
    // An empty workspace is still named in the configuration.
    EXPECT_EQ(velko::APIClientFactory::configuration(QStringLiteral("k"), QString()).defaultHeaders,
              (QMap<QString, QString>{{QStringLiteral("X-Active-Tenant"), QString()}}));
    EXPECT_TRUE(velko::APIClientFactory::configuration(QStringLiteral("k")).defaultHeaders.isEmpty());

    autoAdvanceLimit = 0s; // the factory's 60-second time-out is not to be skipped
    for (const Case &c : cases) {
        server.clearRequests();
        const vrax::VRAXClient client =
            velko::APIClientFactory::makeClient(QStringLiteral("k-1"), c.workspace, transport);
        EXPECT_EQ(client.configuration().timeout, 60);
        EXPECT_EQ(client.configuration().maxRetries, 2);
        EXPECT_FALSE(client.configuration().sseTokenInQuery);
        ASSERT_TRUE(drive<AppError>(velko::sendRetryingInFlight(client, spec)).value);
        ASSERT_EQ(server.requestCount(), 1);
        const auto request = server.requests().front();
        EXPECT_EQ(request.header("x-active-tenant"), c.header);
        EXPECT_EQ(request.header("authorization"), QByteArray("Bearer k-1"));
        const QByteArray agent = request.header("user-agent").value_or(QByteArray());
        EXPECT_TRUE(agent.endsWith(" " + velko::APIClientFactory::userAgentSuffix().toUtf8())) << agent.constData();
    }
}

} // namespace
