#include "app/foundation/runtime/KeyWatchers.h"

#include <algorithm>

namespace velko {

KeyWatchers::KeyWatchers() = default;

KeyWatchers::~KeyWatchers()
{
    for (auto &[id, w] : m_watchers)
        QObject::disconnect(w.contextGone);
}

KeyWatchers::WatchId KeyWatchers::watch(const QString &key, QObject *context, std::function<void()> fn)
{
    if (!context || !fn)
        return 0;
    const WatchId id = ++m_nextId;
    Watcher w{key, context, std::move(fn), {}};
    w.contextGone = QObject::connect(context, &QObject::destroyed, this, [this, id]() { unwatch(id); });
    m_watchers.emplace(id, std::move(w));
    m_byKey.insert(key, id);
    return id;
}

void KeyWatchers::unwatch(WatchId id)
{
    auto it = m_watchers.find(id);
    if (it == m_watchers.end())
        return;
    QObject::disconnect(it->second.contextGone);
    m_byKey.remove(it->second.key, id);
    m_watchers.erase(it);
}

int KeyWatchers::watcherCount(const QString &key) const
{
    return int(m_byKey.count(key));
}

void KeyWatchers::notify(const QString &key)
{
    // The ids first: a watcher may add or remove watchers while it runs.
    QList<WatchId> ids = m_byKey.values(key);
    std::sort(ids.begin(), ids.end());
    QPointer<KeyWatchers> alive(this);
    for (WatchId id : ids) {
        auto it = m_watchers.find(id);
        if (it == m_watchers.end() || !it->second.context)
            continue;
        auto fn = it->second.fn; // the watcher may remove itself while called
        fn();
        if (!alive)
            return;
    }
    emit keyChanged(key);
}

} // namespace velko
