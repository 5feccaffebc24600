#include "tests/support/LoopbackServer.h"

#include <httplib.h>

#include <QtNetwork/QNetworkAccessManager>
#include <QtTest/QTest>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velko::test {

namespace {

// The request's header fields before the server's own adjustments (see
// State::adjustRequest). The pre-routing step and the handler of one request
// run on the same server thread, one request at a time.
thread_local httplib::Headers originalHeaders;

int localPortOf(int fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0 || addr.sin_family != AF_INET)
        return -1;
    return ntohs(addr.sin_port);
}

int peerPortOf(int fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0 || addr.sin_family != AF_INET)
        return -1;
    return ntohs(addr.sin_port);
}

// cpp-httplib hands a handler no socket. The socket of the request being
// served is the one whose ends are the server's port and the client's port.
// Called on the thread that serves that connection, so the descriptor cannot
// be closed while the handler uses it.
template <typename Visit>
void forEachServerSocket(int localPort, Visit visit)
{
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return;
    const int own = dirfd(dir);
    while (dirent *entry = readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own)
            continue;
        if (localPortOf(int(fd)) == localPort && visit(int(fd)))
            break;
    }
    closedir(dir);
}

int connectionSocket(int localPort, int remotePort)
{
    int found = -1;
    forEachServerSocket(localPort, [&](int fd) {
        if (peerPortOf(fd) != remotePort)
            return false;
        found = fd;
        return true;
    });
    return found;
}

bool peerClosed(int fd)
{
    char c;
    const ssize_t n = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0)
        return false;
    if (n == 0)
        return true;
    return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

QList<std::pair<QString, QString>> parseQuery(const QByteArray &raw)
{
    QList<std::pair<QString, QString>> out;
    // Decoded as a web server would: "+" is a space, so a client that sends a
    // literal "+" unencoded is caught here.
    const auto decode = [](QByteArray part) {
        part.replace('+', ' ');
        return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
    };
    for (const QByteArray &item : raw.split('&')) {
        if (item.isEmpty())
            continue;
        const qsizetype eq = item.indexOf('=');
        if (eq < 0)
            out.append({decode(item), QString()});
        else
            out.append({decode(item.left(eq)), decode(item.mid(eq + 1))});
    }
    return out;
}

struct Route
{
    QByteArray method;
    enum class Kind { Exact, Prefix, Pattern } kind = Kind::Exact;
    QByteArray path;
    QRegularExpression pattern;
    QList<ScriptedReply> sequence;
    qsizetype served = 0;
    LoopbackServer::Handler handler;

    bool matches(const QByteArray &m, const QByteArray &p) const
    {
        if (method != "*" && method.compare(m, Qt::CaseInsensitive) != 0)
            return false;
        switch (kind) {
        case Kind::Exact:
            return path == p;
        case Kind::Prefix:
            return p.startsWith(path);
        case Kind::Pattern:
            return pattern.match(QString::fromUtf8(p)).hasMatch();
        }
        return false;
    }
};

} // namespace

struct LoopbackServer::State
{
    httplib::Server server;
    std::thread listener;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool listenerDone = false;
    std::vector<Route> routes;
    QList<RecordedRequest> requests;
    qsizetype requestLogLimit = 0;
    int disconnects = 0;

    void start(quint16 wanted);
    void stop();
    void addRoute(Route route);

    void adjustRequest(httplib::Request &req);
    void serve(const httplib::Request &req, httplib::Response &res);
    ScriptedReply replyFor(const RecordedRequest &request);
    void respond(const ScriptedReply &reply, httplib::Response &res, int fd);
    // Waits `duration` unless the server stops or the client goes away first;
    // false in those cases.
    bool pause(std::chrono::milliseconds duration, int fd);
    void noteDisconnect();
};

