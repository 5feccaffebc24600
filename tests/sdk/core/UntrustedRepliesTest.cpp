// What a server can send that the client must not trust: redirects that
// would carry the key elsewhere, replies and event streams without end, a
// body that does not decompress. Against the loopback platform, with a
// second loopback server as another origin.
#include "tests/support/ClientFixture.h"

#include "sdk/core/HTTPTransportError.h"
#include "sdk/core/LibraryConstants.h"
#include "sdk/core/URLRequestBuilder.h"

using namespace velko::test;
using vrax::HTTPResponse;
using vrax::HTTPTransportError;
using vrax::RequestSpec;
using vrax::ServerEvent;
using vrax::Task;
using vrax::URLRequest;
using vrax::VRAXClient;
using vrax::VRAXError;

namespace {

Task<HTTPResponse> performRequest(std::shared_ptr<vrax::HTTPTransport> transport, URLRequest request)
{
    co_return co_await transport->perform(std::move(request));
}

// Opens the request and reads its whole body, as a download does.
Task<HTTPResponse> downloadRequest(std::shared_ptr<vrax::HTTPTransport> transport, URLRequest request)
{
    std::unique_ptr<vrax::HTTPStreamReply> reply = co_await transport->open(std::move(request));
    HTTPResponse response;
    response.status = reply->status();
    response.headers = reply->headers();
    response.body = co_await reply->readAll(vrax::maximumDataReplyBytes);
    co_return response;
}

Task<HTTPResponse> sendCall(VRAXClient client, RequestSpec spec)
{
    co_return co_await client.send(std::move(spec));
}

Task<HTTPResponse> sendRawCall(VRAXClient client, RequestSpec spec)
{
    co_return co_await client.sendRaw(std::move(spec));
}

Task<QByteArray> sendDataCall(VRAXClient client, RequestSpec spec)
{
    co_return co_await client.sendData(std::move(spec));
}

Task<bool> consumeEvents(vrax::EventStream stream, QList<ServerEvent> *received)
{
    auto events = stream.makeAsyncIterator();
    while (auto event = co_await events.next())
        received->append(*event);
    co_return true;
}

RequestSpec getCall(const QString &path)
{
    RequestSpec spec;
    spec.path = path;
    return spec;
}

// A body of `mebibytes` MiB sent in chunks of 1 MiB (no stated length), plus
// `extra` bytes: the reader only learns its size by reading it.
ScriptedReply chunkedBody(int mebibytes, qsizetype extra, const QByteArray &contentType = "application/json")
{
    const QByteArray mebibyte(1 << 20, ' ');
    QList<SseChunk> chunks;
    for (int i = 0; i < mebibytes; ++i)
        chunks.append(SseChunk::raw(mebibyte));
    if (extra > 0)
        chunks.append(SseChunk::raw(QByteArray(extra, ' ')));
    return ScriptedReply::stream(chunks).header("Content-Type", contentType);
}

} // namespace

class UntrustedRepliesTest : public ClientFixture
{
protected:
    void TearDown() override
    {
        ClientFixture::TearDown();
        elsewhere.stop();
    }

    // A download request of the platform carrying everything only the
    // platform may see.
    URLRequest downloadOf(const QString &path) const
    {
        vrax::Configuration c = configuration();
        c.defaultHeaders.insert(QStringLiteral("X-Active-Tenant"), QStringLiteral("ws-1"));
        RequestSpec spec = getCall(path);
        URLRequest request = vrax::makeURLRequest(c, spec, QStringLiteral("KEY-1"), QStringLiteral("*/*"));
        request.setHeader(QStringLiteral("Idempotency-Key"), QStringLiteral("KEY-1"));
        request.followsRedirects = true;
        return request;
    }

    // A bare request, without the platform's headers.
    URLRequest plainRequest(const QString &path) const
    {
        URLRequest request;
        request.url = server.url(path);
        request.timeout = 600; // past the waits the fixture skips
        return request;
    }

    LoopbackServer elsewhere; // another origin: same host, another port
};

