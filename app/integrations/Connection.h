#pragma once

// The company's connections to outside services, and a browser authorisation
// whose connection has not been seen yet.

#include <QtCore/QDateTime>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>

namespace vrax {
class JSONValue;
}

namespace velko {

struct Connection
{
    class Status
    {
    public:
        enum class Kind { active, inactive, error, other };
        Status() = default;
        static Status active() { return Status(Kind::active, {}); }
        static Status inactive() { return Status(Kind::inactive, {}); }
        static Status error() { return Status(Kind::error, {}); }
        // A status text the client does not know, as the platform sent it.
        static Status other(QString text) { return Status(Kind::other, std::move(text)); }
        // "active", "inactive" and "error" (exactly); any other text is `other`.
        static Status fromWire(const QString &text);
        Kind kind() const { return m_kind; }
        const QString &otherText() const { return m_text; }
        friend bool operator==(const Status &, const Status &) = default;

    private:
        Status(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}
        Kind m_kind = Kind::active;
        QString m_text;
    };

    QString id;
    QString connectorId; // may be empty
    QString name;
    Status status;
    std::optional<QDateTime> lastSyncAt;
    std::optional<QDateTime> createdAt;

    // One entry of the connection list, or nothing when it is no object with
    // a text "id". A missing status reads as `other("unknown")` when
    // `statusDefaultsToUnknown`, else as `active`.
    static std::optional<Connection> fromJSON(const vrax::JSONValue &json, bool statusDefaultsToUnknown);

    friend bool operator==(const Connection &, const Connection &) = default;
};

size_t qHash(const Connection &connection, size_t seed = 0);

// A browser authorisation that has begun, and the connections that existed
// then (the new one is the first that is not among them).
struct PendingConnection
{
    QString connectorId;
    QSet<QString> knownIds;
    QDateTime startedAt;
    // False while no list could be read since the authorisation began: the
    // first list that arrives then only becomes `knownIds`, so a connection
    // that existed before never passes for the new one.
    bool hasBaseline = true;

    friend bool operator==(const PendingConnection &, const PendingConnection &) = default;
};

size_t qHash(const PendingConnection &pending, size_t seed = 0);

} // namespace velko
