#include "sdk/core/async/detail/SuspendGate.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QThread>

namespace vrax::detail {

namespace {
thread_local int t_synchronousCancellation = 0;
thread_local const SuspendGate *t_arming = nullptr;
} // namespace

SynchronousCancellation::SynchronousCancellation()
{
    ++t_synchronousCancellation;
}

SynchronousCancellation::~SynchronousCancellation()
{
    --t_synchronousCancellation;
}

SuspendGate::SuspendGate() = default;

SuspendGate::SuspendGate(SuspendGate &&) noexcept {}

SuspendGate::~SuspendGate()
{
    m_registration.reset();
    m_context.reset();
}

void SuspendGate::arm(std::coroutine_handle<> handle, const CancellationToken &token, std::function<void()> onCancel)
{
    m_handle = handle;
    m_fired = false;
    m_cancelled = false;
    m_onCancel = std::move(onCancel);
    m_context = std::make_unique<QObject>();
    // Posting keeps the cancelling code out of the awaiting coroutine: the
    // coroutine resumes from the event loop, never inside cancel(). Only a
    // handle being destroyed on this thread unwinds its task on the spot; a
    // token cancelled already while arming still goes through the loop, as
    // the coroutine is not suspended yet.
    QObject *context = m_context.get();
    t_arming = this;
    m_registration = token.onCancel([this, context]() {
        if (t_synchronousCancellation > 0 && t_arming != this && context->thread() == QThread::currentThread())
            fireCancelled();
        else
            QMetaObject::invokeMethod(
                context, [this]() { fireCancelled(); }, Qt::QueuedConnection);
    });
    t_arming = nullptr;
}

void SuspendGate::fireCancelled()
{
    if (m_fired)
        return;
    m_fired = true;
    m_cancelled = true;
    if (m_onCancel)
        m_onCancel();
    m_handle.resume(); // may destroy this gate: touch nothing afterwards
}

void SuspendGate::resumeNow()
{
    if (m_fired || !m_handle)
        return;
    m_fired = true;
    m_handle.resume(); // may destroy this gate
}

void SuspendGate::resumeLater()
{
    if (!m_context)
        return;
    QMetaObject::invokeMethod(
        m_context.get(), [this]() { resumeNow(); }, Qt::QueuedConnection);
}

void SuspendGate::disarm()
{
    m_registration.reset();
    m_context.reset();
    m_onCancel = nullptr;
}

} // namespace vrax::detail
