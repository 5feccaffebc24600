#pragma once

// SharedTask<T>: one piece of work that several callers await.
//
//   m_refresh = vrax::SharedTask<Token>(refreshToken(client));   // starts now
//   Token t = co_await m_refresh.result();                        // from any number of tasks
//
// - Every waiter gets a copy of the result, or the error the work ended with.
// - A waiter that is cancelled only stops waiting (CancellationError in that
//   waiter); the work goes on for the others.
// - Copies share the work. When the last copy goes, the work is cancelled and
//   unwound on the spot; waiters still waiting then get CancellationError.
//   Keep one copy where the work belongs (a model field) so that it goes on
//   while callers come and go.
// - Use it on the thread that started it.

#include "sdk/core/async/TaskHandle.h"

#include <memory>

namespace vrax {

template <class T = void>
class SharedTask
{
public:
    SharedTask() = default;
    explicit SharedTask(Task<T> task) : m_handle(std::make_shared<TaskHandle<T>>(spawn(std::move(task)))) {}

    bool isValid() const { return bool(m_handle); }
    bool isDone() const { return m_handle && m_handle->isDone(); }
    // Done, and ended by an error.
    bool isFailed() const { return m_handle && m_handle->isFailed(); }
    // Cancels the work for every waiter.
    void cancel()
    {
        if (m_handle)
            m_handle->cancel();
    }

    // `co_await shared.result()`: a copy of the result, or rethrows the error
    // (CancellationError for an empty SharedTask).
    typename TaskHandle<T>::JoinAwaiter result() const
    {
        if (!m_handle)
            return typename TaskHandle<T>::JoinAwaiter(nullptr);
        return m_handle->join();
    }

private:
    std::shared_ptr<TaskHandle<T>> m_handle;
};

} // namespace vrax
