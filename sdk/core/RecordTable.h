#pragma once

// The machinery behind the generated records: a constant table per record
// (JSON key, member, required or optional, type codec) and the few templates
// that make a type codec for each field type. The walks over a table are out
// of line in RecordCodec.cpp, so a record costs one table and four one-line
// functions in its area's translation unit. Included by generated .cpp files
// and by RecordCodec.h, never by a record header.

#include "sdk/core/JSONValue.h"
#include "sdk/core/OpenString.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

namespace vrax {
// A value of a parsed document, read without building a JSONValue tree
// (JSONTape_p.h); records decode from either.
class JSONElement;
class JSONWriter;
} // namespace vrax

namespace vrax::codec {

// How to read, write, compare and hash one C++ type, behind void pointers so
// that one table walk serves every record.
struct TypeCodec
{
    void (*decode)(const JSONValue &json, void *out);          // json is never a missing member
    void (*decodeElement)(const JSONElement &json, void *out); // the same rules, from a parsed document
    JSONValue (*encode)(const void *value);
    void (*write)(JSONWriter &out, const void *value); // the same text as writing encode's value
    bool (*equal)(const void *a, const void *b);
    size_t (*hash)(const void *value, size_t seed);
    bool (*present)(const void *value); // null: always present
    void (*clear)(void *value);         // makes an optional absent; null for others
    bool acceptsNull;                   // only JSONValue reads null as a value
    const char *typeName;               // for error descriptions
};

enum Requiredness : bool { Optional = false, Required = true };

struct FieldSpec
{
    QStringView key;
    Requiredness required;
    void *(*member)(void *record);
    const TypeCodec *codec;
};

struct RecordSpec
{
    const char *name;
    const FieldSpec *fields;
    std::size_t fieldCount;
    JSONObject *(*additional)(void *record); // null: unknown members are dropped
};

// The table walks (RecordCodec.cpp).
void decodeRecord(const JSONValue &json, void *record, const RecordSpec &spec);
void decodeRecord(const JSONElement &json, void *record, const RecordSpec &spec);
JSONValue encodeRecord(const void *record, const RecordSpec &spec);
void writeRecord(JSONWriter &out, const void *record, const RecordSpec &spec);
bool equalRecords(const void *a, const void *b, const RecordSpec &spec);
size_t hashRecord(const void *record, const RecordSpec &spec, size_t seed);

size_t combineHash(size_t seed, size_t value) noexcept;

// Scalars and free-form values (RecordCodec.cpp). A failure throws
// DecodingError with an empty path; the caller adds the keys above it.
void decodeJSON(const JSONValue &json, QString &out);
void decodeJSON(const JSONValue &json, qint64 &out);
void decodeJSON(const JSONValue &json, double &out);
void decodeJSON(const JSONValue &json, bool &out);
void decodeJSON(const JSONValue &json, JSONValue &out);
void decodeJSON(const JSONValue &json, JSONObject &out);
JSONValue encodeJSON(const QString &value);
JSONValue encodeJSON(qint64 value);
JSONValue encodeJSON(double value);
JSONValue encodeJSON(bool value);
JSONValue encodeJSON(const JSONValue &value);
JSONValue encodeJSON(const JSONObject &value);
void decodeJSON(const JSONElement &json, QString &out);
void decodeJSON(const JSONElement &json, qint64 &out);
void decodeJSON(const JSONElement &json, double &out);
void decodeJSON(const JSONElement &json, bool &out);
void decodeJSON(const JSONElement &json, JSONValue &out);
void decodeJSON(const JSONElement &json, JSONObject &out);
void encodeJSON(JSONWriter &out, const QString &value);
void encodeJSON(JSONWriter &out, qint64 value);
void encodeJSON(JSONWriter &out, double value);
void encodeJSON(JSONWriter &out, bool value);
void encodeJSON(JSONWriter &out, const JSONValue &value);
void encodeJSON(JSONWriter &out, const JSONObject &value);
size_t hashValue(double value, size_t seed) noexcept; // -0 hashes as +0
QString decodeOpenStringText(const JSONValue &json);
QString decodeOpenStringText(const JSONElement &json);
// For types with only a JSONValue form (hand-written hooks): the element as
// a tree, and a tree written out.
JSONValue treeOf(const JSONElement &json);
void writeTree(JSONWriter &out, const JSONValue &value);
// Whether the text is its own canonical form, so that it names a member of
// a JSON object by itself (no other key is equivalent to it).
bool isSimpleText(const QString &text) noexcept;

// Lists and maps: the walk is out of line, the element access is not.
// `make` replaces the list by `count` default elements and returns the
// first; the elements lie `elementSize` bytes apart.
using MakeListFn = void *(*)(void *list, qsizetype count);
void decodeArray(const JSONValue &json, void *list, const TypeCodec &element, std::size_t elementSize, MakeListFn make);
void decodeMap(const JSONValue &json, void *map, const TypeCodec &element,
               void *(*insertDefault)(void *map, const QString &key));
void decodeArray(const JSONElement &json, void *list, const TypeCodec &element, std::size_t elementSize,
                 MakeListFn make);
void decodeMap(const JSONElement &json, void *map, const TypeCodec &element,
               void *(*insertDefault)(void *map, const QString &key));
void writeNull(JSONWriter &out);
void beginArray(JSONWriter &out);
void endArray(JSONWriter &out);
void beginObject(JSONWriter &out);
void endObject(JSONWriter &out);
void writeKey(JSONWriter &out, const QString &key);
[[noreturn]] void throwNullElement(const TypeCodec &element, const QString &where);

template <class T>
constexpr const char *typeNameOf()
{
    if constexpr (std::is_same_v<T, QString>)
        return "String";
    else if constexpr (std::is_same_v<T, qint64>)
        return "Int";
    else if constexpr (std::is_same_v<T, double>)
        return "Double";
    else if constexpr (std::is_same_v<T, bool>)
        return "Bool";
    else if constexpr (std::is_same_v<T, JSONValue>)
        return "JSONValue";
    else if constexpr (std::is_same_v<T, JSONObject>)
        return "object";
    else if constexpr (std::is_base_of_v<OpenString<T>, T>)
        return "String";
    else
        return "object";
}

template <class T>
inline void readValue(const JSONValue &json, T &out)
{
    if constexpr (std::is_base_of_v<OpenString<T>, T>)
        out = T(decodeOpenStringText(json));
    else
        decodeJSON(json, out); // scalars here, records by argument-dependent lookup
}

template <class T>
inline void readElement(const JSONElement &json, T &out)
{
    if constexpr (std::is_base_of_v<OpenString<T>, T>)
        out = T(decodeOpenStringText(json));
    else if constexpr (requires { decodeJSON(json, out); })
        decodeJSON(json, out); // scalars here, records by argument-dependent lookup
    else
        decodeJSON(treeOf(json), out); // a hand-written hook reads a tree
}

template <class T>
inline JSONValue writeValue(const T &value)
{
    if constexpr (std::is_base_of_v<OpenString<T>, T>)
        return JSONValue(value.rawValue());
    else
        return encodeJSON(value);
}

template <class T>
inline void writeText(JSONWriter &out, const T &value)
{
    if constexpr (std::is_base_of_v<OpenString<T>, T>)
        encodeJSON(out, value.rawValue());
    else if constexpr (requires { encodeJSON(out, value); })
        encodeJSON(out, value);
    else
        writeTree(out, encodeJSON(value)); // a hand-written hook makes a tree
}

template <class T>
inline size_t hashOf(const T &value, size_t seed)
{
    if constexpr (std::is_same_v<T, double>)
        return hashValue(value, seed);
    else if constexpr (std::is_arithmetic_v<T>)
        return ::qHash(value, seed); // not the JSONValue overload by conversion
    else
        return qHash(value, seed);
}

// Records, open strings and scalars.
template <class T>
struct Codec
{
    static void decode(const JSONValue &json, void *out) { codec::readValue(json, *static_cast<T *>(out)); }
    static void decodeElement(const JSONElement &json, void *out) { codec::readElement(json, *static_cast<T *>(out)); }
    static JSONValue encode(const void *value) { return codec::writeValue(*static_cast<const T *>(value)); }
    static void write(JSONWriter &out, const void *value) { codec::writeText(out, *static_cast<const T *>(value)); }
    static bool equal(const void *a, const void *b) { return *static_cast<const T *>(a) == *static_cast<const T *>(b); }
    static size_t hash(const void *value, size_t seed) { return codec::hashOf(*static_cast<const T *>(value), seed); }
    static constexpr TypeCodec value{
        &decode,        &decodeElement, &encode, &write, &equal, &hash, nullptr, nullptr, std::is_same_v<T, JSONValue>,
        typeNameOf<T>()};
};

// An optional field: absent or a value. Hashing feeds a presence marker first.
template <class T>
struct Codec<std::optional<T>>
{
    using O = std::optional<T>;
    static void decode(const JSONValue &json, void *out)
    {
        O &o = *static_cast<O *>(out);
        o.emplace();
        Codec<T>::decode(json, &*o);
    }
    static void decodeElement(const JSONElement &json, void *out)
    {
        O &o = *static_cast<O *>(out);
        o.emplace();
        Codec<T>::decodeElement(json, &*o);
    }
    // A field never gets here absent (it is left out); an absent value
    // written on its own is null, which reads back as absent.
    static JSONValue encode(const void *value)
    {
        const O &o = *static_cast<const O *>(value);
        return o ? Codec<T>::encode(&*o) : JSONValue();
    }
    static void write(JSONWriter &out, const void *value)
    {
        const O &o = *static_cast<const O *>(value);
        if (o)
            Codec<T>::write(out, &*o);
        else
            writeNull(out);
    }
    static bool equal(const void *a, const void *b)
    {
        const O &x = *static_cast<const O *>(a);
        const O &y = *static_cast<const O *>(b);
        if (x.has_value() != y.has_value())
            return false;
        return !x || Codec<T>::equal(&*x, &*y);
    }
    static size_t hash(const void *value, size_t seed)
    {
        const O &o = *static_cast<const O *>(value);
        if (!o)
            return combineHash(seed, 0);
        return Codec<T>::hash(&*o, combineHash(seed, 1));
    }
    static bool present(const void *value) { return static_cast<const O *>(value)->has_value(); }
    static void clear(void *value) { static_cast<O *>(value)->reset(); }
    static constexpr TypeCodec value{&decode, &decodeElement, &encode, &write, &equal,
                                     &hash,   &present,       &clear,  false,  Codec<T>::value.typeName};
};

// An array: elements in order. Hashing feeds the count, then each element.
template <class T>
struct Codec<QList<T>>
{
    using L = QList<T>;
    // A fresh list of `count` elements, written through its unshared storage:
    // resize() and the mutable operator[] would instantiate QList's growth
    // and detach paths for every element type, the bulk of a record area's
    // object code.
    static void *make(void *list, qsizetype count)
    {
        L &l = *static_cast<L *>(list);
        l = L(count);
        return const_cast<T *>(std::as_const(l).constData());
    }
    static void decode(const JSONValue &json, void *out) { decodeArray(json, out, Codec<T>::value, sizeof(T), &make); }
    static void decodeElement(const JSONElement &json, void *out)
    {
        decodeArray(json, out, Codec<T>::value, sizeof(T), &make);
    }
    static void write(JSONWriter &out, const void *value)
    {
        beginArray(out);
        for (const T &element : *static_cast<const L *>(value))
            Codec<T>::write(out, &element);
        endArray(out);
    }
    static JSONValue encode(const void *value)
    {
        const L &list = *static_cast<const L *>(value);
        JSONValue::Array out;
        out.reserve(list.size());
        for (const T &element : list)
            out.append(Codec<T>::encode(&element));
        return JSONValue(std::move(out));
    }
    static bool equal(const void *a, const void *b)
    {
        const L &x = *static_cast<const L *>(a);
        const L &y = *static_cast<const L *>(b);
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!Codec<T>::equal(&x[i], &y[i]))
                return false;
        return true;
    }
    static size_t hash(const void *value, size_t seed)
    {
        const L &list = *static_cast<const L *>(value);
        seed = combineHash(seed, size_t(list.size()));
        for (const T &element : list)
            seed = Codec<T>::hash(&element, seed);
        return seed;
    }
    static constexpr TypeCodec value{&decode, &decodeElement, &encode, &write, &equal,
                                     &hash,   nullptr,        nullptr, false,  "array"};
};

