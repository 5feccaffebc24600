#pragma once

// Cooperative cancellation. Every running task carries a CancellationToken;
// awaiting another Task hands the same token down, so cancelling a task
// reaches whatever it is waiting on, however deep.
//
// Awaitables written outside the runtime learn the state of the task that
// awaits them in one of two ways:
//   - inside a coroutine: `CancellationToken token = co_await currentCancellation();`
//   - as an awaitable: give it a member `void bindCancellation(const CancellationToken &)`;
//     the task calls it just before awaiting it.
// An awaitable that suspends registers `token.onCancel(...)` and, when it fires,
// ends its wait with CancellationError.

#include "sdk/core/async/CancellationError.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <stop_token>

class QObject;

namespace vrax {

// Keeps an onCancel callback registered; destroying it (or reset()) unregisters.
// If the callback is running on another thread at that moment, the destructor
// waits for it to return.
class [[nodiscard]] CancellationRegistration
{
public:
    CancellationRegistration() = default;
    CancellationRegistration(CancellationRegistration &&) noexcept = default;
    CancellationRegistration &operator=(CancellationRegistration &&) noexcept = default;

    void reset() { m_callback.reset(); }
    explicit operator bool() const { return m_callback != nullptr; }

private:
    friend class CancellationToken;
    using Callback = std::stop_callback<std::function<void()>>;
    std::unique_ptr<Callback> m_callback;
};

// A read-only view of one cancellation state; cheap to copy. A default token
// is never cancelled.
class CancellationToken
{
public:
    CancellationToken() = default;
    explicit CancellationToken(std::stop_token token) : m_token(std::move(token)) {}

    bool isCancelled() const noexcept { return m_token.stop_requested(); }
    bool canBeCancelled() const noexcept { return m_token.stop_possible(); }
    void throwIfCancelled() const
    {
        if (isCancelled())
            throw CancellationError();
    }

    // Calls fn once when the task is cancelled: synchronously on the thread that
    // cancels, or at once (inside onCancel) if it is already cancelled. Keep fn
    // short (set a flag, abort a transfer, post work); it must not throw.
    CancellationRegistration onCancel(std::function<void()> fn) const;

    // As onCancel(fn), but fn runs on the thread of `context` (queued when the
    // cancellation comes from another thread), and not at all once `context`
    // is destroyed.
    CancellationRegistration onCancel(QObject *context, std::function<void()> fn) const;

    const std::stop_token &stopToken() const noexcept { return m_token; }

private:
    std::stop_token m_token;
};

// The owning side: cancel() may be called from any thread, any number of times.
class CancellationSource
{
public:
    CancellationToken token() const { return CancellationToken(m_source.get_token()); }
    void cancel() noexcept { m_source.request_stop(); }
    bool isCancelled() const noexcept { return m_source.stop_requested(); }

private:
    std::stop_source m_source;
};

// `co_await currentCancellation()` inside a Task gives the task's token without
// suspending.
struct CurrentCancellationAwaiter
{
    CancellationToken token;
    void bindCancellation(const CancellationToken &t) { token = t; }
    bool await_ready() const noexcept { return true; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    CancellationToken await_resume() const noexcept { return token; }
};
inline CurrentCancellationAwaiter currentCancellation()
{
    return {};
}

// `co_await checkCancellation()` throws CancellationError if the task is cancelled.
struct CheckCancellationAwaiter
{
    CancellationToken token;
    void bindCancellation(const CancellationToken &t) { token = t; }
    bool await_ready() const noexcept { return true; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const { token.throwIfCancelled(); }
};
inline CheckCancellationAwaiter checkCancellation()
{
    return {};
}

} // namespace vrax
