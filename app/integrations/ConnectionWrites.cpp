#include "app/integrations/ConnectionWrites.h"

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

} // namespace velko
