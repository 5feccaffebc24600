#pragma once

// ObservedMap<V>: a keyed model field whose views watch single keys.
//
//   velko::ObservedMap<RunStatus> m_statuses{this};
//   m_statuses.insert(sessionId, status);           // only that key's watchers hear of it
//   m_statuses.watch(sessionId, row, [row]() { row->update(); });
//
// - Writing an equal value does nothing.
// - Every change of a key (insert, update, removal) calls that key's watchers;
//   a change of the set of keys also makes the owner emit changed().
// - Inside the owner's ChangeBatch, each changed key is announced once when
//   the batch ends.

#include "app/foundation/runtime/KeyWatchers.h"
#include "app/foundation/runtime/Model.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>

namespace velko {

template <class V>
class ObservedMap
{
public:
    explicit ObservedMap(Model *owner) : m_owner(owner) {}
    ObservedMap(const ObservedMap &) = delete;
    ObservedMap &operator=(const ObservedMap &) = delete;

    const QHash<QString, V> &values() const { return m_values; }
    bool contains(const QString &key) const { return m_values.contains(key); }
    std::optional<V> value(const QString &key) const
    {
        auto it = m_values.constFind(key);
        if (it == m_values.constEnd())
            return std::nullopt;
        return *it;
    }
    qsizetype size() const { return m_values.size(); }
    bool isEmpty() const { return m_values.isEmpty(); }

    // True when something changed.
    bool insert(const QString &key, V value)
    {
        auto it = m_values.find(key);
        if (it != m_values.end()) {
            if (*it == value)
                return false;
            *it = std::move(value);
            keyChanged(key, false);
            return true;
        }
        m_values.insert(key, std::move(value));
        keyChanged(key, true);
        return true;
    }
    bool remove(const QString &key)
    {
        if (!m_values.remove(key))
            return false;
        keyChanged(key, true);
        return true;
    }
    // Replaces the whole map, announcing only the keys that differ.
    bool replaceAll(const QHash<QString, V> &values)
    {
        bool changed = false;
        ChangeBatch batch(m_owner);
        const auto current = m_values.keys();
        for (const auto &key : current)
            if (!values.contains(key))
                changed |= remove(key);
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            changed |= insert(it.key(), it.value());
        return changed;
    }
    bool clear() { return replaceAll({}); }

    KeyWatchers::WatchId watch(const QString &key, QObject *context, std::function<void()> fn)
    {
        return m_watchers.watch(key, context, std::move(fn));
    }
    void unwatch(KeyWatchers::WatchId id) { m_watchers.unwatch(id); }
    KeyWatchers &watchers() { return m_watchers; }

private:
    void keyChanged(const QString &key, bool keysChanged)
    {
        if (!m_owner->isBatching()) {
            m_watchers.notify(key);
            if (keysChanged)
                m_owner->notifyChanged();
            return;
        }
        if (!m_pendingSet.contains(key)) {
            m_pendingSet.insert(key);
            m_pending.append(key);
        }
        if (keysChanged)
            m_owner->notifyChanged();
        m_owner->whenComplete(this, [this]() { flush(); });
    }
    void flush()
    {
        auto keys = std::move(m_pending);
        m_pending.clear();
        m_pendingSet.clear();
        for (const auto &key : keys)
            m_watchers.notify(key);
    }

    Model *m_owner;
    QHash<QString, V> m_values;
    KeyWatchers m_watchers;
    QList<QString> m_pending;
    QSet<QString> m_pendingSet;
};

} // namespace velko
