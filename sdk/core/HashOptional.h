#pragma once

#include <QtCore/QHashFunctions>

#include <optional>

namespace vrax {

// Folds an optional member into a hash seed: absent and present hash apart, so
// an empty value and a missing one do not collide.
template <class T>
size_t hashOptional(size_t seed, const std::optional<T> &value)
{
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

} // namespace vrax
