// A real HTTP/1.1 server on 127.0.0.1, scripted by a test: which reply each
// route gives (or a sequence of them, one per request), and what the client
// sent, for assertions. It runs on threads of its own, so the test thread is
// free to spin its event loop while the client talks to it.
//
//     LoopbackServer server;
//     server.on("POST", "/v1/runs", {ScriptedReply::empty(503).header("retry-after", "0"),
//                                    ScriptedReply::json(200, R"({"id":"r1"})")});
//     ... run the client against server.url("/v1") ...
//     ASSERT_TRUE(server.waitForRequests(2));
//     EXPECT_EQ(server.requests()[1].header("idempotency-key"), ...);
//
// Routes match the method ("*" for any) and the path as sent, percent-encoding
// kept, without the query: exactly, or by prefix when the pattern ends in "*",
// or by a regular expression. When several routes match, the one added last
// wins, so a test can override a general route with a narrower one. A request
// no route matches is recorded and answered 404.
//
// Replies are served exactly as scripted: the server never compresses, whatever
// the client's Accept-Encoding says (the header is still recorded).
//
// Stopping is prompt: pending delays, pauses and silent streams end at once and
// connections the client keeps alive are closed by the server. Clients should
// still drop their pooled connections first (releaseClientConnections) so they
// do not try to reuse a connection that is about to close.
#pragma once

#include "tests/support/RecordedRequest.h"
#include "tests/support/ScriptedReply.h"

#include <QtCore/QList>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>

class QNetworkAccessManager;

namespace velko::test {

class LoopbackServer
{
public:
    // Computes a reply from the request (cursor pages, echoing a header). It is
    // called on a server thread: it must not touch objects of the test thread.
    using Handler = std::function<ScriptedReply(const RecordedRequest &)>;

    // Starts listening on a free port at once; a failure to start fails the
    // constructor with std::runtime_error.
    LoopbackServer();
    // Listens on the given port (0: any free one).
    explicit LoopbackServer(quint16 port);
    ~LoopbackServer();

    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by `path`.
    QUrl url(const QString &path = {}) const;

    // Routes may be added or replaced at any time, also while requests run.
    void on(const QByteArray &method, const QByteArray &path, ScriptedReply reply);
    // One reply per request in this order; the last one repeats.
    void on(const QByteArray &method, const QByteArray &path, QList<ScriptedReply> sequence);
    void on(const QByteArray &method, const QByteArray &path, std::initializer_list<ScriptedReply> sequence)
    {
        on(method, path, QList<ScriptedReply>(sequence));
    }
    void on(const QByteArray &method, const QByteArray &path, Handler handler);
    void onMatch(const QByteArray &method, const QRegularExpression &path, QList<ScriptedReply> sequence);
    void onMatch(const QByteArray &method, const QRegularExpression &path, Handler handler);
    // Forgets every route; recorded requests stay.
    void clearRoutes();

    // Every request received so far, in the order they arrived.
    QList<RecordedRequest> requests() const;
    qsizetype requestCount() const;
    // The requests whose method and path (as sent) equal these.
    QList<RecordedRequest> requestsTo(const QByteArray &method, const QByteArray &path) const;
    void clearRequests();
    // Keeps only about the `limit` most recent requests (0: all, the default).
    // A long run that never reads its old requests would otherwise hold every
    // one of them, and slow down as the list grows.
    void setRequestLogLimit(qsizetype limit);

    // How many replies the client abandoned before they were complete (it
    // closed the connection during a delay, a pause or a silent stream, or
    // while the server was writing).
    int clientDisconnects() const;

    // Spins the calling thread's event loop until at least `count` requests
    // have arrived, or until `timeout` of real time has passed; true if they
    // did. The client under test makes progress while this waits.
    bool waitForRequests(qsizetype count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    bool waitForClientDisconnects(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // Stops listening, ends every reply in progress and closes every
    // connection; returns once the server's threads are gone. Idempotent.
    void stop();
    bool isRunning() const;

    // Makes a client drop its pooled keep-alive connections, so it opens new
    // ones next time rather than reusing one the server is closing.
    static void releaseClientConnections(QNetworkAccessManager &manager);

    struct State;

private:
    std::shared_ptr<State> d;
};

} // namespace velko::test
