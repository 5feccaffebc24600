#pragma once

// A file of an upload as a member of a platform record: the record codec
// reads and writes it through these two functions, in its JSON form
// ("filename", "contentType" only when present, "data" in Base64).

#include "sdk/core/Multipart.h"

namespace vrax {

class JSONValue;

// Throws DecodingError (a missing or mistyped member, data that is not Base64).
void decodeJSON(const JSONValue &json, FilePart &out);
JSONValue encodeJSON(const FilePart &value);

} // namespace vrax
