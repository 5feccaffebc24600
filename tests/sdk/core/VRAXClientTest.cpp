// The client against the loopback platform: attempts, waits, headers,
// decoding and cancellation as a caller sees them.
#include "tests/support/ClientFixture.h"

#include "sdk/schema/Projects.h"

#include <QtCore/QRegularExpression>

#include <limits>

using namespace velko::test;
using vrax::HTTPResponse;
using vrax::RequestSpec;
using vrax::Task;
using vrax::VRAXClient;
using vrax::VRAXError;

namespace {

RequestSpec call(const QString &method, const QString &path, bool idempotent = false)
{
    RequestSpec spec;
    spec.method = method;
    spec.path = path;
    spec.idempotent = idempotent;
    return spec;
}

Task<HTTPResponse> sendRaw(VRAXClient client, RequestSpec spec)
{
    co_return co_await client.sendRaw(std::move(spec));
}

Task<HTTPResponse> send(VRAXClient client, RequestSpec spec)
{
    co_return co_await client.send(std::move(spec));
}

template <class T>
Task<T> request(VRAXClient client, RequestSpec spec)
{
    co_return co_await client.request<T>(std::move(spec));
}

Task<QString> sendString(VRAXClient client, RequestSpec spec)
{
    co_return co_await client.sendString(std::move(spec));
}

Task<bool> sendVoid(VRAXClient client, RequestSpec spec)
{
    co_await client.sendVoid(std::move(spec));
    co_return true;
}

ScriptedReply status(int code)
{
    return ScriptedReply::json(code, R"({"title":"status )" + QByteArray::number(code) + R"("})");
}

} // namespace

class VRAXClientTest : public ClientFixture
{
};

TEST_F(VRAXClientTest, RepeatsOnlyWhatMayBeRepeated)
{
    struct Case
    {
        const char *name;
        QString method;
        bool idempotent;
        std::optional<qint64> maxRetries;
        QList<ScriptedReply> replies;
        qsizetype attempts;
        int finalStatus; // of sendRaw's reply
    };
    const auto noRetry = status(503).header("x-should-retry", "false");
    const auto mayRetry = status(503).header("x-should-retry", "true");
    const QList<Case> cases = {
        {"GET 503, 503, 200", "GET", false, {}, {status(503), status(503), status(200)}, 3, 200},
        {"GET 503 until the budget is spent", "GET", false, {}, {status(503)}, 3, 503},
        {"every retryable status",
         "GET",
         false,
         7,
         {status(408), status(409), status(429), status(500), status(502), status(503), status(504), status(200)},
         8,
         200},
        {"POST without idempotent is sent once", "POST", false, {}, {status(503), status(200)}, 1, 503},
        {"DELETE without idempotent is sent once", "DELETE", false, {}, {status(500), status(200)}, 1, 500},
        {"idempotent POST is repeated", "POST", true, {}, {status(503), status(200)}, 2, 200},
        {"x-should-retry false forbids it", "GET", false, {}, {noRetry, status(200)}, 1, 503},
        {"x-should-retry true changes nothing", "GET", false, {}, {mayRetry, status(200)}, 2, 200},
        {"404 is final", "GET", false, {}, {status(404), status(200)}, 1, 404},
        {"422 is final", "GET", false, {}, {status(422), status(200)}, 1, 422},
        {"501 is final", "GET", false, {}, {status(501), status(200)}, 1, 501},
        {"a budget of 0", "GET", false, 0, {status(503), status(200)}, 1, 503},
        {"a negative budget", "GET", false, -3, {status(503), status(200)}, 1, 503},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        server.on("*", "/api/v1/thing", c.replies);
        RequestSpec spec = call(c.method, "/api/v1/thing", c.idempotent);
        spec.options.maxRetries = c.maxRetries;
        const auto outcome = drive(sendRaw(client(), spec));
        ASSERT_TRUE(outcome.value);
        EXPECT_EQ(outcome.value->status, c.finalStatus);
        EXPECT_EQ(server.requestCount(), c.attempts);
    }
}

