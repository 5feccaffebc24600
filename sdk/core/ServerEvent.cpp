#include "sdk/core/ServerEvent.h"

#include "sdk/core/JSONReader.h"
#include "sdk/core/VRAXError.h"

namespace vrax {

VRAXError decodingFailureOf(const ServerEvent &event, const DecodingError &error)
{
    return VRAXError::decoding(error, event.data.toUtf8());
}

JSONValue ServerEvent::decodeJSON() const
{
    const QByteArray bytes = data.toUtf8();
    try {
        return parseJSON(bytes);
    } catch (const DecodingError &error) {
        throw VRAXError::decoding(error, bytes);
    }
}

size_t qHash(const ServerEvent &event, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, event.id.has_value());
    if (event.id)
        seed = combine(seed, *event.id);
    seed = combine(seed, event.event);
    seed = combine(seed, event.data);
    seed = combine(seed, event.retry.has_value());
    if (event.retry)
        seed = combine(seed, *event.retry);
    return seed;
}

} // namespace vrax
