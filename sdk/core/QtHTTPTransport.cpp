#include "sdk/core/QtHTTPTransport.h"

#include "sdk/core/HTTPTransportError.h"
#include "sdk/core/async/AsyncStream.h"
#include "sdk/core/async/Clock.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <atomic>
#include <cmath>

using namespace std::chrono;

namespace vrax {

namespace {

enum class AbortReason : int { none, timeout, transferCancelled, taskCancelled };

// Whether a finished transfer that has a status is that status's reply. Qt
// reports a reply with a 4xx or 5xx status as an error of the content or
// server families, and a 400 as an invalid protocol operation; for us those
// are replies like any other. Below 400 any error means the transfer failed
// (a body that did not decompress is a content error): never a reply.
bool isReplyOf(QNetworkReply::NetworkError error, int status)
{
    if (error == QNetworkReply::NoError)
        return true;
    if (status < 400)
        return false;
    const int e = int(error);
    return error == QNetworkReply::ProtocolInvalidOperationError || (e >= 201 && e <= 299) || (e >= 401 && e <= 499);
}

bool isContentError(QNetworkReply::NetworkError error)
{
    return int(error) >= 201 && int(error) <= 299;
}

// A redirect gives up after this many hops.
constexpr int kMaximumRedirects = 10;

// The header fields that only the platform may see: a redirect to another
// origin goes without them.
bool isPlatformOnlyHeader(const QString &name)
{
    return name.compare(u"Authorization", Qt::CaseInsensitive) == 0
           || name.compare(u"X-Active-Tenant", Qt::CaseInsensitive) == 0
           || name.compare(u"Idempotency-Key", Qt::CaseInsensitive) == 0;
}

int portOf(const QUrl &url)
{
    return url.port(url.scheme() == u"https" ? 443 : 80);
}

bool isSameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
}

nanoseconds timeoutOf(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return nanoseconds(0);
    // A day of silence is the longest any request waits for; beyond a few
    // centuries the count would not fit anyway.
    return nanoseconds(qint64(std::min(seconds, 1e9) * 1e9));
}

// One request on the wire: turns the reply's signals into a head that arrives
// once and a body that arrives in pieces, and owns the time-out.
class Exchange
{
public:
    AsyncStream<bool> head;
    AsyncStream<QByteArray> body;
    int status = 0;
    HTTPHeaderFields headers;

    Exchange(QNetworkAccessManager *manager, const URLRequest &request, bool streaming)
        : m_headIn(head.producer()), m_bodyIn(body.producer()), m_timeout(timeoutOf(request.timeout))
    {
        QNetworkRequest qr(request.url);
        for (const auto &field : request.headers)
            qr.setRawHeader(field.first.toUtf8(), field.second.toUtf8());
        if (streaming && !request.header(QStringLiteral("Accept-Encoding")))
            qr.setRawHeader("Accept-Encoding", "identity");
        qr.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        qr.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        // Qt would follow a redirect with every header of the request, the
        // key included, to wherever it points: a redirect is handed back as
        // the reply, and followRedirect() decides.
        qr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

        const QByteArray verb = request.method.toLatin1();
        // A write without a body still says so ("Content-Length: 0"): without
        // a length a server waits for a body that never comes, or refuses
        // the request (411).
        const QByteArray upper = verb.toUpper();
        const bool writes = upper == "POST" || upper == "PUT" || upper == "PATCH";
        m_headRequest = upper == "HEAD";
        if (request.body || writes)
            m_reply = manager->sendCustomRequest(qr, verb, request.body.value_or(QByteArray()));
        else
            m_reply = manager->sendCustomRequest(qr, verb, static_cast<QIODevice *>(nullptr));

        // The reader stopped (its task was cancelled, or it dropped the reply).
        auto stop = [this](StreamTermination how) {
            if (how == StreamTermination::cancelled)
                abortWith(AbortReason::taskCancelled);
        };
        m_headIn.setOnTermination(stop);
        m_bodyIn.setOnTermination(stop);

        m_context = std::make_unique<QObject>();
        QObject *ctx = m_context.get();
        QObject::connect(m_reply, &QNetworkReply::metaDataChanged, ctx, [this]() { onMetaData(); });
        QObject::connect(m_reply, &QNetworkReply::readyRead, ctx, [this]() { onReadyRead(); });
        QObject::connect(m_reply, &QNetworkReply::uploadProgress, ctx, [this]() { armTimer(); });
        QObject::connect(m_reply, &QNetworkReply::downloadProgress, ctx, [this]() { armTimer(); });
        QObject::connect(m_reply, &QNetworkReply::finished, ctx, [this]() { onFinished(); });
        armTimer();
    }

