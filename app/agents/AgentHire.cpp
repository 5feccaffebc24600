#include "app/agents/AgentHire.h"

#include "app/foundation/text/DateText.h"
#include "sdk/core/JSONValue.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHashFunctions>

namespace velko {

AgentHire::Status AgentHire::Status::fromWire(const QString &text)
{
    if (text == u"pending")
        return {StatusKind::pending, {}};
    if (text == u"connected")
        return {StatusKind::connected, {}};
    if (text == u"disconnected")
        return {StatusKind::disconnected, {}};
    return {StatusKind::other, text};
}

std::optional<AgentHire> AgentHire::fromJSON(const vrax::JSONValue &json)
{
    if (json.kind() != vrax::JSONValue::Kind::Object)
        return std::nullopt;
    const vrax::JSONObject &object = json.asObject();
    auto text = [&object](const char *key) -> std::optional<QString> {
        const vrax::JSONValue *value = object.find(QString::fromLatin1(key));
        return value ? value->stringValue() : std::nullopt;
    };
    const auto catalogId = text("catalog_id");
    if (!catalogId)
        return std::nullopt;
    AgentHire hire;
    hire.catalogId = *catalogId;
    hire.catalogName = text("catalog_name").value_or(QString());
    if (const auto icon = text("icon_url")) {
        const QUrl url(*icon, QUrl::StrictMode);
        if (!icon->isEmpty() && url.isValid())
            hire.iconURL = url;
    }
    hire.status = Status::fromWire(text("status").value_or(QString()));
    hire.connectedAt = parseISO8601Date(text("connected_at"));
    hire.expiresAt = parseISO8601Date(text("expires_at"));
    return hire;
}

AgentHire::Presence AgentHire::presence(const QDateTime &now, const std::optional<QString> &bridgeStatus) const
{
    switch (status.kind) {
    case StatusKind::disconnected:
        return Presence::disconnected;
    case StatusKind::pending:
        return !expiresAt || *expiresAt > now ? Presence::waiting : Presence::expired;
    case StatusKind::connected:
    case StatusKind::other:
        break;
    }
    return bridgeStatus == QStringLiteral("online") ? Presence::online : Presence::offline;
}

size_t qHash(const AgentHire &hire, size_t seed)
{
    return qHashMulti(seed, hire.catalogId, hire.catalogName, hire.iconURL.value_or(QUrl()), int(hire.status.kind),
                      hire.status.otherText, hire.expiresAt.value_or(QDateTime()).toMSecsSinceEpoch());
}

QString AgentHire::label(const std::optional<QString> &agentName) const
{
    if (catalogName.isEmpty() || (agentName && *agentName == catalogName))
        //: Caption of a hired agent whose name is already the catalog's, e.g. Claude Code
        return QCoreApplication::translate("AgentHire", "Hired");
    //: Label of a hired agent; the argument is the catalog name, e.g. Claude Code
    return QCoreApplication::translate("AgentHire", "Hired · %1").arg(catalogName);
}

QString AgentHire::disconnectMessage(const QString &catalogName)
{
    //: Disconnect confirmation; the argument is the catalog name
    return QCoreApplication::translate("AgentHire",
                                       "%1 will no longer get tasks. To bring it back you'll need a new command.")
        .arg(catalogName);
}

QString hirePresenceLabel(AgentHire::Presence presence)
{
    switch (presence) {
    case AgentHire::Presence::expired:
        //: Hire an agent: the connect command expired
        return QCoreApplication::translate("AgentHire", "The command has expired");
    case AgentHire::Presence::waiting:
        //: Hired agent status
        return QCoreApplication::translate("AgentHire", "Waiting to connect");
    case AgentHire::Presence::disconnected:
        //: Hired agent status: the person disconnected it
        return QCoreApplication::translate("AgentHire", "Disconnected");
    case AgentHire::Presence::online:
        //: Hired agent status
        return QCoreApplication::translate("AgentHire", "Online");
    case AgentHire::Presence::offline:
        //: Hired agent status
        return QCoreApplication::translate("AgentHire", "Offline");
    }
    return QString();
}

} // namespace velko
