#include "app/conversations/SessionListRequest.h"

#include "sdk/schema/types/ListSessionsResponseItem.h"

namespace velko {

vrax::RequestSpec listSessionsRequest(const std::optional<QString> &agentId, std::optional<qint64> limit,
                                      const std::optional<QString> &cursor, const std::optional<QString> &archived,
                                      const std::optional<QString> &pinned)
{
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("GET");
    spec.path = QStringLiteral("/api/v1/sessions");
    if (agentId)
        spec.query.append({QStringLiteral("agent_id"), *agentId});
    if (limit)
        spec.query.append({QStringLiteral("limit"), QString::number(*limit)});
    if (cursor)
        spec.query.append({QStringLiteral("cursor"), *cursor});
    if (archived)
        spec.query.append({QStringLiteral("archived"), *archived});
    if (pinned)
        spec.query.append({QStringLiteral("pinned"), *pinned});
    spec.idempotent = false;
    return spec;
}

vrax::Task<vrax::ListSessionsResponse> listSessions(vrax::VRAXClient client, std::optional<QString> agentId,
                                                    std::optional<qint64> limit, std::optional<QString> cursor,
                                                    std::optional<QString> archived, std::optional<QString> pinned)
{
    vrax::RequestSpec spec = listSessionsRequest(agentId, limit, cursor, archived, pinned);
    co_return co_await client.request<vrax::ListSessionsResponse>(std::move(spec));
}

} // namespace velko
