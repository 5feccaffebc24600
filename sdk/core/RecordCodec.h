#pragma once

// Decoding and encoding of the platform's records, open string values and
// their lists, for callers that hold JSON (the client's replies and bodies,
// the application's own fetches).
//
// The coding rules, the same for every record:
// - Encoding writes the fields in declaration order; an absent optional field
//   is left out (never written as null); a record that keeps unknown members
//   writes them after its fields.
// - Decoding takes no defaults and no leniency: a required key must be present
//   and not null (a required JSONValue reads null as the JSON null value); a
//   missing or null optional key is absent; any value of the wrong JSON type
//   fails, in an optional field too. An Int takes only a whole number within
//   signed 64 bits. Member names match keys exactly. Unknown members are
//   dropped, except in records with `additionalProperties`.
// - A failure is a DecodingError whose codingPath leads from the top of the
//   document to the failing value: member names and array positions as
//   decimal text ("items", "3", "status"). Nothing is partly decoded.

#include "sdk/core/DecodingError.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/JSONWriter.h"
#include "sdk/core/RecordTable.h"

#include <QtCore/QByteArray>

namespace vrax {

// T: a record, an open string value, a scalar, JSONValue, or a std::optional,
// QList or QMap<QString, ...> of those. Throws DecodingError.
template <class T>
T decodeValue(const JSONValue &json)
{
    T value{};
    if constexpr (requires { value.has_value(); }) {
        if (json.isNull())
            return value; // a top-level optional: null is absent
    }
    if constexpr (std::is_same_v<T, JSONValue>)
        value = json;
    else
        codec::Codec<T>::decode(json, &value);
    return value;
}

namespace codec {
// Parses a document and decodes it straight from the parsed document by
// `fromElement`, without a JSONValue tree; a document only the fallback
// reader can read goes through its tree and `fromTree` (JSONReader.cpp).
// `nullIsAbsent`: a top-level optional, which null leaves absent.
void decodeDocument(const QByteArray &utf8, void *out, void (*fromElement)(const JSONElement &json, void *out),
                    void (*fromTree)(const JSONValue &json, void *out), bool nullIsAbsent);
} // namespace codec

// Parses a JSON document and decodes it: the same value and the same errors
// as decoding the document's JSONValue. Throws DecodingError.
template <class T>
T decodeValue(const QByteArray &utf8)
{
    if constexpr (std::is_same_v<T, JSONValue>) {
        return parseJSON(utf8);
    } else {
        // Only the decoding functions: a caller's own type may have nothing
        // else (no encoding, no equality).
        T value{};
        constexpr bool optional = requires
        {
            value.has_value();
        };
        codec::decodeDocument(utf8, &value, &codec::Codec<T>::decodeElement, &codec::Codec<T>::decode, optional);
        return value;
    }
}

template <class T>
JSONValue encodeValue(const T &value)
{
    return codec::Codec<T>::encode(&value);
}

// The JSON text of a value, written straight from it: the text of
// writeJSON(encodeValue(value)). Throws EncodingError (a number that is not
// finite).
template <class T>
QByteArray encodeValueJSON(const T &value)
{
    JSONWriter out;
    codec::Codec<T>::write(out, &value);
    return out.take();
}

} // namespace vrax
