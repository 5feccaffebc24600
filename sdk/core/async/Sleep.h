#pragma once

// `co_await vrax::sleep(500ms)` suspends the task for that long on
// Clock::current() (a ManualClock in tests, so waits take no real time).
// Cancelling the task ends the sleep at once with CancellationError; a sleep
// in an already-cancelled task throws without waiting. A zero or negative
// duration does not suspend.

#include "sdk/core/async/Clock.h"
#include "sdk/core/async/detail/SuspendGate.h"

#include <chrono>

namespace vrax {

class [[nodiscard]] SleepAwaiter
{
public:
    SleepAwaiter(std::chrono::nanoseconds duration, ClockKind kind) : m_duration(duration), m_kind(kind) {}
    SleepAwaiter(SleepAwaiter &&) = default; // only before it suspends

    void bindCancellation(const CancellationToken &token) { m_token = token; }
    bool await_ready() const noexcept { return m_duration <= std::chrono::nanoseconds(0) || m_token.isCancelled(); }
    void await_suspend(std::coroutine_handle<> h);
    void await_resume();

private:
    std::chrono::nanoseconds m_duration;
    ClockKind m_kind;
    CancellationToken m_token;
    detail::SuspendGate m_gate;
    std::unique_ptr<ClockTimer> m_timer; // destroyed before the gate
};

// Monotonic by default; ClockKind::continuous keeps counting through suspend.
inline SleepAwaiter sleep(std::chrono::nanoseconds duration, ClockKind kind = ClockKind::monotonic)
{
    return SleepAwaiter(duration, kind);
}

} // namespace vrax
