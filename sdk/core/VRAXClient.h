#pragma once

// The one door to the platform. Every call goes through a VRAXClient: it
// builds the request from a RequestSpec, sends it with bounded retries, turns
// a rejected reply into VRAXError and decodes a reply into a record.
//
//   vrax::VRAXClient client(configuration, transport);
//   RequestSpec spec;
//   spec.path = "/api/v1/agents/" + vrax::VRAXClient::pathSegment(id);
//   Agent agent = co_await client.request<Agent>(spec);
//
// A client is a handle on one immutable state: copies share it, and a task
// started by any of its operations keeps that state (and its transport) alive
// until it ends. Any number of calls may run at the same time.
//
// Every failure is one VRAXError; a cancellation of the calling task passes
// through as CancellationError, never wrapped.

#include "sdk/core/ClientConfiguration.h"
#include "sdk/core/EncodingError.h"
#include "sdk/core/EventStream.h"
#include "sdk/core/HTTPTransport.h"
#include "sdk/core/LibraryConstants.h"
#include "sdk/core/RecordCodec.h"
#include "sdk/core/RequestSpec.h"
#include "sdk/core/VRAXError.h"
#include "sdk/core/async/Task.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace vrax {

class VRAXClient
{
public:
    struct State
    {
        Configuration configuration;
        std::shared_ptr<HTTPTransport> session;
    };

    // With a configuration (copied) and the transport the requests go through.
    VRAXClient(Configuration configuration, std::shared_ptr<HTTPTransport> session);
    // With an API key and a base address; every other setting at its default.
    VRAXClient(QString apiKey, QUrl baseURL, std::shared_ptr<HTTPTransport> session);
    // With the configuration read from the environment
    // (Configuration::fromEnvironment); throws its VRAXError (configuration).
    explicit VRAXClient(std::shared_ptr<HTTPTransport> session);

    const Configuration &configuration() const { return m_state->configuration; }
    const std::shared_ptr<HTTPTransport> &session() const { return m_state->session; }
    QUrl baseURL() const { return m_state->configuration.baseURL; }

    // Percent-encodes one variable path segment (every identifier in a path).
    static QString pathSegment(const QString &text);

    // A JSON body of `value`; throws VRAXError (encoding).
    template <class T>
    RequestBody encode(const T &value) const
    {
        try {
            return RequestBody::json(encodeValueJSON(value));
        } catch (const EncodingError &error) {
            throw VRAXError::encoding(error);
        }
    }

    // Sends the call and decodes the reply into T: a platform record, an open
    // string value, a scalar, JSONValue, or an optional or list of those. An
    // empty body reads as JSON null (JSONValue's null; an optional's empty
    // value; a failure for anything else). Throws what send() throws, and
    // VRAXError (decoding, with the body as received) when the body does not
    // decode.
    template <class T>
    Task<T> request(RequestSpec spec) const
    {
        return requestTask<T>(m_state, std::move(spec));
    }

    // Sends the call; a status outside 200-299 (after the retries) throws
    // VRAXError (api) with the status, the problem body and the header fields.
    // Also throws VRAXError (connection, timeout, configuration; decoding when
    // the body is longer than maximumReplyBytes, or maximumDataReplyBytes for
    // sendData). A redirect is never followed: it is a status like any other.
    Task<HTTPResponse> send(RequestSpec spec) const;
    Task<void> sendVoid(RequestSpec spec) const;
    Task<QByteArray> sendData(RequestSpec spec) const;
    // The body as UTF-8 text, invalid sequences replaced by U+FFFD.
    Task<QString> sendString(RequestSpec spec) const;
    // The reply whatever its status, once the retries are done with it.
    Task<HTTPResponse> sendRaw(RequestSpec spec) const;

    // The retry loop behind every send. A call is sent again only when its
    // method is exactly GET or HEAD, or it is marked idempotent (one
    // Idempotency-Key then goes with every attempt), and only after a
    // transport failure or a status of 408, 409, 429, 500, 502, 503 or 504
    // that does not carry "x-should-retry: false"; at most the retry budget
    // (options, else configuration) times. It waits "retry-after" seconds
    // when given (at most 60), else an exponential back-off with jitter.
    Task<HTTPResponse> performWithRetry(RequestSpec spec) const;

    // Event streams over a call; nothing is sent until the stream is
    // iterated. A call that is not a GET is tried once, without reconnects.
    EventStream stream(RequestSpec spec) const;
    // With a body encoded into the call; an encoding failure is thrown when
    // the stream is iterated.
    template <class B>
    EventStream stream(RequestSpec spec, const std::optional<B> &body) const
    {
        if (!body)
            return stream(std::move(spec));
        try {
            spec.body = encode(*body);
        } catch (...) {
            return failedStream(std::move(spec), std::current_exception());
        }
        return stream(std::move(spec));
    }
    // A POST of `body` to `path`, marked idempotent.
    template <class B>
    EventStream stream(QString path, const B &body, RequestOptions options) const
    {
        RequestSpec spec;
        spec.method = QStringLiteral("POST");
        spec.path = std::move(path);
        spec.idempotent = true;
        spec.options = std::move(options);
        return stream(std::move(spec), std::optional<B>(body));
    }

private:
    template <class T>
    static Task<T> requestTask(std::shared_ptr<const State> state, RequestSpec spec)
    {
        const HTTPResponse reply = co_await sendTask(state, std::move(spec));
        co_return decodeReply<T>(reply.body);
    }

    template <class T>
    static T decodeReply(const QByteArray &body)
    {
        if constexpr (std::is_same_v<T, JSONValue>) {
            if (body.isEmpty())
                return JSONValue();
        }
        try {
            return decodeValue<T>(body.isEmpty() ? QByteArrayLiteral("null") : body);
        } catch (const DecodingError &error) {
            throw VRAXError::decoding(error, body);
        }
    }

    // `replyByteLimit`: the longest body read (raw bytes may be longer than
    // any JSON reply).
    static Task<HTTPResponse> retryTask(std::shared_ptr<const State> state, RequestSpec spec,
                                        qint64 replyByteLimit = maximumReplyBytes);
    static Task<HTTPResponse> sendTask(std::shared_ptr<const State> state, RequestSpec spec,
                                       qint64 replyByteLimit = maximumReplyBytes);
    EventStream failedStream(RequestSpec spec, std::exception_ptr failure) const;

    std::shared_ptr<const State> m_state;
};

} // namespace vrax
