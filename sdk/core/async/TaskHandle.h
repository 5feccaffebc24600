#pragma once

// spawn(task) starts a task now and gives its caller the only owning handle.
//
//   m_load = vrax::spawn(load(weakSelf));   // replaces (and cancels) the previous one
//   m_load.cancel();
//
// - The task runs synchronously up to its first suspension inside spawn(),
//   then continues from the event loop of the spawning thread.
// - cancel() asks the task to stop: the awaitable it is suspended on ends with
//   CancellationError, delivered from the event loop (never inside cancel()).
// - Destroying the handle (or assigning another to it) cancels the task,
//   forgets every onDone callback registered through it, and unwinds the task
//   on the spot: when the destructor returns, the task has thrown
//   CancellationError out of its suspension point and ended (unless it caught
//   the error and went on waiting for something that ignores cancellation).
//   So an owner that holds its tasks' handles is never resumed into or called
//   back once it is gone.
// - cancel() may be called from any thread; the other members only on the
//   spawning thread.

#include "sdk/core/async/Task.h"
#include "sdk/core/async/detail/SuspendGate.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vrax {

namespace detail {

template <class T>
struct SpawnResult
{
    std::optional<T> value;
    T take() { return std::move(*value); }
    const T &peek() const { return *value; }
};
template <>
struct SpawnResult<void>
{
    void take() {}
    void peek() const {}
};

void warnUnobservedTaskError(std::exception_ptr error) noexcept;

template <class T>
class SpawnState
{
public:
    ~SpawnState()
    {
        if (m_error && !m_errorSeen)
            warnUnobservedTaskError(m_error);
    }

    CancellationSource source;
    // Forwards another cancellation to `source` (see spawnLinked); declared
    // after it, so it goes first.
    CancellationRegistration link;

    bool isDone() const { return m_done; }
    bool isFailed() const { return bool(m_error); }

    template <class... V>
    void complete(V &&...value)
    {
        if constexpr (!std::is_void_v<T>)
            m_result.value.emplace(std::forward<V>(value)...);
        finish();
    }
    void fail(std::exception_ptr error)
    {
        m_error = std::move(error);
        finish();
    }

    T take()
    {
        if (m_error) {
            m_errorSeen = true;
            std::rethrow_exception(m_error);
        }
        return m_result.take();
    }
    decltype(auto) peek()
    {
        if (m_error) {
            m_errorSeen = true;
            std::rethrow_exception(m_error);
        }
        return m_result.peek();
    }

    std::uint64_t addObserver(std::function<void()> fn, bool owned)
    {
        auto id = ++m_nextId;
        m_observers.emplace(id, Observer{std::move(fn), owned});
        return id;
    }
    void removeObserver(std::uint64_t id) { m_observers.erase(id); }
    // The owner is gone: forget what it registered.
    void dropOwnedObservers()
    {
        std::erase_if(m_observers, [](const auto &entry) { return entry.second.owned; });
    }

private:
    struct Observer
    {
        std::function<void()> fn;
        bool owned;
    };
    void finish()
    {
        m_done = true;
        // One at a time from the live list: a callback that destroys the
        // owning handle drops the owner's other callbacks before they run.
        while (!m_observers.empty()) {
            auto first = m_observers.begin();
            auto fn = std::move(first->second.fn);
            m_observers.erase(first);
            fn();
        }
    }

    bool m_done = false;
    bool m_errorSeen = false;
    SpawnResult<T> m_result;
    std::exception_ptr m_error;
    std::map<std::uint64_t, Observer> m_observers;
    std::uint64_t m_nextId = 0;
};

// The root frame of a spawned task: destroys itself when the task ends.
struct RootCoroutine
{
    struct promise_type
    {
        CancellationToken token;
        RootCoroutine get_return_object() noexcept
        {
            return {std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
        template <class A>
        decltype(auto) await_transform(A &&awaitable)
        {
            return bindAwaitable(std::forward<A>(awaitable), token);
        }
    };
    std::coroutine_handle<promise_type> handle;
};

template <class T>
RootCoroutine runRoot(Task<T> task, std::shared_ptr<SpawnState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->complete();
        } else {
            state->complete(co_await std::move(task));
        }
    } catch (...) {
        state->fail(std::current_exception());
    }
}

} // namespace detail

