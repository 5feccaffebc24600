// Event streams against the loopback platform: what the consumer receives,
// the states it is told, the requests the platform sees, and how the stream
// ends. Waits run on the manual clock.
#include "tests/support/ClientFixture.h"

#include <QtNetwork/QTcpServer>

#include <limits>

using namespace velko::test;
using vrax::EventStream;
using vrax::RequestSpec;
using vrax::ServerEvent;
using vrax::StreamState;
using vrax::Task;
using vrax::VRAXError;

namespace {

// Takes events until the stream ends or `limit` have come, then drops the
// iterator (which closes the stream).
Task<bool> consume(EventStream stream, QList<ServerEvent> *received, qsizetype limit)
{
    auto events = stream.makeAsyncIterator();
    while (auto event = co_await events.next()) {
        received->append(*event);
        if (received->size() >= limit)
            break;
    }
    co_return true;
}

QList<QString> idsOf(const QList<ServerEvent> &events)
{
    QList<QString> ids;
    for (const auto &e : events)
        ids.append(e.id.value_or(QStringLiteral("-")));
    return ids;
}

QString describe(const QList<StreamState> &states)
{
    QStringList parts;
    for (const auto &s : states) {
        switch (s.kind()) {
        case StreamState::Kind::connecting:
            parts << "connecting";
            break;
        case StreamState::Kind::connected:
            parts << "connected";
            break;
        case StreamState::Kind::disconnected:
            parts << "disconnected";
            break;
        case StreamState::Kind::reconnecting:
            parts << QStringLiteral("reconnecting %1").arg(s.reconnectCount());
            break;
        }
    }
    return parts.join(u", ");
}

} // namespace

class EventStreamTest : public ClientFixture
{
protected:
    RequestSpec streamCall(const QString &method = QStringLiteral("GET"),
                           const QString &path = QStringLiteral("/api/v1/feed/stream"))
    {
        RequestSpec spec;
        spec.method = method;
        spec.path = path;
        spec.options.stream.onState = [this](const StreamState &s) { states.append(s); };
        return spec;
    }

    Outcome<bool> run(const EventStream &stream, qsizetype limit = std::numeric_limits<qsizetype>::max())
    {
        return drive(consume(stream, &received, limit));
    }

    QList<ServerEvent> received;
    QList<StreamState> states;
};

TEST_F(EventStreamTest, ResumesADroppedConnectionWithLastEventID)
{
    server.on("GET", "/api/v1/feed/stream",
              {ScriptedReply::stream({SseChunk::event(R"({"n":1})", "update", "1"),
                                      SseChunk::event(R"({"n":2})", "update", "2").after(50ms),
                                      SseChunk::raw("id: 99\ndata: half an ev").after(50ms)},
                                     StreamEnd::Drop),
               ScriptedReply::stream({SseChunk::comment(), SseChunk::event("three", "update", "3").after(50ms),
                                      SseChunk::event("bye", "done", "4")})});
    RequestSpec spec = streamCall();
    spec.options.stream.terminalEvents = {QStringLiteral("done")};
    const auto outcome = run(client().stream(spec));
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(idsOf(received), (QList<QString>{"1", "2", "3", "4"}));
    EXPECT_EQ(received[0].event, QStringLiteral("update"));
    EXPECT_EQ(received[0].data, QStringLiteral(R"({"n":1})"));
    EXPECT_EQ(describe(states), "connecting, connected, reconnecting 1, connected, disconnected");

    const auto sent = server.requests();
    ASSERT_GE(sent.size(), 2);
    EXPECT_EQ(sent[0].header("accept"), QByteArray("text/event-stream"));
    EXPECT_FALSE(sent[0].hasHeader("last-event-id"));
    EXPECT_EQ(sent.last().header("last-event-id"), QByteArray("2"));
    EXPECT_EQ(sent.last().header("authorization"), QByteArray("Bearer sk-test-key"));
    // The reconnect waited the first back-off step: 1 to 2 s by default.
    ASSERT_EQ(waits.size(), 1);
    EXPECT_GE(waits[0], 1000ms);
    EXPECT_LT(waits[0], 2000ms);
}

