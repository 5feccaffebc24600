#pragma once

#include "sdk/core/IntRounding.h"

#include <QtCore/QExplicitlySharedDataPointer>
#include <QtCore/QList>
#include <QtCore/QString>

#include <cstddef>
#include <optional>

namespace vrax {

class JSONValue;

// A JSON object's members: a map from name to value that keeps the order in
// which names were first inserted (the order in which it is written back).
// Names compare as text does, with case and by canonical equivalence (a
// precomposed "é" and "e" + combining acute are one name). Copies share their
// members until one of them changes.
class JSONObject
{
public:
    struct Entry;
    class const_iterator;

    JSONObject();
    JSONObject(std::initializer_list<std::pair<QString, JSONValue>> members);
    JSONObject(const JSONObject &other) noexcept;
    JSONObject(JSONObject &&other) noexcept;
    JSONObject &operator=(const JSONObject &other) noexcept;
    JSONObject &operator=(JSONObject &&other) noexcept;
    ~JSONObject();

    qsizetype size() const noexcept;
    bool isEmpty() const noexcept { return size() == 0; }
    bool contains(const QString &key) const;
    // The member's value, or absent when there is no member of that name.
    std::optional<JSONValue> value(const QString &key) const;
    // The member's value, or nullptr; valid until this object changes.
    const JSONValue *find(const QString &key) const;
    // Adds a member at the end, or replaces the value of an existing member in
    // place (keeping its position and its first spelling).
    void insert(const QString &key, const JSONValue &value);
    void insert(const QString &key, JSONValue &&value);
    // Removes the member; returns whether there was one.
    bool remove(const QString &key);
    QStringList keys() const;
    void reserve(qsizetype size);

    const_iterator begin() const noexcept;
    const_iterator end() const noexcept;

    // Same names with equal values, whatever the order.
    friend bool operator==(const JSONObject &a, const JSONObject &b);
    friend bool operator!=(const JSONObject &a, const JSONObject &b) { return !(a == b); }

private:
    struct Data;
    QExplicitlySharedDataPointer<Data> d;
    void detach();
    friend class JSONValue;
    friend struct JSONBuilder;
};

// Any JSON value whose shape is left open: one of six cases. Numbers are held
// as doubles; a number read from a whole JSON number that fits in 64 bits,
// signed or unsigned (or made from an integer), also keeps that integer, so it
// is written back exactly even above 2^53. Equality and hashing use the double
// alone.
// Cheap to copy: strings, arrays and objects are shared until changed.
class JSONValue
{
public:
    // In this order: the order is the hashing discriminator.
    enum class Kind : quint8 { Null, Bool, Number, String, Array, Object };
    using Array = QList<JSONValue>;

    JSONValue() noexcept : m_kind(Kind::Null) {}
    JSONValue(std::nullptr_t) noexcept : m_kind(Kind::Null) {}
    JSONValue(bool b) noexcept : m_kind(Kind::Bool) { m_num = Scalar{0, 0, b, false, false}; }
    JSONValue(int i) noexcept : JSONValue(qint64(i)) {}
    JSONValue(long i) noexcept : JSONValue(qint64(i)) {} // qsizetype
    JSONValue(qint64 i) noexcept;
    JSONValue(const QString &s);
    JSONValue(QString &&s) noexcept;
    // UTF-8 text; a null pointer gives the empty string.
    JSONValue(const char *utf8);
    JSONValue(const Array &a);
    JSONValue(Array &&a) noexcept;
    JSONValue(const JSONObject &o) noexcept;
    JSONValue(JSONObject &&o) noexcept;
    // Any other pointer would silently become a bool.
    JSONValue(const void *) = delete;

    // A number from a double; it keeps an exact integer only when the double
    // is a whole number of at most 2^53 in magnitude (not -0). NaN and infinities can
    // be held (and compared) but not written.
    static JSONValue fromDouble(double d) noexcept;

