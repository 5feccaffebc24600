#pragma once

// `co_await vrax::awaitFuture(future)` waits for a QFuture and gives its result
// (nothing for QFuture<void>), or rethrows the exception it holds.
//
// - The waiting coroutine resumes from the event loop of its own thread, even
//   when the future is fulfilled on another.
// - Cancelling the task ends the wait with CancellationError and cancels the
//   future (a request: work already running decides for itself whether to stop).
// - A future cancelled by its producer ends the wait with CancellationError.

#include "sdk/core/async/detail/SuspendGate.h"

#include <QtCore/QFuture>
#include <QtCore/QFutureWatcher>

namespace vrax {

template <class T>
class [[nodiscard]] FutureAwaiter
{
public:
    explicit FutureAwaiter(QFuture<T> future) : m_future(std::move(future)) {}
    FutureAwaiter(FutureAwaiter &&) = default; // only before it suspends

    void bindCancellation(const CancellationToken &t) { m_token = t; }
    bool await_ready() const { return m_token.isCancelled() || m_future.isFinished(); }
    void await_suspend(std::coroutine_handle<> h)
    {
        m_gate.arm(h, m_token, [this]() {
            m_watcher.reset();
            m_future.cancel();
        });
        m_watcher = std::make_unique<QFutureWatcher<T>>();
        QObject::connect(m_watcher.get(), &QFutureWatcherBase::finished, m_gate.context(),
                         [this]() { m_gate.resumeLater(); });
        QObject::connect(m_watcher.get(), &QFutureWatcherBase::canceled, m_gate.context(),
                         [this]() { m_gate.resumeLater(); });
        m_watcher->setFuture(m_future);
    }
    T await_resume()
    {
        m_watcher.reset();
        m_gate.disarm();
        if (m_token.isCancelled()) {
            m_future.cancel();
            throw CancellationError();
        }
        // waitForFinished() rethrows an exception stored in the future.
        if (m_future.isFinished())
            m_future.waitForFinished();
        if (m_future.isCanceled() && m_future.resultCount() == 0)
            throw CancellationError();
        if constexpr (!std::is_void_v<T>)
            return m_future.result();
    }

private:
    QFuture<T> m_future;
    CancellationToken m_token;
    detail::SuspendGate m_gate;
    std::unique_ptr<QFutureWatcher<T>> m_watcher;
};

template <class T>
FutureAwaiter<T> awaitFuture(QFuture<T> future)
{
    return FutureAwaiter<T>(std::move(future));
}

} // namespace vrax
