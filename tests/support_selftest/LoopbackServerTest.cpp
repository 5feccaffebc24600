// The loopback server seen from a real Qt client: what it answers, what it
// records, and how it misbehaves on purpose.
#include "tests/support/LoopbackServer.h"
#include "tests/support/LoopbackScenario.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>

#include <atomic>
#include <memory>

using namespace velko::test;
using namespace std::chrono_literals;

namespace {

// One exchange as the client saw it, with the time each piece of the body
// arrived.
struct Exchange
{
    QPointer<QNetworkReply> reply;
    QElapsedTimer clock;
    QByteArray body;
    QList<std::pair<qint64, QByteArray>> pieces;
    bool finished = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;

    int status() const { return reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0; }
    QByteArray header(const QByteArray &name) const { return reply ? reply->rawHeader(name) : QByteArray(); }
    bool waitFinished(int ms = 5000)
    {
        return QTest::qWaitFor([this] { return finished; }, ms);
    }
};

class Client
{
public:
    ~Client() { LoopbackServer::releaseClientConnections(manager); }

    std::unique_ptr<Exchange> send(const QByteArray &method, const QUrl &url, const QByteArray &body = {},
                                   const QList<std::pair<QByteArray, QByteArray>> &headers = {})
    {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        auto ex = std::make_unique<Exchange>();
        ex->clock.start();
        ex->reply = manager.sendCustomRequest(request, method, body);
        Exchange *e = ex.get();
        QObject::connect(e->reply, &QNetworkReply::readyRead, e->reply, [e] {
            const QByteArray piece = e->reply->readAll();
            e->body += piece;
            e->pieces.append({e->clock.elapsed(), piece});
        });
        QObject::connect(e->reply, &QNetworkReply::finished, e->reply, [e] {
            e->body += e->reply->readAll();
            e->error = e->reply->error();
            e->finished = true;
        });
        return ex;
    }

    // Sends and waits for the whole reply.
    std::unique_ptr<Exchange> fetch(const QByteArray &method, const QUrl &url, const QByteArray &body = {},
                                    const QList<std::pair<QByteArray, QByteArray>> &headers = {})
    {
        auto ex = send(method, url, body, headers);
        EXPECT_TRUE(ex->waitFinished()) << method.constData() << ' ' << qPrintable(url.toString());
        return ex;
    }

    QNetworkAccessManager manager;
};

// The bytes of one response as they came over the wire, up to the moment the
// server closed the connection. Qt de-chunks a body and, at times, reports a
// chunked body the server cut short as complete, so a cut is checked here.
QByteArray rawResponse(const LoopbackServer &server, const QByteArray &path)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    EXPECT_TRUE(socket.waitForConnected(5000));
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray bytes;
    QElapsedTimer clock;
    clock.start();
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 5000) {
        socket.waitForReadyRead(100);
        bytes += socket.readAll();
    }
    bytes += socket.readAll();
    EXPECT_NE(socket.state(), QAbstractSocket::ConnectedState) << "the server kept the connection open";
    return bytes;
}

TEST(LoopbackServer, RoutesByMethodAndPathWithTheLastMatchWinning)
{
    LoopbackServer server;
    server.on("GET", "/v1/items", ScriptedReply::json(200, R"({"route":"exact"})"));
    server.on("*", "/v1/any", ScriptedReply::text(200, "any method"));
    server.on("GET", "/v1/files/*", ScriptedReply::text(200, "prefix"));
    server.on("GET", "/v1/files/special", ScriptedReply::text(200, "override"));
    server.onMatch("DELETE", QRegularExpression("^/v1/runs/[^/]+$"), {ScriptedReply::empty(204)});

    struct Case
    {
        QByteArray method;
        QByteArray path;
        int status;
        QByteArray body;
    };
    const Case cases[] = {
        {"GET", "/v1/items", 200, R"({"route":"exact"})"},
        {"GET", "/v1/items?limit=2", 200, R"({"route":"exact"})"}, // the query is not part of the path
        {"POST", "/v1/items", 404, R"({"error":"no route for this request"})"},
        {"GET", "/v1/items/", 404, R"({"error":"no route for this request"})"},
        {"PATCH", "/v1/any", 200, "any method"},
        {"GET", "/v1/files/a%2Fb", 200, "prefix"},
        {"GET", "/v1/files/special", 200, "override"},
        {"DELETE", "/v1/runs/r_1", 204, ""},
        {"DELETE", "/v1/runs/r_1/steps", 404, R"({"error":"no route for this request"})"},
    };
    Client client;
    for (const Case &c : cases) {
        SCOPED_TRACE((c.method + ' ' + c.path).constData());
        auto ex = client.fetch(c.method, server.url(QString::fromUtf8(c.path)));
        EXPECT_EQ(ex->status(), c.status);
        EXPECT_EQ(ex->body, c.body);
    }
    ASSERT_EQ(server.requestCount(), qsizetype(std::size(cases)));
    EXPECT_EQ(server.requests()[5].path, "/v1/files/a%2Fb"); // recorded as sent
    EXPECT_EQ(server.requests()[5].decodedPath(), "/v1/files/a/b");
}

