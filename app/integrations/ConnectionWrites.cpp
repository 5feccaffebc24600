#include "app/integrations/ConnectionWrites.h"

#include "app/foundation/service/AppError.h"
#include "app/integrations/Connection.h"

namespace velko {

vrax::JSONValue CreateConnection::toJSON() const
{
    vrax::JSONObject body;
    body.insert(QStringLiteral("connector_id"), vrax::JSONValue(connectorId));
    body.insert(QStringLiteral("name"), vrax::JSONValue(name));
    body.insert(QStringLiteral("config"), vrax::JSONValue(config));
    return vrax::JSONValue(std::move(body));
}

vrax::JSONValue UpdateConnection::toJSON() const
{
    vrax::JSONObject body;
    body.insert(QStringLiteral("name"), vrax::JSONValue(name));
    if (config)
        body.insert(QStringLiteral("config"), vrax::JSONValue(*config));
    return vrax::JSONValue(std::move(body));
}

bool writeOutcomeIsUnknown(const AppError &error)
{
    if (!error.status)
        return true;
    return *error.status == 202 || *error.status >= 500;
}

bool ConnectionWriteCheck::canBeSeenInList() const
{
    return connectionId ? !sendsConfig : knownIds.has_value();
}

std::optional<Connection> ConnectionWriteCheck::seenIn(const QList<Connection> &list) const
{
    if (!canBeSeenInList())
        return std::nullopt;
    for (const Connection &connection : list) {
        if (connection.connectorId != connectorId || connection.name != name)
            continue;
        if (connectionId ? connection.id == *connectionId : !knownIds->contains(connection.id))
            return connection;
    }
    return std::nullopt;
}

} // namespace velko