TEST_F(EventStreamTest, HowEachReplyEndsOrContinuesTheStream)
{
    const auto json = [](const QByteArray &body) { return ScriptedReply::json(200, body); };
    struct Case
    {
        const char *name;
        QString method;
        qint64 maxReconnects;
        QList<ScriptedReply> replies;
        qsizetype requests;
        QString states;
        QList<QString> ids;
        std::optional<VRAXError::Kind> error;
        std::optional<qint64> status;
    };
    const QList<Case> cases = {
        {"a 503, then events",
         "GET",
         5,
         {ScriptedReply::json(503, "{}"), ScriptedReply::stream({SseChunk::event("a", "done", "a")})},
         2,
         "connecting, reconnecting 1, connected, disconnected",
         {"a"},
         {},
         {}},
        {"a 401 never reconnects",
         "GET",
         5,
         {ScriptedReply::json(401, R"({"title":"bad key"})")},
         1,
         "connecting",
         {},
         VRAXError::Kind::api,
         401},
        {"rejections until the reconnects are spent",
         "GET",
         2,
         {ScriptedReply::json(500, "{}")},
         3,
         "connecting, reconnecting 1, reconnecting 2",
         {},
         VRAXError::Kind::api,
         500},
        {"[DONE] ends the stream and what follows is not read",
         "GET",
         5,
         {ScriptedReply::stream(
             {SseChunk::raw("id: x\ndata: last\n\ndata: [DONE]\n\n"), SseChunk::event("never", "", "y")},
             StreamEnd::Silent)},
         1,
         "connecting, connected, disconnected",
         {"x"},
         {},
         {}},
        {"[DONE] on an unterminated last line",
         "GET",
         5,
         {ScriptedReply::stream({SseChunk::raw("id: x\ndata: last\n\ndata: [DONE]")})},
         1,
         "connecting, connected, disconnected",
         {"x"},
         {},
         {}},
        {"fields that no blank line closed are still delivered",
         "GET",
         0,
         {ScriptedReply::stream({SseChunk::raw("id: t\ndata: tail")})},
         1,
         "connecting, connected, disconnected",
         {"t"},
         {},
         {}},
        {"a clean end without reconnects left",
         "GET",
         0,
         {ScriptedReply::stream({SseChunk::event("e", "", "1")})},
         1,
         "connecting, connected, disconnected",
         {"1"},
         {},
         {}},
        {"a GET reads a JSON reply as one event",
         "GET",
         0,
         {json(R"({"type":"status","event_id":"j1"})")},
         1,
         "connecting, connected, disconnected",
         {"j1"},
         {},
         {}},
        {"a POST wants an event stream",
         "POST",
         5,
         {json(R"({"title":"not a stream"})")},
         1,
         "connecting",
         {},
         VRAXError::Kind::api,
         200},
        {"a POST reads its stream once",
         "POST",
         5,
         {ScriptedReply::stream({SseChunk::event("p", "", "p1")})
              .header("Content-Type", "Text/Event-Stream; charset=utf-8")},
         1,
         "connecting, connected, disconnected",
         {"p1"},
         {},
         {}},
        {"a broken POST stream is an error",
         "POST",
         5,
         {ScriptedReply::stream({SseChunk::event("p", "", "p1"), SseChunk::raw("data: cut").after(50ms)},
                                StreamEnd::Drop)},
         1,
         "connecting, connected",
         {"p1"},
         VRAXError::Kind::connection,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        received.clear();
        states.clear();
        server.on("*", "/api/v1/feed/stream", c.replies);
        RequestSpec spec = streamCall(c.method);
        spec.options.stream.maxReconnects = c.maxReconnects;
        spec.options.stream.terminalEvents = {QStringLiteral("done")};
        const auto outcome = run(client().stream(spec));
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(server.requestCount(), c.requests);
        EXPECT_EQ(describe(states), c.states);
        EXPECT_EQ(idsOf(received), c.ids);
        EXPECT_EQ(outcome.error.has_value(), c.error.has_value());
        if (outcome.error && c.error) {
            EXPECT_EQ(outcome.error->kind(), *c.error) << outcome.error->what();
            EXPECT_EQ(outcome.error->status(), c.status);
        }
    }
}

TEST_F(EventStreamTest, RejectedStreamKeepsTheProblemBody)
{
    server.on("POST", "/api/v1/runs/stream", ScriptedReply::json(200, R"({"title":"not a stream","detail":"d"})"));
    const auto outcome = run(client().stream(streamCall("POST", "/api/v1/runs/stream")));
    ASSERT_TRUE(outcome.error);
    ASSERT_TRUE(outcome.error->apiError());
    EXPECT_EQ(outcome.error->apiError()->problem().title, QStringLiteral("not a stream"));
}

TEST_F(EventStreamTest, OpeningFailuresReconnectThenFail)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    vrax::Configuration c = configuration();
    c.baseURL = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();

    const auto outcome = run(client(c).stream(streamCall()));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), VRAXError::Kind::connection);
    EXPECT_EQ(describe(states),
              "connecting, reconnecting 1, reconnecting 2, reconnecting 3, reconnecting 4, reconnecting 5");
    // Each wait lies between half and all of the capped exponential value.
    ASSERT_EQ(waits.size(), 5);
    const std::chrono::milliseconds low[] = {1000ms, 2000ms, 4000ms, 4000ms, 4000ms};
    for (int i = 0; i < 5; ++i) {
        EXPECT_GE(waits[i], low[i]) << i;
        EXPECT_LT(waits[i], 2 * low[i]) << i;
    }

    states.clear();
    RequestSpec once = streamCall();
    once.options.stream.reconnect = false;
    EXPECT_TRUE(run(client(c).stream(once)).error);
    EXPECT_EQ(describe(states), "connecting");
}

