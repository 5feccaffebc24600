#pragma once

// The HTTP transport the client sends its requests through: one whole
// exchange, or a streaming one whose body is read in pieces. Implemented over
// QNetworkAccessManager by QtHTTPTransport; tests run it against a real
// server on the loopback interface.
//
// Failures without a reply throw HTTPTransportError (time-out, cancelled
// transfer, not an HTTP reply, a body past its limit, anything else). Cancelling the calling task
// aborts the transfer and throws CancellationError. A reply with any status,
// 4xx and 5xx included, is a reply, not an error.
//
// `timeout` (seconds) measures silence: it runs from sending the request and
// starts again whenever bytes go out or come in. Zero or less means none. It
// runs on Clock::current(), so a test's ManualClock drives it.

#include "sdk/core/URLRequestBuilder.h"
#include "sdk/core/async/Task.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>

#include <memory>
#include <optional>

namespace vrax {

using HTTPHeaderFields = QList<QPair<QByteArray, QByteArray>>;

// Looks a field up by name, without regard to case.
std::optional<QByteArray> headerField(const HTTPHeaderFields &fields, const QByteArray &name);

// A reply status that counts as success: 200 to 299.
constexpr bool isSuccessStatus(qint64 status)
{
    return status >= 200 && status <= 299;
}

struct HTTPResponse
{
    int status = 0;
    HTTPHeaderFields headers;
    QByteArray body;
};

// A reply whose status and header fields have arrived and whose body is read
// piece by piece, each piece as soon as it arrives (an HTTP/1.1 chunked body
// is not held back until its end). Destroying it aborts the transfer.
class HTTPStreamReply
{
public:
    virtual ~HTTPStreamReply() = default;

    virtual int status() const = 0;
    virtual const HTTPHeaderFields &headers() const = 0;

    // The next piece of the body, std::nullopt once it has ended. Throws
    // HTTPTransportError when the transfer fails or was cancelled, and
    // CancellationError when the calling task is cancelled (which aborts the
    // transfer). One read at a time.
    virtual Task<std::optional<QByteArray>> nextChunk() = 0;

    // Reads the rest of the body; throws HTTPTransportError (tooLarge) once
    // it passes `limit` bytes.
    Task<QByteArray> readAll(qint64 limit = maximumReplyBytes);

    // Aborts the transfer: a pending or later read throws HTTPTransportError
    // (cancelled). Safe from any thread while the reply exists.
    virtual void cancel() = 0;
};

class HTTPTransport
{
public:
    virtual ~HTTPTransport() = default;

    // Sends the request and reads the whole reply, at most the request's
    // `replyByteLimit` bytes of body.
    virtual Task<HTTPResponse> perform(URLRequest request) = 0;

    // Sends the request and returns once the reply's status and header fields
    // have arrived. The reader bounds what it reads. Unless the request sets its own "Accept-Encoding", asks for
    // an uncompressed body: a compressing server would otherwise hold pieces
    // back. Never answers from a cache.
    virtual Task<std::unique_ptr<HTTPStreamReply>> open(URLRequest request) = 0;
};

} // namespace vrax
