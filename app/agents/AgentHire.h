#pragma once

// The hire record of an outside agent connected to the company by a connect
// command, as agent cards carry it under "hire", and the presence a view shows
// for it at a given moment.

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QUrl>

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
    enum class Presence { expired, waiting, disconnected, online, offline };

    QString catalogId;
    QString catalogName; // empty when the platform gave none
    std::optional<QUrl> iconURL;
    Status status;
    std::optional<QDateTime> connectedAt;
    std::optional<QDateTime> expiresAt;

    // From the JSON object of "hire": only a text "catalog_id" is required.
    // Every other member that is missing, null, of another type or unreadable
    // takes its empty value: no name, no icon, the empty `other` status, no
    // times. None when the value is no object or has no catalog id.
    static std::optional<AgentHire> fromJSON(const vrax::JSONValue &json);

    // What a view shows for the hire at `now`, given the agent's bridge status
    // (the platform's expiry compared as it stands, without clock correction).
    Presence presence(const QDateTime &now, const std::optional<QString> &bridgeStatus) const;

    // The caption beside a hired agent's name: "Hired", or "Hired · " and the
    // catalog name when the agent goes by another name.
    QString label(const std::optional<QString> &agentName = std::nullopt) const;
    // The confirmation before disconnecting a hired agent.
    static QString disconnectMessage(const QString &catalogName);

    friend bool operator==(const AgentHire &, const AgentHire &) = default;
};

size_t qHash(const AgentHire &hire, size_t seed = 0);

// "Waiting to connect", "Online", … for a presence.
QString hirePresenceLabel(AgentHire::Presence presence);

} // namespace velko