TEST_F(EventStreamTest, RetryFromTheServerChangesTheBackOff)
{
    server.on("GET", "/api/v1/feed/stream",
              {ScriptedReply::stream({SseChunk::raw("retry: 5000\nid: 1\ndata: a\n\n")}),
               ScriptedReply::stream({SseChunk::raw("retry: 0\nid: 2\ndata: b\n\n")}),
               ScriptedReply::stream({SseChunk::event("c", "done", "3")})});
    RequestSpec spec = streamCall();
    spec.options.stream.terminalEvents = {QStringLiteral("done")};
    ASSERT_TRUE(run(client().stream(spec)).value);
    EXPECT_EQ(idsOf(received), (QList<QString>{"1", "2", "3"}));
    // Both reconnects follow a connection that delivered events: attempt 1
    // with the base of 5,000 ms (a retry of 0 changes nothing).
    ASSERT_EQ(waits.size(), 2);
    for (const auto wait : waits) {
        EXPECT_GE(wait, 2500ms);
        EXPECT_LT(wait, 5000ms);
    }
}

TEST_F(EventStreamTest, LongLivedConnectionResetsTheReconnectCount)
{
    server.on("GET", "/api/v1/feed/stream",
              {ScriptedReply::json(503, "{}"), ScriptedReply::json(503, "{}"), ScriptedReply::json(503, "{}"),
               ScriptedReply::json(503, "{}"),
               ScriptedReply::stream({SseChunk::comment(), SseChunk::comment().after(300ms)}),
               ScriptedReply::stream({SseChunk::event("x", "done")})});
    RequestSpec spec = streamCall();
    spec.options.stream.terminalEvents = {QStringLiteral("done")};
    bool moved = false;
    const auto outcome = drive(consume(client().stream(spec), &received, 10), [&](auto &) {
        // Up for 61 s (by the clock) before its second line arrives.
        if (!moved && states.contains(StreamState::connected())) {
            moved = true;
            clock.advance(61s);
        }
    });
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(describe(states), "connecting, reconnecting 1, reconnecting 2, reconnecting 3, reconnecting 4, "
                                "connected, reconnecting 1, connected, disconnected");
}