TEST_F(VRAXClientTest, RejectedReplyBecomesOneAPIError)
{
    server.on("GET", "/api/v1/thing",
              ScriptedReply::json(503, R"({"title":"Down","detail":"try later"})").header("X-Correlation-Id", "c-1"));
    const auto outcome = drive(send(client(), call("GET", "/api/v1/thing")));
    ASSERT_TRUE(outcome.error);
    ASSERT_EQ(outcome.error->kind(), VRAXError::Kind::api);
    const vrax::APIError &api = *outcome.error->apiError();
    EXPECT_EQ(api.status(), 503);
    EXPECT_EQ(api.problem().title, QStringLiteral("Down"));
    EXPECT_EQ(api.headers().value("x-correlation-id"), QStringLiteral("c-1"));
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(VRAXClientTest, WaitsWhatRetryAfterSaysUpToAMinute)
{
    struct Case
    {
        const char *name;
        QByteArray retryAfter;
        std::chrono::nanoseconds low, high;
    };
    const Case cases[] = {
        {"whole seconds, no jitter", "2", 2s, 2s},
        {"a fraction", "1.5", 1500ms, 1500ms},
        {"an exponent", "2e0", 2s, 2s},
        {"capped at 60 s", "120", 60s, 60s},
        {"zero", "0", 0s, 0s},
        {"an HTTP date falls back to the back-off", "Wed, 21 Oct 2026 07:28:00 GMT", 250ms, 500ms},
        {"a number with a unit falls back", "2s", 250ms, 500ms},
        {"a negative value does not wait", "-5", 0s, 0s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        waits.clear();
        server.on("GET", "/api/v1/limited", {status(429).header("Retry-After", c.retryAfter), status(200)});
        const auto outcome = drive(sendRaw(client(), call("GET", "/api/v1/limited")));
        ASSERT_TRUE(outcome.value);
        EXPECT_EQ(outcome.value->status, 200);
        EXPECT_EQ(server.requestCount(), 2);
        const auto waited = waits.isEmpty() ? 0ns : waits.first();
        EXPECT_LE(waits.size(), 1);
        EXPECT_GE(waited, c.low);
        EXPECT_LE(waited, c.high);
    }
}

TEST_F(VRAXClientTest, BacksOffExponentiallyWithJitter)
{
    // After a status the first wait is based on 0.5 s; after a transport
    // failure on 1 s.
    server.on("GET", "/api/v1/busy", {status(503)});
    RequestSpec spec = call("GET", "/api/v1/busy");
    spec.options.maxRetries = 5;
    drive(sendRaw(client(), spec));
    ASSERT_EQ(waits.size(), 5);
    const std::chrono::nanoseconds statusLow[] = {250ms, 500ms, 1s, 2s, 4s};
    for (int i = 0; i < 5; ++i) {
        EXPECT_GE(waits[i], statusLow[i]) << i;
        EXPECT_LE(waits[i], 2 * statusLow[i]) << i;
    }

    waits.clear();
    server.on("GET", "/api/v1/broken", ScriptedReply::json(200, R"({"a":"0123456789"})").dropAfter(4));
    const auto outcome = drive(send(client(), call("GET", "/api/v1/broken")));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), VRAXError::Kind::connection);
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/broken").size(), 3);
    ASSERT_EQ(waits.size(), 2);
    EXPECT_GE(waits[0], 500ms);
    EXPECT_LE(waits[0], 1s);
    EXPECT_GE(waits[1], 1s);
    EXPECT_LE(waits[1], 2s);
}

