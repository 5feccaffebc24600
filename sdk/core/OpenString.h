#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QString>

#include <cstddef>

namespace vrax {

// The base of the platform's open string values: an enumeration that is not
// limited to the values this client knows. A value wraps one text, fixed once
// made; any text is accepted and kept, so a value the platform adds later
// survives a decode and an encode unchanged. On the wire it is a bare JSON
// string.
//
// Each generated type derives from OpenString<Self> and adds one named
// constant per known value and allValues(). Values of two different types
// never compare with each other; a value compares with a text literal
// (`status == "active"`) through the implicit constructor.
template <class Derived>
class OpenString
{
public:
    OpenString() = default;
    OpenString(const QString &rawValue) : m_rawValue(rawValue) {}
    OpenString(QString &&rawValue) noexcept : m_rawValue(std::move(rawValue)) {}
    OpenString(const char *utf8) : m_rawValue(QString::fromUtf8(utf8)) {}

    const QString &rawValue() const noexcept { return m_rawValue; }

    friend bool operator==(const Derived &a, const Derived &b) noexcept { return a.rawValue() == b.rawValue(); }
    friend size_t qHash(const Derived &value, size_t seed = 0) noexcept { return qHash(value.rawValue(), seed); }

private:
    QString m_rawValue;
};

} // namespace vrax