TEST(LoopbackServer, RecordsWhatTheClientSent)
{
    LoopbackServer server;
    server.on("POST", "/v1/upload", ScriptedReply::json(201, "{}"));
    Client client;

    const QByteArray multipart = "--vrax-B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n"
                                 "Content-Type: text/plain\r\n\r\nhello\r\n--vrax-B--\r\n";
    auto ex = client.fetch(
        "POST", server.url("/v1/upload?b=2&a=1&a=x%20y&plus=1+2&flag"), multipart,
        {{"Content-Type", "multipart/form-data; boundary=vrax-B"}, {"Idempotency-Key", "K-1"}, {"X-Trace", "one"}});
    ASSERT_EQ(ex->status(), 201);
    ASSERT_TRUE(server.waitForRequests(1));

    const RecordedRequest r = server.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v1/upload");
    EXPECT_EQ(r.rawQuery, "b=2&a=1&a=x%20y&plus=1+2&flag");
    const QList<std::pair<QString, QString>> query{{"b", "2"}, {"a", "1"}, {"a", "x y"}, {"plus", "1 2"}, {"flag", ""}};
    EXPECT_EQ(r.query, query);
    EXPECT_EQ(r.queryItem("a"), "1");
    EXPECT_EQ(r.queryItemValues("a"), (QList<QString>{"1", "x y"}));
    EXPECT_EQ(r.queryItem("missing"), std::nullopt);
    // A multipart body is kept whole, with its own content type.
    EXPECT_EQ(r.body, multipart);
    EXPECT_EQ(r.header("content-type"), "multipart/form-data; boundary=vrax-B");
    EXPECT_EQ(r.header("IDEMPOTENCY-KEY"), "K-1");
    EXPECT_FALSE(r.hasHeader("Authorization"));
    EXPECT_GT(r.clientPort, 0);
}

TEST(LoopbackServer, ABoundedRequestLogKeepsTheMostRecentRequests)
{
    LoopbackServer server;
    server.setRequestLogLimit(4);
    server.on("GET", "/n", ScriptedReply::json(200, "{}"));
    Client client;
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(client.fetch("GET", server.url("/n?i=" + QByteArray::number(i)))->status(), 200);

    const QList<RecordedRequest> kept = server.requests();
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_LE(kept.size(), 4);
    EXPECT_EQ(kept.last().queryItem("i"), "8");
    for (qsizetype i = 1; i < kept.size(); ++i)
        EXPECT_EQ(kept.at(i).queryItem("i")->toInt(), kept.at(i - 1).queryItem("i")->toInt() + 1);
}

TEST(LoopbackServer, ServesBodiesAsScriptedEvenWhenTheClientAcceptsCompression)
{
    LoopbackServer server;
    const QByteArray body(20000, 'x');
    server.on("GET", "/big", ScriptedReply::text(200, body).header("X-Request-Id", "r-9"));
    Client client;
    // With its own Accept-Encoding Qt hands over the bytes undecoded, so a
    // compressed reply would show here.
    auto ex = client.fetch("GET", server.url("/big"), {}, {{"Accept-Encoding", "gzip, br"}});
    EXPECT_EQ(ex->body, body);
    EXPECT_EQ(ex->header("Content-Encoding"), QByteArray());
    EXPECT_EQ(ex->header("x-request-id"), "r-9");
    EXPECT_EQ(server.requests().at(0).header("accept-encoding"), "gzip, br");
}

