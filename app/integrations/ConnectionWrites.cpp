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

std::optional<QString> createdConnectionIn(const QList<Connection> &list, const QString &connectorId,
                                           const QString &name, const QSet<QString> &knownIds)
{
    for (const Connection &connection : list)
        if (connection.connectorId == connectorId && connection.name == name && !knownIds.contains(connection.id))
            return connection.id;
    return std::nullopt;
}

} // namespace velko
