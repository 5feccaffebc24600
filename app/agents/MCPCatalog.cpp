#include "app/agents/MCPCatalog.h"

#include "app/foundation/service/ExternalLinks.h"
#include "app/foundation/text/HumanizedIdentifier.h"

#include "sdk/core/DecodingError.h"
#include "sdk/core/JSONValue.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>

#include <algorithm>

namespace velko {

namespace {

using vrax::DecodingError;
using vrax::JSONValue;

// Strict member reading for the service records: `path` leads to the object.
class MCPFields
{
public:
    MCPFields(const JSONValue &json, QStringList path) : m_path(std::move(path))
    {
        if (json.kind() != JSONValue::Kind::Object)
            throw DecodingError(DecodingError::Kind::TypeMismatch, m_path, QStringLiteral("Expected an object"));
        m_object = &json.asObject();
    }

    // Null for a missing or null member.
    const JSONValue *present(const char *key) const
    {
        const JSONValue *value = m_object->find(QString::fromLatin1(key));
        return value && !value->isNull() ? value : nullptr;
    }
    const JSONValue &required(const char *key) const
    {
        const JSONValue *value = m_object->find(QString::fromLatin1(key));
        if (!value)
            throw DecodingError(DecodingError::Kind::KeyNotFound, at(key),
                                QStringLiteral("No value for key \"%1\"").arg(QLatin1String(key)));
        if (value->isNull())
            throw DecodingError(DecodingError::Kind::ValueNotFound, at(key), QStringLiteral("Found null"));
        return *value;
    }
    QString text(const JSONValue &value, const char *key) const
    {
        if (value.kind() != JSONValue::Kind::String)
            throw DecodingError(DecodingError::Kind::TypeMismatch, at(key), QStringLiteral("Expected a text"));
        return value.asString();
    }
    QString requiredText(const char *key) const { return text(required(key), key); }
    std::optional<QString> optionalText(const char *key) const
    {
        const JSONValue *value = present(key);
        return value ? std::optional<QString>(text(*value, key)) : std::nullopt;
    }
    std::optional<bool> optionalBool(const char *key) const
    {
        const JSONValue *value = present(key);
        if (!value)
            return std::nullopt;
        if (value->kind() != JSONValue::Kind::Bool)
            throw DecodingError(DecodingError::Kind::TypeMismatch, at(key), QStringLiteral("Expected a boolean"));
        return value->boolValue();
    }
    QStringList texts(const JSONValue &value, const char *key) const
    {
        if (value.kind() != JSONValue::Kind::Array)
            throw DecodingError(DecodingError::Kind::TypeMismatch, at(key), QStringLiteral("Expected an array"));
        QStringList out;
        for (const JSONValue &element : value.asArray()) {
            if (element.kind() != JSONValue::Kind::String)
                throw DecodingError(DecodingError::Kind::TypeMismatch, at(key) << QString::number(out.size()),
                                    QStringLiteral("Expected a text"));
            out.append(element.asString());
        }
        return out;
    }
    std::optional<QStringList> optionalTexts(const char *key) const
    {
        const JSONValue *value = present(key);
        return value ? std::optional<QStringList>(texts(*value, key)) : std::nullopt;
    }
    QStringList at(const char *key) const { return m_path + QStringList{QString::fromLatin1(key)}; }
    const QStringList &path() const { return m_path; }

private:
    QStringList m_path;
    const vrax::JSONObject *m_object = nullptr;
};

MCPCatalogEntry mcpEntry(const JSONValue &json, const QStringList &path)
{
    const MCPFields fields(json, path);
    MCPCatalogEntry entry;
    entry.id = fields.requiredText("id");
    entry.name = fields.requiredText("name");
    entry.category = fields.requiredText("category");
    entry.description = fields.requiredText("description");
    entry.auth = fields.requiredText("auth");
    entry.access = fields.requiredText("access");
    entry.riskNames = fields.texts(fields.required("risks"), "risks");
    entry.sensitive = fields.optionalBool("sensitive");
    entry.readOnlyURL = fields.optionalText("read_only_url");
    entry.docsURL = fields.optionalText("docs_url");
    entry.note = fields.optionalText("note");
    entry.descriptionUK = fields.optionalText("description_uk");
    entry.noteUK = fields.optionalText("note_uk");
    return entry;
}

// Names as people sort them: runs of digits by their value, the rest without
// regard to case, by the locale's rules.
int compareServiceNames(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = a.at(i).isDigit();
        const bool digitB = b.at(j).isDigit();
        qsizetype endA = i;
        qsizetype endB = j;
        while (endA < a.size() && a.at(endA).isDigit() == digitA)
            ++endA;
        while (endB < b.size() && b.at(endB).isDigit() == digitB)
            ++endB;
        QString chunkA = a.mid(i, endA - i);
        QString chunkB = b.mid(j, endB - j);
        int order = 0;
        if (digitA && digitB) {
            while (chunkA.size() > 1 && chunkA.startsWith(u'0'))
                chunkA.remove(0, 1);
            while (chunkB.size() > 1 && chunkB.startsWith(u'0'))
                chunkB.remove(0, 1);
            order = chunkA.size() != chunkB.size() ? (chunkA.size() < chunkB.size() ? -1 : 1) : chunkA.compare(chunkB);
        } else {
            order = QString::localeAwareCompare(chunkA.toCaseFolded(), chunkB.toCaseFolded());
        }
        if (order != 0)
            return order;
        i = endA;
        j = endB;
    }
    return (i < a.size()) - (j < b.size());
}

} // namespace

