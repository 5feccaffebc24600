#pragma once

// The bodies of the connection writes: creating a connection of a connector
// and updating one, each carrying the "config" object made of a form's values
// (Connector::configuration). They are only sent, never read back.

#include "sdk/core/JSONValue.h"

#include <QtCore/QString>

#include <optional>

namespace velko {

// POST /api/v1/integrations: "connector_id", "name" and "config" (an empty
// configuration is written as {}).
struct CreateConnection
{
    QString connectorId;
    QString name;
    vrax::JSONObject config;

    vrax::JSONValue toJSON() const;
};

// PATCH /api/v1/integrations/{id}: "name", and "config" only when there is
// one, so that a form left blank keeps the stored values.
struct UpdateConnection
{
    QString name;
    std::optional<vrax::JSONObject> config;

    vrax::JSONValue toJSON() const;
};

} // namespace velko
