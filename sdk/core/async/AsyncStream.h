#pragma once

// AsyncStream<T>: a sequence of values handed from a producer to one consumer
// through an unbounded buffer (the producer never waits; nothing is dropped).
//
//   vrax::AsyncStream<int> stream;
//   auto producer = stream.producer();
//   producer.setOnTermination([handle](vrax::StreamTermination) { handle->cancel(); });
//   producer.yield(1); producer.finish();          // or fail(std::make_exception_ptr(...))
//   while (auto v = co_await stream.next()) { ... }
//
// - next() gives the next value, std::nullopt once the stream has finished and
//   the buffer is drained, or throws the error given to fail() (once; after
//   that it gives std::nullopt).
// - A consumer whose task is cancelled gets CancellationError from next(), and
//   the stream ends there: the buffer is dropped and the producer told.
// - The termination callback runs exactly once: when the producer finishes or
//   fails, or when the consumer cancels, is cancelled or destroys the stream;
//   it runs on the thread that ended the stream. A producer typically uses it
//   to cancel the task that feeds the stream. It is released after running.
// - Producer and consumer may live on different threads; the consumer resumes
//   on its own thread, from its event loop.

#include "sdk/core/async/detail/SingleWaiter.h"

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vrax {

enum class StreamTermination { finished, cancelled };

template <class T>
class AsyncStream
{
    struct State : detail::WaitPoint
    {
        std::deque<T> buffer;
        bool ended = false;                                  // no more values will be added
        bool terminated = false;                             // the termination callback has been taken
        StreamTermination how = StreamTermination::finished; // once terminated
        std::exception_ptr error;
        std::function<void(StreamTermination)> onTermination;

        // Takes the callback once, under the lock; the caller runs it unlocked.
        std::function<void(StreamTermination)> takeTermination(StreamTermination ending)
        {
            if (terminated)
                return {};
            terminated = true;
            how = ending;
            return std::exchange(onTermination, {});
        }
    };

public:
    class Producer
    {
    public:
        Producer() = default;

        // Adds a value; false (and the value dropped) once the stream has ended.
        bool yield(T value) const
        {
            if (!m_state)
                return false;
            std::unique_lock lock(m_state->mutex);
            if (m_state->ended)
                return false;
            m_state->buffer.push_back(std::move(value));
            m_state->wakeLocked();
            return true;
        }
        void finish() const { end(nullptr); }
        void fail(std::exception_ptr error) const { end(std::move(error)); }

        // Set before the stream can end; replaces an earlier callback. If the
        // stream has already ended, fn runs at once with how it ended.
        void setOnTermination(std::function<void(StreamTermination)> fn) const
        {
            if (!m_state)
                return;
            std::unique_lock lock(m_state->mutex);
            if (!m_state->terminated) {
                m_state->onTermination = std::move(fn);
                return;
            }
            const StreamTermination how = m_state->how;
            lock.unlock();
            if (fn)
                fn(how);
        }
        bool isTerminated() const
        {
            if (!m_state)
                return true;
            std::lock_guard lock(m_state->mutex);
            return m_state->ended;
        }

    private:
        friend class AsyncStream;
        explicit Producer(std::shared_ptr<State> s) : m_state(std::move(s)) {}
        void end(std::exception_ptr error) const
        {
            if (!m_state)
                return;
            std::unique_lock lock(m_state->mutex);
            if (m_state->ended)
                return;
            m_state->ended = true;
            m_state->error = std::move(error);
            m_state->wakeLocked();
            auto fn = m_state->takeTermination(StreamTermination::finished);
            lock.unlock();
            if (fn)
                fn(StreamTermination::finished);
        }
        std::shared_ptr<State> m_state;
    };

    AsyncStream() : m_state(std::make_shared<State>()) {}
    AsyncStream(AsyncStream &&) noexcept = default;
    AsyncStream &operator=(AsyncStream &&other) noexcept
    {
        if (this != &other) {
            cancel();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    AsyncStream(const AsyncStream &) = delete;
    AsyncStream &operator=(const AsyncStream &) = delete;
    ~AsyncStream() { cancel(); }

    Producer producer() const { return Producer(m_state); }

    // The consumer stops: drops the buffer and tells the producer (once).
    void cancel()
    {
        if (!m_state)
            return;
        std::unique_lock lock(m_state->mutex);
        m_state->ended = true;
        m_state->buffer.clear();
        m_state->wakeLocked();
        auto fn = m_state->takeTermination(StreamTermination::cancelled);
        lock.unlock();
        if (fn)
            fn(StreamTermination::cancelled);
    }

    class [[nodiscard]] NextAwaiter : public detail::SingleWaiter<NextAwaiter, State>
    {
        using Base = detail::SingleWaiter<NextAwaiter, State>;
        friend Base;

    public:
        explicit NextAwaiter(std::shared_ptr<State> s) : Base(std::move(s)) {}
        NextAwaiter(NextAwaiter &&) = default; // only before it suspends

    private:
        bool readyLocked() const { return !this->state()->buffer.empty() || this->state()->ended; }
        void cancelledLocked(std::unique_lock<std::mutex> &lock)
        {
            State &s = *this->state();
            s.ended = true;
            s.buffer.clear();
            auto fn = s.takeTermination(StreamTermination::cancelled);
            lock.unlock();
            if (fn)
                fn(StreamTermination::cancelled);
        }
        std::optional<T> takeLocked(std::unique_lock<std::mutex> &)
        {
            State &s = *this->state();
            if (!s.buffer.empty()) {
                std::optional<T> value(std::move(s.buffer.front()));
                s.buffer.pop_front();
                return value;
            }
            if (auto error = std::exchange(s.error, nullptr))
                std::rethrow_exception(error);
            return std::nullopt;
        }
    };

    // One consumer at a time.
    NextAwaiter next() { return NextAwaiter(m_state); }

private:
    std::shared_ptr<State> m_state;
};

} // namespace vrax
