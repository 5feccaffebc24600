#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QString>

#include "sdk/core/DecodingError.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/RecordCodec.h"
#include "sdk/core/VRAXError.h"

#include <exception>
#include <optional>

namespace vrax {

// One event delivered by an event stream.
struct ServerEvent;
VRAXError decodingFailureOf(const ServerEvent &event, const DecodingError &error);

struct ServerEvent
{
    std::optional<QString> id;   // last "id" field, or "event_id" of a JSON payload
    QString event;               // never empty; "message" when the server named none
    QString data;                // data lines joined with '\n', or the text of a JSON line
    std::optional<qint64> retry; // reconnect hint in milliseconds, as sent

    // The data read as JSON; throws VRAXError (decoding) with the data's
    // bytes when it is not JSON.
    JSONValue decodeJSON() const;
    // The data decoded into T (a platform record, an open string value, a
    // scalar, JSONValue, or an optional or list of those) by the record rules.
    template <typename T>
    T decode() const
    {
        return decode<T>([](const JSONValue &value) { return decodeValue<T>(value); });
    }
    // The data decoded into T by `read` (a function from JSONValue to T that
    // throws DecodingError), errors reported as above.
    template <typename T, typename Read>
    T decode(Read read) const
    {
        const JSONValue value = decodeJSON();
        try {
            return read(value);
        } catch (const DecodingError &error) {
            throw decodingFailureOf(*this, error);
        }
    }

    friend bool operator==(const ServerEvent &, const ServerEvent &) = default;
};

// Builds the error thrown for data that does not decode.
VRAXError decodingFailureOf(const ServerEvent &event, const DecodingError &error);

size_t qHash(const ServerEvent &event, size_t seed = 0) noexcept;

} // namespace vrax

// Its members are Qt's implicitly shared strings and plain values: a list of
// events grows by moving bytes.
Q_DECLARE_TYPEINFO(vrax::ServerEvent, Q_RELOCATABLE_TYPE);
