// The HTTP transport against a real server on 127.0.0.1.
#include "sdk/core/QtHTTPTransport.h"
#include "sdk/core/HTTPTransportError.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/SyncWait.h"
#include "sdk/core/async/TaskHandle.h"
#include "tests/support/SpinUntil.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QtCore/QCoreApplication>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QTcpServer>

#include <atomic>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using vrax::HTTPTransportError;
using vrax::Task;

namespace {

// Waits in a server handler until the test lets it go (or 10 s pass).
void waitFor(const std::atomic<bool> &flag)
{
    for (int i = 0; i < 2000 && !flag; ++i)
        std::this_thread::sleep_for(5ms);
}

vrax::URLRequest makeRequest(const QUrl &url, const QString &method = "GET", double timeout = 60)
{
    vrax::URLRequest r;
    r.url = url;
    r.method = method;
    r.timeout = timeout;
    return r;
}

Task<vrax::HTTPResponse> performTask(vrax::HTTPTransport *t, vrax::URLRequest r)
{
    co_return co_await t->perform(std::move(r));
}

Task<std::unique_ptr<vrax::HTTPStreamReply>> openTask(vrax::HTTPTransport *t, vrax::URLRequest r)
{
    co_return co_await t->open(std::move(r));
}

Task<std::optional<QByteArray>> readTask(vrax::HTTPStreamReply *reply)
{
    co_return co_await reply->nextChunk();
}

HTTPTransportError::Kind kindOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const HTTPTransportError &e) {
        return e.kind();
    }
    ADD_FAILURE() << "expected an HTTPTransportError";
    return HTTPTransportError::Kind::connection;
}

class QtHTTPTransportTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        m_server.Get("/hello", [](const httplib::Request &, httplib::Response &res) {
            res.set_header("X-Reply", "yes");
            res.set_content("hello world", "text/plain");
        });
        auto echo = [](const httplib::Request &req, httplib::Response &res) {
            res.status = 201;
            res.set_header("X-Method", req.method);
            res.set_header("X-Got-Header", req.get_header_value("X-Custom"));
            res.set_content(req.body, "application/octet-stream");
        };
        m_server.Post("/echo", echo);
        m_server.Put("/echo", echo);
        m_server.Delete("/echo", echo);
        m_server.Get(R"(/status/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
            res.status = std::stoi(req.matches[1]);
            res.set_content("status " + std::string(req.matches[1]), "text/plain");
        });
        m_server.Get("/hold", [this](const httplib::Request &, httplib::Response &res) {
            m_arrived = true;
            waitFor(m_release);
            res.set_content("late", "text/plain");
        });
        // Sends "first\n", waits for the test, then "second\n".
        m_server.Get("/chunks", [this](const httplib::Request &req, httplib::Response &res) {
            {
                std::lock_guard lock(m_mutex);
                m_acceptEncoding = req.get_header_value("Accept-Encoding");
            }
            auto step = std::make_shared<int>(0);
            res.set_chunked_content_provider("text/event-stream", [this, step](size_t, httplib::DataSink &sink) {
                if (*step == 0) {
                    sink.write("first\n", 6);
                } else if (*step == 1) {
                    waitFor(m_proceed);
                    sink.write("second\n", 7);
                } else {
                    sink.done();
                }
                ++*step;
                return true;
            });
        });
        // Sends "first\n" and then nothing until released.
        m_server.Get("/quiet", [this](const httplib::Request &, httplib::Response &res) {
            auto step = std::make_shared<int>(0);
            res.set_chunked_content_provider("text/event-stream", [this, step](size_t, httplib::DataSink &sink) {
                if ((*step)++ == 0) {
                    sink.write("first\n", 6);
                    return true;
                }
                waitFor(m_release);
                sink.done();
                return true;
            });
        });
        // Promises 100 bytes, sends 7 and drops the connection. (A chunked body cut
        // between two chunks is not always told apart from a finished one by Qt, so
        // the test uses a declared length, which Qt always checks.)
        m_server.Get("/drop", [](const httplib::Request &, httplib::Response &res) {
            auto step = std::make_shared<int>(0);
            res.set_content_provider(100, "text/plain", [step](size_t, size_t, httplib::DataSink &sink) {
                if ((*step)++ == 0) {
                    sink.write("partial", 7);
                    return true;
                }
                return false;
            });
        });

        m_port = m_server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(m_port, 0);
        m_thread = std::thread([this]() { m_server.listen_after_bind(); });
        for (int i = 0; i < 1000 && !m_server.is_running(); ++i)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(m_server.is_running());
    }

    void TearDown() override
    {
        m_release = true;
        m_proceed = true;
        m_transport.networkAccessManager()->clearConnectionCache();
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    QUrl url(const QString &path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)); }

    // Public: the case tables below reach them from lambdas.

    vrax::QtHTTPTransport m_transport;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<bool> m_arrived{false};
    std::atomic<bool> m_release{false};
    std::atomic<bool> m_proceed{false};
    std::mutex m_mutex;
    std::string m_acceptEncoding;
};

} // namespace

