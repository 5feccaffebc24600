#pragma once

// The business services (the platform's MCP servers) an agent can be given:
// the catalog entry with its risks and localised texts, the catalog's sections
// in their fixed order, the reply of the connect, reconnect and sign-in
// completion requests, and the outcome of a finished connection.
//
// Catalog entries and connect replies are read strictly: a missing required
// key, or a present key of the wrong kind (null counts as absent for optional
// keys), fails the entry, and one failing entry fails the catalog.

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <optional>

namespace vrax {
class JSONValue;
}

namespace velko {

struct MCPCatalogEntry
{
    // What a connected service can do on the workspace's behalf.
    enum class Risk { money, send, delete_ };

    QString id;
    QString name;
    QString category;
    QString description;
    QString auth;   // "none": connects without a sign-in
    QString access; // "read": read-only; anything else reads and writes
    QStringList riskNames;
    std::optional<bool> sensitive;
    std::optional<QString> readOnlyURL;
    std::optional<QString> docsURL;
    std::optional<QString> note;
    std::optional<QString> descriptionUK;
    std::optional<QString> noteUK;

    // The known risks of `riskNames`, in order; unknown names are dropped.
    QList<Risk> risks() const;
    // The documentation address when it is https with a host.
    std::optional<QUrl> docsLink() const;
    // The Ukrainian text when the person prefers Ukrainian and it is given.
    QString shownDescription(const QStringList &localizations) const;
    std::optional<QString> shownNote(const QStringList &localizations) const;

    friend bool operator==(const MCPCatalogEntry &, const MCPCatalogEntry &) = default;
};

struct MCPCatalogReply
{
    QList<MCPCatalogEntry> items;
};

struct MCPCatalogSection
{
    QString id; // the category
    QList<MCPCatalogEntry> entries;

    friend bool operator==(const MCPCatalogSection &, const MCPCatalogSection &) = default;
};

// The known categories, in the order their sections come.
const QStringList &serviceCategoryOrder();
// "Finance", "Customer Support", …; an unknown id humanized ("crm_tools": "Crm tools").
QString serviceCategoryTitle(const QString &category);
// Sections of `entries`: known categories in their order, then the others by
// id; each section's entries by name as people sort them (digits by value,
// case ignored), entries of equal names kept in catalog order.
QList<MCPCatalogSection> serviceSections(const QList<MCPCatalogEntry> &entries);

// True when the first preferred localisation is exactly "uk".
bool prefersUkrainian(const QStringList &localizations);

struct MCPConnectReply
{
    struct Server
    {
        QString id;
        std::optional<QStringList> capabilities;
    };

    QString status; // "connected", "authorization_required", …
    std::optional<QString> authorizeURL;
    std::optional<QString> state;
    std::optional<Server> server;
    std::optional<QStringList> tools;
    std::optional<QString> connectError;
    std::optional<bool> alreadyConnected;

    struct SignInRequest
    {
        QUrl address;
        QString state;
    };
    // The sign-in to run: only for "authorization_required" with an https
    // address that has a host and a non-empty state.
    std::optional<SignInRequest> signInRequest() const;
};

// What a finished connection reports to the person.
struct MCPConnectOutcome
{
    qint64 toolCount = 0;
    bool wasAlreadyConnected = false;
    std::optional<QString> connectProblem;

    static MCPConnectOutcome fromReply(const MCPConnectReply &reply);

    friend bool operator==(const MCPConnectOutcome &, const MCPConnectOutcome &) = default;
};

// For the typed request helper. Each throws vrax::DecodingError.
void decodeJSON(const vrax::JSONValue &json, MCPCatalogEntry &out);
void decodeJSON(const vrax::JSONValue &json, MCPCatalogReply &out);
void decodeJSON(const vrax::JSONValue &json, MCPConnectReply &out);

} // namespace velko
