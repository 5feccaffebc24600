#include "sdk/core/RecordCodec.h"

#include "sdk/core/DecodingError.h"
#include "sdk/core/JSONObjectData_p.h"
#include "sdk/core/JSONTape_p.h"
#include "sdk/core/JSONWriter.h"
#include "sdk/core/Utf8Text_p.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QVarLengthArray>

#include <cmath>
#include <cstring>

namespace vrax::codec {

namespace {

const char *kindText(const JSONValue &json)
{
    switch (json.kind()) {
    case JSONValue::Kind::Null:
        return "null";
    case JSONValue::Kind::Bool:
        return "a boolean";
    case JSONValue::Kind::Number:
        return "a number";
    case JSONValue::Kind::String:
        return "a string";
    case JSONValue::Kind::Array:
        return "an array";
    case JSONValue::Kind::Object:
        return "an object";
    }
    return "an unknown value";
}

const char *kindText(const JSONElement &json)
{
    switch (json.kind()) {
    case 'n':
        return "null";
    case 't':
    case 'f':
        return "a boolean";
    case 'l':
    case 'u':
    case 'd':
        return "a number";
    case '"':
        return "a string";
    case '[':
        return "an array";
    case '{':
        return "an object";
    }
    return "an unknown value";
}

[[noreturn]] void throwMismatch(const char *expected, const JSONElement &found)
{
    throw DecodingError(DecodingError::Kind::TypeMismatch,
                        QStringLiteral("Expected %1 but found %2 instead.")
                            .arg(QLatin1String(expected), QLatin1String(kindText(found))));
}

[[noreturn]] void throwMismatch(const char *expected, const JSONValue &found)
{
    throw DecodingError(DecodingError::Kind::TypeMismatch,
                        QStringLiteral("Expected %1 but found %2 instead.")
                            .arg(QLatin1String(expected), QLatin1String(kindText(found))));
}

// A key of a table as a QString that borrows the table's static text.
inline QString keyText(QStringView key)
{
    return QString::fromRawData(key.data(), key.size());
}

// Runs one step of a decode and, when it fails, puts `where` in front of the
// failure's path, so the path is built only on the way out of a failure.
template <class F>
inline void at(const QString &where, F &&step)
{
    try {
        step();
    } catch (DecodingError &e) {
        e.codingPath.prepend(where);
        throw;
    }
}

} // namespace

size_t combineHash(size_t seed, size_t value) noexcept
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

size_t hashValue(double value, size_t seed) noexcept
{
    if (value == 0)
        value = 0; // -0 and +0 compare equal, so they hash alike
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return combineHash(seed, size_t(bits));
}

// ---------------------------------------------------------------- scalars

void decodeJSON(const JSONValue &json, QString &out)
{
    if (json.kind() != JSONValue::Kind::String)
        throwMismatch("a string", json);
    out = json.asString();
}

void decodeJSON(const JSONValue &json, qint64 &out)
{
    if (json.kind() != JSONValue::Kind::Number)
        throwMismatch("a whole number", json);
    // A whole number written with a fraction or an exponent (2.0, 1e3) is
    // still whole; anything else is not an Int.
    if (const auto whole = json.intValue(IntRounding::exact)) {
        out = *whole;
        return;
    }
    throw DecodingError(DecodingError::Kind::DataCorrupted,
                        QStringLiteral("The number %1 is not a whole number within 64 bits.").arg(json.asDouble()));
}

void decodeJSON(const JSONValue &json, double &out)
{
    if (json.kind() != JSONValue::Kind::Number)
        throwMismatch("a number", json);
    // A number too large for a double (1e400) reads as an infinity in a
    // free-form value; a Double field cannot hold it, nor write it back.
    const double d = json.asDouble();
    if (!std::isfinite(d))
        throw DecodingError(DecodingError::Kind::DataCorrupted,
                            QStringLiteral("The number is not representable as a Double."));
    out = d;
}

void decodeJSON(const JSONValue &json, bool &out)
{
    if (json.kind() != JSONValue::Kind::Bool)
        throwMismatch("true or false", json);
    out = *json.boolValue();
}

void decodeJSON(const JSONValue &json, JSONValue &out)
{
    out = json;
}

void decodeJSON(const JSONValue &json, JSONObject &out)
{
    if (json.kind() != JSONValue::Kind::Object)
        throwMismatch("an object", json);
    out = json.asObject();
}

QString decodeOpenStringText(const JSONValue &json)
{
    if (json.kind() != JSONValue::Kind::String)
        throwMismatch("a string", json);
    return json.asString();
}

void decodeJSON(const JSONElement &json, QString &out)
{
    if (json.kind() != '"')
        throwMismatch("a string", json);
    out = json.text();
}

// Numbers and booleans read through their value, so both sources share one
// set of rules and messages.
void decodeJSON(const JSONElement &json, qint64 &out)
{
    if (json.kind() == 'l' && json.tape().int64(json.index()) != 0) {
        out = json.tape().int64(json.index());
        return;
    }
    decodeJSON(scalarOf(json), out);
}

void decodeJSON(const JSONElement &json, double &out)
{
    const JSONTape &tape = json.tape();
    switch (json.kind()) {
    case 'd': {
        const double d = tape.dbl(json.index());
        if (std::isfinite(d)) {
            out = d;
            return;
        }
        break;
    }
    case 'l':
        // Zero may have been written "-0", which the value keeps.
        if (const int64_t n = tape.int64(json.index())) {
            out = double(n);
            return;
        }
        break;
    case 'u':
        out = double(tape.uint64(json.index()));
        return;
    }
    decodeJSON(scalarOf(json), out);
}

void decodeJSON(const JSONElement &json, bool &out)
{
    if (json.kind() == 't' || json.kind() == 'f') {
        out = json.kind() == 't';
        return;
    }
    throwMismatch("true or false", json);
}

void decodeJSON(const JSONElement &json, JSONValue &out)
{
    out = jsonValueOf(json);
}

void decodeJSON(const JSONElement &json, JSONObject &out)
{
    if (json.kind() != '{')
        throwMismatch("an object", json);
    out = jsonValueOf(json).asObject();
}

QString decodeOpenStringText(const JSONElement &json)
{
    if (json.kind() != '"')
        throwMismatch("a string", json);
    return json.text();
}

JSONValue treeOf(const JSONElement &json)
{
    return jsonValueOf(json);
}

JSONValue encodeJSON(const QString &value)
{
    return JSONValue(value);
}
JSONValue encodeJSON(qint64 value)
{
    return JSONValue(value);
}
JSONValue encodeJSON(double value)
{
    return JSONValue::fromDouble(value);
}
JSONValue encodeJSON(bool value)
{
    return JSONValue(value);
}
JSONValue encodeJSON(const JSONValue &value)
{
    return value;
}
JSONValue encodeJSON(const JSONObject &value)
{
    return JSONValue(value);
}

void encodeJSON(JSONWriter &out, const QString &value)
{
    out.value(value);
}
void encodeJSON(JSONWriter &out, qint64 value)
{
    out.value(value);
}
void encodeJSON(JSONWriter &out, double value)
{
    // As a value made from the double writes it: a whole number within
    // 2^53 as that integer.
    const JSONValue number = JSONValue::fromDouble(value);
    if (const auto exact = number.exactInteger())
        out.value(*exact);
    else
        out.value(value);
}
void encodeJSON(JSONWriter &out, bool value)
{
    out.value(value);
}
void encodeJSON(JSONWriter &out, const JSONValue &value)
{
    out.value(value);
}
void encodeJSON(JSONWriter &out, const JSONObject &value)
{
    out.value(JSONValue(value));
}
void writeTree(JSONWriter &out, const JSONValue &value)
{
    out.value(value);
}
void writeNull(JSONWriter &out)
{
    out.null();
}
void beginArray(JSONWriter &out)
{
    out.beginArray();
}
void endArray(JSONWriter &out)
{
    out.endArray();
}
void beginObject(JSONWriter &out)
{
    out.beginObject();
}
void endObject(JSONWriter &out)
{
    out.endObject();
}
void writeKey(JSONWriter &out, const QString &key)
{
    out.key(key);
}
bool isSimpleText(const QString &text) noexcept
{
    return JSONText::isSimple(text);
}

// ---------------------------------------------------------------- lists, maps

void throwNullElement(const TypeCodec &element, const QString &where)
{
    throw DecodingError(DecodingError::Kind::ValueNotFound, {where},
                        QStringLiteral("Expected %1 but found null instead.").arg(QLatin1String(element.typeName)));
}

void decodeArray(const JSONValue &json, void *list, const TypeCodec &element, std::size_t elementSize, MakeListFn make)
{
    if (json.kind() != JSONValue::Kind::Array)
        throwMismatch("an array", json);
    const JSONValue::Array &items = json.asArray();
    char *slot = static_cast<char *>(make(list, items.size()));
    for (qsizetype i = 0; i < items.size(); ++i, slot += elementSize) {
        const JSONValue &item = items[i];
        if (item.isNull() && !element.acceptsNull)
            throwNullElement(element, QString::number(i));
        try {
            element.decode(item, slot);
        } catch (DecodingError &e) {
            e.codingPath.prepend(QString::number(i)); // the position's text only on a failure
            throw;
        }
    }
}

void decodeMap(const JSONValue &json, void *map, const TypeCodec &element,
               void *(*insertDefault)(void *map, const QString &key))
{
    if (json.kind() != JSONValue::Kind::Object)
        throwMismatch("an object", json);
    for (const auto &entry : json.asObject()) {
        if (entry.value.isNull() && !element.acceptsNull)
            throwNullElement(element, entry.key);
        void *slot = insertDefault(map, entry.key);
        at(entry.key, [&] { element.decode(entry.value, slot); });
    }
}

namespace {

// Elements of an array in order; the tape's count saturates for huge arrays.
qsizetype elementCount(const JSONElement &json)
{
    const JSONTape &tape = json.tape();
    const uint32_t count = tape.count(json.index());
    if (count < 0xFFFFFF)
        return qsizetype(count);
    qsizetype n = 0;
    const size_t end = tape.closing(json.index());
    for (size_t at = json.index() + 1; at < end; at = tape.after(at))
        ++n;
    return n;
}

} // namespace

void decodeArray(const JSONElement &json, void *list, const TypeCodec &element, std::size_t elementSize,
                 MakeListFn make)
{
    if (json.kind() != '[')
        throwMismatch("an array", json);
    const JSONTape &tape = json.tape();
    char *slot = static_cast<char *>(make(list, elementCount(json)));
    const size_t end = tape.closing(json.index());
    qsizetype i = 0;
    for (size_t at = json.index() + 1; at < end; at = tape.after(at), ++i, slot += elementSize) {
        const JSONElement item = json.at(at);
        if (item.isNull() && !element.acceptsNull)
            throwNullElement(element, QString::number(i));
        try {
            element.decodeElement(item, slot);
        } catch (DecodingError &e) {
            e.codingPath.prepend(QString::number(i));
            throw;
        }
    }
}

void decodeMap(const JSONElement &json, void *map, const TypeCodec &element,
               void *(*insertDefault)(void *map, const QString &key))
{
    if (json.kind() != '{')
        throwMismatch("an object", json);
    // Through the object's tree: there a later member of an equivalent name
    // has already replaced the earlier one, as the map's keys must.
    decodeMap(jsonValueOf(json), map, element, insertDefault);
}

// ---------------------------------------------------------------- records

namespace {

bool isASCII(const QString &text) noexcept
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// The field whose key a member's name selects, or `count` for none. Names
// compare as an object's own lookup compares them: equal text, and for a
// name outside ASCII also under canonical equivalence. Members usually
// arrive in declaration order, so the search starts at `from`.
std::size_t fieldFor(const QString &name, const FieldSpec *fields, std::size_t count, std::size_t from)
{
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t i = (from + n) % count;
        if (name == fields[i].key)
            return i;
    }
    if (isASCII(name))
        return count;
    const QString canonical = name.normalized(QString::NormalizationForm_C);
    for (std::size_t i = 0; i < count; ++i) {
        if (canonical == fields[i].key.toString().normalized(QString::NormalizationForm_C))
            return i;
    }
    return count;
}

} // namespace

