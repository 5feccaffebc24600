#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <optional>

namespace velko {

// The application's user defaults and per-window scene storage: a typed store
// over one JSON file in the XDG config folder, owner-only (0600), replaced
// atomically on every change.
//
// Values keep their types across a restart: a stored false reads false, a
// one-element list is still a list, bytes stay bytes, integers stay integers
// (64-bit, exact), doubles stay doubles, dates stay dates (to the
// millisecond). Supported types: bool, any integer type (read back as
// qint64), double (finite), QString, QByteArray, QDateTime (valid),
// QStringList, QVariantList and QVariantMap / QVariantHash of these.
//
// A file that cannot be read as a store (corrupt, truncated, of another
// shape) is moved aside next to the original and reported by loadProblem();
// the store then starts empty. When it cannot be moved aside, the store
// refuses to write rather than overwrite it.
//
// Main thread only.
class Preferences : public QObject {
    Q_OBJECT

public:
    struct Problem {
        QString message;
        // Where the unreadable file was kept, if it could be moved aside.
        QString keptAs;
    };

    // <AppConfigLocation>/preferences.json
    static QString defaultPath();

    explicit Preferences(const QString &filePath = defaultPath(), QObject *parent = nullptr);

    QString filePath() const { return m_path; }
    // Why the file could not be loaded, if it could not.
    const std::optional<Problem> &loadProblem() const { return m_loadProblem; }
    // The last failure to write the file, if the last write failed.
    const std::optional<QString> &writeError() const { return m_writeError; }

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

    // Stores the value and writes the file; an invalid QVariant removes the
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
    void load();
    void keepUnreadable(const QString &message);
    bool write();

    QString m_path;
    QVariantMap m_values;
    QHash<QString, QVariantMap> m_scenes;
    std::optional<Problem> m_loadProblem;
    std::optional<QString> m_writeError;
    bool m_writable = true;
};

} // namespace velko
