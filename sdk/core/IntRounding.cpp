#include "sdk/core/IntRounding.h"

#include <cmath>

namespace vrax {

std::optional<qint64> roundedInt64(double value, IntRounding rounding) noexcept
{
    double whole = value;
    switch (rounding) {
    case IntRounding::exact:
        if (std::trunc(value) != value)
            return std::nullopt;
        break;
    case IntRounding::towardZero:
        whole = std::trunc(value);
        break;
    case IntRounding::down:
        whole = std::floor(value);
        break;
    case IntRounding::up:
        whole = std::ceil(value);
        break;
    case IntRounding::nearest:
        whole = std::round(value);
        break;
    }
    // Also false for NaN; -2^63 is the lowest value, 2^63 itself is beyond.
    if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0))
        return std::nullopt;
    return qint64(whole);
}

} // namespace vrax