void decodeRecord(const JSONValue &json, void *record, const RecordSpec &spec)
{
    if (json.kind() != JSONValue::Kind::Object)
        throw DecodingError(DecodingError::Kind::TypeMismatch,
                            QStringLiteral("Expected %1 (an object) but found %2 instead.")
                                .arg(QLatin1String(spec.name), QLatin1String(kindText(json))));
    const JSONObject &object = json.asObject();

    // Pair the members with the fields in one pass over the object, each
    // tried first against the field after the one matched last. (An object
    // holds each name once; should two members still select one key, the
    // first counts.)
    QVarLengthArray<const JSONValue *, 64> values(qsizetype(spec.fieldCount), nullptr);
    QVarLengthArray<const JSONObject::Entry *, 8> unknown;
    std::size_t next = 0;
    for (const JSONObject::Entry &entry : object) {
        const std::size_t match = fieldFor(entry.key, spec.fields, spec.fieldCount, next);
        if (match == spec.fieldCount) {
            if (spec.additional)
                unknown.append(&entry);
            continue;
        }
        if (!values[qsizetype(match)])
            values[qsizetype(match)] = &entry.value;
        next = match + 1;
    }

    // Every field is written below: a required one by its value, an optional
    // one by its value or made absent, so a record decodes afresh whatever it
    // held before.
    for (std::size_t i = 0; i < spec.fieldCount; ++i) {
        const FieldSpec &field = spec.fields[i];
        const JSONValue *value = values[qsizetype(i)];
        if (!field.required && (!value || value->isNull())) {
            field.codec->clear(field.member(record)); // missing and null mean the same
            continue;
        }
        if (!value) {
            const QString key = keyText(field.key);
            throw DecodingError(
                DecodingError::Kind::KeyNotFound, {key},
                QStringLiteral("No value for the required key \"%1\" of %2.").arg(key, QLatin1String(spec.name)));
        }
        if (value->isNull() && !field.codec->acceptsNull) {
            const QString key = keyText(field.key);
            throw DecodingError(DecodingError::Kind::ValueNotFound, {key},
                                QStringLiteral("Expected %1 for the required key \"%2\" but found null instead.")
                                    .arg(QLatin1String(field.codec->typeName), key));
        }
        try {
            field.codec->decode(*value, field.member(record));
        } catch (DecodingError &e) {
            e.codingPath.prepend(keyText(field.key));
            throw;
        }
    }
    if (spec.additional) {
        // Every member no key selects, in the object's order; a later member
        // of the same name replaces the earlier.
        JSONObject &extra = *spec.additional(record);
        extra = JSONObject();
        for (const JSONObject::Entry *entry : unknown)
            extra.insert(entry->key, entry->value);
    }
}

