#pragma once

// What the hire feature carries between the platform and its models: an
// outside agent of the hire catalog with its set-up steps, a connect command
// with its expiry on the local clock, the replies of the hire endpoints, the
// requests that reach them, and the small functions the hire models share
// (the "locale" sent, the platform's clock read from a reply's "Date").
//
// Catalog entries are read tolerantly (only "id" and "name" are required); the
// connect, hired, command and disconnected replies strictly.
//
// Addresses that came from the catalog (icon, documentation) are kept as the
// platform sent them, but only https ones are ever fetched or opened:
// docsLink() and the icon loader refuse the rest.

#include "app/agents/AgentInfo.h"

#include "sdk/core/HTTPTransport.h"
#include "sdk/core/RequestSpec.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <optional>

namespace vrax {
class JSONValue;
class VRAXClient;
} // namespace vrax

namespace velko {

struct HireCatalogEntry
{
    struct Step
    {
        QString title;
        std::optional<QString> command;

        friend bool operator==(const Step &, const Step &) = default;
    };

    QString id;
    QString name;
    std::optional<QString> vendor;
    std::optional<QUrl> iconURL;
    std::optional<QString> summary;
    std::optional<QString> requirements;
    QStringList platforms; // "macos", "linux", "windows", …
    QList<Step> steps;
    std::optional<QUrl> docsURL;

    // Throws vrax::DecodingError only when the value is no object or "id" or
    // "name" is no text; any other defect is absorbed (see the header).
    static HireCatalogEntry fromJSON(const vrax::JSONValue &json, const QStringList &path = {});

    // The platforms with display names ("macOS", "Linux", "Windows"); others as sent.
    QStringList platformNames() const;
    // The documentation address when it is https with a host; none otherwise.
    std::optional<QUrl> docsLink() const;

    friend bool operator==(const HireCatalogEntry &, const HireCatalogEntry &) = default;
};

size_t qHash(const HireCatalogEntry &entry, size_t seed = 0);

// A connect command as the hire models hold it: made only by
// HireReplies::Connect::resolved.
struct HireConnect
{
    QString command;
    QDateTime expiresAt; // on the local clock
    qint64 ttlSeconds = 0;

    friend bool operator==(const HireConnect &, const HireConnect &) = default;
};

namespace HireReplies {

struct Catalog
{
    QList<HireCatalogEntry> items;
};

struct Connect
{
    QString command;
    QString expiresAt; // the platform's text, in its own clock
    std::optional<qint64> ttlSeconds;

    // The command with its expiry moved onto the local clock by `skew` (the
    // platform's clock minus the local one, in seconds); none when
    // "expires_at" is no timestamp. Without "ttl_seconds" the lifetime is the
    // seconds from `now` to the local expiry, rounded half away from zero.
    std::optional<HireConnect> resolved(double skew, const QDateTime &now) const;
};

struct Hired
{
    AgentCard agent;
    Connect connect;
};

struct Command
{
    Connect connect;
};

struct Disconnected
{
    AgentCard agent;
};

// For the typed request helper. Each throws vrax::DecodingError.
void decodeJSON(const vrax::JSONValue &json, Catalog &out);
void decodeJSON(const vrax::JSONValue &json, Connect &out);
void decodeJSON(const vrax::JSONValue &json, Hired &out);
void decodeJSON(const vrax::JSONValue &json, Command &out);
void decodeJSON(const vrax::JSONValue &json, Disconnected &out);

} // namespace HireReplies

namespace HireRequests {

// POST /api/v1/hire?locale=… with {"catalog_id": …}. Throws AppError
// (invalidInput) when the body does not encode.
vrax::RequestSpec hire(const vrax::VRAXClient &client, const QString &catalogID, const QString &idempotencyKey);
// POST /api/v1/agents/{id}/hire/command, no query, no body.
vrax::RequestSpec command(const QString &agentID, const QString &idempotencyKey);
// POST /api/v1/agents/{id}/hire/disconnect, no query, no body.
vrax::RequestSpec disconnect(const QString &agentID, const QString &idempotencyKey);

} // namespace HireRequests

// The application's localisations in the order the person prefers them: the
// system's languages that the application offers ("en", "uk"), "en" when none.
QStringList preferredLocalizations();
// The "locale" sent with the hire requests: the language code of the first
// preferred localisation ("pt" for "pt-BR"), "en" when the list is empty.
QString hireLocale(const QStringList &localizations = preferredLocalizations());

// An HTTP date in its fixed-length form only ("Tue, 15 Dec 2026 17:20:59 GMT");
// none for any other form (the two-digit year, asctime) or an impossible date.
std::optional<QDateTime> parseIMFFixdate(const QByteArray &text);
// The platform's clock minus `now`, in seconds, from the reply's "Date"
// header; 0 when the header is missing or does not read.
double serverClockSkew(const vrax::HTTPHeaderFields &headers, const QDateTime &now);

} // namespace velko
