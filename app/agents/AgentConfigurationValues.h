#pragma once

// The values an agent's configuration model reads from the platform: the
// agent record kept raw (AgentConfigurationSnapshot) with what is read out of
// it, the readiness of its skills, and the integrations and business-service
// (MCP) connections offered to it.

#include "app/agents/AutonomyLevel.h"

#include "sdk/core/JSONValue.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace velko {

// Equality that also tells apart whole numbers that share one double (above
// 2^53): what was read and what is read again are the same only when every
// value would be written back the same.
bool exactlyEqual(const vrax::JSONValue &a, const vrax::JSONValue &b);
bool exactlyEqual(const vrax::JSONObject &a, const vrax::JSONObject &b);
bool exactlyEqual(const vrax::JSONValue::Array &a, const vrax::JSONValue::Array &b);

struct AgentConfiguredSkill
{
    vrax::JSONObject raw; // one element of the record's "specs"

    QString id() const; // "spec_id" when a string, else empty
    std::optional<QString> version() const;

    friend bool operator==(const AgentConfiguredSkill &, const AgentConfiguredSkill &) = default;
};

struct AgentConfigurationSnapshot
{
    QString name;         // the record's "name", else the agent identifier
    vrax::JSONObject raw; // the whole record as sent

    QList<AgentConfiguredSkill> skills() const;
    std::optional<AutonomyLevel> autonomy() const;
    // Per-tool rules: "tool_overrides", "approval_required_tools" or
    // "auto_approve_tools" holds a non-empty array.
    bool hasToolOverrides() const;

    friend bool operator==(const AgentConfigurationSnapshot &, const AgentConfigurationSnapshot &) = default;
};

struct AgentSkillReadiness
{
    QString status; // the platform's word, empty when none
    std::optional<QString> connectorID;
    std::optional<QString> explanation;

    friend bool operator==(const AgentSkillReadiness &, const AgentSkillReadiness &) = default;
};

struct AgentIntegrationChoice
{
    enum class EffectiveAccess { explicit_, inherited, notAssigned, unknown };

    QString id;
    QString name;
    QString connectorID;
    QString status;
    bool isExplicitlyAssigned = false;
    EffectiveAccess effectiveAccess = EffectiveAccess::unknown;

    static AgentIntegrationChoice make(const QString &id, const vrax::JSONObject &record,
                                       const QSet<QString> &explicitIDs, const QString &agentID);

    friend bool operator==(const AgentIntegrationChoice &, const AgentIntegrationChoice &) = default;
};

struct AgentMCPChoice
{
    QString id;
    QString name;
    QString status;
    bool isEnabled = false;
    bool isConnected = false;
    QStringList capabilities;
    bool hasWorkspaceMetadata = false;
    bool needsReauth = false;

    static AgentMCPChoice make(const QString &id, const vrax::JSONObject &record, const QSet<QString> &connectedIDs);

    friend bool operator==(const AgentMCPChoice &, const AgentMCPChoice &) = default;
};

// The localized standard order of names: case-insensitive, digits by value.
bool nameLessThan(const QString &a, const QString &b);

} // namespace velko
