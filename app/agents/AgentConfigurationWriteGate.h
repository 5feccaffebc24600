#pragma once

// AgentConfigurationWriteGate: one configuration write per agent at a time,
// across every configuration model of the process. Writes of one key (the
// same client object, workspace and agent) run one after the other in the
// order they asked; a waiter whose task is cancelled leaves the queue without
// ever holding the key. Main thread only.
//
//   co_await AgentConfigurationWriteGate::shared().acquire(key);   // may throw CancellationError
//   ... build, send, read back ...
//   AgentConfigurationWriteGate::shared().release(key);

#include "sdk/core/async/Task.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <deque>
#include <functional>
#include <memory>

namespace velko {

class AgentConfigurationWriteGate
{
public:
    struct Key
    {
        const void *client = nullptr; // the client's identity, never dereferenced
        QString workspace;
        QString agent;

        friend bool operator==(const Key &, const Key &) = default;
    };

    // The process's one gate, made on first use.
    static AgentConfigurationWriteGate &shared();

    // Returns holding the key: at once when it is free, else once every
    // earlier waiter has had it. Cancelling the waiting task ends the wait
    // with CancellationError and the key is never held by it.
    vrax::Task<void> acquire(Key key);
    // Hands the key to the oldest waiter, or frees it.
    void release(const Key &key);

    bool isLocked(const Key &key) const { return m_locked.contains(key); }
    qsizetype waiterCount(const Key &key) const;

private:
    struct Waiter;
    QSet<Key> m_locked;
    QHash<Key, std::deque<std::shared_ptr<Waiter>>> m_waiters;
};

size_t qHash(const AgentConfigurationWriteGate::Key &key, size_t seed = 0);

} // namespace velko
