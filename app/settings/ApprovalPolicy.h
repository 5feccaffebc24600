#pragma once

// One agent's approval policy as the platform records it: the autonomy level,
// the per-tool trust overrides and the two lists of tools that always ask or
// are approved automatically, grouped by the package each tool comes from;
// the effective behaviour of one tool, and the bodies of the two writes that
// change the policy. Plain values and pure functions.

#include "app/agents/AutonomyLevel.h"
#include "sdk/core/JSONValue.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace velko {

enum class TrustLevel { alwaysAllow, askFirst, neverAllow };

QString trustWireWord(TrustLevel level);
// Exact, case-sensitive; anything else reads as no trust level.
std::optional<TrustLevel> trustLevelFromWire(const QString &word);

struct ActionRule
{
    QString id;                         // the tool's name as the platform spells it
    std::optional<TrustLevel> override; // the agent's per-tool override, when it is one this client knows
    bool isAutoApproved = false;        // in "auto_approve_tools"
    bool isApprovalRequired = false;    // in "approval_required_tools"
    // The agent holds an override for this tool whose trust level this client
    // does not know: the platform decides, and writes leave it as it is.
    bool hasUnknownOverride = false;

    // The level the tool runs under when the agent has `level`; none: never runs.
    std::optional<AutonomyLevel> effectiveLevel(AutonomyLevel level) const;
    // A rule that approval writes do not change (the pane disables its switch).
    bool hasFixedOverride() const;

    friend bool operator==(const ActionRule &, const ActionRule &) = default;
};

struct ActionGroup
{
    QString id; // the package's spec identifier; empty for tools the catalog does not place
    QList<ActionRule> rules;

    friend bool operator==(const ActionGroup &, const ActionGroup &) = default;
};

struct ApprovalPolicy
{
    std::optional<QString> agentName;
    std::optional<AutonomyLevel> level;
    vrax::JSONObject autonomy; // the whole "autonomy" object, sent back by a level write
    QList<ActionGroup> groups;
    QHash<QString, TrustLevel> overrides;
    QStringList approvalRequired; // record order, duplicates kept
    QStringList autoApproved;
    // Overrides whose trust level this client does not know, each as the
    // platform sent it, keyed by tool name: approval writes send them back.
    QHash<QString, vrax::JSONObject> unknownOverrides;

    // Never fails: missing or malformed members read as empty or absent.
    static ApprovalPolicy parse(const vrax::JSONValue &agent, const std::optional<vrax::JSONValue> &catalog);

    friend bool operator==(const ApprovalPolicy &, const ApprovalPolicy &) = default;
};

// The body of an approval write, always with all three members.
struct OverridesPatch
{
    // One object per override, sorted by tool name: {"tool_name", "trust_level"}
    // for the known levels, the platform's own object for the others.
    vrax::JSONValue::Array toolOverrides;
    QStringList approvalRequiredTools;
    QStringList autoApproveTools;

    vrax::JSONValue toJSON() const;

    friend bool operator==(const OverridesPatch &, const OverridesPatch &) = default;
};

// {"autonomy": the policy's autonomy object with "level" set to `level`}.
vrax::JSONObject levelBody(AutonomyLevel level, const ApprovalPolicy &policy);
// Makes `toolIds` ask first (`required`) or stop asking, leaving tools with a
// fixed or unknown override untouched.
OverridesPatch approvalBody(const QStringList &toolIds, bool required, const ApprovalPolicy &policy);

// The name of a connector or connection to show: a trailing "(OAuth)", "(API)"
// and the like dropped, the catalog's spelling preferred when it is the same name.
QString serviceDisplayName(const QString &name, const std::optional<QString> &catalogName = std::nullopt);

} // namespace velko
