#include "app/foundation/service/APIClientFactory.h"
#include "app/foundation/service/AppRequests.h"
#include "app/foundation/service/RequestHelper.h"

#include "sdk/core/QtHTTPTransport.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/TaskHandle.h"
#include "sdk/core/LibraryConstants.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/LoopbackServer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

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

template <class T>
struct Outcome
{
    std::optional<T> value;
    std::optional<AppError> error;
};

// The loopback platform and a manual clock: every wait the helper starts is
// recorded and skipped at once.
class RequestHelper : public ::testing::Test
{
protected:
    void TearDown() override
    {
        LoopbackServer::releaseClientConnections(*transport->networkAccessManager());
        server.stop();
    }

    vrax::VRAXClient client() const
    {
        vrax::Configuration c;
        c.apiKey = QStringLiteral("sk-test");
        c.baseURL = server.url();
        c.timeout = 100000; // far beyond every wait the tests skip
        return vrax::VRAXClient(c, transport);
    }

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

    // Runs `task` to its end; `hook` runs on every turn (to cancel it).
    template <class T>
    Outcome<T> drive(vrax::Task<T> task, const std::type_identity_t<std::function<bool(vrax::TaskHandle<T> &)>> &hook = {})
    {
        Outcome<T> outcome;
        auto handle = vrax::spawn(std::move(task));
        QElapsedTimer real;
        real.start();
        while (!handle.isDone()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (hook && hook(handle))
                continue;
            const auto due = clock.nextDueIn();
            if (due && *due <= advanceLimit && !handle.isDone()) {
                if (*due > 0s)
                    waits.append(std::chrono::duration_cast<std::chrono::seconds>(*due).count());
                clock.advance(*due);
            }
            if (real.elapsed() > 10000) {
                ADD_FAILURE() << "the task did not end";
                return outcome;
            }
        }
        try {
            outcome.value.emplace(handle.takeResult());
        } catch (const AppError &error) {
            outcome.error = error;
        }
        return outcome;
    }

    vrax::ManualClock clock;
    vrax::ClockOverride useClock{clock};
    LoopbackServer server;
    std::shared_ptr<vrax::QtHTTPTransport> transport = std::make_shared<vrax::QtHTTPTransport>();
    QList<qint64> waits;
    std::chrono::nanoseconds advanceLimit = 120s;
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
    const auto outcome = drive(velko::sendRetryingInFlight(client(), write()));
    ASSERT_TRUE(outcome.value) << (outcome.error ? outcome.error->what() : "");
    EXPECT_EQ(outcome.value->status, 201);
    EXPECT_EQ(outcome.value->body, QByteArray(R"({"id":"t1"})"));
    EXPECT_EQ(waits, QList<qint64>({2, 5, 30}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4);
    for (const auto &request : requests) {
        EXPECT_EQ(request.header("idempotency-key"), QByteArray("KEY-1"));
        EXPECT_EQ(request.body, QByteArray(R"({"n":1})"));
    }
}

TEST_F(RequestHelper, AWriteWithoutAKeyKeepsOneKeyAcrossResends)
{
    server.on("POST", "/api/v1/things", {accepted(R"({"error":"Accepted","retry_after_seconds":0})"),
                                         ScriptedReply::empty(204)});
    vrax::RequestSpec spec = write();
    spec.options.idempotencyKey.reset();
    const auto outcome = drive(velko::sendRetryingInFlight(client(), spec));
    ASSERT_TRUE(outcome.value);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    ASSERT_TRUE(requests[0].header("idempotency-key"));
    EXPECT_EQ(requests[0].header("idempotency-key"), requests[1].header("idempotency-key"));
}

TEST_F(RequestHelper, GivesUpAfterTheFourthInFlightAnswer)
{
    server.on("POST", "/api/v1/things", accepted(R"({"error":"Accepted","retry_after_seconds":1})"));
    const auto outcome = drive(velko::sendRetryingInFlight(client(), write()));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, K::timeout);
    EXPECT_TRUE(outcome.error->recovery == ErrorRecovery::retry());
    EXPECT_EQ(outcome.error->detail, QStringLiteral("Idempotent request still in flight"));
    EXPECT_EQ(outcome.error->status, 202);
    EXPECT_FALSE(outcome.error->correlationId);
    EXPECT_EQ(waits, QList<qint64>({1, 1, 1}));
    EXPECT_EQ(server.requestCount(), 4);
}

