#include "sdk/core/EventStream.h"

#include "sdk/core/APIError.h"
#include "sdk/core/LibraryConstants.h"
#include "sdk/core/Multipart.h"
#include "sdk/core/ProblemCoding.h"
#include "sdk/core/ReconnectPolicy.h"
#include "sdk/core/SSELineReader.h"
#include "sdk/core/SSEParser.h"
#include "sdk/core/TransportFailure.h"
#include "sdk/core/URLRequestBuilder.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/VRAXClientBackoff.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/Sleep.h"
#include "sdk/core/async/TaskHandle.h"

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

// What one iteration keeps across its connections.
struct Iteration
{
    const StreamSetup &setup;
    AsyncStream<ServerEvent>::Producer producer;
    CancellationToken token;
    ReconnectPolicy policy;
    std::optional<QString> idempotencyKey;
    std::optional<QString> lastEventId;

    void report(const StreamState &state) const
    {
        if (setup.options.onState)
            setup.options.onState(state);
    }

    // Remembers what resuming needs, then hands the event over; true when its
    // name ends the stream.
    bool deliver(ServerEvent event)
    {
        if (event.id)
            lastEventId = event.id;
        policy.retryAdvised(event.retry);
        const bool terminal = setup.options.terminalEvents.contains(event.event);
        producer.yield(std::move(event));
        return terminal;
    }
};

// How the reading of one connection's body ended.
struct ReadResult
{
    enum class End {
        streamOver, // a terminal event, or "[DONE]"
        bodyEnded,  // the body ended without either
        broken,     // a read failed, or the watchdog cut the connection
        cancelled,  // the consumer has gone
    };
    End end = End::bodyEnded;
    bool delivered = false;     // the connection delivered at least one event
    bool cut = false;           // broken by the watchdog
    std::exception_ptr failure; // what broke it otherwise
};