    JSONValue(const JSONValue &other);
    JSONValue(JSONValue &&other) noexcept;
    JSONValue &operator=(const JSONValue &other);
    JSONValue &operator=(JSONValue &&other) noexcept;
    ~JSONValue();

    Kind kind() const noexcept { return m_kind; }
    bool isNull() const noexcept { return m_kind == Kind::Null; }

    std::optional<QString> stringValue() const;
    std::optional<double> doubleValue() const noexcept;
    // The number as a whole number of signed 64 bits, rounded as asked (the
    // kept integer when there is one). Absent for other kinds, NaN,
    // infinities and numbers beyond 64 bits. With `exact`, -2^63 counts only
    // when kept: a double of that value stands for a number read beyond 64
    // bits and rounded (-9223372036854775809), since -2^63 itself is kept.
    std::optional<qint64> intValue(IntRounding rounding = IntRounding::towardZero) const noexcept;
    std::optional<bool> boolValue() const noexcept;
    std::optional<Array> arrayValue() const;
    std::optional<JSONObject> objectValue() const;
    // The member of an object; absent for a missing member or a non-object.
    std::optional<JSONValue> operator[](const QString &key) const;
    // The integer kept with a number: read from a whole JSON number within
    // signed 64 bits, made from an integer, or a whole double within ±2^53.
    // (A whole number read between 2^63 and 2^64 is kept too, for writing
    // back, but it is no qint64.)
    std::optional<qint64> exactInteger() const noexcept;

    // Unchecked views for hot paths; valid only for the matching kind.
    const QString &asString() const noexcept { return m_str; }
    const Array &asArray() const noexcept { return m_arr; }
    const JSONObject &asObject() const noexcept { return m_obj; }
    double asDouble() const noexcept { return m_num.d; }

    friend bool operator==(const JSONValue &a, const JSONValue &b);
    friend bool operator!=(const JSONValue &a, const JSONValue &b) { return !(a == b); }

private:
    void destroy() noexcept;
    void copyFrom(const JSONValue &other);
    void moveFrom(JSONValue &&other) noexcept;

    struct Scalar
    {
        double d;
        qint64 exact;
        bool b;
        bool hasExact;
        bool exactIsUnsigned; // `exact` holds the bits of a quint64 above 2^63
    };
    Kind m_kind;
    union
    {
        Scalar m_num;
        QString m_str;
        Array m_arr;
        JSONObject m_obj;
    };
    friend struct JSONBuilder;
};

struct JSONObject::Entry
{
    QString key;
    JSONValue value;
};

class JSONObject::const_iterator
{
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Entry;
    using difference_type = qsizetype;
    using pointer = const Entry *;
    using reference = const Entry &;

    const_iterator() = default;
    explicit const_iterator(const Entry *p) : m_p(p) {}
    const Entry &operator*() const { return *m_p; }
    const Entry *operator->() const { return m_p; }
    const QString &key() const { return m_p->key; }
    const JSONValue &value() const { return m_p->value; }
    const_iterator &operator++()
    {
        ++m_p;
        return *this;
    }
    const_iterator operator++(int)
    {
        auto old = *this;
        ++m_p;
        return old;
    }
    const_iterator &operator--()
    {
        --m_p;
        return *this;
    }
    difference_type operator-(const_iterator o) const { return m_p - o.m_p; }
    bool operator==(const const_iterator &o) const = default;

private:
    const Entry *m_p = nullptr;
};

size_t qHash(const JSONValue &value, size_t seed = 0) noexcept;
size_t qHash(const JSONObject &object, size_t seed = 0) noexcept;

} // namespace vrax

Q_DECLARE_TYPEINFO(vrax::JSONValue, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(vrax::JSONObject, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(vrax::JSONObject::Entry, Q_RELOCATABLE_TYPE);

template <>
struct std::hash<vrax::JSONValue>
{
    size_t operator()(const vrax::JSONValue &v) const noexcept { return vrax::qHash(v); }
};
