#pragma once

// One page of the platform's conversation list (GET /api/v1/sessions) and
// the request for it. The library has no operation for this listing, so the
// application describes it: query items "agent_id", "limit", "cursor",
// "archived" and "pinned", each only when given, in this order.

#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/schema/types/ListSessionsResponseItem.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace vrax {
class JSONValue;
}

namespace velko {

struct ListSessionsResponse
{
    QList<vrax::ListSessionsResponseItem> items; // in the platform's order
    std::optional<QString> cursor;               // the cursor of the next page
    bool hasMore = false;                        // further pages exist

    // Throws vrax::DecodingError: no object, "items" missing or not a list of
    // conversations, "has_more" missing or not a boolean, "cursor" not a text
    // (null counts as absent).
    static ListSessionsResponse fromJSON(const vrax::JSONValue &json);
};

// For the record codec.
void decodeJSON(const vrax::JSONValue &json, ListSessionsResponse &out);

// The request of one page, not idempotent, with the default options.
vrax::RequestSpec listSessionsRequest(const std::optional<QString> &agentId, std::optional<qint64> limit,
                                      const std::optional<QString> &cursor, const std::optional<QString> &archived,
                                      const std::optional<QString> &pinned);

// Sends it through `client`; fails with the library's error.
vrax::Task<ListSessionsResponse> listSessions(vrax::VRAXClient client, std::optional<QString> agentId,
                                              std::optional<qint64> limit, std::optional<QString> cursor,
                                              std::optional<QString> archived, std::optional<QString> pinned);

} // namespace velko
