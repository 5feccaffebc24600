#pragma once

// What WorkerPool and SerialQueue share: a job that runs on another thread
// and whose result is awaited on the awaiting thread.

#include "sdk/core/async/detail/SingleWaiter.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>

namespace vrax {

// The worker went away (shut down) before it ran the job.
class WorkerStopped : public std::exception
{
public:
    const char *what() const noexcept override { return "the worker stopped before it ran the job"; }
};

namespace detail {

// Shared by a worker and its jobs: set when the worker shuts down.
struct WorkerStopper
{
    std::atomic<bool> stopping{false};
    CancellationSource stop;
};

template <class R>
struct JobState : WaitPoint
{
    using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

    std::optional<Value> value;
    std::exception_ptr error;
    bool done = false;
    CancellationSource cancel; // the job's token: the awaiter gave up

    void finish(std::optional<Value> v, std::exception_ptr e)
    {
        std::lock_guard lock(mutex);
        if (done)
            return;
        done = true;
        value = std::move(v);
        error = std::move(e);
        wakeLocked();
    }
};

// Runs the job once on the worker thread; destroyed without running (the
// worker dropped it), it tells the awaiter so, never leaving it waiting.
template <class R, class F>
class JobRunner
{
public:
    JobRunner(std::shared_ptr<JobState<R>> s, std::shared_ptr<WorkerStopper> stopper, F fn)
        : m_state(std::move(s)), m_stopper(std::move(stopper)), m_fn(std::move(fn))
    {
    }
    JobRunner(const JobRunner &) = delete;
    ~JobRunner()
    {
        if (!m_ran)
            m_state->finish(std::nullopt, std::make_exception_ptr(WorkerStopped()));
    }

    void run()
    {
        if (m_ran)
            return;
        m_ran = true;
        if (m_stopper->stopping.load()) {
            m_state->finish(std::nullopt, std::make_exception_ptr(WorkerStopped()));
            return;
        }
        const CancellationToken token = m_state->cancel.token();
        if (token.isCancelled()) {
            m_state->finish(std::nullopt, std::make_exception_ptr(CancellationError()));
            return;
        }
        auto *state = m_state.get();
        auto link = m_stopper->stop.token().onCancel([state]() { state->cancel.cancel(); });
        try {
            if constexpr (std::is_void_v<R>) {
                call(token);
                m_state->finish(std::monostate{}, nullptr);
            } else {
                m_state->finish(call(token), nullptr);
            }
        } catch (...) {
            m_state->finish(std::nullopt, std::current_exception());
        }
    }

private:
    R call(const CancellationToken &token)
    {
        if constexpr (std::is_invocable_v<F &, const CancellationToken &>)
            return m_fn(token);
        else
            return m_fn();
    }

    std::shared_ptr<JobState<R>> m_state;
    std::shared_ptr<WorkerStopper> m_stopper;
    F m_fn;
    bool m_ran = false;
};

// g++ 12 destroys a lambda written inside a co_await expression twice (a
// bitwise copy of it is destroyed too): with captures that own something (a
// QString, a shared_ptr) that is a double free. Jobs are therefore taken as
// named objects (lvalues, copied), or as temporaries that own nothing.
template <class F>
concept SafeJobArgument = std::is_lvalue_reference_v<F> || std::is_trivially_destructible_v<std::remove_reference_t<F>>;

template <class F>
using JobResult =
    typename std::conditional_t<std::is_invocable_v<F &, const CancellationToken &>,
                                std::invoke_result<F &, const CancellationToken &>, std::invoke_result<F &>>::type;

} // namespace detail

// `co_await worker.run(fn)`: submits the job when first awaited, then waits
// for its result on the awaiting thread. Cancelling the awaiting task ends
// the wait at once with CancellationError and cancels the job's token (a job
// not started yet never runs; a running one stops if it checks its token).
template <class R>
class [[nodiscard]] JobAwaiter : public detail::SingleWaiter<JobAwaiter<R>, detail::JobState<R>>
{
    using Base = detail::SingleWaiter<JobAwaiter<R>, detail::JobState<R>>;
    friend Base;

public:
    JobAwaiter(std::shared_ptr<detail::JobState<R>> state, std::function<void()> submit)
        : Base(std::move(state)), m_submit(std::move(submit))
    {
    }
    JobAwaiter(JobAwaiter &&) = default; // only before it suspends
    ~JobAwaiter()
    {
        if (!this->state())
            return;
        std::lock_guard lock(this->state()->mutex);
        if (!this->state()->done)
            this->state()->cancel.cancel(); // no one waits for it any more
    }

    bool await_ready()
    {
        if (this->token().isCancelled())
            return true;
        if (auto submit = std::exchange(m_submit, nullptr))
            submit();
        return Base::await_ready();
    }

private:
    bool readyLocked() const { return this->state()->done; }
    void abandonLocked() { this->state()->cancel.cancel(); }
    void cancelledLocked(std::unique_lock<std::mutex> &) { this->state()->cancel.cancel(); }
    R takeLocked(std::unique_lock<std::mutex> &)
    {
        if (this->state()->error)
            std::rethrow_exception(this->state()->error);
        if constexpr (!std::is_void_v<R>)
            return std::move(*this->state()->value);
    }

    std::function<void()> m_submit;
};

namespace detail {

// Wraps fn into a job for `post`, which hands a callable to the worker thread.
template <class F, class Post>
auto makeJob(F fn, const std::shared_ptr<WorkerStopper> &stopper, Post post) -> JobAwaiter<JobResult<F>>
{
    using R = JobResult<F>;
    auto state = std::make_shared<JobState<R>>();
    auto submit = [state, stopper, fn = std::move(fn), post = std::move(post)]() mutable {
        auto runner = std::make_shared<JobRunner<R, F>>(state, stopper, std::move(fn));
        post(std::function<void()>([runner]() { runner->run(); }));
    };
    return JobAwaiter<R>(std::move(state), std::move(submit));
}

} // namespace detail

} // namespace vrax