void LoopbackServer::State::start(quint16 wanted)
{
    // Each open connection holds a thread (held streams, idle keep-alive), so
    // allow more than the default pool.
    server.new_task_queue = [] { return new httplib::ThreadPool(24); };
    server.set_keep_alive_max_count(1000);
    server.set_tcp_nodelay(true);
    server.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &) {
        // The request object the server passes is its own, not a constant.
        adjustRequest(const_cast<httplib::Request &>(req));
        return httplib::Server::HandlerResponse::Unhandled;
    });
    const auto handler = [this](const httplib::Request &req, httplib::Response &res) { serve(req, res); };
    // [\s\S] also matches a decoded newline in the path.
    const std::string any = R"([\s\S]*)";
    server.Get(any, handler);
    server.Post(any, handler);
    server.Put(any, handler);
    server.Patch(any, handler);
    server.Delete(any, handler);
    server.Options(any, handler);

    if (wanted == 0) {
        port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0)
            throw std::runtime_error("loopback server: no free port");
    } else {
        if (!server.bind_to_port("127.0.0.1", wanted))
            throw std::runtime_error("loopback server: port " + std::to_string(wanted) + " is taken");
        port = wanted;
    }
    listener = std::thread([this] {
        server.listen_after_bind();
        std::lock_guard lock(mutex);
        listenerDone = true;
        wake.notify_all();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server.is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            stop();
            throw std::runtime_error("loopback server: did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void LoopbackServer::State::stop()
{
    if (!listener.joinable())
        return;
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    server.stop();
    // Connections the client still keeps alive hold their threads for
    // seconds; close them from our side unless they are gone at once.
    std::unique_lock lock(mutex);
    if (!wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return listenerDone; })) {
        lock.unlock();
        forEachServerSocket(port, [](int fd) {
            shutdown(fd, SHUT_RDWR);
            return false;
        });
    } else {
        lock.unlock();
    }
    listener.join();
}

void LoopbackServer::State::addRoute(Route route)
{
    std::lock_guard lock(mutex);
    routes.push_back(std::move(route));
}

void LoopbackServer::State::adjustRequest(httplib::Request &req)
{
    originalHeaders = req.headers;
    // Replies go out as scripted: never compressed.
    req.headers.erase("Accept-Encoding");
    // cpp-httplib would take a multipart body apart and leave no raw body;
    // hide the type while it reads the body. The record keeps the real one.
    if (req.is_multipart_form_data()) {
        req.headers.erase("Content-Type");
        req.headers.emplace("Content-Type", "application/octet-stream");
    }
}

void LoopbackServer::State::serve(const httplib::Request &req, httplib::Response &res)
{
    RecordedRequest rec;
    rec.method = QByteArray::fromStdString(req.method);
    const QByteArray target = QByteArray::fromStdString(req.target);
    const qsizetype q = target.indexOf('?');
    rec.path = q < 0 ? target : target.left(q);
    rec.rawQuery = q < 0 ? QByteArray() : target.mid(q + 1);
    rec.query = parseQuery(rec.rawQuery);
    for (const auto &[name, value] : originalHeaders)
        rec.headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
    rec.body = QByteArray::fromStdString(req.body);
    rec.clientPort = req.remote_port;

    const int fd = connectionSocket(port, req.remote_port);
    if (fd >= 0) {
        // Each event must leave at once, not wait for the previous one's ack.
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }

    const ScriptedReply reply = replyFor(rec);
    if (reply.delay > std::chrono::milliseconds(0) && !pause(reply.delay, fd)) {
        res.status = 503;
        return;
    }
    respond(reply, res, fd);
}

ScriptedReply LoopbackServer::State::replyFor(const RecordedRequest &rec)
{
    Handler handler;
    {
        std::lock_guard lock(mutex);
        requests.append(rec);
        // Dropping the older half at once keeps the cost per request constant.
        if (requestLogLimit > 0 && requests.size() > requestLogLimit)
            requests.remove(0, requests.size() - requestLogLimit / 2);
        wake.notify_all();
        for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
            if (!it->matches(rec.method, rec.path))
                continue;
            if (it->handler) {
                handler = it->handler;
                break;
            }
            const qsizetype i = std::min(it->served, it->sequence.size() - 1);
            ++it->served;
            return it->sequence.at(i);
        }
    }
    if (!handler)
        return ScriptedReply::json(404, R"({"error":"no route for this request"})");
    try {
        return handler(rec);
    } catch (const std::exception &e) {
        return ScriptedReply::text(500, QByteArray("handler failed: ") + e.what());
    }
}

void LoopbackServer::State::respond(const ScriptedReply &reply, httplib::Response &res, int fd)
{
    res.status = reply.status;
    std::string contentType;
    for (const auto &[name, value] : reply.headers) {
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0 && contentType.empty())
            contentType = value.toStdString();
        else
            res.headers.emplace(name.toStdString(), value.toStdString());
    }

    if (reply.events) {
        if (contentType.empty())
            contentType = "text/event-stream";
        const QList<SseChunk> chunks = *reply.events;
        const StreamEnd end = reply.streamEnd;
        const ScriptedReply::ChunkSource source = reply.liveEvents;
        res.set_chunked_content_provider(contentType, [this, chunks, source, end, fd](size_t, httplib::DataSink &sink) {
            const auto send = [this, fd, &sink](const QList<SseChunk> &list) {
                for (const SseChunk &chunk : list) {
                    if (chunk.pauseBefore > std::chrono::milliseconds(0) && !pause(chunk.pauseBefore, fd))
                        return false;
                    if (chunk.bytes.isEmpty())
                        continue;
                    if (!sink.write(chunk.bytes.constData(), size_t(chunk.bytes.size()))) {
                        noteDisconnect();
                        return false;
                    }
                }
                return true;
            };
            if (!send(chunks))
                return false;
            while (source) {
                const std::optional<QList<SseChunk>> next = source();
                if (!next)
                    break;
                if (next->isEmpty() ? !pause(std::chrono::milliseconds(50), fd) : !send(*next))
                    return false;
            }
            switch (end) {
            case StreamEnd::Finish:
                sink.done();
                return true;
            case StreamEnd::Drop:
                return false;
            case StreamEnd::Silent:
                // Held until the client goes away or the server stops.
                while (pause(std::chrono::hours(1), fd)) {
                }
                return false;
            }
            return false;
        });
        return;
    }

    if (reply.dropAfterBytes) {
        const QByteArray body = reply.body;
        const size_t sent = size_t(std::clamp<qsizetype>(*reply.dropAfterBytes, 0, body.size()));
        res.set_content_provider(size_t(body.size()), contentType,
                                 [this, body, sent](size_t offset, size_t, httplib::DataSink &sink) {
                                     if (offset < sent && !sink.write(body.constData() + offset, sent - offset))
                                         noteDisconnect();
                                     return false; // closes the connection mid-body
                                 });
        return;
    }

    if (!contentType.empty())
        res.set_content(reply.body.toStdString(), contentType);
    else
        res.body = reply.body.toStdString();
}