TEST_F(QtHTTPTransportTest, WholeExchangeCarriesMethodHeadersAndBody)
{
    struct Case
    {
        QString method;
        QString path;
        std::optional<QByteArray> body;
        int status;
        QByteArray replyBody;
        QByteArray methodSeen; // empty: the route does not echo
    };
    const Case cases[] = {
        {"GET", "/hello", std::nullopt, 200, "hello world", ""},
        {"POST", "/echo", QByteArray(R"({"a":1})"), 201, R"({"a":1})", "POST"},
        {"PUT", "/echo", QByteArray("x"), 201, "x", "PUT"},
        {"DELETE", "/echo", std::nullopt, 201, "", "DELETE"},
        {"GET", "/status/404", std::nullopt, 404, "status 404", ""}, // a reply, not a failure
        {"GET", "/status/503", std::nullopt, 503, "status 503", ""},
        // Qt reports these as protocol errors rather than content errors.
        {"GET", "/status/400", std::nullopt, 400, "status 400", ""},
        {"GET", "/status/418", std::nullopt, 418, "status 418", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.method + " " + c.path).toStdString());
        auto request = makeRequest(url(c.path), c.method);
        request.body = c.body;
        request.setHeader("X-Custom", "custom value");
        auto response = vrax::syncWait(performTask(&m_transport, request));
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.replyBody);
        if (!c.methodSeen.isEmpty()) {
            EXPECT_EQ(vrax::headerField(response.headers, "x-method"), c.methodSeen);
            EXPECT_EQ(vrax::headerField(response.headers, "X-GOT-HEADER"), QByteArray("custom value"));
        }
    }
    auto hello = vrax::syncWait(performTask(&m_transport, makeRequest(url("/hello"))));
    EXPECT_EQ(vrax::headerField(hello.headers, "x-reply"), QByteArray("yes"));
    EXPECT_EQ(vrax::headerField(hello.headers, "x-absent"), std::nullopt);
}

TEST_F(QtHTTPTransportTest, FailuresWithoutAReplyAreTransportErrors)
{
    // A port nobody listens on.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 deadPort = closed.serverPort();
    closed.close();

    struct Case
    {
        const char *name;
        QUrl url;
        HTTPTransportError::Kind kind;
    };
    const Case cases[] = {
        {"connection refused", QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(deadPort)),
         HTTPTransportError::Kind::connection},
        {"connection dropped mid-body", url("/drop"), HTTPTransportError::Kind::connection},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kindOf([&] { vrax::syncWait(performTask(&m_transport, makeRequest(c.url))); }), c.kind);
    }
    // Whether Qt notices the cut itself depends on how the close and the
    // last bytes arrive; a cut body is a failure every time.
    for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(kindOf([&] { vrax::syncWait(performTask(&m_transport, makeRequest(url("/drop")))); }),
                  HTTPTransportError::Kind::connection);
    }
}

