#pragma once

// Internals shared by the JSON value, reader and writer. Not for other use.

#include "sdk/core/JSONValue.h"

#include <QtCore/QHash>
#include <QtCore/QSharedData>

#include <limits>
#include <optional>

namespace vrax {

// Text comparison under canonical equivalence, with a fast path for text
// that cannot be affected by normalization.
struct JSONText
{
    static bool isSimple(const QString &s) noexcept;
    static QString canonical(const QString &s);
    static bool equivalent(const QString &a, const QString &b);
};

struct JSONObject::Data : QSharedData
{
    // Objects this large get a hash index; smaller ones are scanned.
    static constexpr qsizetype kIndexThreshold = 16;

    QList<Entry> entries;
    QHash<QString, qsizetype> index; // canonical name -> position
    bool nonSimpleKeys = false;

    qsizetype indexOf(const QString &key) const;
    void rebuildIndex();
    // Adds a member known not to be present yet.
    void append(QString &&key, JSONValue &&value);
    // Adds or replaces.
    void set(QString &&key, JSONValue &&value);
};

// Builds values in place for the reader, without the public checks.
struct JSONBuilder
{
    using ObjectData = JSONObject::Data;

    static JSONValue number(double d, bool hasExact, qint64 exact) noexcept
    {
        JSONValue v;
        v.m_kind = JSONValue::Kind::Number;
        v.m_num.d = d;
        v.m_num.exact = exact;
        v.m_num.hasExact = hasExact;
        v.m_num.exactIsUnsigned = false;
        return v;
    }
    // A whole number read beyond signed 64 bits but within unsigned 64 bits.
    static JSONValue unsignedNumber(quint64 u) noexcept
    {
        JSONValue v = number(double(u), true, qint64(u));
        v.m_num.exactIsUnsigned = u > quint64(std::numeric_limits<qint64>::max());
        return v;
    }
    static std::optional<quint64> exactUnsigned(const JSONValue &v) noexcept
    {
        if (v.m_kind == JSONValue::Kind::Number && v.m_num.hasExact && v.m_num.exactIsUnsigned)
            return quint64(v.m_num.exact);
        return std::nullopt;
    }
    static JSONObject::Data &objectData(JSONObject &o)
    {
        o.detach();
        return *o.d;
    }
    // Turn a null value into an empty array or object in place, so that a
    // document's values are built where they stay.
    static JSONValue::Array &makeArray(JSONValue &v)
    {
        new (&v.m_arr) JSONValue::Array();
        v.m_kind = JSONValue::Kind::Array;
        return v.m_arr;
    }
    static JSONObject::Data &makeObject(JSONValue &v)
    {
        new (&v.m_obj) JSONObject();
        v.m_kind = JSONValue::Kind::Object;
        return objectData(v.m_obj);
    }
};

} // namespace vrax
