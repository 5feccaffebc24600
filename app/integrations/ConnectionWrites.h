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

// What a connection write asked for, to look for it in the connection list
// when its outcome is unknown.
struct ConnectionWriteCheck
{
    QString connectorId;
    QString name;
    std::optional<QString> connectionId;   // the connection an update changes; none for a create
    std::optional<QSet<QString>> knownIds; // a create: the connections listed before it was sent
    bool sendsConfig = false;              // an update that carries configuration values

    // Whether a list can show that the write took effect: a create whose
    // earlier list is known, or an update of the name alone (configuration
    // values are secret and never listed).
    bool canBeSeenInList() const;
    // The connection of `list` that shows the write took effect: for a create
    // one of the connector with that name that was not listed before; for an
    // update the connection, already bearing the name.
    std::optional<Connection> seenIn(const QList<Connection> &list) const;
};

} // namespace velko
