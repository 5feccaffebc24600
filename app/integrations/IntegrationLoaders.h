#pragma once

// The two reads of the integrations: the catalog of connectors and the
// company's connections. Stateless; several may run at once.

#include "app/integrations/Connection.h"
#include "app/integrations/Connector.h"

#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"

#include <QtCore/QList>

namespace velko {

// GET /api/v1/integrations/catalog: the connectors in reply order, each
// form's fields in the order of the reply text. A reply that is no JSON, or
// has no "connectors" array, fails as `unexpectedResponse` ("Missing
// connector catalog"); an entry that does not read is left out. Throws
// AppError.
vrax::Task<QList<Connector>> loadConnectorCatalog(vrax::VRAXClient client);

// GET /api/v1/integrations: the connections sorted by name (case-insensitive,
// stable). A reply without an "integrations" array fails as
// `unexpectedResponse` ("Missing integration list"). Throws AppError.
vrax::Task<QList<Connection>> loadConnections(vrax::VRAXClient client);

// Sorts connections by name: localized, case-insensitive, ascending, stable
// (equal names keep the reply's order).
void sortConnectionsByName(QList<Connection> &connections);

// The connection list of a reply read leniently: the "integrations" array of
// an object (any other reply gives an empty list), each entry read with
// `statusDefaultsToUnknown`, sorted by name.
QList<Connection> connectionsInReply(const vrax::JSONValue &reply, bool statusDefaultsToUnknown);

} // namespace velko