TEST_F(VRAXClientTest, IdempotentSendKeepsOneKeyForEveryAttempt)
{
    const QRegularExpression upperUUID(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    server.on("POST", "/api/v1/runs", {status(503), status(500), ScriptedReply::json(201, R"({})")});
    RequestSpec spec = call("POST", "/api/v1/runs", true);
    spec.body = vrax::RequestBody::json(R"({"x":1})");
    ASSERT_TRUE(drive(send(client(), spec)).value);
    auto sent = server.requests();
    ASSERT_EQ(sent.size(), 3);
    const auto key = sent[0].header("idempotency-key");
    ASSERT_TRUE(key);
    EXPECT_TRUE(upperUUID.match(QString::fromLatin1(*key)).hasMatch()) << key->constData();
    for (const auto &r : sent) {
        EXPECT_EQ(r.header("idempotency-key"), key);
        EXPECT_EQ(r.body, QByteArray(R"({"x":1})"));
    }

    // A second send is a new operation with a new key; a key given in the
    // options is used as it stands.
    server.clearRequests();
    drive(send(client(), spec));
    EXPECT_NE(server.requests()[0].header("idempotency-key"), key);
    server.clearRequests();
    spec.options.idempotencyKey = QStringLiteral("my-key");
    drive(send(client(), spec));
    for (const auto &r : server.requests())
        EXPECT_EQ(r.header("idempotency-key"), QByteArray("my-key"));

    // Not idempotent: no key, even when the options carry one.
    server.clearRequests();
    spec.idempotent = false;
    drive(send(client(), spec));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_FALSE(server.requests()[0].hasHeader("idempotency-key"));
}

TEST_F(VRAXClientTest, HeadersFromWeakestToStrongest)
{
    server.on("POST", "/api/v1/echo", ScriptedReply::json(200, "{}"));
    vrax::Configuration c = configuration();
    c.userAgentSuffix = QStringLiteral("VelkoMac/1.2 (34)");
    c.defaultHeaders = {{"X-Active-Tenant", "t-default"}, {"X-Level", "default"}, {"Accept", "text/plain"}};
    RequestSpec spec = call("POST", "/api/v1/echo", true);
    spec.headers = {{"X-Level", "call"}, {"X-Call", "1"}, {"Idempotency-Key", "from-call"}};
    spec.options.headers = {{"X-Option", "1"}, {"content-type", "application/merge-patch+json"}};
    spec.options.idempotencyKey = QStringLiteral("KEY-1");
    spec.body = vrax::RequestBody::json("{}");
    ASSERT_TRUE(drive(send(client(c), spec)).value);
    const auto r = server.requests().value(0);
    EXPECT_EQ(r.header("authorization"), QByteArray("Bearer sk-test-key"));
    EXPECT_EQ(r.header("user-agent"), QByteArray("VRAX-Cpp/0.10.0 VelkoMac/1.2 (34)"));
    EXPECT_EQ(r.header("accept"), QByteArray("text/plain")); // defaults beat Accept
    EXPECT_EQ(r.header("x-active-tenant"), QByteArray("t-default"));
    EXPECT_EQ(r.header("x-level"), QByteArray("call"));                              // the call beats defaults
    EXPECT_EQ(r.header("idempotency-key"), QByteArray("KEY-1"));                     // the key beats the call
    EXPECT_EQ(r.header("content-type"), QByteArray("application/merge-patch+json")); // options last
    EXPECT_EQ(r.header("x-option"), QByteArray("1"));

    // An empty key sends no Authorization at all.
    server.clearRequests();
    c.apiKey.clear();
    drive(send(client(c), spec));
    EXPECT_FALSE(server.requests().value(0).hasHeader("authorization"));
}

TEST_F(VRAXClientTest, TimeOutsRepeatThenFailAsTimeout)
{
    // The reply never comes within the 5 s time-out of the (manual) clock.
    server.on("GET", "/api/v1/slow", ScriptedReply::json(200, "{}").after(30s));
    vrax::Configuration c = configuration();
    c.timeout = 5;
    struct Case
    {
        const char *name;
        qint64 maxRetries;
        qsizetype attempts;
    };
    for (const Case &k : {Case{"no retries", 0, 1}, Case{"one retry", 1, 2}}) {
        SCOPED_TRACE(k.name);
        server.clearRequests();
        RequestSpec spec = call("GET", "/api/v1/slow");
        spec.options.maxRetries = k.maxRetries;
        // Back-offs pass at once; the time-out only once the request is in.
        autoAdvanceLimit = 1s;
        qsizetype timedOut = 0;
        const auto outcome = drive(send(client(c), spec), [&](auto &) {
            const auto due = clock.nextDueIn();
            if (due && *due == 5s && server.requestCount() > timedOut) {
                ++timedOut;
                clock.advance(5s);
            }
        });
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind(), VRAXError::Kind::timeout);
        EXPECT_EQ(server.requestCount(), k.attempts);
    }
}

