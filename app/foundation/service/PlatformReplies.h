#pragma once

// Platform replies that belong to no one endpoint: the problem body of a
// failed reply, the answer to a write still being processed, and the empty
// reply of a write. They are only read, never sent.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <concepts>
#include <cstddef>
#include <optional>

namespace vrax {
class JSONValue;
}

namespace velko {

// The body of a failed reply. Every member is optional; unknown members are
// ignored; a member of the wrong type fails the whole body.
// JSON: "title", "status", "detail", "code", "reason", "correlation_id".
struct PlatformProblem
{
    std::optional<QString> title;
    std::optional<qint64> status;
    std::optional<QString> detail;
    std::optional<QString> code;
    std::optional<QString> reason;
    std::optional<QString> correlationId;

    friend bool operator==(const PlatformProblem &, const PlatformProblem &) = default;
};

// The platform's answer (status 202) to a write it is still processing from
// an earlier send under the same idempotency key.
// JSON: "error" ("Accepted"), "retry_after_seconds" (a whole number).
struct InFlightReply
{
    std::optional<QString> error;
    std::optional<qint64> retryAfterSeconds;

    friend bool operator==(const InFlightReply &, const InFlightReply &) = default;
};

// The reply of a write that returns nothing. Any JSON text reads as it; an
// empty body gives its empty value.
struct NoContent
{
    static NoContent empty() { return {}; }

    friend bool operator==(const NoContent &, const NoContent &) = default;
};

// A reply type with a value for an empty body; the typed request helper
// returns T::empty() for a reply without a body.
template <class T>
concept EmptyReplyDecodable = requires
{
    {
        T::empty()
        } -> std::same_as<T>;
};

// The body read as each record; nothing when it is not JSON, not an object,
// or has a member of the wrong type.
std::optional<PlatformProblem> decodePlatformProblem(const QByteArray &body);
std::optional<InFlightReply> decodeInFlightReply(const QByteArray &body);

// For the record codec (vrax::decodeValue and the typed helper). Decoding
// throws vrax::DecodingError.
void decodeJSON(const vrax::JSONValue &json, PlatformProblem &out);
void decodeJSON(const vrax::JSONValue &json, InFlightReply &out);
void decodeJSON(const vrax::JSONValue &json, NoContent &out);
vrax::JSONValue encodeJSON(const PlatformProblem &value);
vrax::JSONValue encodeJSON(const InFlightReply &value);
vrax::JSONValue encodeJSON(const NoContent &value);
size_t qHash(const PlatformProblem &value, size_t seed = 0);
size_t qHash(const InFlightReply &value, size_t seed = 0);
size_t qHash(const NoContent &value, size_t seed = 0);

} // namespace velko
