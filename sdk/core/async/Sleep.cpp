#include "sdk/core/async/Sleep.h"

namespace vrax {

void SleepAwaiter::await_suspend(std::coroutine_handle<> h)
{
    m_gate.arm(h, m_token, [this]() { m_timer.reset(); });
    // The clock calls back from its timer (or from ManualClock::advance) on
    // this thread, where resuming on the spot is safe.
    m_timer = Clock::current().schedule(m_kind, m_duration, [this]() { m_gate.resumeNow(); });
}

void SleepAwaiter::await_resume()
{
    m_timer.reset();
    m_gate.disarm();
    m_token.throwIfCancelled();
}

} // namespace vrax