QList<MCPCatalogEntry::Risk> MCPCatalogEntry::risks() const
{
    QList<Risk> out;
    for (const QString &name : riskNames) {
        if (name == u"money")
            out.append(Risk::money);
        else if (name == u"send")
            out.append(Risk::send);
        else if (name == u"delete")
            out.append(Risk::delete_);
    }
    return out;
}

std::optional<QUrl> MCPCatalogEntry::docsLink() const
{
    if (!docsURL)
        return std::nullopt;
    const QUrl url(*docsURL, QUrl::StrictMode);
    if (!isSecureWebAddress(url))
        return std::nullopt;
    return url;
}

QString MCPCatalogEntry::shownDescription(const QStringList &localizations) const
{
    return prefersUkrainian(localizations) && descriptionUK ? *descriptionUK : description;
}

std::optional<QString> MCPCatalogEntry::shownNote(const QStringList &localizations) const
{
    return prefersUkrainian(localizations) && noteUK ? noteUK : note;
}

bool prefersUkrainian(const QStringList &localizations)
{
    return !localizations.isEmpty() && localizations.first() == u"uk";
}

const QStringList &serviceCategoryOrder()
{
    static const QStringList order{
        QStringLiteral("finance"),    QStringLiteral("sales"),     QStringLiteral("marketing"),
        QStringLiteral("analytics"),  QStringLiteral("support"),   QStringLiteral("people"),
        QStringLiteral("operations"), QStringLiteral("meetings"),  QStringLiteral("compliance"),
        QStringLiteral("data"),       QStringLiteral("open_data"), QStringLiteral("markets"),
        QStringLiteral("research")};
    return order;
}

QString serviceCategoryTitle(const QString &category)
{
    const auto tr = [](const char *text, const char *comment) {
        return QCoreApplication::translate("MCPCatalog", text, comment);
    };
    if (category == u"finance")
        return tr("Finance", "MCP service catalog category");
    if (category == u"sales")
        return tr("Sales", "MCP service catalog category");
    if (category == u"marketing")
        return tr("Marketing", "MCP service catalog category");
    if (category == u"analytics")
        return tr("Analytics", "MCP service catalog category");
    if (category == u"support")
        return tr("Customer Support", "MCP service catalog category");
    if (category == u"people")
        return tr("People", "MCP service catalog category (HR)");
    if (category == u"operations")
        return tr("Operations", "MCP service catalog category");
    if (category == u"meetings")
        return tr("Meetings", "MCP service catalog category");
    if (category == u"compliance")
        return tr("Compliance", "MCP service catalog category");
    if (category == u"data")
        return tr("Data", "MCP service catalog category");
    if (category == u"open_data")
        return tr("Open Data", "MCP service catalog category (public datasets)");
    if (category == u"markets")
        return tr("Markets", "MCP service catalog category (financial markets)");
    if (category == u"research")
        return tr("Research", "MCP service catalog category");
    return humanizedIdentifier(category);
}

