#include "sdk/core/async/Cancellation.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QThread>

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
    QPointer<QObject> guard(context);
    return onCancel([guard, fn = std::move(fn)]() {
        QObject *ctx = guard.data();
        if (!ctx)
            return;
        if (ctx->thread() == QThread::currentThread())
            fn();
        else
            QMetaObject::invokeMethod(ctx, fn, Qt::QueuedConnection);
    });
}

} // namespace vrax
