#include "sdk/core/JSONValue.h"

#include "sdk/core/JSONObjectData_p.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vrax {

// ---------------------------------------------------------------------------
// Names and strings under canonical equivalence

bool JSONText::isSimple(const QString &s) noexcept
{
    // Below U+0300 there are no combining marks and every character is its
    // own composed form, so such text is already in normalization form C.
    for (QChar c : s) {
        if (c.unicode() >= 0x300)
            return false;
    }
    return true;
}

QString JSONText::canonical(const QString &s)
{
    return isSimple(s) ? s : s.normalized(QString::NormalizationForm_C);
}

bool JSONText::equivalent(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    if (isSimple(a) && isSimple(b))
        return false;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// ---------------------------------------------------------------------------
// JSONObject

size_t JSONObject::Data::slotsFor(qsizetype members) noexcept
{
    size_t n = 32;
    while (n < 2 * size_t(members))
        n *= 2;
    return n;
}

size_t JSONObject::Data::hashOf(const QString &key)
{
    // Seeded per process, as QHash is, so that no reply can choose names
    // that all fall on one slot.
    static const size_t seed = QHashSeed::globalSeed();
    return JSONText::isSimple(key) ? qHash(key, seed) : qHash(key.normalized(QString::NormalizationForm_C), seed);
}

JSONObject::Data *JSONObject::Data::create(qsizetype capacity)
{
    static_assert(sizeof(Data) % alignof(Entry) == 0, "an object's members follow its header in one block");
    static_assert(sizeof(Entry) % alignof(quint32) == 0, "the index follows the members");
    const size_t slotCount = capacity >= kIndexThreshold ? slotsFor(capacity) : 0;
    void *block = ::operator new(sizeof(Data) + size_t(capacity) * sizeof(Entry) + slotCount * sizeof(quint32));
    return new (block) Data(capacity);
}

JSONObject::Data *JSONObject::Data::clone() const
{
    Data *copy = create(count + 1);
    try {
        for (const Entry &e : *this) {
            new (copy->entries + copy->count) Entry(e);
            ++copy->count;
        }
        copy->nonSimpleKeys = nonSimpleKeys;
        if (copy->count >= kIndexThreshold)
            copy->buildIndex();
    } catch (...) {
        delete copy;
        throw;
    }
    return copy;
}

JSONObject::Data::~Data()
{
    for (qsizetype i = 0; i < count; ++i)
        entries[i].~Entry();
    if (!ownsRoom())
        ::operator delete(entries);
    dropIndex();
}

void JSONObject::Data::grow(qsizetype atLeast)
{
    const qsizetype room = std::max(atLeast, std::max<qsizetype>(2 * capacity, 4));
    auto *moved = static_cast<Entry *>(::operator new(size_t(room) * sizeof(Entry)));
    // Entries are relocatable: their bytes move as they are.
    if (count)
        std::memcpy(static_cast<void *>(moved), static_cast<const void *>(entries), size_t(count) * sizeof(Entry));
    if (!ownsRoom())
        ::operator delete(entries);
    entries = moved;
    capacity = room;
    if (indexSlots && slotMask + 1 < slotsFor(capacity))
        buildIndex();
}

void JSONObject::Data::buildIndex()
{
    const size_t needed = slotsFor(capacity);
    if (!indexSlots || slotMask + 1 < needed) {
        dropIndex();
        const size_t inRoom = room >= kIndexThreshold ? slotsFor(qsizetype(room)) : 0;
        if (inRoom >= needed) {
            indexSlots = roomSlots();
            slotMask = inRoom - 1;
            indexInRoom = true;
        } else {
            indexSlots = static_cast<quint32 *>(::operator new(needed * sizeof(quint32)));
            slotMask = needed - 1;
        }
    }
    std::memset(indexSlots, 0, (slotMask + 1) * sizeof(quint32));
    for (qsizetype i = 0; i < count; ++i)
        insertSlot(i, hashOf(entries[i].key));
}

void JSONObject::Data::insertSlot(qsizetype position, size_t hash) noexcept
{
    size_t i = hash & slotMask;
    while (indexSlots[i])
        i = (i + 1) & slotMask;
    indexSlots[i] = quint32(position + 1);
}

void JSONObject::Data::dropIndex() noexcept
{
    if (indexSlots && !indexInRoom)
        ::operator delete(indexSlots);
    indexSlots = nullptr;
    slotMask = 0;
    indexInRoom = false;
}

void JSONObject::Data::removeAt(qsizetype i)
{
    entries[i].~Entry();
    std::memmove(static_cast<void *>(entries + i), static_cast<const void *>(entries + i + 1),
                 size_t(count - i - 1) * sizeof(Entry));
    --count;
    if (count < kIndexThreshold)
        dropIndex();
    else
        buildIndex();
}

qsizetype JSONObject::Data::indexOf(const QString &key) const
{
    if (indexSlots) {
        for (size_t i = hashOf(key) & slotMask;; i = (i + 1) & slotMask) {
            const quint32 slot = indexSlots[i];
            if (!slot)
                return -1;
            if (JSONText::equivalent(entries[slot - 1].key, key))
                return qsizetype(slot - 1);
        }
    }
    const qsizetype n = count;
    const Entry *e = entries;
    for (qsizetype i = 0; i < n; ++i) {
        if (e[i].key == key)
            return i;
    }
    if (!nonSimpleKeys && JSONText::isSimple(key))
        return -1;
    const QString canon = JSONText::canonical(key);
    for (qsizetype i = 0; i < n; ++i) {
        if (JSONText::canonical(e[i].key) == canon)
            return i;
    }
    return -1;
}

void JSONObject::Data::append(QString &&key, JSONValue &&value)
{
    if (!nonSimpleKeys && !JSONText::isSimple(key))
        nonSimpleKeys = true;
    Entry &e = emplaceBack();
    e.key = std::move(key);
    e.value = std::move(value);
    if (indexSlots)
        insertSlot(count - 1, hashOf(e.key));
    else if (count == kIndexThreshold)
        buildIndex();
}

void JSONObject::Data::set(QString &&key, JSONValue &&value)
{
    const qsizetype i = indexOf(key);
    if (i >= 0)
        entries[i].value = std::move(value);
    else
        append(std::move(key), std::move(value));
}

JSONObject::JSONObject() = default;

JSONObject::JSONObject(std::initializer_list<std::pair<QString, JSONValue>> members)
    : d(Data::create(qsizetype(members.size())))
{
    for (const auto &m : members)
        d->set(QString(m.first), JSONValue(m.second));
}

JSONObject::JSONObject(const JSONObject &other) noexcept = default;
JSONObject::JSONObject(JSONObject &&other) noexcept = default;
JSONObject &JSONObject::operator=(const JSONObject &other) noexcept = default;
JSONObject &JSONObject::operator=(JSONObject &&other) noexcept = default;
JSONObject::~JSONObject() = default;

void JSONObject::detach()
{
    if (!d)
        d.reset(Data::create(4));
    else if (d->ref.loadRelaxed() != 1)
        d.reset(d->clone());
}

qsizetype JSONObject::size() const noexcept
{
    return d ? d->count : 0;
}

const JSONValue *JSONObject::find(const QString &key) const
{
    if (!d)
        return nullptr;
    const qsizetype i = d->indexOf(key);
    return i < 0 ? nullptr : &d->entries[i].value;
}

bool JSONObject::contains(const QString &key) const
{
    return find(key) != nullptr;
}

std::optional<JSONValue> JSONObject::value(const QString &key) const
{
    if (const JSONValue *v = find(key))
        return *v;
    return std::nullopt;
}

void JSONObject::insert(const QString &key, const JSONValue &value)
{
    insert(key, JSONValue(value));
}

void JSONObject::insert(const QString &key, JSONValue &&value)
{
    detach();
    d->set(QString(key), std::move(value));
}

bool JSONObject::remove(const QString &key)
{
    if (!d)
        return false;
    const qsizetype i = d->indexOf(key);
    if (i < 0)
        return false;
    detach();
    d->removeAt(i);
    return true;
}

QStringList JSONObject::keys() const
{
    QStringList out;
    out.reserve(size());
    for (const auto &e : *this)
        out.append(e.key);
    return out;
}

void JSONObject::reserve(qsizetype size)
{
    if (!d)
        d.reset(Data::create(size));
    else
        detach();
    d->reserve(size);
}

JSONObject::const_iterator JSONObject::begin() const noexcept
{
    return const_iterator(d ? d->begin() : nullptr);
}

JSONObject::const_iterator JSONObject::end() const noexcept
{
    return const_iterator(d ? d->end() : nullptr);
}

bool operator==(const JSONObject &a, const JSONObject &b)
{
    if (a.d == b.d)
        return true;
    if (a.size() != b.size())
        return false;
    for (const auto &e : a) {
        const JSONValue *other = b.find(e.key);
        if (!other || !(e.value == *other))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// JSONValue

JSONValue::JSONValue(qint64 i) noexcept : m_kind(Kind::Number)
{
    m_num.d = double(i);
    m_num.exact = i;
    m_num.hasExact = true;
    m_num.exactIsUnsigned = false;
}

JSONValue::JSONValue(const QString &s) : m_kind(Kind::String)
{
    new (&m_str) QString(s);
}
JSONValue::JSONValue(QString &&s) noexcept : m_kind(Kind::String)
{
    new (&m_str) QString(std::move(s));
}
JSONValue::JSONValue(const char *utf8) : m_kind(Kind::String)
{
    new (&m_str) QString(QString::fromUtf8(utf8));
}
JSONValue::JSONValue(const Array &a) : m_kind(Kind::Array)
{
    new (&m_arr) Array(a);
}
JSONValue::JSONValue(Array &&a) noexcept : m_kind(Kind::Array)
{
    new (&m_arr) Array(std::move(a));
}
JSONValue::JSONValue(const JSONObject &o) noexcept : m_kind(Kind::Object)
{
    new (&m_obj) JSONObject(o);
}
JSONValue::JSONValue(JSONObject &&o) noexcept : m_kind(Kind::Object)
{
    new (&m_obj) JSONObject(std::move(o));
}

JSONValue JSONValue::fromDouble(double d) noexcept
{
    JSONValue v;
    v.m_kind = Kind::Number;
    v.m_num.d = d;
    // 2^53: every whole double up to here is exactly one integer.
    constexpr double kExactLimit = 9007199254740992.0;
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= kExactLimit && !(d == 0 && std::signbit(d))) {
        v.m_num.exact = qint64(d);
        v.m_num.hasExact = true;
    } else {
        v.m_num.exact = 0;
        v.m_num.hasExact = false;
    }
    v.m_num.exactIsUnsigned = false;
    return v;
}

JSONValue::JSONValue(const JSONValue &other) : m_kind(Kind::Null)
{
    copyFrom(other);
}
JSONValue::JSONValue(JSONValue &&other) noexcept : m_kind(Kind::Null)
{
    moveFrom(std::move(other));
}

JSONValue &JSONValue::operator=(const JSONValue &other)
{
    if (this != &other) {
        JSONValue copy(other);
        destroy();
        moveFrom(std::move(copy));
    }
    return *this;
}

JSONValue &JSONValue::operator=(JSONValue &&other) noexcept
{
    if (this != &other) {
        destroy();
        moveFrom(std::move(other));
    }
    return *this;
}

JSONValue::~JSONValue()
{
    destroy();
}

void JSONValue::destroy() noexcept
{
    switch (m_kind) {
    case Kind::String:
        m_str.~QString();
        break;
    case Kind::Array:
        m_arr.~Array();
        break;
    case Kind::Object:
        m_obj.~JSONObject();
        break;
    default:
        break;
    }
    m_kind = Kind::Null;
}

void JSONValue::copyFrom(const JSONValue &other)
{
    switch (other.m_kind) {
    case Kind::String:
        new (&m_str) QString(other.m_str);
        break;
    case Kind::Array:
        new (&m_arr) Array(other.m_arr);
        break;
    case Kind::Object:
        new (&m_obj) JSONObject(other.m_obj);
        break;
    case Kind::Null:
        break;
    default:
        m_num = other.m_num;
        break;
    }
    m_kind = other.m_kind;
}

void JSONValue::moveFrom(JSONValue &&other) noexcept
{
    switch (other.m_kind) {
    case Kind::String:
        new (&m_str) QString(std::move(other.m_str));
        break;
    case Kind::Array:
        new (&m_arr) Array(std::move(other.m_arr));
        break;
    case Kind::Object:
        new (&m_obj) JSONObject(std::move(other.m_obj));
        break;
    case Kind::Null:
        break;
    default:
        m_num = other.m_num;
        break;
    }
    m_kind = other.m_kind;
    other.destroy();
}

std::optional<QString> JSONValue::stringValue() const
{
    if (m_kind == Kind::String)
        return m_str;
    return std::nullopt;
}

std::optional<double> JSONValue::doubleValue() const noexcept
{
    if (m_kind == Kind::Number)
        return m_num.d;
    return std::nullopt;
}

std::optional<qint64> JSONValue::intValue(IntRounding rounding) const noexcept
{
    if (m_kind != Kind::Number)
        return std::nullopt;
    if (m_num.hasExact && !m_num.exactIsUnsigned)
        return m_num.exact;
    if (rounding == IntRounding::exact && m_num.d == -9223372036854775808.0)
        return std::nullopt;
    return roundedInt64(m_num.d, rounding);
}

std::optional<bool> JSONValue::boolValue() const noexcept
{
    if (m_kind == Kind::Bool)
        return m_num.b;
    return std::nullopt;
}

std::optional<JSONValue::Array> JSONValue::arrayValue() const
{
    if (m_kind == Kind::Array)
        return m_arr;
    return std::nullopt;
}

std::optional<JSONObject> JSONValue::objectValue() const
{
    if (m_kind == Kind::Object)
        return m_obj;
    return std::nullopt;
}

std::optional<JSONValue> JSONValue::operator[](const QString &key) const
{
    if (m_kind != Kind::Object)
        return std::nullopt;
    return m_obj.value(key);
}

std::optional<qint64> JSONValue::exactInteger() const noexcept
{
    if (m_kind == Kind::Number && m_num.hasExact && !m_num.exactIsUnsigned)
        return m_num.exact;
    return std::nullopt;
}

bool operator==(const JSONValue &a, const JSONValue &b)
{
    using Kind = JSONValue::Kind;
    if (a.m_kind != b.m_kind)
        return false;
    switch (a.m_kind) {
    case Kind::Null:
        return true;
    case Kind::Bool:
        return a.m_num.b == b.m_num.b;
    case Kind::Number:
        return a.m_num.d == b.m_num.d;
    case Kind::String:
        return JSONText::equivalent(a.m_str, b.m_str);
    case Kind::Array:
        return a.m_arr == b.m_arr;
    case Kind::Object:
        return a.m_obj == b.m_obj;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Hashing

namespace {

inline size_t combine(size_t seed, size_t h) noexcept
{
    return seed ^ (h + 0x9e3779b9 + (seed << 6) + (seed >> 2));
}

size_t hashText(const QString &s, size_t seed) noexcept
{
    if (JSONText::isSimple(s))
        return qHash(s, seed);
    try {
        return qHash(s.normalized(QString::NormalizationForm_C), seed);
    } catch (...) {
        return qHash(s, seed);
    }
}

} // namespace

size_t qHash(const JSONObject &object, size_t seed) noexcept
{
    // Each member is hashed on its own from the same starting state and the
    // results are combined by exclusive or, so member order does not matter.
    size_t members = 0;
    for (const auto &e : object) {
        size_t h = hashText(e.key, seed);
        h = combine(h, qHash(e.value, seed));
        members ^= h;
    }
    return combine(seed, members);
}

size_t qHash(const JSONValue &value, size_t seed) noexcept
{
    using Kind = JSONValue::Kind;
    seed = combine(seed, size_t(value.kind()));
    switch (value.kind()) {
    case Kind::Null:
        return seed;
    case Kind::Bool:
        return combine(seed, *value.boolValue() ? 1 : 0);
    case Kind::Number: {
        double d = value.asDouble();
        if (d == 0.0)
            d = 0.0; // -0 hashes as +0, as they compare equal
        quint64 bits;
        std::memcpy(&bits, &d, sizeof bits);
        return combine(seed, size_t(bits));
    }
    case Kind::String:
        return combine(seed, hashText(value.asString(), seed));
    case Kind::Array: {
        const auto &a = value.asArray();
        seed = combine(seed, size_t(a.size()));
        for (const auto &e : a)
            seed = combine(seed, qHash(e, seed));
        return seed;
    }
    case Kind::Object:
        return qHash(value.asObject(), seed);
    }
    return seed;
}

} // namespace vrax
