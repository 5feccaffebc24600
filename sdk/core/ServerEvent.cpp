#include "sdk/core/ServerEvent.h"

namespace vrax {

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
