#include "app/agents/HireCatalogEntry.h"

#include "app/foundation/service/AppError.h"
#include "app/foundation/service/ExternalLinks.h"
#include "app/foundation/text/DateText.h"

#include "sdk/core/DecodingError.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/VRAXError.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>
#include <QtCore/QUuid>

#include <cmath>

namespace velko {

namespace {

using vrax::DecodingError;
using vrax::JSONValue;

QStringList hireKeyPath(QStringList path, const QString &key)
{
    path.append(key);
    return path;
}

const vrax::JSONObject &hireObject(const JSONValue &json, const QStringList &path)
{
    if (json.kind() != JSONValue::Kind::Object)
        throw DecodingError(DecodingError::Kind::TypeMismatch, path, QStringLiteral("Expected an object"));
    return json.asObject();
}

// A required text: missing, null or of another kind fails.
QString hireRequiredText(const vrax::JSONObject &object, const char *key, const QStringList &path)
{
    const QString name = QString::fromLatin1(key);
    const JSONValue *value = object.find(name);
    if (!value)
        throw DecodingError(DecodingError::Kind::KeyNotFound, hireKeyPath(path, name),
                            QStringLiteral("No value for key \"%1\"").arg(name));
    if (value->isNull())
        throw DecodingError(DecodingError::Kind::ValueNotFound, hireKeyPath(path, name),
                            QStringLiteral("Expected a text, found null"));
    if (value->kind() != JSONValue::Kind::String)
        throw DecodingError(DecodingError::Kind::TypeMismatch, hireKeyPath(path, name),
                            QStringLiteral("Expected a text"));
    return value->asString();
}

// A tolerant optional text: anything but a text is absent.
std::optional<QString> hireLenientText(const vrax::JSONObject &object, const char *key)
{
    const JSONValue *value = object.find(QString::fromLatin1(key));
    return value && value->kind() == JSONValue::Kind::String ? std::optional<QString>(value->asString()) : std::nullopt;
}

std::optional<QUrl> hireLenientAddress(const vrax::JSONObject &object, const char *key)
{
    const auto text = hireLenientText(object, key);
    if (!text || text->isEmpty())
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// A step: "title" required; "command" missing or null is absent, any other
// non-text fails the step.
std::optional<HireCatalogEntry::Step> hireStep(const JSONValue &json)
{
    if (json.kind() != JSONValue::Kind::Object)
        return std::nullopt;
    const vrax::JSONObject &object = json.asObject();
    const JSONValue *title = object.find(QStringLiteral("title"));
    if (!title || title->kind() != JSONValue::Kind::String)
        return std::nullopt;
    HireCatalogEntry::Step step;
    step.title = title->asString();
    if (const JSONValue *command = object.find(QStringLiteral("command")); command && !command->isNull()) {
        if (command->kind() != JSONValue::Kind::String)
            return std::nullopt;
        step.command = command->asString();
    }
    return step;
}

AgentCard hireAgentCard(const vrax::JSONObject &object, const QStringList &path)
{
    const JSONValue *agent = object.find(QStringLiteral("agent"));
    if (!agent)
        throw DecodingError(DecodingError::Kind::KeyNotFound, hireKeyPath(path, QStringLiteral("agent")),
                            QStringLiteral("No value for key \"agent\""));
    try {
        return AgentCard::fromJSON(*agent);
    } catch (const DecodingError &error) {
        throw DecodingError(error.kind, hireKeyPath(path, QStringLiteral("agent")) + error.codingPath,
                            error.debugDescription);
    }
}

HireReplies::Connect hireConnectPart(const vrax::JSONObject &object, const QStringList &path)
{
    const JSONValue *connect = object.find(QStringLiteral("connect"));
    const QStringList inner = hireKeyPath(path, QStringLiteral("connect"));
    if (!connect)
        throw DecodingError(DecodingError::Kind::KeyNotFound, inner, QStringLiteral("No value for key \"connect\""));
    HireReplies::Connect out;
    const vrax::JSONObject &fields = hireObject(*connect, inner);
    out.command = hireRequiredText(fields, "command", inner);
    out.expiresAt = hireRequiredText(fields, "expires_at", inner);
    if (const JSONValue *ttl = fields.find(QStringLiteral("ttl_seconds")); ttl && !ttl->isNull()) {
        const auto whole = ttl->exactInteger();
        if (!whole)
            throw DecodingError(DecodingError::Kind::TypeMismatch, hireKeyPath(inner, QStringLiteral("ttl_seconds")),
                                QStringLiteral("Expected a whole number"));
        out.ttlSeconds = *whole;
    }
    return out;
}

QString hireFreshKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

HireCatalogEntry HireCatalogEntry::fromJSON(const JSONValue &json, const QStringList &path)
{
    const vrax::JSONObject &object = hireObject(json, path);
    HireCatalogEntry entry;
    entry.id = hireRequiredText(object, "id", path);
    entry.name = hireRequiredText(object, "name", path);
    entry.vendor = hireLenientText(object, "vendor");
    entry.iconURL = hireLenientAddress(object, "icon_url");
    entry.summary = hireLenientText(object, "summary");
    entry.requirements = hireLenientText(object, "requirements");
    if (const JSONValue *platforms = object.find(QStringLiteral("platforms"));
        platforms && platforms->kind() == JSONValue::Kind::Array) {
        QStringList names;
        bool allTexts = true;
        for (const JSONValue &name : platforms->asArray()) {
            if (name.kind() != JSONValue::Kind::String) {
                allTexts = false;
                break;
            }
            names.append(name.asString());
        }
        if (allTexts)
            entry.platforms = names;
    }
    if (const JSONValue *steps = object.find(QStringLiteral("steps"));
        steps && steps->kind() == JSONValue::Kind::Array) {
        for (const JSONValue &element : steps->asArray()) {
            if (auto step = hireStep(element))
                entry.steps.append(*step);
        }
    }
    entry.docsURL = hireLenientAddress(object, "docs_url");
    return entry;
}

QStringList HireCatalogEntry::platformNames() const
{
    QStringList names;
    for (const QString &platform : platforms) {
        if (platform == u"macos")
            names.append(QStringLiteral("macOS"));
        else if (platform == u"linux")
            names.append(QStringLiteral("Linux"));
        else if (platform == u"windows")
            names.append(QStringLiteral("Windows"));
        else
            names.append(platform);
    }
    return names;
}

std::optional<QUrl> HireCatalogEntry::docsLink() const
{
    if (!docsURL || !isSecureWebAddress(*docsURL))
        return std::nullopt;
    return docsURL;
}

size_t qHash(const HireCatalogEntry &entry, size_t seed)
{
    return qHashMulti(seed, entry.id, entry.name, entry.vendor.value_or(QString()), entry.summary.value_or(QString()),
                      entry.platforms);
}

std::optional<HireConnect> HireReplies::Connect::resolved(double skew, const QDateTime &now) const
{
    const auto expiry = parseISO8601Date(expiresAt);
    if (!expiry)
        return std::nullopt;
    HireConnect connect;
    connect.command = command;
    connect.expiresAt = expiry->addMSecs(qint64(std::llround(-skew * 1000.0)));
    if (ttlSeconds)
        connect.ttlSeconds = *ttlSeconds;
    else
        connect.ttlSeconds = qint64(std::round(double(now.msecsTo(connect.expiresAt)) / 1000.0));
    return connect;
}

void HireReplies::decodeJSON(const JSONValue &json, HireReplies::Catalog &out)
{
    const vrax::JSONObject &object = hireObject(json, {});
    const JSONValue *items = object.find(QStringLiteral("items"));
    if (!items)
        throw DecodingError(DecodingError::Kind::KeyNotFound, QStringList{QStringLiteral("items")},
                            QStringLiteral("No value for key \"items\""));
    if (items->kind() != JSONValue::Kind::Array)
        throw DecodingError(DecodingError::Kind::TypeMismatch, QStringList{QStringLiteral("items")},
                            QStringLiteral("Expected an array"));
    out.items.clear();
    qsizetype index = 0;
    for (const JSONValue &item : items->asArray())
        out.items.append(
            HireCatalogEntry::fromJSON(item, QStringList{QStringLiteral("items"), QString::number(index++)}));
}

void HireReplies::decodeJSON(const JSONValue &json, HireReplies::Connect &out)
{
    vrax::JSONObject wrapped;
    wrapped.insert(QStringLiteral("connect"), json);
    out = hireConnectPart(wrapped, {});
}

void HireReplies::decodeJSON(const JSONValue &json, HireReplies::Hired &out)
{
    const vrax::JSONObject &object = hireObject(json, {});
    out.agent = hireAgentCard(object, {});
    out.connect = hireConnectPart(object, {});
}

void HireReplies::decodeJSON(const JSONValue &json, HireReplies::Command &out)
{
    out.connect = hireConnectPart(hireObject(json, {}), {});
}

void HireReplies::decodeJSON(const JSONValue &json, HireReplies::Disconnected &out)
{
    out.agent = hireAgentCard(hireObject(json, {}), {});
}

vrax::RequestSpec HireRequests::hire(const vrax::VRAXClient &client, const QString &catalogID,
                                     const QString &idempotencyKey)
{
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("POST");
    spec.path = QStringLiteral("/api/v1/hire");
    spec.query = {vrax::QueryItem{QStringLiteral("locale"), hireLocale()}};
    try {
        spec.body = client.encode(JSONValue(vrax::JSONObject{{QStringLiteral("catalog_id"), JSONValue(catalogID)}}));
    } catch (const vrax::VRAXError &error) {
        throw AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), error.description());
    }
    spec.idempotent = true;
    spec.options.idempotencyKey = idempotencyKey.isEmpty() ? hireFreshKey() : idempotencyKey;
    return spec;
}

namespace {
vrax::RequestSpec hireAgentPost(const QString &agentID, const char *action, const QString &idempotencyKey)
{
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("POST");
    spec.path = QStringLiteral("/api/v1/agents/") + vrax::VRAXClient::pathSegment(agentID) + QStringLiteral("/hire/")
                + QString::fromLatin1(action);
    spec.idempotent = true;
    spec.options.idempotencyKey = idempotencyKey.isEmpty() ? hireFreshKey() : idempotencyKey;
    return spec;
}
} // namespace

vrax::RequestSpec HireRequests::command(const QString &agentID, const QString &idempotencyKey)
{
    return hireAgentPost(agentID, "command", idempotencyKey);
}

vrax::RequestSpec HireRequests::disconnect(const QString &agentID, const QString &idempotencyKey)
{
    return hireAgentPost(agentID, "disconnect", idempotencyKey);
}

QStringList preferredLocalizations()
{
    // The languages the application ships texts in; the platform's catalogs
    // also come in Ukrainian.
    static const QStringList offered{QStringLiteral("en"), QStringLiteral("uk")};
    QStringList preferred;
    for (const QString &language : QLocale::system().uiLanguages()) {
        const QString code = QLocale(language).name().section(u'_', 0, 0);
        if (offered.contains(code) && !preferred.contains(code))
            preferred.append(code);
    }
    if (preferred.isEmpty())
        preferred.append(QStringLiteral("en"));
    return preferred;
}

QString hireLocale(const QStringList &localizations)
{
    if (localizations.isEmpty())
        return QStringLiteral("en");
    const QString first = localizations.first();
    const QLocale locale(first);
    if (locale.language() != QLocale::C && locale.language() != QLocale::AnyLanguage) {
        const QString code = QLocale::languageToCode(locale.language());
        if (!code.isEmpty())
            return code;
    }
    return first;
}

std::optional<QDateTime> parseIMFFixdate(const QByteArray &text)
{
    static const QRegularExpression form(QStringLiteral(
        "^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), ([0-9]{2}) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ([0-9]{4}) "
        "([0-9]{2}):([0-9]{2}):([0-9]{2}) GMT$"));
    const auto match = form.match(QString::fromLatin1(text));
    if (!match.hasMatch())
        return std::nullopt;
    static const QStringList months{QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                                    QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                                    QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                                    QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    const QDate date(match.captured(4).toInt(), int(months.indexOf(match.captured(3))) + 1, match.captured(2).toInt());
    const QTime time(match.captured(5).toInt(), match.captured(6).toInt(), match.captured(7).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc());
}

double serverClockSkew(const vrax::HTTPHeaderFields &headers, const QDateTime &now)
{
    const auto header = vrax::headerField(headers, "date");
    if (!header)
        return 0;
    const auto date = parseIMFFixdate(*header);
    if (!date)
        return 0;
    return double(now.msecsTo(*date)) / 1000.0;
}

} // namespace velko
