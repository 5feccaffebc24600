#pragma once

// ObjectIdentity: which object a notification is about, compared by identity.
// It never keeps the object alive and never matches a different object that
// later takes the same address: it stops matching once the object is gone.

#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtCore/QPointer>

namespace velko {

class ObjectIdentity
{
public:
    ObjectIdentity() = default;
    static ObjectIdentity of(const QObject *object)
    {
        ObjectIdentity id;
        id.m_object = object;
        id.m_guard = object;
        return id;
    }

    bool isNull() const { return m_object == nullptr; }
    // Still the living object `object`.
    bool is(const QObject *object) const { return object && object == m_object && !m_guard.isNull(); }
    bool operator==(const ObjectIdentity &other) const
    {
        return m_object == other.m_object && m_guard.isNull() == other.m_guard.isNull();
    }

private:
    const QObject *m_object = nullptr;
    QPointer<const QObject> m_guard;
};

} // namespace velko

Q_DECLARE_METATYPE(velko::ObjectIdentity)
