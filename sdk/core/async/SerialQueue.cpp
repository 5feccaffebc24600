#include "sdk/core/async/SerialQueue.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QThread>

#include <mutex>

namespace vrax {

// Hands jobs to the thread's context object. Jobs still queued when the
// context goes are destroyed unrun (their waits end with WorkerStopped).
struct SerialQueue::Poster
{
    std::mutex mutex;
    QObject *context = nullptr; // null once stopped

    void post(std::function<void()> job)
    {
        std::lock_guard lock(mutex);
        if (!context)
            return; // `job` is dropped here: WorkerStopped
        QMetaObject::invokeMethod(context, std::move(job), Qt::QueuedConnection);
    }
};

void SerialQueue::postTo(Poster &poster, std::function<void()> job)
{
    poster.post(std::move(job));
}

SerialQueue::SerialQueue(const QString &name)
    : m_stopper(std::make_shared<detail::WorkerStopper>()), m_post(std::make_shared<Poster>()), m_thread(new QThread)
{
    m_thread->setObjectName(name);
    auto *context = new QObject;
    context->setObjectName(name);
    context->moveToThread(m_thread);
    m_post->context = context;
    m_thread->start();
}

SerialQueue::~SerialQueue()
{
    stop();
    delete m_thread;
}

QString SerialQueue::name() const
{
    return m_thread->objectName();
}

QThread *SerialQueue::thread() const
{
    return m_thread;
}

QObject *SerialQueue::context() const
{
    std::lock_guard lock(m_post->mutex);
    return m_post->context;
}

void SerialQueue::runAndWait(std::function<void()> fn)
{
    QObject *context = this->context();
    if (context)
        QMetaObject::invokeMethod(context, fn, Qt::BlockingQueuedConnection);
}

void SerialQueue::stop(std::function<void()> last)
{
    QObject *context = nullptr;
    {
        std::lock_guard lock(m_post->mutex);
        context = std::exchange(m_post->context, nullptr);
    }
    if (!context)
        return;
    m_stopper->stopping.store(true);
    m_stopper->stop.cancel();
    // Behind the jobs already queued (they now end at once with WorkerStopped).
    QMetaObject::invokeMethod(
        context,
        [context, last = std::move(last)]() {
            if (last)
                last();
            // Objects the jobs made under the context go with it, on this thread.
            delete context;
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    m_thread->wait();
}

} // namespace vrax
