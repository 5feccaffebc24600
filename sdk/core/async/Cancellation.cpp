#include "sdk/core/async/Cancellation.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QThread>

#include <mutex>

namespace vrax {

CancellationRegistration CancellationToken::onCancel(std::function<void()> fn) const
{
    CancellationRegistration reg;
    if (!m_token.stop_possible() || !fn)
        return reg;
    reg.m_callback = std::make_unique<CancellationRegistration::Callback>(m_token, std::move(fn));
    return reg;
}

CancellationRegistration CancellationToken::onCancel(QObject *context, std::function<void()> fn) const
{
    if (!context || !fn || !m_token.stop_possible())
        return {};
    // The cancelling thread may be another than the context's, which may be
    // destroying the context at that moment: a QPointer cannot be read safely
    // across threads, so the context's end is noted under a lock of our own.
    struct Target
    {
        std::mutex mutex;
        QObject *context = nullptr;
        QMetaObject::Connection watch;
        ~Target() { QObject::disconnect(watch); } // the registration is gone
    };
    auto target = std::make_shared<Target>();
    target->context = context;
    target->watch = QObject::connect(context, &QObject::destroyed, [weak = std::weak_ptr<Target>(target)]() {
        if (auto t = weak.lock()) {
            std::lock_guard lock(t->mutex);
            t->context = nullptr;
        }
    });
    return onCancel([target, fn = std::move(fn)]() {
        std::unique_lock lock(target->mutex);
        QObject *ctx = target->context;
        if (!ctx)
            return;
        if (ctx->thread() == QThread::currentThread()) {
            // Only this thread could destroy it, and fn may.
            lock.unlock();
            fn();
        } else {
            // Posted before the context's destructor drops what was posted to it.
            QMetaObject::invokeMethod(ctx, fn, Qt::QueuedConnection);
        }
    });
}

} // namespace vrax
