#include "sdk/core/async/WorkerPool.h"

#include <QtCore/QRunnable>
#include <QtCore/QThreadPool>

#include <algorithm>

namespace vrax {

WorkerPool::WorkerPool(int maxThreads)
    : m_stopper(std::make_shared<detail::WorkerStopper>()), m_pool(std::make_shared<QThreadPool>())
{
    m_pool->setMaxThreadCount(std::max(1, maxThreads));
}

WorkerPool::~WorkerPool()
{
    m_stopper->stopping.store(true);
    m_stopper->stop.cancel();
    m_pool->clear(); // queued jobs are dropped: their waits end with WorkerStopped
    m_pool->waitForDone();
}

int WorkerPool::maxThreads() const
{
    return m_pool->maxThreadCount();
}

void WorkerPool::submit(QThreadPool *pool, std::function<void()> job)
{
    pool->start(QRunnable::create(std::move(job)));
}

} // namespace vrax
