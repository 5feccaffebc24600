#pragma once

// The result of an endpoint operation that decodes its reply: awaited like a
// Task<T> (and converted to one where a Task<T> is needed), but built without
// a coroutine of its own. Every such operation shares one coroutine that sends
// the request and decodes the reply into a slot of the reply's type; the code
// that knows the type (make, free, decode and encode a value) is compiled
// once, with the type's own code. A coroutine per reply type cost about a
// tenth of a second of compile time per operation, over some 800 operations.
//
//   Session session = co_await SessionsAPI{client}.getSession(id);
//   Task<Session> later = SessionsAPI{client}.getSession(id);

#include "sdk/core/async/Task.h"

#include <QtCore/QByteArray>

#include <coroutine>
#include <memory>
#include <utility>

namespace vrax {

namespace endpoint {

// What the shared send-and-decode needs of a reply type.
struct ReplyType
{
    void *(*create)();
    void (*destroy)(void *value);
    // Decodes a JSON document into the value; throws DecodingError.
    void (*decode)(const QByteArray &json, void *value);
    // The value's JSON text (for callers that hold replies as data).
    QByteArray (*encode)(const void *value);
};

// Defined by the generated code for every reply type of an operation.
template <class T>
const ReplyType &replyType();

struct ReplySlotDeleter
{
    void (*destroy)(void *value) = nullptr;
    void operator()(void *value) const
    {
        if (value)
            destroy(value);
    }
};

// A decoding call in flight: the shared coroutine and the value it decodes
// into, whose address stays put however often the work is moved.
struct ReplyWork
{
    std::unique_ptr<void, ReplySlotDeleter> slot;
    Task<void> task;
};

} // namespace endpoint

template <class T>
class [[nodiscard]] PendingReply
{
public:
    using value_type = T;

    explicit PendingReply(endpoint::ReplyWork work) : m_work(std::move(work)) {}

    // Called by the awaiting task (through await_transform).
    void bindCancellation(const CancellationToken &token) { m_work.task.bindCancellation(token); }

    struct Awaiter
    {
        Task<void>::Awaiter inner;
        void *slot;
        bool await_ready() const noexcept { return inner.await_ready(); }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept
        {
            return inner.await_suspend(awaiting);
        }
        T await_resume()
        {
            inner.await_resume();
            return std::move(*static_cast<T *>(slot));
        }
    };
    Awaiter operator co_await() &&noexcept
    {
        return Awaiter{std::move(m_work.task).operator co_await(), m_work.slot.get()};
    }

    // As a task of its own (lazy like the reply itself).
    operator Task<T>() && { return awaitReply(std::move(*this)); }
    Task<T> task() && { return awaitReply(std::move(*this)); }

    // The type-erased work, for callers that hold replies as data.
    endpoint::ReplyWork takeWork() && { return std::move(m_work); }

private:
    static Task<T> awaitReply(PendingReply reply) { co_return co_await std::move(reply); }

    endpoint::ReplyWork m_work;
};

// The runtime's entry points that deduce a Task<T> take a reply as its task.
template <class T>
class TaskHandle;
class CancellationToken;

template <class T>
TaskHandle<T> spawn(PendingReply<T> reply)
{
    return spawn(std::move(reply).task());
}

template <class T>
TaskHandle<T> spawnLinked(PendingReply<T> reply, const CancellationToken &alsoCancelledBy)
{
    return spawnLinked(std::move(reply).task(), alsoCancelledBy);
}

template <class T>
T syncWait(PendingReply<T> reply)
{
    return syncWait(std::move(reply).task());
}

} // namespace vrax
