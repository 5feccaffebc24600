#include "sdk/core/EventStream.h"

#include "sdk/core/APIError.h"
#include "sdk/core/HTTPTransportError.h"
#include "sdk/core/Multipart.h"
#include "sdk/core/ProblemCoding.h"
#include "sdk/core/SSELineReader.h"
#include "sdk/core/SSEParser.h"
#include "sdk/core/URLRequestBuilder.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/VRAXClientBackoff.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/Sleep.h"
#include "sdk/core/async/TaskHandle.h"

#include <chrono>
#include <limits>
#include <mutex>

namespace vrax {

namespace {

// An open stream gives up after a day of silence unless the call says otherwise.
constexpr double kStreamTimeoutSeconds = 86400;

// Set by the watchdog when it cuts a silent connection, so that the reading
// loop can tell the cut from a connection that broke.
struct WatchdogFlag
{
    std::mutex lock;
    bool fired = false;
};

struct LoopOwner
{
    TaskHandle<void> handle;
};

struct StreamSetup
{
    std::shared_ptr<const VRAXClient> client;
    RequestSpec spec;
    StreamOptions options;
    bool singleAttempt = false;
    std::exception_ptr failure;
};

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

std::chrono::nanoseconds millisToNanos(quint64 millis)
{
    constexpr quint64 limit = quint64(std::numeric_limits<qint64>::max()) / 1000000;
    return std::chrono::nanoseconds(qint64(std::min(millis, limit) * 1000000));
}

QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HTTPTransportError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

void report(const StreamOptions &options, const StreamState &state)
{
    if (options.onState)
        options.onState(state);
}

// The rest of a rejected reply's body. A failure while reading it is a
// connection failure like any other.
Task<QByteArray> readRejectedBody(HTTPStreamReply &reply)
{
    std::exception_ptr failure;
    try {
        co_return co_await reply.readAll();
    } catch (const CancellationError &) {
        throw;
    } catch (const VRAXError &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    throw VRAXError::connection(describe(failure), failure);
}

Task<VRAXError> rejection(HTTPStreamReply &reply)
{
    const QByteArray body = co_await readRejectedBody(reply);
    co_return VRAXError::api(APIError(reply.status(), parseErrorBody(body), headerMap(reply.headers())));
}

std::optional<QString> contentType(const HTTPStreamReply &reply)
{
    const auto value = headerField(reply.headers(), QByteArrayLiteral("content-type"));
    if (!value)
        return std::nullopt;
    return QString::fromLatin1(*value);
}

RequestSpec attemptSpec(const RequestSpec &spec, const Configuration &configuration,
                        const std::optional<QString> &lastEventId)
{
    RequestSpec attempt = spec;
    if (!attempt.options.timeout)
        attempt.options.timeout = kStreamTimeoutSeconds;
    if (lastEventId) {
        for (auto it = attempt.headers.begin(); it != attempt.headers.end();) {
            if (it.key().toLower() == u"last-event-id")
                it = attempt.headers.erase(it);
            else
                ++it;
        }
        attempt.headers.insert(QStringLiteral("Last-Event-ID"), *lastEventId);
    }
    if (configuration.sseTokenInQuery)
        attempt.query.append(QueryItem{QStringLiteral("token"), configuration.apiKey});
    return attempt;
}

Task<void> connectLoop(StreamSetup setup, AsyncStream<ServerEvent>::Producer producer)
{
    if (setup.failure)
        std::rethrow_exception(setup.failure);

    const CancellationToken token = co_await currentCancellation();
    const Configuration &configuration = setup.client->configuration();
    const StreamOptions &options = setup.options;
    HTTPTransport &session = *setup.client->session();

    std::optional<QString> idempotencyKey;
    if (setup.spec.idempotent)
        idempotencyKey = setup.spec.options.idempotencyKey.value_or(randomUUIDString());

    qint64 count = 0;
    std::optional<QString> lastEventId;
    quint64 retryBase = options.baseRetryMillis;
    const auto mayAddReconnect = [&]() { return options.reconnect && count < options.maxReconnects; };

    report(options, StreamState::connecting());
    for (;;) {
        if (token.isCancelled())
            co_return;
        URLRequest request = makeURLRequest(configuration, attemptSpec(setup.spec, configuration, lastEventId),
                                            idempotencyKey, QStringLiteral("text/event-stream"));

        bool reconnect = false;
        std::unique_ptr<HTTPStreamReply> reply;
        std::exception_ptr openFailure;
        try {
            reply = co_await session.open(std::move(request));
        } catch (const CancellationError &) {
            throw;
        } catch (const VRAXError &) {
            throw;
        } catch (const HTTPTransportError &error) {
            if (error.kind() == HTTPTransportError::Kind::badResponse)
                throw VRAXError::connection(error.message(), std::current_exception());
            openFailure = std::current_exception();
        } catch (...) {
            openFailure = std::current_exception();
        }

        if (openFailure) {
            if (!mayAddReconnect())
                throw VRAXError::connection(describe(openFailure), openFailure);
            ++count;
            reconnect = true;
        } else if (!isSuccess(reply->status())) {
            VRAXError error = co_await rejection(*reply);
            // A rejected key does not get better by asking again.
            if (reply->status() == 401 || !mayAddReconnect())
                throw error;
            ++count;
            reconnect = true;
        } else if (setup.singleAttempt && !isEventStreamContentType(contentType(*reply))) {
            // g++ 12 mishandles `throw co_await ...`: bind the error first.
            VRAXError error = co_await rejection(*reply);
            throw error;
        } else {
            report(options, StreamState::connected());
            const auto connectedAt = Clock::current().monotonicNow();
            const auto stability = millisToNanos(options.stabilityResetMillis);
            SSEParser parser;
            SSELineReader lines;
            bool delivered = false;
            bool finished = false;
            auto flag = std::make_shared<WatchdogFlag>();
            HTTPStreamReply *transfer = reply.get();
            // Declared after `reply`, so it is gone before the transfer is.
            std::unique_ptr<ClockTimer> watchdog;
            const auto arm = [&]() {
                watchdog.reset();
                if (!options.inactivityTimeoutMillis)
                    return;
                watchdog = Clock::current().schedule(ClockKind::monotonic,
                                                     millisToNanos(*options.inactivityTimeoutMillis),
                                                     [flag, transfer]() {
                                                         {
                                                             std::lock_guard lock(flag->lock);
                                                             flag->fired = true;
                                                         }
                                                         transfer->cancel();
                                                     });
            };
            // Remembers what resuming needs, then hands the event over; true
            // when it ends the stream.
            const auto deliver = [&](ServerEvent event) {
                if (event.id)
                    lastEventId = event.id;
                if (event.retry && *event.retry > 0)
                    retryBase = quint64(*event.retry);
                const bool terminal = options.terminalEvents.contains(event.event);
                producer.yield(std::move(event));
                delivered = true;
                return terminal;
            };

            std::exception_ptr readFailure;
            bool bodyEnded = false;
            arm();
            while (!finished) {
                std::optional<QByteArray> chunk;
                try {
                    chunk = co_await transfer->nextChunk();
                } catch (const CancellationError &) {
                    throw;
                } catch (...) {
                    readFailure = std::current_exception();
                }
                if (readFailure)
                    break;
                if (!chunk) {
                    bodyEnded = true;
                    break;
                }
                lines.append(*chunk);
                bool sawLine = false;
                while (const auto line = lines.nextLine()) {
                    sawLine = true;
                    if (token.isCancelled())
                        co_return;
                    if (count > 0 && Clock::current().monotonicNow() - connectedAt >= stability)
                        count = 0;
                    auto event = parser.parse(decodeSSELine(*line));
                    if (parser.done()) {
                        if (event)
                            deliver(std::move(*event));
                        finished = true;
                        break;
                    }
                    if (event && deliver(std::move(*event))) {
                        finished = true;
                        break;
                    }
                    if (token.isCancelled())
                        co_return;
                }
                // Every complete line, comments and blank ones too, restarts
                // the silence the watchdog measures.
                if (sawLine && !finished)
                    arm();
            }
            watchdog.reset();

            if (finished) {
                // a terminal event or "[DONE]": the stream is over
            } else if (bodyEnded) {
                if (token.isCancelled())
                    co_return;
                bool terminal = false;
                if (const auto rest = lines.takeRest()) {
                    if (auto event = parser.parse(decodeSSELine(*rest)))
                        terminal = deliver(std::move(*event));
                }
                if (auto event = parser.dispatch())
                    terminal = deliver(std::move(*event)) || terminal;
                if (!terminal && !parser.done()) {
                    if (delivered) {
                        // A connection that delivered events starts the count afresh.
                        if (options.reconnect && options.maxReconnects >= 1) {
                            count = 1;
                            reconnect = true;
                        }
                    } else if (mayAddReconnect()) {
                        ++count;
                        reconnect = true;
                    }
                }
            } else {
                bool fired = false;
                {
                    std::lock_guard lock(flag->lock);
                    fired = std::exchange(flag->fired, false);
                }
                if (token.isCancelled())
                    co_return;
                if (setup.singleAttempt) {
                    if (fired)
                        throw VRAXError::timeout();
                    throw VRAXError::connection(describe(readFailure), readFailure);
                }
                if (mayAddReconnect()) {
                    ++count;
                    reconnect = true;
                }
            }
        }

        reply.reset();
        if (!reconnect)
            break;
        if (token.isCancelled())
            co_return;
        report(options, StreamState::reconnecting(count));
        co_await sleep(millisToNanos(reconnectDelay(count, retryBase, options.maxBackoffMillis)));
    }
    if (!token.isCancelled())
        report(options, StreamState::disconnected());
}

Task<void> runLoop(StreamSetup setup, AsyncStream<ServerEvent>::Producer producer,
                   std::shared_ptr<LoopOwner> owner)
{
    try {
        co_await connectLoop(std::move(setup), producer);
        producer.finish();
    } catch (const CancellationError &) {
        // The consumer has gone; nobody is left to tell.
        producer.finish();
    } catch (...) {
        producer.fail(std::current_exception());
    }
}

} // namespace

EventStream::EventStream(const VRAXClient &client, RequestSpec spec, bool singleAttempt,
                         std::exception_ptr failure)
    : m_client(std::make_shared<const VRAXClient>(client)),
      m_spec(std::move(spec)),
      m_options(m_spec.options.stream),
      m_singleAttempt(singleAttempt || bool(failure)),
      m_failure(std::move(failure))
{
    if (m_singleAttempt)
        m_options.reconnect = false;
}

AsyncStream<ServerEvent> EventStream::makeAsyncIterator() const
{
    AsyncStream<ServerEvent> stream;
    auto producer = stream.producer();
    auto owner = std::make_shared<LoopOwner>();
    // The consumer's end cancels the loop, which closes its transfer. The
    // callback and the running task keep the task's handle alive between them.
    producer.setOnTermination([owner](StreamTermination how) {
        if (how == StreamTermination::cancelled)
            owner->handle.cancel();
    });
    owner->handle = spawn(runLoop(StreamSetup{m_client, m_spec, m_options, m_singleAttempt, m_failure},
                                  producer, owner));
    return stream;
}

} // namespace vrax
