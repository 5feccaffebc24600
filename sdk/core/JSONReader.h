#pragma once

#include "sdk/core/DecodingError.h"
#include "sdk/core/JSONValue.h"

#include <QtCore/QByteArray>

namespace vrax {

// Reads one JSON document (UTF-8) into a value. Strict: no trailing commas,
// comments, NaN, invalid UTF-8 or lone surrogates; nothing may follow the value.
//
// Numbers: a whole number within 64 bits (signed, or unsigned up to 2^64 - 1)
// keeps its exact integer; a larger whole number or a fraction is rounded to
// the nearest double; "-0" (like "-0.0") is the double -0, equal to 0 and
// written back as "-0". A number
// beyond the range of a double (1e400) rounds to an infinity of its sign, so
// the document still reads, but such a value cannot be written back (the
// writer refuses non-finite numbers); a tiny one (1e-400) reads as zero.
// Duplicate member names: the last value wins, at the position of the first.
//
// Throws DecodingError (DataCorrupted) on malformed input.
JSONValue parseJSON(const QByteArray &utf8);

} // namespace vrax