TEST_F(UntrustedRepliesTest, FollowedRedirectCarriesTheKeyOnlyWithinTheOrigin)
{
    struct Case
    {
        const char *name;
        QByteArray location; // where the platform's redirect points
        bool keyElsewhere;   // whether the other origin may see the key (never)
    };
    const QByteArray platformSelf = server.url("/blobs/f1").toEncoded();
    const QByteArray other = elsewhere.url("/blobs/f1").toEncoded();
    const Case cases[] = {
        {"same origin, relative", "/blobs/f1", true},
        {"same origin, absolute", platformSelf, true},
        {"another port", other, false},
    };
    server.on("GET", "/blobs/f1", ScriptedReply::text(200, "file bytes", "application/octet-stream"));
    elsewhere.on("GET", "/blobs/f1", ScriptedReply::text(200, "file bytes", "application/octet-stream"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        elsewhere.clearRequests();
        server.on("GET", "/api/v1/files/f1/content", ScriptedReply::empty(302).header("Location", c.location));

        const auto outcome = drive(downloadRequest(transport, downloadOf(QStringLiteral("/api/v1/files/f1/content"))));
        ASSERT_TRUE(outcome.value);
        EXPECT_EQ(outcome.value->status, 200);
        EXPECT_EQ(outcome.value->body, "file bytes");

        const QList<RecordedRequest> there =
            c.keyElsewhere ? server.requestsTo("GET", "/blobs/f1") : elsewhere.requestsTo("GET", "/blobs/f1");
        ASSERT_EQ(there.size(), 1);
        const RecordedRequest &hop = there.first();
        EXPECT_EQ(hop.hasHeader("authorization"), c.keyElsewhere);
        EXPECT_EQ(hop.hasHeader("x-active-tenant"), c.keyElsewhere);
        EXPECT_EQ(hop.hasHeader("idempotency-key"), c.keyElsewhere);
        EXPECT_TRUE(hop.hasHeader("user-agent")) << "only the platform's own headers are left out";
    }
}

TEST_F(UntrustedRepliesTest, KeyDroppedOnceStaysDroppedWhenARedirectLeadsBack)
{
    server.on("GET", "/api/v1/files/f1/content",
              ScriptedReply::empty(307).header("Location", elsewhere.url("/hop").toEncoded()));
    elsewhere.on("GET", "/hop", ScriptedReply::empty(301).header("Location", server.url("/blobs/f1").toEncoded()));
    server.on("GET", "/blobs/f1", ScriptedReply::text(200, "file bytes", "application/octet-stream"));

    const auto outcome = drive(downloadRequest(transport, downloadOf(QStringLiteral("/api/v1/files/f1/content"))));
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(outcome.value->body, "file bytes");
    const auto back = server.requestsTo("GET", "/blobs/f1");
    ASSERT_EQ(back.size(), 1);
    EXPECT_FALSE(back.first().hasHeader("authorization"));
}

TEST_F(UntrustedRepliesTest, PlatformCallAnsweredWithARedirectFailsWithoutFollowingIt)
{
    const QByteArray target = elsewhere.url("/steal").toEncoded();
    elsewhere.on("*", "/steal", ScriptedReply::json(200, R"({"id":"not the platform's"})"));
    server.on("*", "/api/v1/agents*", ScriptedReply::json(302, R"({"title":"moved"})").header("Location", target));

    const auto sent = drive(sendCall(client(), getCall(QStringLiteral("/api/v1/agents"))));
    ASSERT_TRUE(sent.error);
    EXPECT_EQ(sent.error->kind(), VRAXError::Kind::api);
    EXPECT_EQ(sent.error->status(), 302);

    const auto raw = drive(sendRawCall(client(), getCall(QStringLiteral("/api/v1/agents"))));
    ASSERT_TRUE(raw.value);
    EXPECT_EQ(raw.value->status, 302) << "the redirect is the reply, not its target's";
    EXPECT_EQ(raw.value->body, R"({"title":"moved"})");

    // The platform's event streams and any request that does not ask to
    // follow: the same.
    QList<ServerEvent> received;
    const auto streamed =
        drive(consumeEvents(client().stream(getCall(QStringLiteral("/api/v1/agents/stream"))), &received));
    ASSERT_TRUE(streamed.error);
    EXPECT_EQ(streamed.error->status(), 302);
    URLRequest plain = downloadOf(QStringLiteral("/api/v1/agents"));
    plain.followsRedirects = false;
    const auto opened = drive(downloadRequest(transport, plain));
    ASSERT_TRUE(opened.value);
    EXPECT_EQ(opened.value->status, 302);

    // A write never follows, even when asked to.
    URLRequest write = downloadOf(QStringLiteral("/api/v1/agents"));
    write.method = QStringLiteral("POST");
    write.body = QByteArray("{}");
    const auto written = drive(performRequest(transport, write));
    ASSERT_TRUE(written.value);
    EXPECT_EQ(written.value->status, 302);

    EXPECT_EQ(elsewhere.requestCount(), 0) << "nothing reached the other origin";
}

TEST_F(UntrustedRepliesTest, ReplyPastItsLimitFailsClearlyWithoutRetrying)
{
    // Small limits on the transport itself: stated and unstated lengths.
    server.on("GET", "/stated", ScriptedReply::text(200, QByteArray(1001, 'x')));
    server.on("GET", "/exact", ScriptedReply::text(200, QByteArray(1000, 'x')));
    server.on("GET", "/chunked",
              ScriptedReply::stream({SseChunk::raw(QByteArray(600, 'x')), SseChunk::raw(QByteArray(401, 'x'))}));
    for (const char *path : {"/stated", "/chunked", "/exact"}) {
        SCOPED_TRACE(path);
        URLRequest request = plainRequest(QString::fromLatin1(path));
        request.replyByteLimit = 1000;
        const auto outcome = drive<HTTPTransportError>(performRequest(transport, request));
        if (QByteArray(path) == "/exact") {
            ASSERT_TRUE(outcome.value);
            EXPECT_EQ(outcome.value->body.size(), 1000);
            continue;
        }
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind(), HTTPTransportError::Kind::tooLarge);
        EXPECT_EQ(outcome.error->message(), "the reply is larger than 1000 bytes");
    }

    // The client's own limit, on a reply that never says its length, a
    // success or an error body: a decoding failure (asking again would bring
    // the same), and the body is not kept.
    ScriptedReply hugeError = chunkedBody(64, 1);
    hugeError.status = 503;
    server.on("GET", "/api/v1/huge", chunkedBody(64, 1));
    server.on("GET", "/api/v1/huge-error", hugeError);
    for (const QString &path : {QStringLiteral("/api/v1/huge"), QStringLiteral("/api/v1/huge-error")}) {
        SCOPED_TRACE(path.toStdString());
        const auto sent = drive(sendCall(client(), getCall(path)));
        ASSERT_TRUE(sent.error);
        EXPECT_EQ(sent.error->kind(), VRAXError::Kind::decoding);
        EXPECT_EQ(sent.error->description(), "failed to decode response body: the reply is larger than 64 MiB");
        EXPECT_TRUE(sent.error->body().isEmpty());
        EXPECT_EQ(server.requestsTo("GET", path.toUtf8()).size(), 1);
    }

    // Raw bytes (a file's content read whole) have a larger limit.
    server.on("GET", "/api/v1/files/f1/content", chunkedBody(64, 1, "application/octet-stream"));
    const auto data = drive(sendDataCall(client(), getCall(QStringLiteral("/api/v1/files/f1/content"))));
    ASSERT_TRUE(data.value);
    EXPECT_EQ(data.value->size(), (qint64(64) << 20) + 1);
}

TEST_F(UntrustedRepliesTest, RejectedStreamWithAnEndlessBodyFailsClearly)
{
    ScriptedReply rejected = chunkedBody(64, 1);
    rejected.status = 500;
    server.on("GET", "/api/v1/feed/stream", rejected);
    QList<ServerEvent> received;
    const auto outcome =
        drive(consumeEvents(client().stream(getCall(QStringLiteral("/api/v1/feed/stream"))), &received));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), VRAXError::Kind::decoding);
    EXPECT_EQ(outcome.error->description(), "failed to decode response body: the reply is larger than 64 MiB");
}

