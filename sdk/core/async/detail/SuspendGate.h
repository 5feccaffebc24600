#pragma once

#include "sdk/core/async/Cancellation.h"

#include <coroutine>
#include <functional>
#include <memory>

class QObject;

namespace vrax::detail {

// The building block of every awaitable that waits on something outside the
// runtime (a timer, a signal, a future, a stream, a network reply). It resumes
// the suspended coroutine exactly once, on the thread that suspended it, and
// turns a cancellation of the awaiting task into that one resumption.
//
// A gate lives inside its awaiter (so inside the coroutine frame). Destroying
// it drops its cancellation callback and every resumption still queued for it.
class SuspendGate
{
public:
    SuspendGate();
    ~SuspendGate();
    SuspendGate(const SuspendGate &) = delete;
    SuspendGate &operator=(const SuspendGate &) = delete;
    // g++ moves awaiters into the coroutine frame before they suspend; a gate
    // only ever moves unarmed, so the new one simply starts fresh.
    SuspendGate(SuspendGate &&) noexcept;

    // From await_suspend, on the awaiting thread. `onCancel` runs on that thread
    // right before a cancellation resumes the coroutine (undo the registration
    // of whatever was awaited there). If the token is already cancelled, the
    // resumption is queued at once.
    void arm(std::coroutine_handle<> handle, const CancellationToken &token, std::function<void()> onCancel = {});

    // A QObject living on the awaiting thread while the gate is armed: the
    // context for connections and child objects of the wait.
    QObject *context() const { return m_context.get(); }

    // Resume now. Only on the awaiting thread, and only where running the
    // coroutine on the spot is safe (a timer callback, the event loop).
    void resumeNow();
    // Resume from the event loop of the awaiting thread. Safe from any thread
    // and from inside someone else's call (a signal emission, a producer).
    void resumeLater();

    bool wasCancelled() const { return m_cancelled; }
    bool hasFired() const { return m_fired; }

    // From await_resume: drop the registration and the context early.
    void disarm();

private:
    void fireCancelled();

    std::coroutine_handle<> m_handle;
    bool m_fired = false;
    bool m_cancelled = false;
    std::function<void()> m_onCancel;
    std::unique_ptr<QObject> m_context;
    CancellationRegistration m_registration; // destroyed before m_context
};

// While one lives on a thread, cancellations made on that thread resume the
// gates armed there at once instead of through the event loop. A task handle
// uses it when it is destroyed, so that its task has unwound before the owner
// is gone and nothing is left to resume later.
class SynchronousCancellation
{
public:
    SynchronousCancellation();
    ~SynchronousCancellation();
    SynchronousCancellation(const SynchronousCancellation &) = delete;
    SynchronousCancellation &operator=(const SynchronousCancellation &) = delete;
};

} // namespace vrax::detail
