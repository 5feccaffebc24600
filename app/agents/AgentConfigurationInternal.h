#pragma once

// What the sources of AgentConfiguration share (and nothing else includes):
// the keys of its loads, and the reading of the agent record's parts that the
// reads, the write requests and the replay check all need.

#include "app/agents/AgentConfiguration.h"

#include "app/foundation/service/AppError.h"

#include "sdk/core/JSONValue.h"

namespace velko::agentconfiguration {

// The keys of the keyed loads (and of their generations).
inline const QString agentKey = QStringLiteral("agent");
inline const QString readinessKey = QStringLiteral("readiness");
inline const QString integrationsKey = QStringLiteral("integrations");
inline const QString mcpKey = QStringLiteral("mcp");

inline AppError unexpected()
{
    return AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry());
}

// The record's "specs": absent gives none; otherwise an array of objects each
// with a non-empty "spec_id".
inline vrax::JSONValue::Array validatedSpecs(const vrax::JSONObject &record)
{
    const vrax::JSONValue *specs = record.find(QStringLiteral("specs"));
    if (!specs)
        return {};
    if (specs->kind() != vrax::JSONValue::Kind::Array)
        throw unexpected();
    for (const vrax::JSONValue &element : specs->asArray()) {
        if (element.kind() != vrax::JSONValue::Kind::Object)
            throw unexpected();
        const vrax::JSONValue *id = element.asObject().find(QStringLiteral("spec_id"));
        const auto text = id ? id->stringValue() : std::nullopt;
        if (!text || text->isEmpty())
            throw unexpected();
    }
    return specs->asArray();
}

inline std::optional<QString> textOf(const vrax::JSONObject &object, const QString &key)
{
    const vrax::JSONValue *value = object.find(key);
    return value ? value->stringValue() : std::nullopt;
}

inline bool isPlatformSkill(const QString &id)
{
    return id == u"@platform/core" || id == u"@platform/essentials";
}

inline vrax::JSONObject autonomyObjectOf(const vrax::JSONObject &record)
{
    const vrax::JSONValue *autonomy = record.find(QStringLiteral("autonomy"));
    return autonomy && autonomy->kind() == vrax::JSONValue::Kind::Object ? autonomy->asObject() : vrax::JSONObject();
}

// The first element of `specs` that is an object whose "spec_id" is `id`.
inline qsizetype specIndex(const vrax::JSONValue::Array &specs, const QString &id)
{
    for (qsizetype i = 0; i < specs.size(); ++i) {
        const vrax::JSONValue &element = specs.at(i);
        if (element.kind() == vrax::JSONValue::Kind::Object
            && textOf(element.asObject(), QStringLiteral("spec_id")) == id)
            return i;
    }
    return -1;
}

inline bool specEnabled(const vrax::JSONObject &spec)
{
    const vrax::JSONValue *enabled = spec.find(QStringLiteral("enabled"));
    return enabled ? enabled->boolValue().value_or(true) : true;
}

} // namespace velko::agentconfiguration