TEST(LoopbackServer, ASequenceGivesOneReplyPerRequestAndRepeatsTheLast)
{
    LoopbackServer server;
    server.on("POST", "/v1/runs",
              {ScriptedReply::empty(503).header("retry-after", "2"),
               ScriptedReply::json(429, "{}").header("x-should-retry", "true"),
               ScriptedReply::json(200, R"({"id":"r1"})")});
    Client client;
    QList<int> statuses;
    for (int i = 0; i < 4; ++i)
        statuses.append(client.fetch("POST", server.url("/v1/runs"), "{}")->status());
    EXPECT_EQ(statuses, (QList<int>{503, 429, 200, 200}));
    EXPECT_EQ(server.requestsTo("POST", "/v1/runs").size(), 4);

    // The headers of each reply go with it.
    server.clearRequests();
    server.on("GET", "/again", {ScriptedReply::empty(503).header("retry-after", "2"), ScriptedReply::empty(204)});
    auto first = client.fetch("GET", server.url("/again"));
    auto second = client.fetch("GET", server.url("/again"));
    EXPECT_EQ(first->header("retry-after"), "2");
    EXPECT_EQ(second->header("retry-after"), QByteArray());
    EXPECT_EQ(server.requestCount(), 2);
}

TEST(LoopbackServer, AHandlerAnswersFromTheRequest)
{
    LoopbackServer server;
    server.on("GET", "/v1/items", [](const RecordedRequest &r) {
        const auto cursor = r.queryItem("cursor");
        if (!cursor)
            return ScriptedReply::json(200, R"({"data":["a","b"],"cursor":"c2","has_more":true})");
        if (*cursor == "c2")
            return ScriptedReply::json(200, R"({"data":["c"],"has_more":false})");
        throw std::runtime_error("unexpected cursor");
    });
    Client client;
    EXPECT_EQ(client.fetch("GET", server.url("/v1/items"))->body,
              R"({"data":["a","b"],"cursor":"c2","has_more":true})");
    EXPECT_EQ(client.fetch("GET", server.url("/v1/items?cursor=c2"))->body, R"({"data":["c"],"has_more":false})");
    auto broken = client.fetch("GET", server.url("/v1/items?cursor=zz"));
    EXPECT_EQ(broken->status(), 500);
    EXPECT_TRUE(broken->body.contains("unexpected cursor"));
}

TEST(LoopbackServer, ADelayHoldsTheReplyAndNoticesAClientThatGivesUp)
{
    LoopbackServer server;
    server.on("GET", "/slow", ScriptedReply::json(200, "{}").after(300ms));
    Client client;
    auto ex = client.fetch("GET", server.url("/slow"));
    EXPECT_EQ(ex->status(), 200);
    EXPECT_GE(ex->clock.elapsed(), 300);

    server.on("GET", "/slower", ScriptedReply::json(200, "{}").after(60s));
    auto abandoned = client.send("GET", server.url("/slower"));
    ASSERT_TRUE(server.waitForRequests(2));
    abandoned->reply->abort();
    EXPECT_TRUE(server.waitForClientDisconnects(1));
}

TEST(LoopbackServer, DropsTheConnectionMidBody)
{
    LoopbackServer server;
    server.on("GET", "/cut", ScriptedReply::json(200, R"({"items":[1,2,3]})").dropAfter(10));
    Client client;
    auto ex = client.fetch("GET", server.url("/cut"));
    EXPECT_EQ(ex->status(), 200); // the headers arrived
    EXPECT_NE(ex->error, QNetworkReply::NoError);
    EXPECT_EQ(ex->body, QByteArray(R"({"items":[1,2,3]})").left(10));
    const QByteArray raw = rawResponse(server, "/cut");
    EXPECT_TRUE(raw.contains("Content-Length: 17\r\n")) << raw.constData();
    EXPECT_TRUE(raw.endsWith("\r\n\r\n{\"items\":[")) << raw.constData();

    // The server stays usable after a cut.
    server.on("GET", "/ok", ScriptedReply::text(200, "fine"));
    EXPECT_EQ(client.fetch("GET", server.url("/ok"))->body, "fine");
}

