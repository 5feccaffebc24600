#include "app/agents/AgentInfo.h"

#include "sdk/core/DecodingError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHashFunctions>

namespace velko {

namespace {

using vrax::DecodingError;
using vrax::JSONValue;

const JSONValue *member(const vrax::JSONObject &object, const char *key)
{
    const JSONValue *value = object.find(QString::fromLatin1(key));
    return value && !value->isNull() ? value : nullptr;
}

std::optional<QString> optionalText(const vrax::JSONObject &object, const char *key)
{
    const JSONValue *value = member(object, key);
    return value ? value->stringValue() : std::nullopt;
}

QString requiredText(const vrax::JSONObject &object, const char *key, QStringList path)
{
    const QString name = QString::fromLatin1(key);
    path.append(name);
    const JSONValue *value = object.find(name);
    if (!value)
        throw DecodingError(DecodingError::Kind::KeyNotFound, path,
                            QStringLiteral("No value for key \"%1\"").arg(name));
    if (value->isNull())
        throw DecodingError(DecodingError::Kind::ValueNotFound, path, QStringLiteral("Expected a text, found null"));
    const auto text = value->stringValue();
    if (!text)
        throw DecodingError(DecodingError::Kind::TypeMismatch, path, QStringLiteral("Expected a text"));
    return *text;
}

AgentCard decodeCard(const JSONValue &json, const QStringList &path)
{
    if (json.kind() != JSONValue::Kind::Object)
        throw DecodingError(DecodingError::Kind::TypeMismatch, path, QStringLiteral("Expected an object"));
    const vrax::JSONObject &object = json.asObject();
    AgentCard card;
    card.agentId = requiredText(object, "agent_id", path);
    card.name = requiredText(object, "name", path);
    card.description = optionalText(object, "description");
    card.status = optionalText(object, "status");
    card.executionMode = optionalText(object, "execution_mode");
    if (const JSONValue *served = member(object, "bridge_served"))
        card.bridgeServed = served->boolValue();
    if (const JSONValue *metadata = member(object, "metadata"))
        card.metadata = metadata->objectValue();
    if (const JSONValue *hire = member(object, "hire"))
        card.hire = AgentHire::fromJSON(*hire);
    card.bridgeStatus = optionalText(object, "bridge_status");
    return card;
}

} // namespace

AgentCard AgentCard::fromJSON(const JSONValue &json)
{
    return decodeCard(json, {});
}

void decodeJSON(const JSONValue &json, AgentCard &out)
{
    out = AgentCard::fromJSON(json);
}

AgentCardPage AgentCardPage::fromJSON(const JSONValue &json)
{
    if (json.kind() != JSONValue::Kind::Object)
        throw DecodingError(DecodingError::Kind::TypeMismatch, QStringLiteral("Expected an object"));
    const vrax::JSONObject &object = json.asObject();
    const JSONValue *items = object.find(QStringLiteral("items"));
    if (!items || items->kind() != JSONValue::Kind::Array)
        throw DecodingError(items ? DecodingError::Kind::TypeMismatch : DecodingError::Kind::KeyNotFound,
                            {QStringLiteral("items")}, QStringLiteral("Expected an array of agents"));
    AgentCardPage page;
    const auto &array = items->asArray();
    page.items.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i)
        page.items.append(decodeCard(array.at(i), {QStringLiteral("items"), QString::number(i)}));
    if (const JSONValue *cursor = member(object, "cursor")) {
        page.cursor = cursor->stringValue();
        if (!page.cursor)
            throw DecodingError(DecodingError::Kind::TypeMismatch, {QStringLiteral("cursor")},
                                QStringLiteral("Expected a text"));
    }
    if (const JSONValue *hasMore = member(object, "has_more")) {
        page.hasMore = hasMore->boolValue();
        if (!page.hasMore)
            throw DecodingError(DecodingError::Kind::TypeMismatch, {QStringLiteral("has_more")},
                                QStringLiteral("Expected a boolean"));
    }
    return page;
}

void decodeJSON(const JSONValue &json, AgentCardPage &out)
{
    out = AgentCardPage::fromJSON(json);
}

namespace {
const char *const wireWords[] = {"", "active", "inactive", "suspended", "terminated", "deposed"};
}

AgentInfo::Status AgentInfo::Status::fromWire(const QString &text)
{
    for (int i = 1; i < 6; ++i) {
        if (text == QLatin1String(wireWords[i]))
            return Status(Kind(i));
    }
    return other(text);
}

AgentInfo::Status AgentInfo::Status::fromWire(const std::optional<QString> &text)
{
    return text ? fromWire(*text) : Status(Kind::active);
}

QString AgentInfo::Status::wireValue() const
{
    return m_kind == Kind::other ? m_otherText : QString::fromLatin1(wireWords[int(m_kind)]);
}

AgentInfo::AgentInfo(const AgentCard &card)
    : id(card.agentId), name(card.name), status(Status::fromWire(card.status)), hire(card.hire),
      bridgeStatus(card.bridgeStatus)
{
    if (card.description) {
        const QString trimmed = card.description->trimmed();
        if (!trimmed.isEmpty())
            summary = trimmed;
    }
    isMachine = !card.hire && (card.executionMode == QStringLiteral("bridge") || card.bridgeServed == true);
    if (card.metadata) {
        if (const JSONValue *value = card.metadata->find(QStringLiteral("ui")))
            ui = value->objectValue();
    }
}

size_t qHash(const AgentInfo::Status &status, size_t seed)
{
    return qHashMulti(seed, int(status.kind()), status.otherText());
}

size_t qHash(const AgentInfo &info, size_t seed)
{
    return qHashMulti(seed, info.id, info.name, info.summary.value_or(QString()), info.status, info.isMachine,
                      info.ui ? vrax::qHash(*info.ui) : size_t(0), info.hire ? qHash(*info.hire) : size_t(0),
                      info.bridgeStatus.value_or(QString()));
}

std::optional<QString> agentStatusWord(const AgentInfo::Status &status)
{
    switch (status.kind()) {
    case AgentInfo::StatusKind::inactive:
        return QCoreApplication::translate("AgentStatus", "Inactive", "Agent status");
    case AgentInfo::StatusKind::suspended:
        return QCoreApplication::translate("AgentStatus", "Suspended", "Agent status");
    case AgentInfo::StatusKind::terminated:
        return QCoreApplication::translate("AgentStatus", "Deleted", "Agent status");
    case AgentInfo::StatusKind::deposed:
        return QCoreApplication::translate("AgentStatus", "Replaced", "Agent status");
    case AgentInfo::StatusKind::active:
    case AgentInfo::StatusKind::other:
        break;
    }
    return std::nullopt;
}

} // namespace velko
