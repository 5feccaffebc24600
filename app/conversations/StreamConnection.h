#pragma once

#include "app/conversations/LiveRun.h"
#include "app/foundation/service/AppError.h"

#include <optional>
#include <variant>

namespace vrax {
class StreamState;
}

namespace velko {

// The state of a conversation's live event stream.
struct StreamConnection
{
    // The stream dropped; this numbered reconnection attempt is under way.
    struct Reconnecting
    {
        int attempt = 0;
        friend bool operator==(const Reconnecting &, const Reconnecting &) = default;
    };
    // The stream gave up with this error.
    struct Lost
    {
        AppError error;
        friend bool operator==(const Lost &, const Lost &) = default;
    };
    struct Idle
    {
        friend bool operator==(const Idle &, const Idle &) = default;
    };
    struct Connecting
    {
        friend bool operator==(const Connecting &, const Connecting &) = default;
    };
    struct Live
    {
        friend bool operator==(const Live &, const Live &) = default;
    };

    std::variant<Reconnecting, Lost, Idle, Connecting, Live> value = Idle{};

    StreamConnection() = default;
    StreamConnection(Reconnecting r) : value(r) {}
    StreamConnection(Lost l) : value(std::move(l)) {}
    StreamConnection(Idle i) : value(i) {}
    StreamConnection(Connecting c) : value(c) {}
    StreamConnection(Live l) : value(l) {}

    // The connection an event stream's own state report stands for:
    // connecting, connected (live) and reconnecting with its attempt number.
    // None for a report that changes nothing: disconnected, or any report
    // while there is no live run or the run has ended.
    static std::optional<StreamConnection> forStreamState(const vrax::StreamState &state,
                                                          const std::optional<LiveRun> &run);

    // The connection once a run's stream has ended: none when there is no
    // live run, the run has ended, or the stream was cancelled; otherwise
    // lost, with the stream's own error, or with a stream-failed error when
    // it ended quietly.
    static std::optional<StreamConnection> afterStreamEnded(const std::optional<LiveRun> &run,
                                                            const std::optional<AppError> &failure);

    template <class T>
    bool is() const
    {
        return std::holds_alternative<T>(value);
    }
    template <class T>
    const T *getIf() const
    {
        return std::get_if<T>(&value);
    }

    friend bool operator==(const StreamConnection &, const StreamConnection &) = default;
};

} // namespace velko