    ~Exchange()
    {
        m_headIn.setOnTermination({});
        m_bodyIn.setOnTermination({});
        m_timer.reset();
        m_context.reset(); // drops our connections before the abort below
        if (m_reply) {
            if (m_reply->isRunning())
                m_reply->abort();
            m_reply->deleteLater();
        }
    }

    // From any thread.
    void cancelTransfer()
    {
        int expected = int(AbortReason::none);
        m_reason.compare_exchange_strong(expected, int(AbortReason::transferCancelled));
        QPointer<QNetworkReply> reply(m_reply);
        if (QThread::currentThread() == m_reply->thread()) {
            if (m_reply->isRunning())
                m_reply->abort();
        } else {
            QMetaObject::invokeMethod(
                m_reply,
                [reply]() {
                    if (reply && reply->isRunning())
                        reply->abort();
                },
                Qt::QueuedConnection);
        }
    }

private:
    void abortWith(AbortReason reason)
    {
        int expected = int(AbortReason::none);
        m_reason.compare_exchange_strong(expected, int(reason));
        if (m_reply && m_reply->isRunning())
            m_reply->abort(); // emits finished here and now
    }

    void armTimer()
    {
        if (m_timeout <= nanoseconds(0) || m_finished)
            return;
        m_timer =
            Clock::current().schedule(ClockKind::monotonic, m_timeout, [this]() { abortWith(AbortReason::timeout); });
    }

    void deliverHead()
    {
        if (m_headDelivered)
            return;
        m_headDelivered = true;
        status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        headers = m_reply->rawHeaderPairs();
        m_headIn.yield(true);
        m_headIn.finish();
    }

    bool hasFinalStatus() const { return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid(); }

    void onMetaData()
    {
        armTimer();
        if (hasFinalStatus())
            deliverHead();
    }

    void onReadyRead()
    {
        armTimer();
        if (!m_headDelivered && hasFinalStatus())
            deliverHead();
        if (m_headDelivered) {
            QByteArray piece = m_reply->readAll();
            m_bodyBytes += piece.size();
            if (!piece.isEmpty())
                m_bodyIn.yield(std::move(piece));
        }
    }

    void onFinished()
    {
        m_finished = true;
        m_timer.reset();
        switch (AbortReason(m_reason.load())) {
        case AbortReason::taskCancelled:
            m_headIn.finish();
            m_bodyIn.finish();
            return;
        case AbortReason::timeout:
            return fail(HTTPTransportError::Kind::timeout, QStringLiteral("the request timed out"));
        case AbortReason::transferCancelled:
            return fail(HTTPTransportError::Kind::cancelled, QStringLiteral("the transfer was cancelled"));
        case AbortReason::none:
            break;
        }
        const auto error = m_reply->error();
        const QVariant code = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (code.isValid() && isReplyOf(error, code.toInt())) {
            deliverHead();
            QByteArray rest = m_reply->readAll();
            m_bodyBytes += rest.size();
            if (!rest.isEmpty())
                m_bodyIn.yield(std::move(rest));
            // Qt sometimes ends a reply whose connection closed mid-body as if
            // it were whole: a body shorter than its stated length is a
            // broken transfer, never a reply.
            if (const auto length = statedBodyLength(); length && m_bodyBytes < *length)
                return fail(HTTPTransportError::Kind::connection,
                            QStringLiteral("the connection closed before the whole reply arrived"));
            m_bodyIn.finish();
            return;
        }
        if (error == QNetworkReply::NoError || error == QNetworkReply::ProtocolFailure)
            return fail(HTTPTransportError::Kind::badResponse, QStringLiteral("the server did not send an HTTP reply"),
                        int(error));
        if (code.isValid() && isContentError(error))
            return fail(HTTPTransportError::Kind::connection,
                        QStringLiteral("the reply body could not be read: ") + m_reply->errorString(), int(error));
        fail(HTTPTransportError::Kind::connection, m_reply->errorString(), int(error));
    }

public:
    // The body length the reply announced, where its bytes reach us as sent:
    // a HEAD reply and a 1xx, 204 or 304 carry no body, and a body Qt
    // decompressed no longer has the stated length.
    std::optional<qint64> statedBodyLength() const
    {
        if (m_headRequest || status < 200 || status == 204 || status == 304)
            return std::nullopt;
        const QByteArray encoding = m_reply->rawHeader("Content-Encoding").trimmed().toLower();
        if (!encoding.isEmpty() && encoding != "identity")
            return std::nullopt;
        bool ok = false;
        const qint64 length = m_reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
        if (!ok || length < 0)
            return std::nullopt;
        return length;
    }

private:
    void fail(HTTPTransportError::Kind kind, const QString &message, int code = 0)
    {
        auto error = std::make_exception_ptr(HTTPTransportError(kind, message, code));
        if (!m_headDelivered)
            m_headIn.fail(error);
        m_bodyIn.fail(error);
    }