TEST_F(EventStreamTest, WatchdogCutsASilentConnection)
{
    autoAdvanceLimit = 121s;
    server.on("*", "/api/v1/feed/stream", ScriptedReply::stream({}, StreamEnd::Silent));

    // A GET reconnects after the cut, and ends once its reconnects are spent.
    RequestSpec get = streamCall();
    get.options.stream.inactivityTimeoutMillis = 120000;
    get.options.stream.maxReconnects = 1;
    const auto quiet = run(client().stream(get));
    ASSERT_TRUE(quiet.value);
    EXPECT_EQ(describe(states), "connecting, connected, reconnecting 1, connected, disconnected");
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_TRUE(server.waitForClientDisconnects(2));

    // Any other method reports the silence as a time-out.
    states.clear();
    RequestSpec post = streamCall("POST");
    post.options.stream.inactivityTimeoutMillis = 120000;
    const auto timedOut = run(client().stream(post));
    ASSERT_TRUE(timedOut.error);
    EXPECT_EQ(timedOut.error->kind(), VRAXError::Kind::timeout);
    EXPECT_EQ(describe(states), "connecting, connected");
}

TEST_F(EventStreamTest, EveryCompleteLineRestartsTheWatchdog)
{
    autoAdvanceLimit = 0ns;
    server.on("GET", "/api/v1/feed/stream",
              ScriptedReply::stream({SseChunk::comment().after(100ms), SseChunk::comment().after(100ms),
                                     SseChunk::comment().after(100ms)}));
    RequestSpec spec = streamCall();
    spec.options.stream.inactivityTimeoutMillis = 120000;
    spec.options.stream.maxReconnects = 0;
    std::chrono::nanoseconds moved{0};
    const auto outcome = drive(consume(client().stream(spec), &received, 10), [&](auto &) {
        // 100 s of silence after every line: never the full 120 s.
        if (clock.nextDueIn() == std::chrono::nanoseconds(120s)) {
            clock.advance(100s);
            moved += 100s;
        }
    });
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(describe(states), "connecting, connected, disconnected");
    // At least one line re-armed it (lines may arrive together), and more
    // than the time-out passed in all.
    EXPECT_GE(moved, 200s);
}