TEST(LoopbackServer, SendsEachEventAsItIsScripted)
{
    LoopbackServer server;
    server.on("GET", "/events",
              ScriptedReply::stream({SseChunk::event(R"({"n":1})", "message", "1"), SseChunk::comment().after(100ms),
                                     SseChunk::event(R"({"n":2})", {}, "2").after(400ms)}));
    Client client;
    auto ex = client.fetch("GET", server.url("/events"), {}, {{"Accept", "text/event-stream"}});
    EXPECT_EQ(ex->error, QNetworkReply::NoError);
    EXPECT_EQ(ex->header("Content-Type"), "text/event-stream");
    const QByteArray first = "event: message\nid: 1\ndata: {\"n\":1}\n\n";
    const QByteArray second = "id: 2\ndata: {\"n\":2}\n\n";
    EXPECT_EQ(ex->body, first + ": keep-alive\n" + second);

    // The first event was readable long before the last one was sent.
    ASSERT_GE(ex->pieces.size(), 2);
    EXPECT_TRUE(ex->pieces.first().second.startsWith(first));
    EXPECT_FALSE(ex->pieces.first().second.contains(second));
    EXPECT_GE(ex->pieces.last().first - ex->pieces.first().first, 400);
}

TEST(LoopbackServer, AStreamCanBreakOrFallSilent)
{
    LoopbackServer server;
    server.on("GET", "/broken",
              ScriptedReply::stream({SseChunk::event("one", {}, "1"), SseChunk::raw("data: {\"par")}, StreamEnd::Drop));
    server.on("GET", "/silent", ScriptedReply::stream({SseChunk::event("one", {}, "1")}, StreamEnd::Silent));
    Client client;

    auto broken = client.fetch("GET", server.url("/broken"));
    EXPECT_EQ(broken->body, "id: 1\ndata: one\n\ndata: {\"par");
    // Cut after the half event: no last chunk, the connection closed.
    EXPECT_TRUE(rawResponse(server, "/broken").endsWith("\r\nb\r\ndata: {\"par\r\n"));

    auto silent = client.send("GET", server.url("/silent"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent->body.size() > 0; }, 5000));
    EXPECT_FALSE(silent->waitFinished(300)); // held open, nothing more
    EXPECT_EQ(silent->body, "id: 1\ndata: one\n\n");
    silent->reply->abort();
    EXPECT_TRUE(server.waitForClientDisconnects(1));
}

TEST(LoopbackServer, AReconnectingClientGetsTheNextConnectionsScript)
{
    LoopbackServer server;
    server.on("GET", "/stream",
              {ScriptedReply::stream({SseChunk::event("a", {}, "41"), SseChunk::event("b", {}, "42")}),
               ScriptedReply::empty(503),
               ScriptedReply::stream({SseChunk::retry(5000), SseChunk::event("c", {}, "43")})});
    Client client;
    EXPECT_EQ(client.fetch("GET", server.url("/stream"))->body, "id: 41\ndata: a\n\nid: 42\ndata: b\n\n");
    EXPECT_EQ(client.fetch("GET", server.url("/stream"), {}, {{"Last-Event-ID", "42"}})->status(), 503);
    EXPECT_EQ(client.fetch("GET", server.url("/stream"), {}, {{"Last-Event-ID", "42"}})->body,
              "retry: 5000\n\nid: 43\ndata: c\n\n");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_FALSE(requests[0].hasHeader("last-event-id"));
    EXPECT_EQ(requests[2].header("last-event-id"), "42");
}

TEST(LoopbackServer, StopsPromptlyWhileRepliesAreHeldOpen)
{
    auto server = std::make_unique<LoopbackServer>();
    server->on("GET", "/silent", ScriptedReply::stream({SseChunk::comment()}, StreamEnd::Silent));
    server->on("GET", "/slow", ScriptedReply::empty(200).after(60s));
    server->on("GET", "/idle", ScriptedReply::empty(204));
    Client client;
    // A finished exchange leaves a kept-alive connection its client does not
    // release before the stop.
    Client idle;
    idle.fetch("GET", server->url("/idle"));
    auto silent = client.send("GET", server->url("/silent"));
    auto slow = client.send("GET", server->url("/slow"));
    ASSERT_TRUE(server->waitForRequests(3));

    QElapsedTimer clock;
    clock.start();
    server->stop();
    EXPECT_LT(clock.elapsed(), 1000); // keep-alive alone would hold it for seconds, the stream for ever
    EXPECT_FALSE(server->isRunning());
    EXPECT_TRUE(silent->waitFinished());
    EXPECT_TRUE(slow->waitFinished());
    EXPECT_EQ(server->clientDisconnects(), 0); // the server closed them, not the client
    server.reset();                            // stopping twice is harmless
}

