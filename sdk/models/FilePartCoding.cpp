#include "sdk/models/FilePartCoding.h"

#include "sdk/core/JSONValue.h"
#include "sdk/core/ProblemCoding.h"

namespace vrax {

void decodeJSON(const JSONValue &json, FilePart &out)
{
    out = filePartFromJSON(json);
}

JSONValue encodeJSON(const FilePart &value)
{
    return filePartToJSON(value);
}

} // namespace vrax
