#pragma once

// Task<T>: the one coroutine type of the program.
//
//   Task<int> answer() { co_await vrax::sleep(10ms); co_return 42; }
//   Task<> caller() { int v = co_await answer(); ... }
//
// - Lazy: nothing runs until the task is awaited, spawned (Spawn.h) or run by
//   syncWait (SyncWait.h). A Task is awaited at most once.
// - An exception leaving the body is rethrown where the task is awaited.
// - Awaiting a Task hands it the awaiting task's cancellation token, so a
//   cancellation reaches every sub-task and whatever it is suspended on.
// - Awaited work resumes on the thread that awaited it: the leaf awaitables of
//   the runtime (sleep, signals, futures, streams, the HTTP transport) resume
//   their coroutine through the awaiting thread's event loop.
// Coroutine lambdas must not capture (the closure dies before the frame):
// pass what they need as parameters.
// g++ 12 miscompiles a co_await inside a negated condition, `if (!co_await x)`
// (the coroutine spins): bind the result to a variable first.

#include "sdk/core/async/Cancellation.h"

#include <coroutine>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace vrax {

template <class T = void>
class Task;

namespace detail {

template <class A>
concept BindsCancellation = requires(A &a, const CancellationToken &t)
{
    a.bindCancellation(t);
};

// What a task's await_transform does with every awaited expression: hand it
// the task's token, then give it back. A temporary comes back by value (moved
// once, before it suspends): g++ 12 copies an awaiter that await_transform
// returns by reference, and ours hold state that must not be copied.
template <class A>
auto bindAwaitable(A &&awaitable, const CancellationToken &token)
    -> std::conditional_t<std::is_lvalue_reference_v<A>, A, std::remove_cvref_t<A>>
{
    if constexpr (BindsCancellation<std::remove_reference_t<A>>)
        awaitable.bindCancellation(token);
    return std::forward<A>(awaitable);
}

class TaskPromiseBase
{
public:
    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter
    {
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept
        {
            auto next = h.promise().m_continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }

    void unhandled_exception() noexcept { m_error = std::current_exception(); }

    // Every co_await in a task goes through here: hand the task's token to
    // awaitables that want it.
    template <class A>
    decltype(auto) await_transform(A &&awaitable)
    {
        return bindAwaitable(std::forward<A>(awaitable), m_token);
    }

    const CancellationToken &token() const { return m_token; }
    void setToken(const CancellationToken &t) { m_token = t; }
    void setContinuation(std::coroutine_handle<> c) { m_continuation = c; }

protected:
    void rethrowIfFailed()
    {
        if (m_error)
            std::rethrow_exception(m_error);
    }

private:
    std::coroutine_handle<> m_continuation;
    CancellationToken m_token;
    std::exception_ptr m_error;
};

template <class T>
class TaskPromise final : public TaskPromiseBase
{
public:
    Task<T> get_return_object() noexcept;
    template <class U>
        requires std::is_convertible_v<U &&, T>
    void return_value(U &&value) { m_value.emplace(std::forward<U>(value)); }
    T takeResult()
    {
        rethrowIfFailed();
        return std::move(*m_value);
    }

private:
    std::optional<T> m_value;
};

template <>
class TaskPromise<void> final : public TaskPromiseBase
{
public:
    Task<void> get_return_object() noexcept;
    void return_void() noexcept {}
    void takeResult() { rethrowIfFailed(); }
};

} // namespace detail

template <class T>
class [[nodiscard]] Task
{
public:
    using promise_type = detail::TaskPromise<T>;
    using value_type = T;

    Task() noexcept = default;
    explicit Task(std::coroutine_handle<promise_type> h) noexcept : m_handle(h) {}
    Task(Task &&other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Task &operator=(Task &&other) noexcept
    {
        if (this != &other) {
            destroy();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Task(const Task &) = delete;
    Task &operator=(const Task &) = delete;
    ~Task() { destroy(); }

    bool isValid() const noexcept { return bool(m_handle); }

    // Called by the awaiting task (through await_transform).
    void bindCancellation(const CancellationToken &token)
    {
        if (m_handle)
            m_handle.promise().setToken(token);
    }

    struct Awaiter
    {
        std::coroutine_handle<promise_type> handle;
        bool await_ready() const noexcept { return !handle || handle.done(); }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept
        {
            handle.promise().setContinuation(awaiting);
            return handle;
        }
        T await_resume()
        {
            if (!handle) // a default-made or moved-from task: a caller's mistake, not a crash
                throw std::logic_error("awaited a task that holds no coroutine");
            return handle.promise().takeResult();
        }
    };
    Awaiter operator co_await() &&noexcept { return Awaiter{m_handle}; }

    // Runtime use: the frame, for starting it from a root coroutine.
    std::coroutine_handle<promise_type> handle() const noexcept { return m_handle; }

private:
    void destroy()
    {
        if (m_handle)
            std::exchange(m_handle, {}).destroy();
    }
    std::coroutine_handle<promise_type> m_handle;
};

namespace detail {
template <class T>
Task<T> TaskPromise<T>::get_return_object() noexcept
{
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() noexcept
{
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}
} // namespace detail

} // namespace vrax
