#pragma once

// TaskGroup<T>: several tasks run together; their results are read in the
// order they finish.
//
//   vrax::TaskGroup<Page> group({.maxConcurrent = 4, .cancelOnFailure = true});
//   for (const auto &id : ids)
//       group.add(fetchPage(id));
//   while (auto page = co_await group.next())     // std::optional<Page>
//       show(*page);
//
// - add() starts the task at once (it runs up to its first suspension inside
//   add()), or queues it while `maxConcurrent` tasks are running; queued tasks
//   start in the order they were added as running ones end.
// - next() gives the next finished result, std::nullopt once nothing is left
//   running, queued or unread, or rethrows the error of the next task that
//   failed. For TaskGroup<void> it gives true per finished task, false at the end.
// - With `cancelOnFailure`, the first failure cancels every running task and
//   drops the queued ones; results that finished before it are still given
//   first. Tasks that end because the group cancelled them give no result.
// - Cancelling the task that waits in next() only ends that wait. Destroying
//   the group cancels what still runs and unwinds it on the spot (like a
//   TaskHandle), so tasks may point into the frame that owns the group.
// - Use it on one thread: the one that made it.

#include "sdk/core/async/TaskHandle.h"

#include <deque>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace vrax {

struct TaskGroupOptions
{
    // How many tasks may run at once; none: no limit.
    std::optional<int> maxConcurrent;
    // The first failure (an error other than a cancellation by the group)
    // cancels the rest.
    bool cancelOnFailure = false;
};

template <class T = void>
class TaskGroup
{
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    struct Outcome
    {
        std::optional<Value> value;
        std::exception_ptr error;
    };
    struct State
    {
        TaskGroupOptions options;
        std::deque<Task<T>> queued;
        std::map<std::uint64_t, TaskHandle<T>> running;
        std::deque<Outcome> finished;
        std::uint64_t nextId = 0;
        bool cancelling = false; // the group cancelled what runs now
        bool pumping = false;
        detail::SuspendGate *waiter = nullptr;

        bool mayStart() const
        {
            return !options.maxConcurrent || int(running.size()) < std::max(1, *options.maxConcurrent);
        }
        void wake()
        {
            if (auto *w = std::exchange(waiter, nullptr))
                w->resumeLater();
        }
        void pump()
        {
            // A task that ends inside spawn() starts the next one from here,
            // not from inside its own completion: no recursion per task.
            if (pumping)
                return;
            pumping = true;
            while (!queued.empty() && mayStart()) {
                auto task = std::move(queued.front());
                queued.pop_front();
                start(std::move(task));
            }
            pumping = false;
        }
        void start(Task<T> task)
        {
            auto id = ++nextId;
            auto [it, inserted] = running.emplace(id, spawn(std::move(task)));
            // Registered through the handle: forgotten when the group goes.
            it->second.onDone([this, id]() { finishedTask(id); });
        }
        void finishedTask(std::uint64_t id)
        {
            auto it = running.find(id);
            if (it == running.end())
                return;
            Outcome outcome;
            bool cancelledByGroup = false;
            try {
                if constexpr (std::is_void_v<T>) {
                    it->second.takeResult();
                    outcome.value.emplace();
                } else {
                    outcome.value.emplace(it->second.takeResult());
                }
            } catch (const CancellationError &) {
                cancelledByGroup = cancelling || it->second.isCancelled();
                outcome.error = std::current_exception();
            } catch (...) {
                outcome.error = std::current_exception();
            }
            running.erase(it); // the task has ended; its frame holds its own state
            const bool failed = outcome.error && !cancelledByGroup;
            if (!cancelledByGroup)
                finished.push_back(std::move(outcome));
            if (failed && options.cancelOnFailure)
                cancelAll();
            pump();
            wake();
        }
        void cancelAll()
        {
            cancelling = true;
            queued.clear();
            for (auto &[id, handle] : running)
                handle.cancel();
        }
    };

public:
    explicit TaskGroup(TaskGroupOptions options = {}) : m_state(std::make_unique<State>())
    {
        m_state->options = options;
    }
    TaskGroup(const TaskGroup &) = delete;
    TaskGroup &operator=(const TaskGroup &) = delete;
    ~TaskGroup()
    {
        m_state->queued.clear();
        m_state->waiter = nullptr;
        m_state->cancelling = true;
        // Handles unwind their tasks as they go, and forget the callbacks above.
        auto running = std::move(m_state->running);
        running.clear();
    }

    void add(Task<T> task)
    {
        if (m_state->cancelling && m_state->options.cancelOnFailure)
            return; // the group has failed: nothing new starts
        m_state->queued.push_back(std::move(task));
        m_state->pump();
    }

    // Cancels the running tasks (they end from the event loop) and drops the
    // queued ones; next() then gives what had finished before, then the end.
    void cancelAll() { m_state->cancelAll(); }

    int runningCount() const { return int(m_state->running.size()); }
    int queuedCount() const { return int(m_state->queued.size()); }
    // Nothing running, queued or unread.
    bool isEmpty() const { return m_state->running.empty() && m_state->queued.empty() && m_state->finished.empty(); }

    using NextResult = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

    class [[nodiscard]] NextAwaiter
    {
    public:
        explicit NextAwaiter(State *s) : m_state(s) {}
        NextAwaiter(NextAwaiter &&) = default; // only before it suspends
        ~NextAwaiter()
        {
            if (m_suspended && m_state->waiter == &m_gate)
                m_state->waiter = nullptr;
        }

        void bindCancellation(const CancellationToken &t) { m_token = t; }
        bool await_ready() const { return m_token.isCancelled() || hasAnswer(); }
        void await_suspend(std::coroutine_handle<> h)
        {
            m_suspended = true;
            m_gate.arm(h, m_token, [this]() {
                if (m_state->waiter == &m_gate)
                    m_state->waiter = nullptr;
            });
            m_state->waiter = &m_gate;
        }
        NextResult await_resume()
        {
            if (m_state->waiter == &m_gate)
                m_state->waiter = nullptr;
            m_gate.disarm();
            m_token.throwIfCancelled();
            if (m_state->finished.empty()) {
                if constexpr (std::is_void_v<T>)
                    return false;
                else
                    return std::nullopt;
            }
            Outcome outcome = std::move(m_state->finished.front());
            m_state->finished.pop_front();
            if (outcome.error)
                std::rethrow_exception(outcome.error);
            if constexpr (std::is_void_v<T>)
                return true;
            else
                return std::optional<T>(std::move(*outcome.value));
        }

    private:
        bool hasAnswer() const
        {
            return !m_state->finished.empty() || (m_state->running.empty() && m_state->queued.empty());
        }
        State *m_state;
        CancellationToken m_token;
        detail::SuspendGate m_gate;
        bool m_suspended = false;
    };

    NextAwaiter next() { return NextAwaiter(m_state.get()); }

    // Every remaining result in completion order (rethrows the first error).
    // The group must outlive the wait.
    template <class U = T>
        requires(!std::is_void_v<U>)
    Task<std::vector<U>> collect()
    {
        std::vector<U> out;
        for (;;) {
            auto value = co_await next();
            if (!value)
                break;
            out.push_back(std::move(*value));
        }
        co_return out;
    }
    // Waits for every task (rethrows the first error). The group must outlive the wait.
    Task<> waitAll()
    {
        for (;;) {
            auto more = co_await next();
            if (!more)
                break;
        }
    }

private:
    std::unique_ptr<State> m_state;
};

} // namespace vrax
