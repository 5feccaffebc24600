#pragma once

// A server-sent event stream of one platform call, read event by event.
//
//   vrax::EventStream events = client.stream(spec);
//   vrax::AsyncStream<vrax::ServerEvent> it = events.makeAsyncIterator();
//   while (auto event = co_await it.next()) { ... }
//
// The stream value itself holds no connection: every makeAsyncIterator()
// opens its own. A GET stream survives drops: it reconnects with back-off and
// jitter, resumes with "Last-Event-ID", counts reconnects against
// `maxReconnects` (a connection that stays up `stabilityResetMillis` resets the
// count), and cuts a connection that stays silent for
// `inactivityTimeoutMillis` between complete lines. Any other method is tried
// once (no reconnect), its reply must be "text/event-stream", and a broken or
// silent connection is an error. The stream ends on a terminal event name
// (delivered first), on "data: [DONE]", when reconnects are spent, or when the
// consumer stops: dropping or cancelling the iterator closes the transfer.
//
// The connection loop runs as its own task on the thread that called
// makeAsyncIterator() (the transport's thread); events wait in an unbounded
// buffer until the consumer takes them. Errors reach the consumer after every
// event delivered before them, as VRAXError; a cancellation passes through.

#include "sdk/core/RequestSpec.h"
#include "sdk/core/ServerEvent.h"
#include "sdk/core/StreamOptions.h"
#include "sdk/core/async/AsyncStream.h"

#include <exception>
#include <memory>
#include <optional>

namespace vrax {

class VRAXClient;

class EventStream
{
public:
    // Made by VRAXClient::stream; `failure`, when set, is thrown by the first
    // next() before any request.
    EventStream(const VRAXClient &client, RequestSpec spec, bool singleAttempt, std::exception_ptr failure = nullptr);

    const RequestSpec &spec() const { return m_spec; }
    const StreamOptions &options() const { return m_options; }
    bool singleAttempt() const { return m_singleAttempt; }

    // Starts a new connection loop and gives the sequence of its events.
    AsyncStream<ServerEvent> makeAsyncIterator() const;

private:
    std::shared_ptr<const VRAXClient> m_client;
    RequestSpec m_spec;
    StreamOptions m_options;
    bool m_singleAttempt;
    std::exception_ptr m_failure;
};

} // namespace vrax
