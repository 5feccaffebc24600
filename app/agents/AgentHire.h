#pragma once

// The hire record of an outside agent connected to the company by a connect
// command, as agent cards carry it under "hire", and the presence a view shows
// for it at a given moment.

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>

namespace vrax {
class JSONValue;
}

namespace velko {

struct AgentHire
{
    enum class StatusKind { pending, connected, disconnected, other };
    struct Status
    {
        StatusKind kind = StatusKind::pending;
        QString otherText; // the platform's word of `other`

        static Status fromWire(const QString &text);
        friend bool operator==(const Status &, const Status &) = default;
    };
    enum class Presence { online, offline, waiting, expired, disconnected };

    QString catalogId;
    QString catalogName;
    std::optional<QString> iconURL;
    Status status;
    std::optional<QDateTime> connectedAt;
    std::optional<QDateTime> expiresAt;

    // From the JSON object of "hire": "catalog_id", "catalog_name" and
    // "status" are required texts; "icon_url", "connected_at" and
    // "expires_at" optional (a time that does not read counts as absent).
    // None when the value is no such object.
    static std::optional<AgentHire> fromJSON(const vrax::JSONValue &json);

    // What a view shows for the hire at `now`, given the agent's bridge status.
    Presence presence(const QDateTime &now, const std::optional<QString> &bridgeStatus) const;

    friend bool operator==(const AgentHire &, const AgentHire &) = default;
};

size_t qHash(const AgentHire &hire, size_t seed = 0);

} // namespace velko
