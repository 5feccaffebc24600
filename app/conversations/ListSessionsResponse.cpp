#include "app/conversations/ListSessionsResponse.h"

#include "sdk/core/DecodingError.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/RecordCodec.h"

namespace velko {

using vrax::DecodingError;
using vrax::JSONValue;

ListSessionsResponse ListSessionsResponse::fromJSON(const JSONValue &json)
{
    if (json.kind() != JSONValue::Kind::Object)
        throw DecodingError(DecodingError::Kind::TypeMismatch, QStringLiteral("Expected an object"));
    const vrax::JSONObject &object = json.asObject();
    ListSessionsResponse page;

    const JSONValue *items = object.find(QStringLiteral("items"));
    if (!items || items->isNull())
        throw DecodingError(DecodingError::Kind::KeyNotFound, {QStringLiteral("items")},
                            QStringLiteral("Expected a list of conversations"));
    try {
        page.items = vrax::decodeValue<QList<vrax::ListSessionsResponseItem>>(*items);
    } catch (DecodingError &error) {
        error.codingPath.prepend(QStringLiteral("items"));
        throw;
    }

    const JSONValue *hasMore = object.find(QStringLiteral("has_more"));
    if (!hasMore || hasMore->isNull())
        throw DecodingError(DecodingError::Kind::KeyNotFound, {QStringLiteral("has_more")},
                            QStringLiteral("Expected a boolean"));
    const std::optional<bool> more = hasMore->boolValue();
    if (!more)
        throw DecodingError(DecodingError::Kind::TypeMismatch, {QStringLiteral("has_more")},
                            QStringLiteral("Expected a boolean"));
    page.hasMore = *more;

    if (const JSONValue *cursor = object.find(QStringLiteral("cursor")); cursor && !cursor->isNull()) {
        page.cursor = cursor->stringValue();
        if (!page.cursor)
            throw DecodingError(DecodingError::Kind::TypeMismatch, {QStringLiteral("cursor")},
                                QStringLiteral("Expected a text"));
    }
    return page;
}

void decodeJSON(const JSONValue &json, ListSessionsResponse &out)
{
    out = ListSessionsResponse::fromJSON(json);
}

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

vrax::Task<ListSessionsResponse> listSessions(vrax::VRAXClient client, std::optional<QString> agentId,
                                              std::optional<qint64> limit, std::optional<QString> cursor,
                                              std::optional<QString> archived, std::optional<QString> pinned)
{
    vrax::RequestSpec spec = listSessionsRequest(agentId, limit, cursor, archived, pinned);
    co_return co_await client.request<ListSessionsResponse>(std::move(spec));
}

} // namespace velko