namespace {

// A member name as the tape holds it against the table's keys. An ASCII
// name selects only the key of the same ASCII text; any other name is
// compared as text, under canonical equivalence. The ASCII comparison comes
// first: a name that matches a key byte for byte below 0x80 is ASCII.
std::size_t fieldFor(std::string_view name, const FieldSpec *fields, std::size_t count, std::size_t from, QString *text)
{
    const qsizetype size = qsizetype(name.size());
    const auto *bytes = reinterpret_cast<const uchar *>(name.data());
    std::size_t i = from < count ? from : 0;
    for (std::size_t n = 0; n < count; ++n, i = i + 1 == count ? 0 : i + 1) {
        const QStringView key = fields[i].key;
        if (key.size() != size)
            continue;
        const QChar *k = key.data();
        qsizetype c = 0;
        while (c < size && bytes[c] < 0x80 && k[c].unicode() == bytes[c])
            ++c;
        if (c == size)
            return i;
    }
    if (isASCIIName(name))
        return count;
    *text = textFromValidUtf8(QByteArrayView(name.data(), qsizetype(name.size())));
    return fieldFor(*text, fields, count, from);
}

} // namespace

void decodeRecord(const JSONElement &json, void *record, const RecordSpec &spec)
{
    if (json.kind() != '{')
        throw DecodingError(DecodingError::Kind::TypeMismatch,
                            QStringLiteral("Expected %1 (an object) but found %2 instead.")
                                .arg(QLatin1String(spec.name), QLatin1String(kindText(json))));
    const JSONTape &tape = json.tape();

    // Pair the members with the fields as the tree path does; a later member
    // of the same name replaces the earlier, as in the object's tree.
    QVarLengthArray<size_t, 64> values(qsizetype(spec.fieldCount), 0); // 0: none (the root's word)
    QVarLengthArray<size_t, 8> unknown;
    std::size_t next = 0;
    const size_t end = tape.closing(json.index());
    QString text;
    for (size_t at = json.index() + 1; at < end; at = tape.after(at + 1)) {
        const std::size_t match = fieldFor(tape.string(at), spec.fields, spec.fieldCount, next, &text);
        if (match == spec.fieldCount) {
            if (spec.additional)
                unknown.append(at);
            continue;
        }
        values[qsizetype(match)] = at + 1;
        next = match + 1;
    }

    for (std::size_t i = 0; i < spec.fieldCount; ++i) {
        const FieldSpec &field = spec.fields[i];
        const size_t at = values[qsizetype(i)];
        if (!field.required && (!at || tape.kind(at) == 'n')) {
            field.codec->clear(field.member(record));
            continue;
        }
        if (!at) {
            const QString key = keyText(field.key);
            throw DecodingError(
                DecodingError::Kind::KeyNotFound, {key},
                QStringLiteral("No value for the required key \"%1\" of %2.").arg(key, QLatin1String(spec.name)));
        }
        if (tape.kind(at) == 'n' && !field.codec->acceptsNull) {
            const QString key = keyText(field.key);
            throw DecodingError(DecodingError::Kind::ValueNotFound, {key},
                                QStringLiteral("Expected %1 for the required key \"%2\" but found null instead.")
                                    .arg(QLatin1String(field.codec->typeName), key));
        }
        try {
            field.codec->decodeElement(json.at(at), field.member(record));
        } catch (DecodingError &e) {
            e.codingPath.prepend(keyText(field.key));
            throw;
        }
    }
    if (spec.additional) {
        JSONObject &extra = *spec.additional(record);
        extra = JSONObject();
        for (const size_t at : unknown)
            extra.insert(json.at(at).name(), jsonValueOf(json.at(at + 1)));
    }
}

