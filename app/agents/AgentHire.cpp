#include "app/agents/AgentHire.h"

#include "app/foundation/text/DateText.h"
#include "sdk/core/JSONValue.h"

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
    const auto catalogName = text("catalog_name");
    const auto status = text("status");
    if (!catalogId || !catalogName || !status)
        return std::nullopt;
    AgentHire hire;
    hire.catalogId = *catalogId;
    hire.catalogName = *catalogName;
    hire.iconURL = text("icon_url");
    hire.status = Status::fromWire(*status);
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
    return qHashMulti(seed, hire.catalogId, hire.catalogName, hire.iconURL.value_or(QString()), int(hire.status.kind),
                      hire.status.otherText, hire.expiresAt.value_or(QDateTime()).toMSecsSinceEpoch());
}

} // namespace velko