TEST_F(UntrustedRepliesTest, EventStreamLineOrEventPastItsLimitEndsTheStream)
{
    const qsizetype line = vrax::maximumEventStreamLineBytes;
    const QByteArray halfEvent = "data: " + QByteArray(line / 2, 'x') + "\n";
    struct Case
    {
        const char *name;
        QList<SseChunk> chunks;
        QString message;
    };
    const Case cases[] = {
        {"a whole line that is too long",
         {SseChunk::raw("data: " + QByteArray(line, 'x') + "\n\n")},
         QStringLiteral("event stream error: a line is longer than 8 MiB")},
        {"a line that never ends",
         {SseChunk::raw("data: "), SseChunk::raw(QByteArray(line / 2, 'x')), SseChunk::raw(QByteArray(line / 2, 'x'))},
         QStringLiteral("event stream error: a line is longer than 8 MiB")},
        {"an event of many lines",
         {SseChunk::raw(halfEvent), SseChunk::raw(halfEvent), SseChunk::raw(halfEvent), SseChunk::raw(halfEvent),
          SseChunk::raw(halfEvent)},
         QStringLiteral("event stream error: an event is larger than 16 MiB")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        QList<SseChunk> chunks{SseChunk::event(R"({"n":1})", "tick", "e1")};
        chunks += c.chunks;
        // The stream would go on; a GET stream would also reconnect.
        server.on("GET", "/api/v1/feed/stream", ScriptedReply::stream(chunks, StreamEnd::Silent));
        QList<ServerEvent> received;
        const auto outcome =
            drive(consumeEvents(client().stream(getCall(QStringLiteral("/api/v1/feed/stream"))), &received));
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind(), VRAXError::Kind::stream);
        EXPECT_EQ(outcome.error->description(), c.message);
        ASSERT_EQ(received.size(), 1) << "what came before is delivered";
        EXPECT_EQ(received.first().id, "e1");
        EXPECT_EQ(server.requestCount(), 1) << "no reconnect to meet the same bytes";
    }
}

TEST_F(UntrustedRepliesTest, BodyThatDoesNotDecompressIsATransportFailure)
{
    server.on("GET", "/api/v1/agents",
              ScriptedReply::json(200, "this is not gzip at all, only text").header("Content-Encoding", "gzip"));

    const auto performed =
        drive<HTTPTransportError>(performRequest(transport, plainRequest(QStringLiteral("/api/v1/agents"))));
    ASSERT_TRUE(performed.error) << "not a 200 with a truncated body";
    EXPECT_EQ(performed.error->kind(), HTTPTransportError::Kind::connection);
    EXPECT_TRUE(performed.error->message().startsWith(u"the reply body could not be read: "))
        << performed.error->message().toStdString();

    const auto sent = drive(sendCall(client(), getCall(QStringLiteral("/api/v1/agents"))));
    ASSERT_TRUE(sent.error);
    EXPECT_EQ(sent.error->kind(), VRAXError::Kind::connection);
}