TEST_F(RequestHelper, OtherAnswersWith202AreOrdinarySuccesses)
{
    for (const QByteArray &body : {QByteArray(R"({"error":"accepted"})"), QByteArray(),
                                  QByteArray(R"({"retry_after_seconds":3})"),
                                  QByteArray(R"({"error":"Accepted","retry_after_seconds":1.5})"),
                                  QByteArray("queued")}) {
        server.clearRequests();
        server.on("POST", "/api/v1/things", ScriptedReply::text(202, body));
        const auto outcome = drive(velko::sendRetryingInFlight(client(), write()));
        ASSERT_TRUE(outcome.value) << body.constData();
        EXPECT_EQ(outcome.value->status, 202);
        EXPECT_EQ(outcome.value->body, body);
        EXPECT_EQ(server.requestCount(), 1);
    }
    EXPECT_TRUE(waits.isEmpty());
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
        {"401 header challenge",
         ScriptedReply::empty(401).header("WWW-Authenticate", "Bearer error=\"mfa_required\""), K::mfaRequired,
         ErrorRecovery::none(), none, none, QStringLiteral("mfa_required"), none},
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
        {"300 without location", ScriptedReply::empty(300), K::unknown, ErrorRecovery::retry(), none, none, none,
         none},
        {"mistyped problem", ScriptedReply::json(400, R"({"code":"SIZE_LIMIT","status":"400"})"), K::invalidInput,
         ErrorRecovery::none(), none, none, none, none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.on("POST", "/api/v1/things", c.reply);
        vrax::RequestSpec spec = write();
        spec.options.maxRetries = 0; // the client's own retries are not what is tested here
        const auto outcome = drive(velko::sendRetryingInFlight(client(), spec));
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

TEST_F(RequestHelper, AcceptedStatusesComeBackAsReplies)
{
    server.on("POST", "/api/v1/things", ScriptedReply::json(409, R"({"code":"launch_in_progress"})"));
    vrax::RequestSpec spec = write();
    spec.options.maxRetries = 0;
    const auto outcome = drive(velko::sendRetryingInFlight(client(), spec, {409}));
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(outcome.value->status, 409);
}

TEST_F(RequestHelper, CancellingDuringTheWaitEndsAtOnce)
{
    server.on("POST", "/api/v1/things", accepted());
    bool cancelled = false;
    const auto outcome = drive(velko::sendRetryingInFlight(client(), write()),
                               [&](vrax::TaskHandle<vrax::HTTPResponse> &handle) {
                                   if (!cancelled && clock.pendingCount() > 0 && server.requestCount() == 1) {
                                       handle.cancel();
                                       cancelled = true;
                                   }
                                   return cancelled; // never move the clock once cancelled
                               });
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, K::cancelled);
    EXPECT_TRUE(outcome.error->recovery == ErrorRecovery::none());
    EXPECT_FALSE(outcome.error->status);
    EXPECT_TRUE(waits.isEmpty());
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(RequestHelper, DecodingTypedAndEmptyReplies)
{
    vrax::RequestSpec spec = write();

    server.on("POST", "/api/v1/things", ScriptedReply::empty(204));
    const auto empty = drive(velko::sendDecoding<velko::NoContent>(client(), spec));
    EXPECT_TRUE(empty.value);
    const auto noEmptyValue = drive(velko::sendDecoding<velko::InviteDeclineReply>(client(), spec));
    ASSERT_TRUE(noEmptyValue.error);
    EXPECT_EQ(noEmptyValue.error->kind, K::unexpectedResponse);
    EXPECT_TRUE(noEmptyValue.error->recovery == ErrorRecovery::retry());
    EXPECT_EQ(noEmptyValue.error->status, 204);
    EXPECT_TRUE(noEmptyValue.error->detail);

    server.on("POST", "/api/v1/things", ScriptedReply::json(200, R"({"declined":true})"));
    const auto typed = drive(velko::sendDecoding<velko::InviteDeclineReply>(client(), spec));
    ASSERT_TRUE(typed.value);
    EXPECT_TRUE(typed.value->declined);

    server.on("POST", "/api/v1/things", ScriptedReply::json(200, R"({"declined":"yes"})"));
    const auto mistyped = drive(velko::sendDecoding<velko::InviteDeclineReply>(client(), spec));
    ASSERT_TRUE(mistyped.error);
    EXPECT_EQ(mistyped.error->kind, K::unexpectedResponse);
    EXPECT_EQ(mistyped.error->status, 200);

    // A failure is the helper's AppError, not a decoding one.
    spec.options.maxRetries = 0;
    server.on("POST", "/api/v1/things", ScriptedReply::json(404, R"({"detail":"no such thing"})"));
    const auto missing = drive(velko::sendDecoding<velko::NoContent>(client(), spec));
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

    advanceLimit = 0s; // the factory's 60-second time-out is not to be skipped
    for (const Case &c : cases) {
        server.clearRequests();
        const vrax::VRAXClient client = velko::APIClientFactory::makeClient(QStringLiteral("k-1"), c.workspace, transport);
        EXPECT_EQ(client.configuration().timeout, 60);
        EXPECT_EQ(client.configuration().maxRetries, 2);
        EXPECT_FALSE(client.configuration().sseTokenInQuery);
        ASSERT_TRUE(drive(velko::sendRetryingInFlight(client, spec)).value);
        ASSERT_EQ(server.requestCount(), 1);
        const auto request = server.requests().front();
        EXPECT_EQ(request.header("x-active-tenant"), c.header);
        EXPECT_EQ(request.header("authorization"), QByteArray("Bearer k-1"));
        const QByteArray agent = request.header("user-agent").value_or(QByteArray());
        EXPECT_TRUE(agent.endsWith(" " + velko::APIClientFactory::userAgentSuffix().toUtf8())) << agent.constData();
    }
}

} // namespace