// The rest of a rejected reply's body. A failure while reading it is a
// connection failure like any other.
Task<QByteArray> readRejectedBody(HTTPStreamReply &reply)
{
    std::exception_ptr failure;
    try {
        co_return co_await reply.readAll();
    } catch (const CancellationError &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    const TransportFailure read = TransportFailure::read(failure);
    throw read.kind() == TransportFailure::Kind::tooLarge ? read.finalError() : read.connectionError();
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

// A line or an event past its limit ends the stream: reading on would hold
// ever more of a server's bytes, and reconnecting would meet them again.
VRAXError eventStreamLineTooLong()
{
    return VRAXError::stream(QStringLiteral("a line is longer than %1 MiB").arg(maximumEventStreamLineBytes >> 20));
}

VRAXError eventStreamEventTooLarge()
{
    return VRAXError::stream(QStringLiteral("an event is larger than %1 MiB").arg(maximumEventStreamEventBytes >> 20));
}

// Reads a connected reply's events until the stream is over, the body ends,
// the connection breaks or the consumer goes.
Task<ReadResult> readEvents(Iteration &it, HTTPStreamReply &transfer)
{
    using End = ReadResult::End;
    const StreamOptions &options = it.setup.options;
    const auto connectedAt = Clock::current().monotonicNow();
    ReadResult result;
    SSEParser parser;
    SSELineReader lines;
    auto flag = std::make_shared<WatchdogFlag>();
    HTTPStreamReply *cutting = &transfer;
    // Lives in this frame, which ends before the caller lets the transfer go.
    std::unique_ptr<ClockTimer> watchdog;
    const auto arm = [&]() {
        watchdog.reset();
        if (!options.inactivityTimeoutMillis)
            return;
        watchdog = Clock::current().schedule(ClockKind::monotonic, millisToNanos(*options.inactivityTimeoutMillis),
                                             [flag, cutting]() {
                                                 {
                                                     std::lock_guard lock(flag->lock);
                                                     flag->fired = true;
                                                 }
                                                 cutting->cancel();
                                             });
    };
    const auto deliver = [&](ServerEvent event) {
        result.delivered = true;
        return it.deliver(std::move(event));
    };

    arm();
    for (;;) {
        std::optional<QByteArray> chunk;
        try {
            chunk = co_await transfer.nextChunk();
        } catch (const CancellationError &) {
            throw;
        } catch (...) {
            result.failure = std::current_exception();
        }
        if (result.failure) {
            watchdog.reset();
            {
                std::lock_guard lock(flag->lock);
                result.cut = std::exchange(flag->fired, false);
            }
            result.end = it.token.isCancelled() ? End::cancelled : End::broken;
            co_return result;
        }
        if (!chunk)
            break;
        lines.append(*chunk);
        bool sawLine = false;
        while (const auto line = lines.nextLine()) {
            sawLine = true;
            if (it.token.isCancelled()) {
                result.end = End::cancelled;
                co_return result;
            }
            if (line->size() > maximumEventStreamLineBytes)
                throw eventStreamLineTooLong();
            it.policy.lineArrived(Clock::current().monotonicNow() - connectedAt);
            auto event = parser.parse(*line);
            if (!event && parser.pendingDataSize() > maximumEventStreamEventBytes)
                throw eventStreamEventTooLarge();
            // "[DONE]" still delivers the event it completes.
            const bool terminal = event && deliver(std::move(*event));
            if (terminal || parser.done()) {
                result.end = End::streamOver;
                co_return result;
            }
            if (it.token.isCancelled()) {
                result.end = End::cancelled;
                co_return result;
            }
        }
        if (lines.pendingSize() > maximumEventStreamLineBytes)
            throw eventStreamLineTooLong();
        // Every complete line, comments and blank ones too, restarts the
        // silence the watchdog measures.
        if (sawLine)
            arm();
    }
    watchdog.reset();

    // The body ended: a last line without its line feed, and fields that no
    // blank line closed, still make events.
    if (it.token.isCancelled()) {
        result.end = End::cancelled;
        co_return result;
    }
    bool terminal = false;
    if (const auto rest = lines.takeRest()) {
        if (auto event = parser.parse(QByteArrayView(*rest)))
            terminal = deliver(std::move(*event));
    }
    if (auto event = parser.dispatch())
        terminal = deliver(std::move(*event)) || terminal;
    result.end = terminal || parser.done() ? End::streamOver : End::bodyEnded;
    co_return result;
}

// One connection: opens the request and reads its events. Answers whether
// another connection follows (the policy has counted it); throws what ends
// the stream with an error.
Task<bool> connectOnce(Iteration &it)
{
    const Configuration &configuration = it.setup.client->configuration();
    URLRequest request = makeURLRequest(configuration, attemptSpec(it.setup.spec, configuration, it.lastEventId),
                                        it.idempotencyKey, QStringLiteral("text/event-stream"));

    std::unique_ptr<HTTPStreamReply> reply;
    std::exception_ptr openFailure;
    try {
        reply = co_await it.setup.client->session()->open(std::move(request));
    } catch (const CancellationError &) {
        throw;
    } catch (...) {
        openFailure = std::current_exception();
    }
    if (openFailure) {
        const TransportFailure failure = TransportFailure::read(openFailure);
        if (!failure.mayRetry() || !it.policy.afterOpenFailure())
            throw failure.connectionError();
        co_return true;
    }

    if (!isSuccessStatus(reply->status())) {
        // g++ 12 mishandles `throw co_await ...`: bind the error first.
        VRAXError error = co_await rejection(*reply);
        if (!it.policy.afterRejection(reply->status()))
            throw error;
        co_return true;
    }
    if (it.setup.singleAttempt && !isEventStreamContentType(contentType(*reply))) {
        VRAXError error = co_await rejection(*reply);
        throw error;
    }

    it.report(StreamState::connected());
    const ReadResult read = co_await readEvents(it, *reply);
    switch (read.end) {
    case ReadResult::End::streamOver:
    case ReadResult::End::cancelled:
        co_return false;
    case ReadResult::End::bodyEnded:
        co_return it.policy.afterBodyEnded(read.delivered);
    case ReadResult::End::broken:
        break;
    }
    if (it.setup.singleAttempt) {
        if (read.cut)
            throw VRAXError::timeout();
        throw TransportFailure::read(read.failure).connectionError();
    }
    co_return it.policy.afterBrokenConnection();
}

Task<void> connectLoop(StreamSetup setup, AsyncStream<ServerEvent>::Producer producer)
{
    if (setup.failure)
        std::rethrow_exception(setup.failure);

    const CancellationToken token = co_await currentCancellation();
    Iteration it{setup, std::move(producer), token, ReconnectPolicy(setup.options), {}, {}};
    if (setup.spec.idempotent)
        it.idempotencyKey = setup.spec.options.idempotencyKey.value_or(randomUUIDString());

    it.report(StreamState::connecting());
    for (;;) {
        if (it.token.isCancelled())
            co_return;
        const bool again = co_await connectOnce(it);
        if (!again || it.token.isCancelled())
            break;
        it.report(StreamState::reconnecting(it.policy.count()));
        co_await sleep(it.policy.delay());
    }
    if (!it.token.isCancelled())
        it.report(StreamState::disconnected());
}

Task<void> runLoop(StreamSetup setup, AsyncStream<ServerEvent>::Producer producer, std::shared_ptr<LoopOwner> owner)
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

EventStream::EventStream(const VRAXClient &client, RequestSpec spec, bool singleAttempt, std::exception_ptr failure)
    : m_client(std::make_shared<const VRAXClient>(client)), m_spec(std::move(spec)), m_options(m_spec.options.stream),
      m_singleAttempt(singleAttempt || bool(failure)), m_failure(std::move(failure))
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
    owner->handle =
        spawn(runLoop(StreamSetup{m_client, m_spec, m_options, m_singleAttempt, m_failure}, producer, owner));
    return stream;
}

} // namespace vrax
