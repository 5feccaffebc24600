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

// An object's members live in the same block as its header when their
// number is known at the start (a parsed object, a reserved one): one
// allocation per object. So does the index of a large object, after its
// members. Members added beyond that room move to an array of their own,
// which grows as a list does (and the index with them).
struct JSONObject::Data : QSharedData
{
    // Objects this large get an index; smaller ones are scanned.
    static constexpr qsizetype kIndexThreshold = 16;

    quint32 room;   // members the block itself holds
    Entry *entries; // the block's own room, or the array members moved to
    qsizetype count = 0;
    qsizetype capacity;
    // The index: open addressing by the hash of each canonical name, each
    // slot a position + 1 (0: empty), at most half of them used. Null below
    // kIndexThreshold members.
    quint32 *indexSlots = nullptr;
    size_t slotMask = 0;
    bool indexInRoom = false; // the index is the block's own, after the members
    bool nonSimpleKeys = false;

    // A block with room for `capacity` members; its count of references is 0.
    static Data *create(qsizetype capacity);
    // An unshared copy, with room for one more member.
    Data *clone() const;
    ~Data();
    Data(const Data &) = delete;
    Data &operator=(const Data &) = delete;
    // Blocks come from create(), which sizes them with their members' room.
    static void operator delete(void *block) noexcept { ::operator delete(block); }

    const Entry *begin() const noexcept { return entries; }
    const Entry *end() const noexcept { return entries + count; }
    // A new member at the end, with an empty name and a null value, for
    // filling in place; the caller keeps the names distinct and, once the
    // object is indexed, adds it to the index (append() does both).
    Entry &emplaceBack()
    {
        if (count == capacity)
            grow(count + 1);
        Entry *e = new (entries + count) Entry();
        ++count;
        return *e;
    }
    void reserve(qsizetype size)
    {
        if (size > capacity)
            grow(size);
    }
    qsizetype indexOf(const QString &key) const;
    // Adds a member known not to be present yet.
    void append(QString &&key, JSONValue &&value);
    // Adds or replaces.
    void set(QString &&key, JSONValue &&value);
    void removeAt(qsizetype i);

private:
    explicit Data(qsizetype room) noexcept
        : room(quint32(room)), entries(reinterpret_cast<Entry *>(this + 1)), capacity(room)
    {
    }
    bool ownsRoom() const noexcept { return entries == reinterpret_cast<const Entry *>(this + 1); }
    quint32 *roomSlots() noexcept { return reinterpret_cast<quint32 *>(reinterpret_cast<Entry *>(this + 1) + room); }
    static size_t slotsFor(qsizetype members) noexcept;
    static size_t hashOf(const QString &key);
    void grow(qsizetype atLeast);
    // Makes the index afresh for every member, with indexSlots for `capacity`.
    void buildIndex();
    void insertSlot(qsizetype position, size_t hash) noexcept;
    void dropIndex() noexcept;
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
    // An object with room for `capacity` members, the whole of it in one block.
    static JSONObject::Data &objectData(JSONObject &o, qsizetype capacity)
    {
        o.d.reset(JSONObject::Data::create(capacity));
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
    static JSONObject::Data &makeObject(JSONValue &v, qsizetype capacity)
    {
        new (&v.m_obj) JSONObject();
        v.m_kind = JSONValue::Kind::Object;
        return objectData(v.m_obj, capacity);
    }
};

} // namespace vrax