TEST_F(QtHTTPTransportTest, TimeOutIsReportedApartFromOtherFailures)
{
    vrax::ManualClock clock;
    vrax::ClockOverride useClock(clock);

    // No reply head within the time-out.
    auto whole = vrax::spawn(performTask(&m_transport, makeRequest(url("/hold"), "GET", 5)));
    ASSERT_TRUE(velkotest::spinUntil([&] { return m_arrived.load(); }, 5s));
    clock.advance(4900ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(whole.isDone());
    clock.advance(100ms);
    ASSERT_TRUE(velkotest::spinUntil([&] { return whole.isDone(); }, 5s));
    EXPECT_EQ(kindOf([&] { whole.takeResult(); }), HTTPTransportError::Kind::timeout);

    // Silence between two pieces of a streaming body.
    auto opened = vrax::spawn(openTask(&m_transport, makeRequest(url("/quiet"), "GET", 5)));
    ASSERT_TRUE(velkotest::spinUntil([&] { return opened.isDone(); }, 5s));
    auto reply = opened.takeResult();
    auto first = vrax::spawn(readTask(reply.get()));
    ASSERT_TRUE(velkotest::spinUntil([&] { return first.isDone(); }, 5s));
    EXPECT_EQ(first.takeResult(), QByteArray("first\n"));
    auto second = vrax::spawn(readTask(reply.get()));
    clock.advance(5s);
    ASSERT_TRUE(velkotest::spinUntil([&] { return second.isDone(); }, 5s));
    EXPECT_EQ(kindOf([&] { second.takeResult(); }), HTTPTransportError::Kind::timeout);
}

TEST_F(QtHTTPTransportTest, StreamingBodyArrivesPieceByPieceAsItIsSent)
{
    auto request = makeRequest(url("/chunks"));
    request.setHeader("Accept", "text/event-stream");
    auto reply = vrax::syncWait(openTask(&m_transport, request));
    EXPECT_EQ(reply->status(), 200);
    EXPECT_EQ(vrax::headerField(reply->headers(), "content-type"), QByteArray("text/event-stream"));
    {
        std::lock_guard lock(m_mutex);
        EXPECT_EQ(m_acceptEncoding, "identity") << "a compressing server would hold pieces back";
    }

    // The server sends "second" only after we have read "first": a transport
    // that held the body back would never see "first" alone.
    EXPECT_EQ(vrax::syncWait(readTask(reply.get())), QByteArray("first\n"));
    m_proceed = true;
    QByteArray rest;
    while (auto piece = vrax::syncWait(readTask(reply.get())))
        rest += *piece;
    EXPECT_EQ(rest, "second\n");
    EXPECT_EQ(vrax::syncWait(readTask(reply.get())), std::nullopt) << "the end stays the end";
}

TEST_F(QtHTTPTransportTest, CancellingTheCallingTaskEndsEveryWaitWithCancellationError)
{
    struct Case
    {
        const char *name;
        std::function<vrax::TaskHandle<>(QtHTTPTransportTest *)> start;
    };
    const Case cases[] = {
        {"waiting for a whole reply",
         [](QtHTTPTransportTest *t) {
             auto body = [](vrax::HTTPTransport *tr, vrax::URLRequest r) -> Task<> { co_await tr->perform(r); };
             return vrax::spawn(body(&t->m_transport, makeRequest(t->url("/hold"))));
         }},
        {"waiting for a stream's head",
         [](QtHTTPTransportTest *t) {
             auto body = [](vrax::HTTPTransport *tr, vrax::URLRequest r) -> Task<> { co_await tr->open(r); };
             return vrax::spawn(body(&t->m_transport, makeRequest(t->url("/hold"))));
         }},
        {"waiting for the next piece",
         [](QtHTTPTransportTest *t) {
             auto body = [](vrax::HTTPTransport *tr, vrax::URLRequest r, std::atomic<bool> *arrived) -> Task<> {
                 auto reply = co_await tr->open(r);
                 co_await reply->nextChunk();
                 *arrived = true;
                 co_await reply->nextChunk();
             };
             return vrax::spawn(body(&t->m_transport, makeRequest(t->url("/quiet")), &t->m_arrived));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_arrived = false;
        auto handle = c.start(this);
        ASSERT_TRUE(velkotest::spinUntil([&] { return m_arrived.load(); }, 5s));
        QCoreApplication::processEvents();
        ASSERT_FALSE(handle.isDone());
        handle.cancel();
        ASSERT_TRUE(velkotest::spinUntil([&] { return handle.isDone(); }, 1s)) << "the transfer must end at once";
        EXPECT_THROW(handle.takeResult(), vrax::CancellationError);
    }
}

TEST_F(QtHTTPTransportTest, CancellingTheTransferFromAnotherThreadFailsThePendingRead)
{
    auto reply = vrax::syncWait(openTask(&m_transport, makeRequest(url("/quiet"))));
    EXPECT_EQ(vrax::syncWait(readTask(reply.get())), QByteArray("first\n"));
    auto pending = vrax::spawn(readTask(reply.get()));
    QCoreApplication::processEvents();
    std::thread([&reply] { reply->cancel(); }).join();
    ASSERT_TRUE(velkotest::spinUntil([&] { return pending.isDone(); }, 1s));
    EXPECT_EQ(kindOf([&] { pending.takeResult(); }), HTTPTransportError::Kind::cancelled);
}
