#pragma once

// The bodies of the connection writes: creating a connection of a connector
// and updating one, each carrying the "config" object made of a form's values
// (Connector::configuration). They are only sent, never read back.

#include "sdk/core/JSONValue.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>

namespace velko {

class AppError;
struct Connection;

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

// Whether a connection write that failed with this error may still have taken
// effect on the platform: no reply at all (a dropped connection, a time-out),
// a write still in flight after every resend (202), or a server failure (5xx).
// Only the very same request, under the same idempotency key, may follow.
bool writeOutcomeIsUnknown(const AppError &error);

// Whether `list` shows that a create of a connection named `name` of
// `connectorId` took effect: it holds such a connection that is not among
// `knownIds`, the connections listed before the create was sent.
std::optional<QString> createdConnectionIn(const QList<Connection> &list, const QString &connectorId,
                                           const QString &name, const QSet<QString> &knownIds);

} // namespace velko
