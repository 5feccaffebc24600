#pragma once

#include "sdk/core/Multipart.h"
#include "sdk/core/Problem.h"

#include <QtCore/QByteArray>

namespace vrax {

class JSONValue;

// Reads any error body into a problem document; never fails. A body that is
// a problem document is read as one; otherwise a message found in "error",
// "error.message" or "message" becomes the detail, else the body's text.
Problem parseErrorBody(const QByteArray &body);

// JSON forms, with camel-case member names ("correlationId", "contentType").
// Reading throws DecodingError when a member has the wrong type.
Problem problemFromJSON(const JSONValue &value);
JSONValue problemToJSON(const Problem &problem);
FilePart filePartFromJSON(const JSONValue &value);
JSONValue filePartToJSON(const FilePart &part);

} // namespace vrax
