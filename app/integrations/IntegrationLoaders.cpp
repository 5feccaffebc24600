#include "app/integrations/IntegrationLoaders.h"

#include "app/foundation/service/AppError.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/integrations/OrderedJSON.h"

#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONValue.h"

#include <QtCore/QCollator>

#include <algorithm>

namespace velko {

namespace {

// The member `key` of a non-empty object when it is an array.
std::optional<vrax::JSONValue::Array> integrationEnvelopeList(const vrax::JSONValue &reply, const QString &key)
{
    if (reply.kind() != vrax::JSONValue::Kind::Object || reply.asObject().isEmpty())
        return std::nullopt;
    const vrax::JSONValue *list = reply.asObject().find(key);
    if (!list || list->kind() != vrax::JSONValue::Kind::Array)
        return std::nullopt;
    return list->asArray();
}

[[noreturn]] void throwMissingEnvelope(const QString &detail)
{
    throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(), detail);
}

vrax::RequestSpec integrationReadSpec(const QString &path)
{
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("GET");
    spec.path = path;
    return spec;
}

} // namespace

vrax::Task<QList<Connector>> loadConnectorCatalog(vrax::VRAXClient client)
{
    const vrax::RequestSpec spec = integrationReadSpec(QStringLiteral("/api/v1/integrations/catalog"));
    const vrax::HTTPResponse reply = co_await sendRetryingInFlight(std::move(client), spec);
    std::optional<vrax::JSONValue> value;
    try {
        value.emplace(vrax::parseJSON(reply.body));
    } catch (const vrax::DecodingError &error) {
        detail::throwUndecodableReply(error.description(), reply.status);
    }
    const auto entries = integrationEnvelopeList(*value, QStringLiteral("connectors"));
    if (!entries)
        throwMissingEnvelope(QStringLiteral("Missing connector catalog"));
    // The decoded value has lost the schema's member order; the reply text
    // still has it.
    const QHash<QString, QStringList> order = schemaPropertyOrder(reply.body);
    QList<Connector> connectors;
    for (const vrax::JSONValue &entry : *entries)
        if (auto connector = Connector::fromJSON(entry, order))
            connectors.append(std::move(*connector));
    co_return connectors;
}

vrax::Task<QList<Connection>> loadConnections(vrax::VRAXClient client)
{
    const vrax::RequestSpec spec = integrationReadSpec(QStringLiteral("/api/v1/integrations"));
    const vrax::JSONValue reply = co_await sendDecoding<vrax::JSONValue>(std::move(client), spec);
    const auto entries = integrationEnvelopeList(reply, QStringLiteral("integrations"));
    if (!entries)
        throwMissingEnvelope(QStringLiteral("Missing integration list"));
    co_return connectionsInReply(reply, true);
}

void sortConnectionsByName(QList<Connection> &connections)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(connections.begin(), connections.end(), [&collator](const Connection &a, const Connection &b) {
        return collator.compare(a.name, b.name) < 0;
    });
}

QList<Connection> connectionsInReply(const vrax::JSONValue &reply, bool statusDefaultsToUnknown)
{
    QList<Connection> connections;
    const auto entries = integrationEnvelopeList(reply, QStringLiteral("integrations"));
    if (!entries)
        return connections;
    for (const vrax::JSONValue &entry : *entries)
        if (auto connection = Connection::fromJSON(entry, statusDefaultsToUnknown))
            connections.append(std::move(*connection));
    sortConnectionsByName(connections);
    return connections;
}

} // namespace velko
