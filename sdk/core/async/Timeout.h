#pragma once

// `co_await vrax::withTimeout(fetch(), 30s)` runs a task with a time limit on
// Clock::current() (a ManualClock in tests: no real waiting).
//
// - Gives the task's result or rethrows its error when it ends in time.
// - When the limit passes first, the task is cancelled and unwound on the
//   spot, and the wait ends with TimedOut.
// - Cancelling the awaiting task cancels the inner one too (CancellationError,
//   never TimedOut).
// - ClockKind::continuous keeps counting while the machine sleeps.

#include "sdk/core/async/Clock.h"
#include "sdk/core/async/TaskHandle.h"

#include <chrono>

namespace vrax {

class TimedOut : public std::exception
{
public:
    const char *what() const noexcept override { return "the operation took longer than its time limit"; }
};

namespace detail {

// Resumes when the task's handle is done or the deadline passes; true when
// the deadline passed first.
template <class T>
class DoneOrDeadline
{
public:
    DoneOrDeadline(TaskHandle<T> *handle, std::chrono::nanoseconds limit, ClockKind kind)
        : m_handle(handle), m_limit(limit), m_kind(kind)
    {
    }
    DoneOrDeadline(DoneOrDeadline &&) = default; // only before it suspends

    void bindCancellation(const CancellationToken &t) { m_token = t; }
    bool await_ready() const { return m_token.isCancelled() || m_handle->isDone(); }
    void await_suspend(std::coroutine_handle<> h)
    {
        m_gate.arm(h, m_token, [this]() { m_timer.reset(); });
        // Forgotten with the handle, which the awaiting frame drops before this
        // awaiter could be called back after its end.
        m_handle->onDone([this]() { m_gate.resumeLater(); });
        m_timer = Clock::current().schedule(m_kind, m_limit, [this]() {
            m_expired = true;
            m_gate.resumeNow();
        });
    }
    bool await_resume()
    {
        m_timer.reset();
        m_gate.disarm();
        m_token.throwIfCancelled();
        return m_expired && !m_handle->isDone();
    }

private:
    TaskHandle<T> *m_handle;
    std::chrono::nanoseconds m_limit;
    ClockKind m_kind;
    bool m_expired = false;
    CancellationToken m_token;
    SuspendGate m_gate;
    std::unique_ptr<ClockTimer> m_timer; // destroyed before the gate
};

} // namespace detail

template <class T>
Task<T> withTimeout(Task<T> task, std::chrono::nanoseconds limit, ClockKind kind = ClockKind::monotonic)
{
    const CancellationToken token = co_await currentCancellation();
    auto handle = spawnLinked(std::move(task), token);
    if (!handle.isDone()) {
        const bool expired = co_await detail::DoneOrDeadline<T>(&handle, limit, kind);
        if (expired) {
            handle = {}; // cancels the task and unwinds it here
            throw TimedOut();
        }
    }
    co_return handle.takeResult();
}

} // namespace vrax
