#pragma once

// A one-shot continuation: one side promises a result, the other awaits it.
//
//   auto made = vrax::makePromise<int>();
//   hand(std::move(made.first));         // the Promise: to a callback, a worker, another task
//   int v = co_await made.second;        // resumes when the promise's fulfil(7) runs
//
// Inside a coroutine, do not unpack the pair with a structured binding: g++ 12
// destroys such bindings twice in a coroutine frame.
//
// - The promise is fulfilled or failed once; later calls return false.
// - A promise destroyed without a result breaks: the awaiter gets BrokenPromise,
//   never an endless wait.
// - Cancelling the awaiting task ends the wait with CancellationError; the
//   promise then reports isAbandoned() and its result is dropped.
// - The promise may be settled on any thread; the awaiter resumes on its own
//   thread, from its event loop.
// - A callback that may never fire is not a promise: keep it a callback.

#include "sdk/core/async/detail/SingleWaiter.h"

#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace vrax {

// The awaited result will never come: whoever held the promise dropped it.
class BrokenPromise : public std::exception
{
public:
    const char *what() const noexcept override { return "the promise was dropped without a result"; }
};

namespace detail {

template <class T>
struct PromiseState : WaitPoint
{
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::optional<Value> value;
    std::exception_ptr error;
    bool settled = false;
    bool taken = false;
    bool abandoned = false; // the awaiting side is gone

    // Under the lock.
    bool settle(std::optional<Value> v, std::exception_ptr e)
    {
        if (settled)
            return false;
        settled = true;
        if (abandoned)
            return true; // no one will read it: drop it now
        value = std::move(v);
        error = std::move(e);
        wakeLocked();
        return true;
    }
};

} // namespace detail

template <class T = void>
class Promise
{
    using State = detail::PromiseState<T>;

public:
    Promise() = default;
    explicit Promise(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    Promise(Promise &&) noexcept = default;
    Promise &operator=(Promise &&other) noexcept
    {
        if (this != &other) {
            breakIfUnsettled();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    Promise(const Promise &) = delete;
    Promise &operator=(const Promise &) = delete;
    ~Promise() { breakIfUnsettled(); }

    bool isValid() const { return bool(m_state); }

    template <class U = T>
        requires(!std::is_void_v<U>)
    bool fulfil(U value) { return settle(typename State::Value(std::move(value)), nullptr); }
    template <class U = T>
        requires std::is_void_v<U>
    bool fulfil() { return settle(std::monostate{}, nullptr); }
    bool fail(std::exception_ptr error)
    {
        return settle(std::nullopt, error ? std::move(error) : std::make_exception_ptr(BrokenPromise()));
    }

    // True once the result has been given (or the promise broken).
    bool isSettled() const
    {
        if (!m_state)
            return true;
        std::lock_guard lock(m_state->mutex);
        return m_state->settled;
    }
    // The awaiting side has gone (cancelled or destroyed): a result would be dropped.
    bool isAbandoned() const
    {
        if (!m_state)
            return true;
        std::lock_guard lock(m_state->mutex);
        return m_state->abandoned;
    }

private:
    bool settle(std::optional<typename State::Value> value, std::exception_ptr error)
    {
        if (!m_state)
            return false;
        std::lock_guard lock(m_state->mutex);
        return m_state->settle(std::move(value), std::move(error));
    }
    void breakIfUnsettled()
    {
        if (m_state) {
            settle(std::nullopt, std::make_exception_ptr(BrokenPromise()));
            m_state.reset();
        }
    }

    std::shared_ptr<State> m_state;
};

// The awaiting side. Awaited once: `co_await pending`.
template <class T = void>
class [[nodiscard]] Pending
{
    using State = detail::PromiseState<T>;

public:
    explicit Pending(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    Pending(Pending &&) noexcept = default;
    Pending &operator=(Pending &&) = delete;
    Pending(const Pending &) = delete;
    ~Pending()
    {
        if (!m_state)
            return;
        std::lock_guard lock(m_state->mutex);
        m_state->abandoned = true;
        m_state->value.reset();
    }

    bool isReady() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->settled;
    }

    void bindCancellation(const CancellationToken &t) { m_token = t; }

    class [[nodiscard]] Awaiter : public detail::SingleWaiter<Awaiter, State>
    {
        using Base = detail::SingleWaiter<Awaiter, State>;
        friend Base;

    public:
        Awaiter(std::shared_ptr<State> s, CancellationToken t) : Base(std::move(s), std::move(t)) {}
        Awaiter(Awaiter &&) = default; // only before it suspends

    private:
        bool readyLocked() const { return this->state()->settled; }
        void cancelledLocked(std::unique_lock<std::mutex> &)
        {
            this->state()->abandoned = true;
            this->state()->value.reset();
        }
        T takeLocked(std::unique_lock<std::mutex> &)
        {
            State &s = *this->state();
            if (s.taken)
                throw BrokenPromise(); // awaited twice
            s.taken = true;
            if (s.error)
                std::rethrow_exception(s.error);
            if constexpr (!std::is_void_v<T>) {
                T v = std::move(*s.value);
                s.value.reset();
                return v;
            }
        }
    };
    Awaiter operator co_await() const & { return Awaiter(m_state, m_token); }
    Awaiter operator co_await() const && { return Awaiter(m_state, m_token); }

private:
    std::shared_ptr<State> m_state;
    CancellationToken m_token;
};

template <class T = void>
std::pair<Promise<T>, Pending<T>> makePromise()
{
    auto state = std::make_shared<detail::PromiseState<T>>();
    return {Promise<T>(state), Pending<T>(state)};
}

} // namespace vrax
