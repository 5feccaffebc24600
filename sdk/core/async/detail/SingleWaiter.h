#pragma once

// The one protocol behind every hand-over between threads that a single
// coroutine awaits: an event stream's next value, a promise's result, a job
// run on a worker. The shared state holds, under its mutex, at most one
// waiting gate; whoever makes the awaited thing happen wakes that gate under
// the same mutex, and the waiter resumes on its own thread, from its event
// loop. A cancellation of the awaiting task ends the wait at once.

#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/detail/SuspendGate.h"

#include <coroutine>
#include <memory>
#include <mutex>
#include <utility>

namespace vrax::detail {

// The part of a shared state that the protocol uses.
struct WaitPoint
{
    std::mutex mutex;
    SuspendGate *waiter = nullptr;

    // Under `mutex`, once the awaited thing has happened: resumes the waiter,
    // if there is one.
    void wakeLocked()
    {
        if (auto *w = std::exchange(waiter, nullptr))
            w->resumeLater();
    }
};

// The awaiting side, as the base of an awaiter `Derived` over a `State`
// derived from WaitPoint. Derived gives, each called with the state's mutex
// held:
//   bool readyLocked()                            the awaited thing has happened
//   void abandonLocked()                          (optional) a cancellation ends the wait
//   void cancelledLocked(std::unique_lock &)      the awaiting task was cancelled (may
//                                                 unlock); CancellationError follows
//   T takeLocked(std::unique_lock &)              the result (may unlock or throw)
template <class Derived, class State>
class SingleWaiter
{
public:
    void bindCancellation(const CancellationToken &token) { m_token = token; }

    bool await_ready()
    {
        if (m_token.isCancelled())
            return true;
        std::lock_guard lock(m_state->mutex);
        return self().readyLocked();
    }

    bool await_suspend(std::coroutine_handle<> handle)
    {
        std::lock_guard lock(m_state->mutex);
        if (self().readyLocked())
            return false; // it happened meanwhile, on another thread
        m_gate.arm(handle, m_token, [this]() {
            std::lock_guard lock(m_state->mutex);
            release();
            self().abandonLocked();
        });
        m_state->waiter = &m_gate;
        return true;
    }

    decltype(auto) await_resume()
    {
        std::unique_lock lock(m_state->mutex);
        release();
        m_gate.disarm();
        if (m_token.isCancelled()) {
            self().cancelledLocked(lock);
            throw CancellationError();
        }
        return self().takeLocked(lock);
    }

protected:
    explicit SingleWaiter(std::shared_ptr<State> state, CancellationToken token = {})
        : m_state(std::move(state)), m_token(std::move(token))
    {
    }
    SingleWaiter(SingleWaiter &&) = default; // only before it suspends
    ~SingleWaiter()
    {
        if (!m_state)
            return;
        std::lock_guard lock(m_state->mutex);
        release();
    }

    void abandonLocked() {}

    const std::shared_ptr<State> &state() const { return m_state; }
    const CancellationToken &token() const { return m_token; }

private:
    Derived &self() { return static_cast<Derived &>(*this); }
    void release()
    {
        if (m_state->waiter == &m_gate)
            m_state->waiter = nullptr;
    }

    std::shared_ptr<State> m_state;
    CancellationToken m_token;
    SuspendGate m_gate;
};

} // namespace vrax::detail
