#pragma once

// The one reading of a number as a whole number of 64 bits.

#include <QtCore/QtGlobal>

#include <optional>

namespace vrax {

enum class IntRounding {
    exact,      // only a whole number; anything with a fraction is no integer
    towardZero, // the integer part
    down,       // the largest integer not above it
    up,         // the smallest integer not below it
    nearest,    // halves away from zero
};

// `value` rounded as asked, when the result lies within signed 64 bits
// ([-2^63, 2^63)); absent for NaN, the infinities and numbers beyond.
std::optional<qint64> roundedInt64(double value, IntRounding rounding) noexcept;

} // namespace vrax
