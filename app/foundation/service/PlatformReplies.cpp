#include "app/foundation/service/PlatformReplies.h"

#include "sdk/core/DecodingError.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/RecordTable.h"

namespace velko {

namespace {
using namespace vrax::codec;

constexpr FieldSpec kProblemFields[] = {
    {u"title", Optional, &member<&PlatformProblem::title>, &Codec<std::optional<QString>>::value},
    {u"status", Optional, &member<&PlatformProblem::status>, &Codec<std::optional<qint64>>::value},
    {u"detail", Optional, &member<&PlatformProblem::detail>, &Codec<std::optional<QString>>::value},
    {u"code", Optional, &member<&PlatformProblem::code>, &Codec<std::optional<QString>>::value},
    {u"reason", Optional, &member<&PlatformProblem::reason>, &Codec<std::optional<QString>>::value},
    {u"correlation_id", Optional, &member<&PlatformProblem::correlationId>, &Codec<std::optional<QString>>::value},
};
constexpr RecordSpec kProblem{"PlatformProblem", kProblemFields, std::size(kProblemFields), nullptr};

constexpr FieldSpec kInFlightFields[] = {
    {u"error", Optional, &member<&InFlightReply::error>, &Codec<std::optional<QString>>::value},
    {u"retry_after_seconds", Optional, &member<&InFlightReply::retryAfterSeconds>,
     &Codec<std::optional<qint64>>::value},
};
constexpr RecordSpec kInFlight{"InFlightReply", kInFlightFields, std::size(kInFlightFields), nullptr};

constexpr RecordSpec kNoContent{"NoContent", nullptr, 0, nullptr};

template <class T>
std::optional<T> decodeBody(const QByteArray &body, const RecordSpec &spec)
{
    try {
        T out;
        decodeRecord(vrax::parseJSON(body), &out, spec);
        return out;
    } catch (const vrax::DecodingError &) {
        return std::nullopt;
    }
}

} // namespace

std::optional<PlatformProblem> decodePlatformProblem(const QByteArray &body)
{
    return decodeBody<PlatformProblem>(body, kProblem);
}

std::optional<InFlightReply> decodeInFlightReply(const QByteArray &body)
{
    return decodeBody<InFlightReply>(body, kInFlight);
}

void decodeJSON(const vrax::JSONValue &json, PlatformProblem &out)
{
    decodeRecord(json, &out, kProblem);
}

void decodeJSON(const vrax::JSONValue &json, InFlightReply &out)
{
    decodeRecord(json, &out, kInFlight);
}

void decodeJSON(const vrax::JSONValue &, NoContent &)
{
    // Any JSON value will do: the reply carries nothing the caller reads.
}

vrax::JSONValue encodeJSON(const PlatformProblem &value)
{
    return encodeRecord(&value, kProblem);
}

vrax::JSONValue encodeJSON(const InFlightReply &value)
{
    return encodeRecord(&value, kInFlight);
}

vrax::JSONValue encodeJSON(const NoContent &value)
{
    return encodeRecord(&value, kNoContent);
}

size_t qHash(const PlatformProblem &value, size_t seed)
{
    return hashRecord(&value, kProblem, seed);
}

size_t qHash(const InFlightReply &value, size_t seed)
{
    return hashRecord(&value, kInFlight, seed);
}

size_t qHash(const NoContent &, size_t seed)
{
    return seed;
}

} // namespace velko