TEST(LoopbackServer, WaitingForRequestsGivesUpAtItsBound)
{
    LoopbackServer server;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(server.waitForRequests(1, 200ms));
    EXPECT_GE(clock.elapsed(), 200);
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST(LoopbackServer, RecordsRequestsThatArriveTogether)
{
    LoopbackServer server;
    server.on("GET", "/v1/items/*", ScriptedReply::json(200, "{}").after(50ms));
    Client client;
    std::vector<std::unique_ptr<Exchange>> exchanges;
    for (int i = 0; i < 12; ++i)
        exchanges.push_back(client.send("GET", server.url(QStringLiteral("/v1/items/%1").arg(i))));
    for (auto &ex : exchanges) {
        ASSERT_TRUE(ex->waitFinished());
        EXPECT_EQ(ex->status(), 200);
    }
    QSet<QByteArray> paths;
    for (const RecordedRequest &r : server.requests())
        paths.insert(r.path);
    EXPECT_EQ(paths.size(), 12);
}

TEST(LoopbackScenario, ServesAScenarioReadFromJson)
{
    const QByteArray json = R"({
      "routes": [
        {"method": "POST", "path": "/v1/runs", "replies": [
          {"status": 503, "headers": {"retry-after": "1"}},
          {"json": {"n": [1, 2], "id": "r1", "limit": 9007199254740993}}
        ]},
        {"path": "/v1/text*", "reply": {"body": "plain", "headers": {"Content-Type": "text/markdown"}}},
        {"method": "GET", "pattern": "^/v1/runs/[^/]+/events$", "reply": {
          "events": [{"data": {"type": "delta"}, "event": "run", "id": "7"}, {"comment": "ping", "pauseMs": 10},
                     {"retry": 2500}, {"raw": "data: {\"cut"}],
          "end": "drop"
        }},
        {"method": "GET", "path": "/v1/cut", "reply": {"body": "0123456789", "dropAfterBytes": 4, "delayMs": 1}}
      ]
    })";
    const LoopbackScenario scenario = LoopbackScenario::parse(json);
    EXPECT_EQ(scenario.port, std::nullopt);
    LoopbackServer server;
    scenario.applyTo(server);
    Client client;

    auto first = client.fetch("POST", server.url("/v1/runs"), "{}");
    EXPECT_EQ(first->status(), 503);
    EXPECT_EQ(first->header("retry-after"), "1");
    auto second = client.fetch("POST", server.url("/v1/runs"), "{}");
    // Served with its members in the order written and its numbers exact.
    EXPECT_EQ(second->body, R"({"n":[1,2],"id":"r1","limit":9007199254740993})");
    EXPECT_EQ(second->header("Content-Type"), "application/json");

    auto text = client.fetch("DELETE", server.url("/v1/texts"));
    EXPECT_EQ(text->body, "plain");
    EXPECT_EQ(text->header("Content-Type"), "text/markdown");

    auto events = client.fetch("GET", server.url("/v1/runs/r1/events"));
    EXPECT_EQ(events->body, "event: run\nid: 7\ndata: {\"type\":\"delta\"}\n\n: ping\nretry: 2500\n\ndata: {\"cut");
    EXPECT_NE(events->error, QNetworkReply::NoError);

    auto cut = client.fetch("GET", server.url("/v1/cut"));
    EXPECT_EQ(cut->body, "0123");
    EXPECT_NE(cut->error, QNetworkReply::NoError);
}