JSONValue encodeRecord(const void *record, const RecordSpec &spec)
{
    void *r = const_cast<void *>(record);
    JSONObject out;
    out.reserve(qsizetype(spec.fieldCount));
    for (std::size_t i = 0; i < spec.fieldCount; ++i) {
        const FieldSpec &field = spec.fields[i];
        const void *slot = field.member(r);
        if (field.codec->present && !field.codec->present(slot))
            continue; // an absent optional field is left out, never written as null
        out.insert(keyText(field.key), field.codec->encode(slot));
    }
    if (spec.additional) {
        // Kept members follow the known fields. A kept member under the name
        // of a present known field would be a second value for one key: the
        // typed field wins.
        const JSONObject *kept = spec.additional(r);
        for (const auto &entry : *kept) {
            if (!out.contains(entry.key))
                out.insert(entry.key, entry.value);
        }
    }
    return JSONValue(std::move(out));
}

void writeRecord(JSONWriter &out, const void *record, const RecordSpec &spec)
{
    void *r = const_cast<void *>(record);
    out.beginObject();
    for (std::size_t i = 0; i < spec.fieldCount; ++i) {
        const FieldSpec &field = spec.fields[i];
        const void *slot = field.member(r);
        if (field.codec->present && !field.codec->present(slot))
            continue;
        out.key(field.key);
        field.codec->write(out, slot);
    }
    if (spec.additional) {
        // As the tree path: a kept member under the name of a present known
        // field is left out.
        const JSONObject *kept = spec.additional(r);
        for (const auto &entry : *kept) {
            bool shadowed = false;
            for (std::size_t i = 0; i < spec.fieldCount && !shadowed; ++i) {
                const FieldSpec &field = spec.fields[i];
                if (field.codec->present && !field.codec->present(field.member(r)))
                    continue;
                shadowed = JSONText::equivalent(entry.key, keyText(field.key));
            }
            if (!shadowed) {
                out.key(entry.key);
                out.value(entry.value);
            }
        }
    }
    out.endObject();
}

bool equalRecords(const void *a, const void *b, const RecordSpec &spec)
{
    void *x = const_cast<void *>(a);
    void *y = const_cast<void *>(b);
    for (std::size_t i = 0; i < spec.fieldCount; ++i) {
        const FieldSpec &field = spec.fields[i];
        if (!field.codec->equal(field.member(x), field.member(y)))
            return false;
    }
    return !spec.additional || *spec.additional(x) == *spec.additional(y);
}

size_t hashRecord(const void *record, const RecordSpec &spec, size_t seed)
{
    void *r = const_cast<void *>(record);
    for (std::size_t i = 0; i < spec.fieldCount; ++i) {
        const FieldSpec &field = spec.fields[i];
        seed = field.codec->hash(field.member(r), seed);
    }
    if (spec.additional)
        seed = combineHash(seed, qHash(*spec.additional(r), 0));
    return seed;
}

} // namespace vrax::codec
