#pragma once

// KeyWatchers: per-key change notifications for a map that views watch, so
// that a row redraws when its own entry changes and not on every change of
// the map.
//
//   auto id = model->statuses().watch(sessionId, this, [this]() { update(); });
//
// - A watcher is called for every change of its key, in the order watchers
//   were added; it may add or remove watchers (itself included) while called.
// - A watcher ends with its context object, or by unwatch(id).
// - keyChanged(key) is emitted too, for a single observer of every key.
// - Main thread only.

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <map>

namespace velko {

class KeyWatchers : public QObject
{
    Q_OBJECT

public:
    using WatchId = quint64;

    KeyWatchers();
    ~KeyWatchers() override;

    WatchId watch(const QString &key, QObject *context, std::function<void()> fn);
    void unwatch(WatchId id);
    int watcherCount(const QString &key) const;

    // Calls the key's watchers, then emits keyChanged(key).
    void notify(const QString &key);

signals:
    void keyChanged(const QString &key);

private:
    struct Watcher
    {
        QString key;
        QPointer<QObject> context;
        std::function<void()> fn;
        QMetaObject::Connection contextGone;
    };
    std::map<WatchId, Watcher> m_watchers;
    QMultiHash<QString, WatchId> m_byKey;
    WatchId m_nextId = 0;
};

} // namespace velko
