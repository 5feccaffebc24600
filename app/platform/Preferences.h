#pragma once

#include "app/platform/PreferencesStorage.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtCore/QVariant>

#include <memory>
#include <optional>

namespace vrax {
class SerialQueue;
}

namespace velko {

// The application's user defaults and per-window scene storage: a typed store
// over one JSON document in a storage (on Linux, `PreferencesFile`: one file
// in the XDG config folder, owner-only, replaced atomically).
//
// Changes apply in memory at once; the document is written off the main
// thread, at most once per write interval however many changes come (a slider
// dragged writes a few times, not once per step). What is not written yet is
// written before the store goes away and when the application is about to
// quit, so the last change is never lost.
//
// Values keep their types across a restart: a stored false reads false, a
// one-element list is still a list, bytes stay bytes, integers stay integers
// (64-bit, exact), doubles stay doubles, dates stay dates (to the
// millisecond). Supported types: bool, any integer type (read back as
// qint64), double (finite), QString, QByteArray, QDateTime (valid),
// QStringList, QVariantList and QVariantMap / QVariantHash of these.
//
// Contents that cannot be read as a store (corrupt, truncated, of another
// shape) are set aside by the storage and reported by loadProblem(); the store
// then starts empty. When they cannot be set aside (or not read at all), the
// store refuses to write rather than overwrite them.
//
// Main thread only.
class Preferences : public QObject
{
    Q_OBJECT

public:
    struct Problem
    {
        QString message;
        // Where the unreadable contents were kept, if they could be set aside.
        QString keptAs;
    };

    // How long changes gather before they are written.
    static constexpr int kWriteIntervalMs = 200;

    explicit Preferences(std::unique_ptr<PreferencesStorage> storage, QObject *parent = nullptr);
    // Writes what is not written yet.
    ~Preferences() override;

    // Why the file could not be loaded, if it could not.
    const std::optional<Problem> &loadProblem() const { return m_loadProblem; }
    // The last failure to write, if the last write failed.
    const std::optional<QString> &writeError() const { return m_writeError; }

    // Writes what is not written yet, now, waiting for a write in progress.
    // Done at destruction and when the application is about to quit.
    void flush();

    // --- Values ---
    bool contains(const QString &key) const { return m_values.contains(key); }
    QStringList keys() const;
    // The stored value (integers as qint64), or an invalid QVariant.
    QVariant value(const QString &key) const { return m_values.value(key); }

    // Each is absent unless the value stored under the key has that type
    // (an integer also reads as a double; nothing else converts).
    std::optional<bool> boolValue(const QString &key) const;
    std::optional<qint64> integerValue(const QString &key) const;
    std::optional<double> doubleValue(const QString &key) const;
    std::optional<QString> stringValue(const QString &key) const;
    std::optional<QByteArray> bytesValue(const QString &key) const;
    std::optional<QDateTime> dateValue(const QString &key) const;
    std::optional<QStringList> stringListValue(const QString &key) const;
    std::optional<QVariantList> listValue(const QString &key) const;
    std::optional<QVariantMap> mapValue(const QString &key) const;

    // Stores the value and schedules a write; an invalid QVariant removes the
    // key. Returns false (and changes nothing) for an unsupported value.
    // Writing an equal value does nothing and emits nothing.
    bool setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

    // --- Scene storage: values per window identifier ---
    QVariant sceneValue(const QString &sceneId, const QString &key) const;
    bool setSceneValue(const QString &sceneId, const QString &key, const QVariant &value);
    QStringList sceneIds() const { return m_scenes.keys(); }
    // Forgets a window's storage (when the window is closed for good).
    void removeScene(const QString &sceneId);

signals:
    // After a value under the key was stored, changed or removed.
    void valueChanged(const QString &key, const QVariant &value);
    void sceneValueChanged(const QString &sceneId, const QString &key, const QVariant &value);
    void writeFailed(const QString &message);

private:
    struct Writer;

    void load();
    void keepUnreadable(const QString &message);
    void changed();
    void startWrite();
    void writeNow(bool report);
    void finishWrite(const std::optional<QString> &error, bool report);
    static vrax::Task<void> writeInBackground(Preferences *self, std::shared_ptr<Writer> writer, quint64 serial,
                                              QVariantMap values, QHash<QString, QVariantMap> scenes);

    std::shared_ptr<Writer> m_writer;
    QVariantMap m_values;
    QHash<QString, QVariantMap> m_scenes;
    std::optional<Problem> m_loadProblem;
    std::optional<QString> m_writeError;
    bool m_writable = true;
    // Counts changes; the writer records the count it last wrote.
    quint64 m_serial = 0;
    QTimer m_writeTimer;
    // Made at the first write; gone after a flush until the next.
    std::unique_ptr<vrax::SerialQueue> m_queue;
    vrax::TaskHandle<void> m_writeTask;
};

} // namespace velko
