#pragma once

// SerialQueue: one named thread that runs jobs one after another, in the
// order they were given (the file cache's disk worker, the follow-up store,
// the key-prefix loader).
//
//   vrax::SerialQueue queue(QStringLiteral("ai.velko.file-cache"));
//   qint64 size = co_await queue.run([dir]() { return folderSize(dir); });
//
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
//   co_await store.call([item](FollowUpStore &s) { s.append(item); });

#include "sdk/core/async/detail/OffThreadJob.h"

#include <QtCore/QString>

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
    auto run(F fn)
    {
        return detail::makeJob(std::move(fn), m_stopper, [post = m_post](std::function<void()> job) {
            postTo(*post, std::move(job));
        });
    }

    QString name() const;
    QThread *thread() const;
    // An object living on the queue's thread: the parent of what jobs make there.
    QObject *context() const;

protected:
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
        runAndWait([this, &args...]() { m_object = new W(std::move(args)...); });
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
    auto call(F fn)
    {
        W *object = m_object;
        if constexpr (std::is_invocable_v<F &, W &, const CancellationToken &>)
            return run([object, fn = std::move(fn)](const CancellationToken &t) mutable { return fn(*object, t); });
        else
            return run([object, fn = std::move(fn)]() mutable { return fn(*object); });
    }

private:
    W *m_object = nullptr;
};

} // namespace vrax