TEST(LoopbackScenario, RejectsAScenarioItCannotServeAndSaysWhere)
{
    struct Case
    {
        const char *json;
        const char *message;
    };
    const Case cases[] = {
        {R"([1])", "scenario: expected an object"},
        {R"({"routes": [)", "scenario: The given data was not valid JSON"},
        {R"({"routes": [{"path": "/a", "reply": {"status": "200"}}]})", "routes[0].reply.status: expected an integer"},
        {R"({"routes": [{"path": "/a", "reply": {"status": 200.5}}]})", "routes[0].reply.status: expected an integer"},
        {R"({"routes": [{"path": "/a", "reply": {"statu": 200}}]})", "routes[0].reply: unknown member \"statu\""},
        {R"({"routes": [{"path": "/a"}]})", "routes[0]: expected exactly one of \"reply\" and \"replies\""},
        {R"({"routes": [{"path": "/a", "replies": []}]})", "routes[0].replies: expected at least one reply"},
        {R"({"routes": [{"path": "/a", "pattern": "a", "reply": {}}]})",
         "routes[0]: expected exactly one of \"path\" and \"pattern\""},
        {R"({"routes": [{"pattern": "(", "reply": {}}]})", "routes[0].pattern"},
        {R"({"routes": [{"path": "/a", "reply": {"body": "x", "json": 1}}]})", "exclude each other"},
        {R"({"routes": [{"path": "/a", "reply": {"events": [{"data": "x", "comment": "y"}]}}]})",
         "routes[0].reply.events[0]: expected exactly one of"},
        {R"({"routes": [{"path": "/a", "reply": {"events": [], "end": "later"}}]})", "routes[0].reply.end: expected"},
        {R"({"routes": [{"path": "/a", "reply": {"body": "abc", "dropAfterBytes": 4}}]})",
         "routes[0].reply.dropAfterBytes: expected an integer from 0 to 3"},
        {R"({"port": 70000, "routes": []})", "port: expected an integer from 0 to 65535"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        try {
            LoopbackScenario::parse(c.json);
            ADD_FAILURE() << "accepted";
        } catch (const ScenarioError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

} // namespace

#ifdef VELKO_LOOPBACK_TOOL

namespace {

// The velko-loopback program, run on a scenario file.
struct ToolRun
{
    QTemporaryDir dir;
    QProcess process;
    int port = 0;

    // Starts the tool and reads the port it announces; false if it does not.
    bool start(const QByteArray &scenario)
    {
        const QString file = dir.filePath(QStringLiteral("scenario.json"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(scenario) != scenario.size())
            return false;
        out.close();
        process.start(QStringLiteral(VELKO_LOOPBACK_TOOL), {file});
        if (!process.waitForStarted(5000))
            return false;
        QByteArray line;
        QElapsedTimer clock;
        clock.start();
        while (!line.contains('\n') && clock.elapsed() < 5000 && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            line += process.readAllStandardOutput();
        }
        if (!line.startsWith("port ") || !line.endsWith('\n'))
            return false;
        port = line.mid(5).trimmed().toInt();
        return port > 0;
    }
    QUrl url(const QString &path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)); }
};

} // namespace

TEST(LoopbackTool, ServesAScenarioFileUntilTerminated)
{
    ToolRun tool;
    ASSERT_TRUE(tool.start(R"({"routes": [
        {"method": "GET", "path": "/v1/ping", "replies": [{"status": 503}, {"json": {"ok": true}}]},
        {"method": "GET", "path": "/v1/events", "reply": {"events": [{"data": "one"}], "end": "silent"}}
    ]})"))
        << tool.process.readAllStandardError().constData();
    Client client;
    EXPECT_EQ(client.fetch("GET", tool.url("/v1/ping"))->status(), 503);
    auto ok = client.fetch("GET", tool.url("/v1/ping?x=1"));
    EXPECT_EQ(ok->status(), 200);
    EXPECT_EQ(ok->body, R"({"ok":true})");
    // A stream held open does not keep the tool from stopping.
    auto held = client.send("GET", tool.url("/v1/events"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held->body == "data: one\n\n"; }, 5000));

    QElapsedTimer clock;
    clock.start();
    tool.process.terminate();
    ASSERT_TRUE(tool.process.waitForFinished(5000));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(tool.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.process.exitCode(), 0);
    EXPECT_TRUE(held->waitFinished());
    // One line per request on standard error.
    const QByteArray log = tool.process.readAllStandardError();
    EXPECT_TRUE(log.contains("GET /v1/ping (0 bytes)\n")) << log.constData();
    EXPECT_TRUE(log.contains("GET /v1/ping?x=1 (0 bytes)\n")) << log.constData();
}

TEST(LoopbackTool, RefusesAScenarioItCannotReadAndSaysWhere)
{
    ToolRun tool;
    EXPECT_FALSE(tool.start(R"({"routes": [{"path": "/a", "reply": {"statu": 200}}]})"));
    tool.process.waitForFinished(5000);
    ASSERT_EQ(tool.process.state(), QProcess::NotRunning);
    EXPECT_EQ(tool.process.exitCode(), 1);
    EXPECT_TRUE(tool.process.readAllStandardError().contains("routes[0].reply: unknown member \"statu\""));
}

#endif