bool LoopbackServer::State::pause(std::chrono::milliseconds duration, int fd)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    std::unique_lock lock(mutex);
    while (!stopping) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return true;
        // Wake now and then to notice a client that closed the connection.
        wake.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(20)));
        if (!stopping && fd >= 0 && peerClosed(fd)) {
            ++disconnects;
            wake.notify_all();
            return false;
        }
    }
    return false;
}

void LoopbackServer::State::noteDisconnect()
{
    std::lock_guard lock(mutex);
    if (stopping)
        return;
    ++disconnects;
    wake.notify_all();
}

LoopbackServer::LoopbackServer() : LoopbackServer(0) {}

LoopbackServer::LoopbackServer(quint16 port) : d(std::make_shared<State>())
{
    d->start(port);
}

LoopbackServer::~LoopbackServer()
{
    d->stop();
}

quint16 LoopbackServer::port() const
{
    return quint16(d->port);
}

QUrl LoopbackServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(d->port).arg(path));
}

void LoopbackServer::on(const QByteArray &method, const QByteArray &path, ScriptedReply reply)
{
    on(method, path, QList<ScriptedReply>{std::move(reply)});
}

namespace {

// A route for `path`; a path ending in "*" matches every path that starts with the rest.
Route routeTo(const QByteArray &method, const QByteArray &path)
{
    Route r;
    r.method = method;
    if (path.endsWith('*')) {
        r.kind = Route::Kind::Prefix;
        r.path = path.chopped(1);
    } else {
        r.path = path;
    }
    return r;
}

} // namespace

void LoopbackServer::on(const QByteArray &method, const QByteArray &path, QList<ScriptedReply> sequence)
{
    if (sequence.isEmpty())
        throw std::invalid_argument("loopback server: a route needs at least one reply");
    Route r = routeTo(method, path);
    r.sequence = std::move(sequence);
    d->addRoute(std::move(r));
}

void LoopbackServer::on(const QByteArray &method, const QByteArray &path, Handler handler)
{
    Route r = routeTo(method, path);
    r.handler = std::move(handler);
    d->addRoute(std::move(r));
}

void LoopbackServer::onMatch(const QByteArray &method, const QRegularExpression &path, QList<ScriptedReply> sequence)
{
    if (sequence.isEmpty())
        throw std::invalid_argument("loopback server: a route needs at least one reply");
    Route r;
    r.method = method;
    r.kind = Route::Kind::Pattern;
    r.pattern = path;
    r.sequence = std::move(sequence);
    d->addRoute(std::move(r));
}

void LoopbackServer::onMatch(const QByteArray &method, const QRegularExpression &path, Handler handler)
{
    Route r;
    r.method = method;
    r.kind = Route::Kind::Pattern;
    r.pattern = path;
    r.handler = std::move(handler);
    d->addRoute(std::move(r));
}

void LoopbackServer::clearRoutes()
{
    std::lock_guard lock(d->mutex);
    d->routes.clear();
}

QList<RecordedRequest> LoopbackServer::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->requests;
}

qsizetype LoopbackServer::requestCount() const
{
    std::lock_guard lock(d->mutex);
    return d->requests.size();
}

QList<RecordedRequest> LoopbackServer::requestsTo(const QByteArray &method, const QByteArray &path) const
{
    QList<RecordedRequest> out;
    std::lock_guard lock(d->mutex);
    for (const RecordedRequest &r : d->requests)
        if (r.method == method && r.path == path)
            out.append(r);
    return out;
}

void LoopbackServer::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->requests.clear();
}

void LoopbackServer::setRequestLogLimit(qsizetype limit)
{
    std::lock_guard lock(d->mutex);
    d->requestLogLimit = limit;
}

int LoopbackServer::clientDisconnects() const
{
    std::lock_guard lock(d->mutex);
    return d->disconnects;
}

bool LoopbackServer::waitForRequests(qsizetype count, std::chrono::milliseconds timeout) const
{
    return QTest::qWaitFor([&] { return requestCount() >= count; }, int(timeout.count()));
}

bool LoopbackServer::waitForClientDisconnects(int count, std::chrono::milliseconds timeout) const
{
    return QTest::qWaitFor([&] { return clientDisconnects() >= count; }, int(timeout.count()));
}

void LoopbackServer::stop()
{
    d->stop();
}

bool LoopbackServer::isRunning() const
{
    return d->server.is_running();
}

void LoopbackServer::releaseClientConnections(QNetworkAccessManager &manager)
{
    manager.clearConnectionCache();
}

} // namespace velko::test
