#include "app/agents/AgentConfigurationValues.h"

#include "sdk/core/JSONWriter.h"

#include <QtCore/QLocale>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace velko {

namespace {

std::optional<QString> text(const vrax::JSONObject &object, const char *key)
{
    const vrax::JSONValue *value = object.find(QString::fromLatin1(key));
    return value ? value->stringValue() : std::nullopt;
}

bool nonEmptyArray(const vrax::JSONObject &object, const char *key)
{
    const vrax::JSONValue *value = object.find(QString::fromLatin1(key));
    return value && value->kind() == vrax::JSONValue::Kind::Array && !value->asArray().isEmpty();
}

const vrax::JSONObject *nonEmptyObject(const vrax::JSONObject &object, const char *key)
{
    const vrax::JSONValue *value = object.find(QString::fromLatin1(key));
    if (!value || value->kind() != vrax::JSONValue::Kind::Object || value->asObject().isEmpty())
        return nullptr;
    return &value->asObject();
}

bool sameNumber(const vrax::JSONValue &a, const vrax::JSONValue &b)
{
    if (!(a == b))
        return false;
    // Doubles agree; large whole numbers may still differ in their kept integers.
    if (std::fabs(a.asDouble()) < 9007199254740992.0 || !std::isfinite(a.asDouble()))
        return true;
    try {
        return vrax::writeJSON(a) == vrax::writeJSON(b);
    } catch (...) {
        return true;
    }
}

} // namespace

bool exactlyEqual(const vrax::JSONValue &a, const vrax::JSONValue &b)
{
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case vrax::JSONValue::Kind::Number:
        return sameNumber(a, b);
    case vrax::JSONValue::Kind::Array:
        return exactlyEqual(a.asArray(), b.asArray());
    case vrax::JSONValue::Kind::Object:
        return exactlyEqual(a.asObject(), b.asObject());
    default:
        return a == b;
    }
}

bool exactlyEqual(const vrax::JSONValue::Array &a, const vrax::JSONValue::Array &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!exactlyEqual(a.at(i), b.at(i)))
            return false;
    return true;
}

bool exactlyEqual(const vrax::JSONObject &a, const vrax::JSONObject &b)
{
    if (a.size() != b.size())
        return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
        const vrax::JSONValue *other = b.find(it.key());
        if (!other || !exactlyEqual(it.value(), *other))
            return false;
    }
    return true;
}

QString AgentConfiguredSkill::id() const
{
    return text(raw, "spec_id").value_or(QString());
}

std::optional<QString> AgentConfiguredSkill::version() const
{
    return text(raw, "version");
}

QList<AgentConfiguredSkill> AgentConfigurationSnapshot::skills() const
{
    QList<AgentConfiguredSkill> out;
    const vrax::JSONValue *specs = raw.find(QStringLiteral("specs"));
    if (!specs || specs->kind() != vrax::JSONValue::Kind::Array)
        return out;
    for (const vrax::JSONValue &element : specs->asArray())
        if (element.kind() == vrax::JSONValue::Kind::Object)
            out.append({element.asObject()});
    return out;
}

std::optional<AutonomyLevel> AgentConfigurationSnapshot::autonomy() const
{
    const vrax::JSONValue *autonomy = raw.find(QStringLiteral("autonomy"));
    if (!autonomy || autonomy->kind() != vrax::JSONValue::Kind::Object)
        return std::nullopt;
    const auto level = text(autonomy->asObject(), "level");
    return level ? autonomyLevelFromWire(*level) : std::nullopt;
}

bool AgentConfigurationSnapshot::hasToolOverrides() const
{
    return nonEmptyArray(raw, "tool_overrides") || nonEmptyArray(raw, "approval_required_tools")
           || nonEmptyArray(raw, "auto_approve_tools");
}

AgentIntegrationChoice AgentIntegrationChoice::make(const QString &id, const vrax::JSONObject &record,
                                                    const QSet<QString> &explicitIDs, const QString &agentID)
{
    AgentIntegrationChoice choice;
    choice.id = id;
    choice.name = text(record, "name").value_or(id);
    choice.connectorID = text(record, "connector_id").value_or(QString());
    choice.status = text(record, "status").value_or(QStringLiteral("unknown"));
    choice.isExplicitlyAssigned = explicitIDs.contains(id);
    const vrax::JSONValue *assigned = record.find(QStringLiteral("assigned_agent_ids"));
    if (choice.isExplicitlyAssigned)
        choice.effectiveAccess = EffectiveAccess::explicit_;
    else if (!assigned || assigned->isNull())
        choice.effectiveAccess = EffectiveAccess::inherited;
    else if (assigned->kind() == vrax::JSONValue::Kind::Array)
        choice.effectiveAccess = assigned->asArray().contains(vrax::JSONValue(agentID)) ? EffectiveAccess::unknown
                                                                                        : EffectiveAccess::notAssigned;
    else
        choice.effectiveAccess = EffectiveAccess::unknown;
    return choice;
}

AgentMCPChoice AgentMCPChoice::make(const QString &id, const vrax::JSONObject &record,
                                    const QSet<QString> &connectedIDs)
{
    AgentMCPChoice choice;
    choice.id = id;
    choice.name = text(record, "name").value_or(id);
    const auto status = text(record, "status");
    choice.status = status.value_or(QStringLiteral("unknown"));
    const vrax::JSONValue *enabled = record.find(QStringLiteral("enabled"));
    const auto enabledFlag = enabled ? enabled->boolValue() : std::nullopt;
    choice.isEnabled = enabledFlag.value_or(false);
    choice.isConnected = connectedIDs.contains(id);
    if (const vrax::JSONValue *capabilities = record.find(QStringLiteral("capabilities"));
        capabilities && capabilities->kind() == vrax::JSONValue::Kind::Array) {
        for (const vrax::JSONValue &c : capabilities->asArray())
            if (const auto s = c.stringValue())
                choice.capabilities.append(*s);
    }
    choice.hasWorkspaceMetadata = enabledFlag.has_value() && status.has_value();
    if (const vrax::JSONObject *auth = nonEmptyObject(record, "auth")) {
        if (const vrax::JSONObject *oauth = nonEmptyObject(*auth, "oauth")) {
            const vrax::JSONValue *reauth = oauth->find(QStringLiteral("needs_reauth"));
            choice.needsReauth = reauth ? reauth->boolValue().value_or(false) : false;
        }
    }
    return choice;
}

bool nameLessThan(const QString &a, const QString &b)
{
    // The person's locale, letter case ignored, runs of digits by their value.
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(
            icu::Collator::createInstance(icu::Locale(QLocale().name().toUtf8().constData()), status));
        if (U_FAILURE(status) || !made)
            return std::unique_ptr<icu::Collator>();
        made->setStrength(icu::Collator::SECONDARY);
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        return made;
    }();
    if (!collator)
        return a.compare(b, Qt::CaseInsensitive) < 0;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString left(reinterpret_cast<const char16_t *>(a.utf16()), int32_t(a.size()));
    const icu::UnicodeString right(reinterpret_cast<const char16_t *>(b.utf16()), int32_t(b.size()));
    return collator->compare(left, right, status) == UCOL_LESS;
}

} // namespace velko
