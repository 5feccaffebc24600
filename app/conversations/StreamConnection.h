#pragma once

#include "app/foundation/AppError.h"

#include <variant>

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
    StreamConnection(Reconnecting r) : value(r) { }
    StreamConnection(Lost l) : value(std::move(l)) { }
    StreamConnection(Idle i) : value(i) { }
    StreamConnection(Connecting c) : value(c) { }
    StreamConnection(Live l) : value(l) { }

    template <class T>
    bool is() const { return std::holds_alternative<T>(value); }
    template <class T>
    const T *getIf() const { return std::get_if<T>(&value); }

    friend bool operator==(const StreamConnection &, const StreamConnection &) = default;
};

} // namespace velko
