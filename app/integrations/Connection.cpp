#include "app/integrations/Connection.h"

#include "app/foundation/text/DateText.h"

#include "sdk/core/JSONValue.h"

#include <QtCore/QHashFunctions>

namespace velko {

namespace {

std::optional<QString> connectionText(const vrax::JSONObject &object, const QString &key)
{
    const vrax::JSONValue *value = object.find(key);
    if (!value || value->kind() != vrax::JSONValue::Kind::String)
        return std::nullopt;
    return value->asString();
}

size_t hashOptionalDate(const std::optional<QDateTime> &date, size_t seed)
{
    return qHashMulti(seed, date.has_value(), date ? date->toMSecsSinceEpoch() : 0);
}

} // namespace

Connection::Status Connection::Status::fromWire(const QString &text)
{
    if (text == QLatin1String("active"))
        return active();
    if (text == QLatin1String("inactive"))
        return inactive();
    if (text == QLatin1String("error"))
        return error();
    return other(text);
}

std::optional<Connection> Connection::fromJSON(const vrax::JSONValue &json, bool statusDefaultsToUnknown)
{
    if (json.kind() != vrax::JSONValue::Kind::Object || json.asObject().isEmpty())
        return std::nullopt;
    const vrax::JSONObject &entry = json.asObject();
    const auto id = connectionText(entry, QStringLiteral("id"));
    if (!id)
        return std::nullopt;
    Connection connection;
    connection.id = *id;
    connection.connectorId = connectionText(entry, QStringLiteral("connector_id")).value_or(QString());
    connection.name = connectionText(entry, QStringLiteral("name")).value_or(*id);
    if (const auto status = connectionText(entry, QStringLiteral("status")))
        connection.status = Status::fromWire(*status);
    else
        connection.status = statusDefaultsToUnknown ? Status::other(QStringLiteral("unknown")) : Status::active();
    connection.lastSyncAt = parseISO8601Date(connectionText(entry, QStringLiteral("last_sync_at")));
    connection.createdAt = parseISO8601Date(connectionText(entry, QStringLiteral("created_at")));
    return connection;
}

size_t qHash(const Connection &connection, size_t seed)
{
    seed = qHashMulti(seed, connection.id, connection.connectorId, connection.name, int(connection.status.kind()),
                      connection.status.otherText());
    return hashOptionalDate(connection.createdAt, hashOptionalDate(connection.lastSyncAt, seed));
}

size_t qHash(const PendingConnection &pending, size_t seed)
{
    return qHashMulti(seed, pending.connectorId, pending.knownIds, pending.startedAt.toMSecsSinceEpoch(),
                      pending.hasBaseline);
}

} // namespace velko
