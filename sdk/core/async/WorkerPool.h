#pragma once

// WorkerPool: a bounded set of threads for work that must not run on the
// main thread (decoding images, reading large files).
//
//   vrax::WorkerPool pool(2);
//   auto decode = [path](const vrax::CancellationToken &cancel) {
//       return decodeThumbnail(path, cancel);            // runs on a worker
//   };
//   QImage thumb = co_await pool.run(decode);            // resumes here, on the awaiting thread
//
// - Name the job before the co_await when it captures anything that owns
//   memory (g++ 12 destroys a lambda written inside co_await twice); run()
//   refuses such a temporary at compile time. It copies a named job.
//
// - At most `maxThreads` jobs run at once; the rest wait in order.
// - The job is a callable taking nothing or the job's CancellationToken. It
//   runs on another thread: it must own what it touches (capture by value).
// - The job is submitted when first awaited. Cancelling the awaiting task ends
//   the wait at once; the job is then skipped if it has not started, and its
//   token is cancelled if it has (it stops if it checks it).
// - Destroying the pool cancels the running jobs' tokens, waits for them to
//   return, and ends the waits of jobs not run yet with WorkerStopped.

#include "sdk/core/async/detail/OffThreadJob.h"

#include <memory>

class QThreadPool;

namespace vrax {

class WorkerPool
{
public:
    explicit WorkerPool(int maxThreads);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    int maxThreads() const;

    template <class F>
        requires detail::SafeJobArgument<F>
    auto run(F &&fn)
    {
        return detail::makeJob(std::decay_t<F>(std::forward<F>(fn)), m_stopper,
                               [pool = m_pool](std::function<void()> job) { submit(pool.get(), std::move(job)); });
    }

private:
    static void submit(QThreadPool *pool, std::function<void()> job);

    std::shared_ptr<detail::WorkerStopper> m_stopper;
    std::shared_ptr<QThreadPool> m_pool;
};

} // namespace vrax