TEST_F(EventStreamTest, ConsumerThatStopsClosesTheTransfer)
{
    server.on("GET", "/api/v1/feed/stream",
              ScriptedReply::stream({SseChunk::event("1", "", "1"), SseChunk::event("2", "", "2")}, StreamEnd::Silent));
    const auto outcome = run(client().stream(streamCall()), 1);
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(idsOf(received), (QList<QString>{"1"}));
    EXPECT_TRUE(server.waitForClientDisconnects(1));
    // No state after the consumer left, and no second request.
    EXPECT_EQ(describe(states), "connecting, connected");
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(EventStreamTest, CancellingTheConsumerDuringAWaitEndsTheLoop)
{
    autoAdvanceLimit = 0ns;
    server.on("GET", "/api/v1/feed/stream", ScriptedReply::json(503, "{}"));
    const auto outcome = drive(consume(client().stream(streamCall()), &received, 10), [&](auto &handle) {
        if (!states.isEmpty() && states.last() == StreamState::reconnecting(1))
            handle.cancel();
    });
    EXPECT_TRUE(outcome.cancelled);
    clock.advance(10s);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(describe(states), "connecting, reconnecting 1");
}

TEST_F(EventStreamTest, RequestOfEveryAttempt)
{
    server.on("*", "/api/v1/runs/stream",
              {ScriptedReply::stream({SseChunk::event("a", "", "7")}, StreamEnd::Drop),
               ScriptedReply::stream({SseChunk::event("b", "done", "8")})});
    vrax::Configuration c = configuration();
    c.sseTokenInQuery = true;
    RequestSpec spec = streamCall("GET", "/api/v1/runs/stream");
    spec.headers = {{"last-event-id", "0"}};
    spec.idempotent = true;
    spec.query = {{"after", "5"}};
    spec.options.stream.terminalEvents = {QStringLiteral("done")};
    ASSERT_TRUE(run(client(c).stream(spec)).value);
    // (Qt may quietly repeat a GET whose connection dropped, so the
    // platform can see an extra copy of the first request.)
    const auto sent = server.requests();
    ASSERT_GE(sent.size(), 2);
    EXPECT_EQ(describe(states), "connecting, connected, reconnecting 1, connected, disconnected");
    // The caller's own header goes until an event carried an identifier.
    EXPECT_EQ(sent.first().header("last-event-id"), QByteArray("0"));
    EXPECT_EQ(sent.last().headerValues("last-event-id"), (QList<QByteArray>{"7"}));
    for (const auto &r : sent) {
        EXPECT_EQ(r.queryItemValues("token"), (QList<QString>{"sk-test-key"}));
        EXPECT_EQ(r.queryItem("after"), QStringLiteral("5"));
    }
    // One idempotency key for the iteration, a new one for the next.
    ASSERT_TRUE(sent[0].header("idempotency-key"));
    EXPECT_EQ(sent.last().header("idempotency-key"), sent[0].header("idempotency-key"));
    server.clearRequests();
    ASSERT_TRUE(run(client(c).stream(spec)).value);
    EXPECT_NE(server.requests().value(0).header("idempotency-key"), sent[0].header("idempotency-key"));
}

TEST_F(EventStreamTest, PostStreamWithABody)
{
    server.on("POST", "/api/v1/chat", ScriptedReply::stream({SseChunk::event("hi", "", "1")}));
    vrax::RequestOptions options;
    options.stream.onState = [this](const StreamState &s) { states.append(s); };
    options.stream.reconnect = true; // a POST never reconnects, whatever it asks
    const EventStream stream =
        client().stream(QStringLiteral("/api/v1/chat"), vrax::JSONValue(QStringLiteral("hello")), options);
    EXPECT_TRUE(stream.singleAttempt());
    EXPECT_FALSE(stream.options().reconnect);
    ASSERT_TRUE(run(stream).value);
    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].body, QByteArray(R"("hello")"));
    EXPECT_EQ(sent[0].header("content-type"), QByteArray("application/json"));
    EXPECT_TRUE(sent[0].hasHeader("idempotency-key"));
    EXPECT_EQ(describe(states), "connecting, connected, disconnected");

    // A body that does not encode fails the iteration, before any request.
    server.clearRequests();
    states.clear();
    const auto failed = run(client().stream(streamCall(), std::optional<vrax::JSONValue>(vrax::JSONValue::fromDouble(
                                                              std::numeric_limits<double>::quiet_NaN()))));
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->kind(), VRAXError::Kind::encoding);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(states.isEmpty());
}

TEST_F(EventStreamTest, TwoIterationsAreTwoConnections)
{
    server.on("GET", "/api/v1/feed/stream", ScriptedReply::stream({SseChunk::event("x", "done", "1")}));
    RequestSpec spec = streamCall();
    spec.options.stream.terminalEvents = {QStringLiteral("done")};
    const EventStream stream = client().stream(spec);
    ASSERT_TRUE(run(stream).value);
    ASSERT_TRUE(run(stream).value);
    EXPECT_EQ(idsOf(received), (QList<QString>{"1", "1"}));
    EXPECT_EQ(server.requestCount(), 2);
}
