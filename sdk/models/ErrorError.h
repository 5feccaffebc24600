#pragma once

// One field error of the platform's error body is the library's own
// FieldError (sdk/core/Problem.h): an error body read as a record and the
// problem document of a failed reply hold their field errors in one type, so
// the two cannot tell a field error apart. The record codec reads and writes
// it through these two functions: "field" and "message", each optional.

#include "sdk/core/Problem.h"

namespace vrax {

class JSONValue;

using ErrorError = FieldError;

// Throws DecodingError: a value that is no object, or a member that is no text.
void decodeJSON(const JSONValue &json, FieldError &out);
JSONValue encodeJSON(const FieldError &value);

} // namespace vrax