// A typed map [String: T]: an object whose members all read as T. Order is
// not significant: equality is by key, hashing combines entries
// independently of their order.
template <class T>
struct Codec<QMap<QString, T>>
{
    using M = QMap<QString, T>;
    static void *insertDefault(void *map, const QString &key)
    {
        M &m = *static_cast<M *>(map);
        return &m.insert(key, T{}).value();
    }
    static void decode(const JSONValue &json, void *out)
    {
        static_cast<M *>(out)->clear();
        decodeMap(json, out, Codec<T>::value, &insertDefault);
    }
    static void decodeElement(const JSONElement &json, void *out)
    {
        static_cast<M *>(out)->clear();
        decodeMap(json, out, Codec<T>::value, &insertDefault);
    }
    static void write(JSONWriter &out, const void *value)
    {
        const M &m = *static_cast<const M *>(value);
        // Keys that are one name under canonical equivalence would be one
        // member of the object: the tree settles which value remains.
        for (auto it = m.cbegin(); it != m.cend(); ++it) {
            if (!isSimpleText(it.key())) {
                writeTree(out, encode(value));
                return;
            }
        }
        beginObject(out);
        for (auto it = m.cbegin(); it != m.cend(); ++it) {
            writeKey(out, it.key());
            Codec<T>::write(out, &it.value());
        }
        endObject(out);
    }
    static JSONValue encode(const void *value)
    {
        JSONObject out;
        const M &m = *static_cast<const M *>(value);
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            out.insert(it.key(), Codec<T>::encode(&it.value()));
        return JSONValue(std::move(out));
    }
    static bool equal(const void *a, const void *b)
    {
        const M &x = *static_cast<const M *>(a);
        const M &y = *static_cast<const M *>(b);
        if (x.size() != y.size())
            return false;
        for (auto it = x.cbegin(), jt = y.cbegin(); it != x.cend(); ++it, ++jt)
            if (it.key() != jt.key() || !Codec<T>::equal(&it.value(), &jt.value()))
                return false;
        return true;
    }
    static size_t hash(const void *value, size_t seed)
    {
        size_t combined = 0;
        const M &m = *static_cast<const M *>(value);
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            combined ^= Codec<T>::hash(&it.value(), qHash(it.key(), seed));
        return combineHash(seed, combined);
    }
    static constexpr TypeCodec value{&decode, &decodeElement, &encode, &write, &equal,
                                     &hash,   nullptr,        nullptr, false,  "object"};
};

template <class C, class M>
C classOfMember(M C::*);

template <auto Member>
void *member(void *record)
{
    using C = decltype(classOfMember(Member));
    return &(static_cast<C *>(record)->*Member);
}

template <auto Member>
JSONObject *additional(void *record)
{
    using C = decltype(classOfMember(Member));
    return &(static_cast<C *>(record)->*Member);
}

} // namespace vrax::codec
