#pragma once

// The follow-up storage worker: one serial thread ("ai.velko.follow-up-storage")
// that runs the file work of every follow-up queue, one job at a time, in the
// order the jobs were handed in.
//
//   auto pending = storage.perform<QList<QueuedFollowUp>>(load);   // handed in now
//   QList<QueuedFollowUp> messages = co_await std::move(pending);
//
// A job is handed to the thread inside perform(), so the order of the calls on
// the main thread is the order on disk. It runs to its end even when nobody
// waits for its result any more (a queue that went away, a cancelled wait): a
// write that was submitted always reaches the disk.

#include "sdk/core/async/Promise.h"
#include "sdk/core/async/SerialQueue.h"
#include "sdk/core/async/Task.h"

#include <QtCore/QString>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

namespace velko {

class FollowUpStorage
{
public:
    static constexpr const char *queueName = "ai.velko.follow-up-storage";

    // The process-wide worker, made on first use and kept for the life of the process.
    static FollowUpStorage &shared();

    explicit FollowUpStorage(const QString &name = QString::fromLatin1(queueName));
    FollowUpStorage(const FollowUpStorage &) = delete;
    FollowUpStorage &operator=(const FollowUpStorage &) = delete;

    // Hands `job` to the worker now; its one result (or the exception it
    // threw) arrives through the returned Pending.
    template <class R, class F>
    vrax::Pending<R> perform(F job)
    {
        auto made = vrax::makePromise<R>();
        perform<R>(std::move(job), std::move(made.first));
        return std::move(made.second);
    }
    // The same, settling a promise whose waiter is already suspended (so the
    // result can never arrive before the waiter is in place).
    template <class R, class F>
    void perform(F job, vrax::Promise<R> result)
    {
        auto promise = std::make_shared<vrax::Promise<R>>(std::move(result));
        post([promise, job]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    job();
                    promise->fulfil();
                } else {
                    promise->fulfil(job());
                }
            } catch (...) {
                promise->fail(std::current_exception());
            }
        });
    }

    // Hands in a job whose result nobody waits for.
    void submit(std::function<void()> job);

    // Ends once every job handed in before it has finished.
    vrax::Task<> drain();

    QString name() const { return m_queue.name(); }

private:
    void post(std::function<void()> job);
    vrax::SerialQueue m_queue;
};

} // namespace velko
