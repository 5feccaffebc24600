#pragma once

// `co_await vrax::signalOf(sender, &Class::signal)` waits for the next emission
// of a Qt signal and gives its arguments: nothing for a signal without
// arguments, the value for one argument, a std::tuple for several.
//
// - The waiting coroutine resumes from the event loop of its own thread, never
//   inside the emission, so it may delete the sender.
// - A sender on another thread works too (the arguments then cross threads as
//   a queued call, so their types must be known to QMetaType).
// - Cancelling the task ends the wait with CancellationError; a sender that is
//   destroyed before emitting ends it with SignalSenderDestroyed.

#include "sdk/core/async/detail/SuspendGate.h"

#include <QtCore/QObject>

#include <exception>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vrax {

class SignalSenderDestroyed : public std::exception
{
public:
    const char *what() const noexcept override { return "the sender of an awaited signal was destroyed"; }
};

namespace detail {

// Qt marks some signals private with a trailing empty tag argument
// (QTimer::timeout). It is not part of what the waiter receives.
template <class... A>
struct SignalArgs
{
    using All = std::tuple<std::decay_t<A>...>;
    static constexpr std::size_t total = sizeof...(A);
    static constexpr bool tagged = [] {
        if constexpr (total == 0)
            return false;
        else {
            using Last = std::tuple_element_t<total - 1, All>;
            return std::is_class_v<Last> && std::is_empty_v<Last>;
        }
    }();
    static constexpr std::size_t count = tagged ? total - 1 : total;

    template <std::size_t... I>
    static auto pick(std::index_sequence<I...>) -> std::tuple<std::tuple_element_t<I, All>...>;
    using Values = decltype(pick(std::make_index_sequence<count>()));
};

template <class Values>
struct SignalResult
{
    using type = Values;
    static Values take(Values &&v) { return std::move(v); }
};
template <>
struct SignalResult<std::tuple<>>
{
    using type = void;
    static void take(std::tuple<> &&) {}
};
template <class V>
struct SignalResult<std::tuple<V>>
{
    using type = V;
    static V take(std::tuple<V> &&v) { return std::move(std::get<0>(v)); }
};

} // namespace detail

template <class Sender, class Signal, class... A>
class [[nodiscard]] SignalAwaiter
{
    using Args = detail::SignalArgs<A...>;
    using Values = typename Args::Values;
    using Result = detail::SignalResult<Values>;

public:
    SignalAwaiter(Sender *sender, Signal signal) : m_sender(sender), m_signal(signal) {}
    SignalAwaiter(SignalAwaiter &&) = default; // only before it suspends

    void bindCancellation(const CancellationToken &t) { m_token = t; }
    bool await_ready() const noexcept { return m_token.isCancelled(); }
    void await_suspend(std::coroutine_handle<> h)
    {
        m_gate.arm(h, m_token, [this]() { disconnect(); });
        if (!m_sender) {
            m_gate.resumeLater();
            return;
        }
        m_connection = makeConnection(std::make_index_sequence<Args::count>());
        m_destroyed = QObject::connect(m_sender, &QObject::destroyed, m_gate.context(), [this]() {
            disconnect();
            m_gate.resumeLater();
        });
    }
    typename Result::type await_resume()
    {
        disconnect();
        m_gate.disarm();
        m_token.throwIfCancelled();
        if (!m_values)
            throw SignalSenderDestroyed();
        return Result::take(std::move(*m_values));
    }
    ~SignalAwaiter() { disconnect(); }

private:
    template <std::size_t... I>
    QMetaObject::Connection makeConnection(std::index_sequence<I...>)
    {
        return QObject::connect(m_sender, m_signal, m_gate.context(),
                                [this](const std::tuple_element_t<I, Values> &...values) {
                                    if (m_values)
                                        return;
                                    m_values.emplace(values...);
                                    disconnect();
                                    m_gate.resumeLater();
                                });
    }
    void disconnect()
    {
        QObject::disconnect(m_connection);
        QObject::disconnect(m_destroyed);
    }

    Sender *m_sender;
    Signal m_signal;
    CancellationToken m_token;
    std::optional<Values> m_values;
    detail::SuspendGate m_gate;
    QMetaObject::Connection m_connection;
    QMetaObject::Connection m_destroyed;
};

template <class Sender, class Owner, class... A>
    requires std::is_base_of_v<Owner, Sender> && std::is_base_of_v<QObject, Owner>
        SignalAwaiter<Sender, void (Owner::*)(A...), A...> signalOf(Sender *sender, void (Owner::*signal)(A...))
    {
        return {sender, signal};
    }

} // namespace vrax