TEST_F(VRAXClientTest, RequestDecodesTheReply)
{
    server.on("GET", "/api/v1/projects/deleted",
              ScriptedReply::json(200, R"({"deleted":true,"project_id":"p1","chats_kept":3})"));
    server.on("GET", "/api/v1/empty", ScriptedReply::empty(204));
    server.on("GET", "/api/v1/wrong", ScriptedReply::json(200, R"({"deleted":"yes"})"));
    server.on("GET", "/api/v1/garbage", ScriptedReply::text(200, "<html>oops</html>"));

    const auto project = drive(request<vrax::DeleteProjectResponse>(client(), call("GET", "/api/v1/projects/deleted")));
    ASSERT_TRUE(project.value);
    EXPECT_TRUE(project.value->deleted);
    EXPECT_EQ(project.value->projectId, QStringLiteral("p1"));
    EXPECT_EQ(project.value->chatsKept, 3);

    // An empty body reads as null: absent for an optional, null for a
    // JSONValue, a decoding failure for a record.
    const auto optional =
        drive(request<std::optional<vrax::DeleteProjectResponse>>(client(), call("GET", "/api/v1/empty")));
    ASSERT_TRUE(optional.value);
    EXPECT_FALSE(optional.value->has_value());
    const auto json = drive(request<vrax::JSONValue>(client(), call("GET", "/api/v1/empty")));
    ASSERT_TRUE(json.value);
    EXPECT_TRUE(json.value->isNull());

    struct Case
    {
        const char *path;
        QByteArray body;
    };
    for (const Case &c : {Case{"/api/v1/empty", ""}, Case{"/api/v1/wrong", R"({"deleted":"yes"})"},
                          Case{"/api/v1/garbage", "<html>oops</html>"}}) {
        SCOPED_TRACE(c.path);
        const auto failed = drive(request<vrax::DeleteProjectResponse>(client(), call("GET", c.path)));
        ASSERT_TRUE(failed.error);
        EXPECT_EQ(failed.error->kind(), VRAXError::Kind::decoding);
        EXPECT_EQ(failed.error->body(), c.body);
    }
}

TEST_F(VRAXClientTest, TextAndVoidForms)
{
    server.on("GET", "/api/v1/text", ScriptedReply::text(200, QByteArray("ok \xff\xfe end")));
    const auto text = drive(sendString(client(), call("GET", "/api/v1/text")));
    ASSERT_TRUE(text.value);
    EXPECT_TRUE(text.value->startsWith(u"ok "));
    EXPECT_TRUE(text.value->contains(QChar(0xFFFD)));
    EXPECT_TRUE(text.value->endsWith(u" end"));

    server.on("DELETE", "/api/v1/thing", ScriptedReply::json(404, R"({"title":"gone"})"));
    const auto removed = drive(sendVoid(client(), call("DELETE", "/api/v1/thing")));
    ASSERT_TRUE(removed.error);
    EXPECT_EQ(removed.error->status(), 404);
}

TEST_F(VRAXClientTest, UnusableBaseAddressFailsBeforeSending)
{
    vrax::Configuration c = configuration();
    c.baseURL = QUrl();
    const auto outcome = drive(send(client(c), call("GET", "/api/v1/thing")));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), VRAXError::Kind::configuration);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(VRAXClientTest, CancellationPassesThroughUnwrapped)
{
    // During a back-off wait: no further attempt.
    autoAdvanceLimit = 0ns;
    server.on("GET", "/api/v1/busy", {status(503)});
    const auto duringWait = drive(send(client(), call("GET", "/api/v1/busy")), [&](auto &handle) {
        if (server.requestCount() == 1 && clock.nextDueIn() && *clock.nextDueIn() <= 1s)
            handle.cancel();
    });
    EXPECT_TRUE(duringWait.cancelled);
    EXPECT_EQ(server.requestCount(), 1);

    // During the transfer: the connection is closed.
    server.clearRequests();
    server.on("GET", "/api/v1/slow", ScriptedReply::json(200, "{}").after(30s));
    const auto duringTransfer = drive(send(client(), call("GET", "/api/v1/slow")), [&](auto &handle) {
        if (server.requestCount() == 1)
            handle.cancel();
    });
    EXPECT_TRUE(duringTransfer.cancelled);
    EXPECT_TRUE(server.waitForClientDisconnects(1));
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(VRAXClientTest, ClientOutlivedByItsSend)
{
    // The send keeps what it needs: the handle that started it may go.
    server.on("GET", "/api/v1/thing", {status(503), status(200)});
    Task<HTTPResponse> task = [this]() {
        VRAXClient temporary = client();
        return temporary.send(call("GET", "/api/v1/thing"));
    }();
    const auto outcome = drive(std::move(task));
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(outcome.value->status, 200);
}

TEST_F(VRAXClientTest, EncodeRefusesNonFiniteNumbers)
{
    const VRAXClient c = client();
    const vrax::RequestBody ok = c.encode(vrax::JSONValue::fromDouble(1.5));
    ASSERT_TRUE(ok.asJson());
    EXPECT_EQ(ok.asJson()->data, QByteArray("1.5"));
    try {
        (void)c.encode(vrax::JSONValue::fromDouble(std::numeric_limits<double>::infinity()));
        ADD_FAILURE() << "expected an encoding error";
    } catch (const VRAXError &error) {
        EXPECT_EQ(error.kind(), VRAXError::Kind::encoding);
    }
}