template <class T = void>
class TaskHandle
{
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::SpawnState<T>> state) : m_state(std::move(state)) {}
    TaskHandle(TaskHandle &&) noexcept = default;
    TaskHandle &operator=(TaskHandle &&other) noexcept
    {
        if (this != &other) {
            release();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    TaskHandle(const TaskHandle &) = delete;
    TaskHandle &operator=(const TaskHandle &) = delete;
    ~TaskHandle() { release(); }

    // True while the handle owns a task (done or not).
    bool isValid() const { return bool(m_state); }
    void cancel()
    {
        if (m_state)
            m_state->source.cancel();
    }
    bool isCancelled() const { return m_state && m_state->source.isCancelled(); }
    bool isDone() const { return m_state && m_state->isDone(); }
    // Done and ended by an exception (CancellationError included).
    bool isFailed() const { return m_state && m_state->isDone() && m_state->isFailed(); }

    // Calls fn once on the spawning thread when the task ends (at once if it
    // already has). Forgotten when the handle is destroyed.
    void onDone(std::function<void()> fn)
    {
        if (!m_state)
            return;
        if (m_state->isDone())
            fn();
        else
            m_state->addObserver(std::move(fn), true);
    }

    // After isDone(): the result, or rethrows what ended the task. Once.
    T takeResult()
    {
        // Asking too early (or an empty handle) is a caller's mistake, not a crash.
        if (!m_state || !m_state->isDone())
            throw std::logic_error("the task has not ended");
        return m_state->take();
    }

    // `co_await handle.join()` waits for the task and gives a copy of its result
    // (or rethrows its error). Cancelling the waiting task only stops the wait.
    struct JoinAwaiter
    {
        explicit JoinAwaiter(std::shared_ptr<detail::SpawnState<T>> s) : state(std::move(s)) {}
        JoinAwaiter(JoinAwaiter &&) = default; // only before it suspends

        std::shared_ptr<detail::SpawnState<T>> state;
        CancellationToken token;
        detail::SuspendGate gate;
        std::uint64_t observer = 0;

        void bindCancellation(const CancellationToken &t) { token = t; }
        bool await_ready() const { return !state || state->isDone() || token.isCancelled(); }
        void await_suspend(std::coroutine_handle<> h)
        {
            gate.arm(h, token, [this]() { state->removeObserver(observer); });
            observer = state->addObserver([this]() { gate.resumeLater(); }, false);
        }
        T await_resume()
        {
            gate.disarm();
            if (!state)
                throw CancellationError();
            if (!state->isDone()) {
                // woken by a cancellation
                state->removeObserver(observer);
                throw CancellationError();
            }
            token.throwIfCancelled();
            if constexpr (std::is_void_v<T>)
                state->peek();
            else
                return T(state->peek());
        }
        ~JoinAwaiter()
        {
            if (state && observer && !state->isDone())
                state->removeObserver(observer);
        }
    };
    JoinAwaiter join() const { return JoinAwaiter(m_state); }

private:
    void release()
    {
        if (!m_state)
            return;
        m_state->dropOwnedObservers();
        {
            // Unwind the task now, while whatever it points to still exists.
            detail::SynchronousCancellation now;
            m_state->source.cancel();
        }
        m_state.reset();
    }

    std::shared_ptr<detail::SpawnState<T>> m_state;
};

template <class T>
TaskHandle<T> spawn(Task<T> task)
{
    auto state = std::make_shared<detail::SpawnState<T>>();
    auto root = detail::runRoot<T>(std::move(task), state);
    root.handle.promise().token = state->source.token();
    root.handle.resume();
    return TaskHandle<T>(std::move(state));
}

// As spawn(), and the task is also cancelled when `alsoCancelledBy` is (for
// example the lifetime of the object the task works for). Cancelled on the
// spot if it already is.
template <class T>
TaskHandle<T> spawnLinked(Task<T> task, const CancellationToken &alsoCancelledBy)
{
    auto state = std::make_shared<detail::SpawnState<T>>();
    auto *raw = state.get();
    state->link = alsoCancelledBy.onCancel([raw]() { raw->source.cancel(); });
    auto root = detail::runRoot<T>(std::move(task), state);
    root.handle.promise().token = state->source.token();
    root.handle.resume();
    return TaskHandle<T>(std::move(state));
}

// Cancels `source` and, on this thread, unwinds the tasks it reaches before
// returning (as destroying a TaskHandle does): for an owner that is going
// away and must not be resumed into afterwards.
inline void cancelAndUnwind(CancellationSource &source)
{
    detail::SynchronousCancellation now;
    source.cancel();
}

} // namespace vrax