    AsyncStream<bool>::Producer m_headIn;
    AsyncStream<QByteArray>::Producer m_bodyIn;
    nanoseconds m_timeout;
    QNetworkReply *m_reply = nullptr;
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<ClockTimer> m_timer;
    std::atomic<int> m_reason{int(AbortReason::none)};
    qint64 m_bodyBytes = 0;
    bool m_headRequest = false;
    bool m_headDelivered = false;
    bool m_finished = false;
};

class QtStreamReply final : public HTTPStreamReply
{
public:
    explicit QtStreamReply(std::unique_ptr<Exchange> exchange) : m_exchange(std::move(exchange)) {}

    int status() const override { return m_exchange->status; }
    const HTTPHeaderFields &headers() const override { return m_exchange->headers; }
    Task<std::optional<QByteArray>> nextChunk() override { return readNext(m_exchange.get()); }
    void cancel() override { m_exchange->cancelTransfer(); }

private:
    static Task<std::optional<QByteArray>> readNext(Exchange *exchange) { co_return co_await exchange->body.next(); }

    std::unique_ptr<Exchange> m_exchange;
};

// Waits for the status and header fields.
Task<> awaitHead(Exchange *exchange)
{
    std::optional<bool> head = co_await exchange->head.next();
    if (!head)
        throw CancellationError(); // only when the reader was cancelled
}

// The request a redirect leads to, when `request` follows one.
std::optional<URLRequest> followRedirect(const URLRequest &request, const Exchange &exchange)
{
    const int status = exchange.status;
    if (!request.followsRedirects
        || !(status == 301 || status == 302 || status == 303 || status == 307 || status == 308))
        return std::nullopt;
    const QString method = request.method.toUpper();
    if (method != u"GET" && method != u"HEAD")
        return std::nullopt;
    const std::optional<QByteArray> location = headerField(exchange.headers, QByteArrayLiteral("location"));
    if (!location || location->trimmed().isEmpty())
        return std::nullopt;
    const QUrl target = request.url.resolved(QUrl::fromEncoded(location->trimmed()));
    const QString scheme = target.scheme();
    if (!target.isValid() || (scheme != u"https" && scheme != u"http") || target.host().isEmpty())
        return std::nullopt;
    if (request.url.scheme() == u"https" && scheme != u"https")
        return std::nullopt;
    URLRequest next = request;
    next.url = target;
    next.body.reset();
    if (!isSameOrigin(request.url, target))
        next.headers.removeIf([](const QPair<QString, QString> &field) { return isPlatformOnlyHeader(field.first); });
    return next;
}

// Sends the request and waits for the reply's head, following redirects
// where the request allows it.
Task<std::unique_ptr<Exchange>> exchangeFor(QNetworkAccessManager *manager, URLRequest request, bool streaming)
{
    for (int hop = 0;; ++hop) {
        auto exchange = std::make_unique<Exchange>(manager, request, streaming);
        co_await awaitHead(exchange.get());
        std::optional<URLRequest> next;
        if (hop < kMaximumRedirects)
            next = followRedirect(request, *exchange);
        if (!next)
            co_return exchange;
        request = std::move(*next);
    }
}

} // namespace

QtHTTPTransport::QtHTTPTransport(QNetworkAccessManager *manager)
{
    if (!manager) {
        m_owned = std::make_unique<QNetworkAccessManager>();
        manager = m_owned.get();
    }
    m_manager = manager;
}

QtHTTPTransport::~QtHTTPTransport() = default;

Task<HTTPResponse> QtHTTPTransport::perform(URLRequest request)
{
    co_await checkCancellation();
    const qint64 limit = request.replyByteLimit;
    std::unique_ptr<Exchange> exchange = co_await exchangeFor(m_manager, std::move(request), false);
    const std::optional<qint64> stated = exchange->statedBodyLength();
    if (stated && *stated > limit)
        throw HTTPTransportError::replyTooLarge(limit);
    HTTPResponse response;
    response.status = exchange->status;
    response.headers = exchange->headers;
    while (auto piece = co_await exchange->body.next()) {
        if (piece->size() > limit - response.body.size())
            throw HTTPTransportError::replyTooLarge(limit);
        response.body += *piece;
    }
    co_return response;
}

Task<std::unique_ptr<HTTPStreamReply>> QtHTTPTransport::open(URLRequest request)
{
    co_await checkCancellation();
    std::unique_ptr<Exchange> exchange = co_await exchangeFor(m_manager, std::move(request), true);
    co_return std::make_unique<QtStreamReply>(std::move(exchange));
}

} // namespace vrax
