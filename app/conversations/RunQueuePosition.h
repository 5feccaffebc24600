#pragma once

// Where a queued run stands in the platform's line: the reply of
// "/api/v1/runs/{id}/queue-position". Only read, never sent.

#include <QtCore/QtGlobal>

#include <optional>

namespace vrax {
class JSONValue;
}

namespace velko {

struct RunQueuePosition
{
    // None when the platform gives no position. JSON: "queue_position".
    std::optional<qint64> queuePosition;
};

// For the record codec and the typed request helper; throws vrax::DecodingError.
void decodeJSON(const vrax::JSONValue &json, RunQueuePosition &out);

} // namespace velko
