#include "app/agents/AgentConfigurationWriteGate.h"

#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/Promise.h"

#include <QtCore/QHashFunctions>

namespace velko {

struct AgentConfigurationWriteGate::Waiter
{
    explicit Waiter(vrax::Promise<void> p) : promise(std::move(p)) {}
    vrax::Promise<void> promise;
    bool granted = false; // the key was handed to this waiter
};

AgentConfigurationWriteGate &AgentConfigurationWriteGate::shared()
{
    static AgentConfigurationWriteGate gate;
    return gate;
}

qsizetype AgentConfigurationWriteGate::waiterCount(const Key &key) const
{
    const auto it = m_waiters.constFind(key);
    return it == m_waiters.constEnd() ? 0 : qsizetype(it->size());
}

vrax::Task<void> AgentConfigurationWriteGate::acquire(Key key)
{
    if (!m_locked.contains(key)) {
        m_locked.insert(key);
        co_return;
    }
    auto made = vrax::makePromise<void>();
    auto waiter = std::make_shared<Waiter>(std::move(made.first));
    m_waiters[key].push_back(waiter);
    bool cancelled = false;
    try {
        co_await std::move(made.second);
    } catch (const vrax::CancellationError &) {
        cancelled = true;
    }
    if (cancelled) {
        if (waiter->granted)
            release(key); // handed over as the wait ended: pass it on
        else
            waiter->promise = vrax::Promise<void>(); // leaves the queue at the next release
        throw vrax::CancellationError();
    }
}

void AgentConfigurationWriteGate::release(const Key &key)
{
    auto it = m_waiters.find(key);
    while (it != m_waiters.end() && !it->empty()) {
        std::shared_ptr<Waiter> next = it->front();
        it->pop_front();
        if (it->empty()) {
            m_waiters.erase(it);
            it = m_waiters.end();
        }
        if (next->promise.isAbandoned())
            continue; // its task was cancelled while it waited
        next->granted = true;
        if (next->promise.fulfil())
            return; // the key stays locked, now held by that waiter
        next->granted = false;
        if (it == m_waiters.end())
            it = m_waiters.find(key);
    }
    m_locked.remove(key);
}

size_t qHash(const AgentConfigurationWriteGate::Key &key, size_t seed)
{
    return qHashMulti(seed, quintptr(key.client), key.workspace, key.agent);
}

} // namespace velko
