#pragma once

// The request of one page of the platform's conversation list (GET
// /api/v1/sessions), which the library's endpoint groups do not describe:
// query items "agent_id", "limit", "cursor", "archived" and "pinned", each
// only when given, in this order.

#include "sdk/core/RequestSpec.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/schema/types/ListSessionsResponse.h"

#include <QtCore/QString>

#include <optional>

namespace velko {

// Not idempotent, with the default options.
vrax::RequestSpec listSessionsRequest(const std::optional<QString> &agentId, std::optional<qint64> limit,
                                      const std::optional<QString> &cursor, const std::optional<QString> &archived,
                                      const std::optional<QString> &pinned);

// Sends it through `client`; fails with the library's error.
vrax::Task<vrax::ListSessionsResponse> listSessions(vrax::VRAXClient client, std::optional<QString> agentId,
                                                    std::optional<qint64> limit, std::optional<QString> cursor,
                                                    std::optional<QString> archived, std::optional<QString> pinned);

} // namespace velko