QList<MCPCatalogSection> serviceSections(const QList<MCPCatalogEntry> &entries)
{
    QHash<QString, QList<MCPCatalogEntry>> groups;
    QStringList seen;
    for (const MCPCatalogEntry &entry : entries) {
        if (!groups.contains(entry.category))
            seen.append(entry.category);
        groups[entry.category].append(entry);
    }
    QStringList order;
    for (const QString &known : serviceCategoryOrder()) {
        if (groups.contains(known))
            order.append(known);
    }
    QStringList others;
    for (const QString &category : seen) {
        if (!serviceCategoryOrder().contains(category))
            others.append(category);
    }
    std::sort(others.begin(), others.end()); // plain text order, no locale rules
    order += others;

    QList<MCPCatalogSection> sections;
    for (const QString &category : order) {
        QList<MCPCatalogEntry> members = groups.value(category);
        std::stable_sort(members.begin(), members.end(),
                         [](const auto &a, const auto &b) { return compareServiceNames(a.name, b.name) < 0; });
        sections.append(MCPCatalogSection{category, members});
    }
    return sections;
}

std::optional<MCPConnectReply::SignInRequest> MCPConnectReply::signInRequest() const
{
    if (status != u"authorization_required" || !authorizeURL || !state || state->isEmpty())
        return std::nullopt;
    const QUrl address(*authorizeURL, QUrl::StrictMode);
    if (!isSecureWebAddress(address))
        return std::nullopt;
    return SignInRequest{address, *state};
}

MCPConnectOutcome MCPConnectOutcome::fromReply(const MCPConnectReply &reply)
{
    MCPConnectOutcome outcome;
    if (reply.tools)
        outcome.toolCount = reply.tools->size();
    else if (reply.server)
        outcome.toolCount = reply.server->capabilities ? reply.server->capabilities->size() : 0;
    outcome.wasAlreadyConnected = reply.alreadyConnected == true;
    if (reply.connectError && !reply.connectError->isEmpty())
        outcome.connectProblem = reply.connectError;
    return outcome;
}

void decodeJSON(const JSONValue &json, MCPCatalogEntry &out)
{
    out = mcpEntry(json, {});
}

void decodeJSON(const JSONValue &json, MCPCatalogReply &out)
{
    const MCPFields fields(json, {});
    const JSONValue &items = fields.required("items");
    if (items.kind() != JSONValue::Kind::Array)
        throw DecodingError(DecodingError::Kind::TypeMismatch, fields.at("items"), QStringLiteral("Expected an array"));
    out.items.clear();
    for (const JSONValue &item : items.asArray())
        out.items.append(mcpEntry(item, fields.at("items") << QString::number(out.items.size())));
}

void decodeJSON(const JSONValue &json, MCPConnectReply &out)
{
    const MCPFields fields(json, {});
    out = MCPConnectReply();
    out.status = fields.requiredText("status");
    out.authorizeURL = fields.optionalText("authorize_url");
    out.state = fields.optionalText("state");
    if (const JSONValue *server = fields.present("server")) {
        const MCPFields serverFields(*server, fields.at("server"));
        out.server =
            MCPConnectReply::Server{serverFields.requiredText("id"), serverFields.optionalTexts("capabilities")};
    }
    out.tools = fields.optionalTexts("tools");
    out.connectError = fields.optionalText("connect_error");
    out.alreadyConnected = fields.optionalBool("already_connected");
}

} // namespace velko
