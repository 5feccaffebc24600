#pragma once

// SerialQueue: one named thread that runs jobs one after another, in the
// order they were given (the file cache's disk worker, the follow-up store,
// the key-prefix loader).
//
//   vrax::SerialQueue queue(QStringLiteral("ai.velko.file-cache"));
//   auto measure = [dir]() { return folderSize(dir); };
//   qint64 size = co_await queue.run(measure);
//
// - Name the job before the co_await when it captures anything that owns
//   memory (g++ 12 destroys a lambda written inside co_await twice); run()
//   refuses such a temporary at compile time. It copies a named job.
// - Jobs run on the queue's thread, one at a time; the awaiting task resumes
//   on its own thread. A job takes nothing or its CancellationToken, and owns
//   what it touches (capture by value).
// - The thread has an event loop: a job may start timers and make objects
//   whose parent is context(); they live until the queue stops.
// - Cancelling the awaiting task ends its wait at once; a job not started is
//   skipped, a running one sees its token cancelled.
// - Destroying the queue cancels the running job's token and waits for it;
//   jobs not run yet end their waits with WorkerStopped.
//
// SerialWorker<W> is a queue that owns one worker object W, made and
// destroyed on the queue's thread (a QObject with timers, a store's state):
//
//   vrax::SerialWorker<FollowUpStore> store(QStringLiteral("ai.velko.follow-up-storage"), path);
//   auto append = [item](FollowUpStore &s) { s.append(item); };
//   co_await store.call(append);
//
// When W's constructor throws, the worker holds no object: failure() gives
// the error, and every call fails with it.

#include "sdk/core/async/detail/OffThreadJob.h"

#include <QtCore/QString>

#include <exception>
#include <memory>

class QObject;
class QThread;

namespace vrax {

class SerialQueue
{
public:
    explicit SerialQueue(const QString &name);
    virtual ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    template <class F>
        requires detail::SafeJobArgument<F>
    auto run(F &&fn) { return submit(std::decay_t<F>(std::forward<F>(fn))); }

    QString name() const;
    QThread *thread() const;
    // An object living on the queue's thread: the parent of what jobs make there.
    QObject *context() const;

protected:
    template <class F>
    auto submit(F fn)
    {
        return detail::makeJob(std::move(fn), m_stopper,
                               [post = m_post](std::function<void()> job) { postTo(*post, std::move(job)); });
    }
    // Runs `last` on the queue's thread after the job running now (if any),
    // then ends the thread and waits for it. Once only; the destructor does it
    // too.
    void stop(std::function<void()> last = {});
    // Runs fn on the queue's thread and waits for it (for making the worker object).
    void runAndWait(std::function<void()> fn);

private:
    struct Poster;
    static void postTo(Poster &poster, std::function<void()> job);
    std::shared_ptr<detail::WorkerStopper> m_stopper;
    std::shared_ptr<Poster> m_post;
    QThread *m_thread;
};

template <class W>
class SerialWorker : public SerialQueue
{
public:
    template <class... Args>
    explicit SerialWorker(const QString &name, Args... args) : SerialQueue(name)
    {
        // Nothing may leave the queue's thread by unwinding through its
        // event loop: a throwing constructor is kept and reported instead.
        runAndWait([this, &args...]() {
            try {
                m_object = new W(std::move(args)...);
            } catch (...) {
                m_failure = std::current_exception();
            }
        });
    }
    ~SerialWorker() override
    {
        stop([this]() {
            delete m_object;
            m_object = nullptr;
        });
    }

    // `co_await worker.call(fn)`: fn(W &) or fn(W &, const CancellationToken &)
    // on the worker's thread.
    template <class F>
        requires detail::SafeJobArgument<F>
    auto call(F &&fn)
    {
        W *object = m_object;
        std::exception_ptr failure = m_failure;
        auto job = std::decay_t<F>(std::forward<F>(fn));
        if constexpr (std::is_invocable_v<decltype(job) &, W &, const CancellationToken &>)
            return this->submit([object, failure, job = std::move(job)](const CancellationToken &t) mutable {
                if (failure)
                    std::rethrow_exception(failure);
                return job(*object, t);
            });
        else
            return this->submit([object, failure, job = std::move(job)]() mutable {
                if (failure)
                    std::rethrow_exception(failure);
                return job(*object);
            });
    }

    // What W's constructor threw; null when the object was made.
    std::exception_ptr failure() const { return m_failure; }

private:
    W *m_object = nullptr;
    std::exception_ptr m_failure;
};

} // namespace vrax
