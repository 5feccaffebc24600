#include "app/settings/ApprovalPolicy.h"

#include <QtCore/QSet>

#include <algorithm>

namespace velko {

namespace {

// Ordinary string order: code points of the composed text, not the locale's.
bool approvalOrdinaryLess(const QString &a, const QString &b)
{
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

QStringList approvalStringList(const vrax::JSONObject &record, const QString &key)
{
    QStringList names;
    const vrax::JSONValue *member = record.find(key);
    if (member == nullptr || member->kind() != vrax::JSONValue::Kind::Array)
        return names;
    for (const vrax::JSONValue &element : member->asArray()) {
        if (element.kind() == vrax::JSONValue::Kind::String)
            names.append(element.asString());
    }
    return names;
}

std::optional<QString> approvalStringMember(const vrax::JSONObject &object, const QString &key)
{
    const vrax::JSONValue *member = object.find(key);
    if (member == nullptr || member->kind() != vrax::JSONValue::Kind::String)
        return std::nullopt;
    return member->asString();
}

bool isFixed(TrustLevel level)
{
    return level == TrustLevel::alwaysAllow || level == TrustLevel::neverAllow;
}

QString trimSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(start, end - start);
}

QString cleanServiceName(const QString &name)
{
    QString cleaned = trimSpacesAndTabs(name);
    const qsizetype open = cleaned.lastIndexOf(u'(');
    if (cleaned.endsWith(u')') && open >= 0) {
        const QString kind = cleaned.mid(open + 1, cleaned.size() - open - 2).toLower();
        static const QStringList authKinds = {
            QStringLiteral("oauth"), QStringLiteral("smtp"),   QStringLiteral("imap"),   QStringLiteral("api"),
            QStringLiteral("mcp"),   QStringLiteral("oauth2"), QStringLiteral("api key")};
        if (authKinds.contains(kind))
            cleaned = trimSpacesAndTabs(cleaned.left(open));
    }
    return cleaned.isEmpty() ? name : cleaned;
}

} // namespace

QString trustWireWord(TrustLevel level)
{
    switch (level) {
    case TrustLevel::alwaysAllow:
        return QStringLiteral("always_allow");
    case TrustLevel::askFirst:
        return QStringLiteral("ask_first");
    case TrustLevel::neverAllow:
        break;
    }
    return QStringLiteral("never_allow");
}

std::optional<TrustLevel> trustLevelFromWire(const QString &word)
{
    if (word == u"always_allow")
        return TrustLevel::alwaysAllow;
    if (word == u"ask_first")
        return TrustLevel::askFirst;
    if (word == u"never_allow")
        return TrustLevel::neverAllow;
    return std::nullopt;
}

std::optional<AutonomyLevel> ActionRule::effectiveLevel(AutonomyLevel level) const
{
    if (override) {
        switch (*override) {
        case TrustLevel::alwaysAllow:
            return AutonomyLevel::fullAuto;
        case TrustLevel::askFirst:
            return AutonomyLevel::manual;
        case TrustLevel::neverAllow:
            return std::nullopt;
        }
    }
    if (isApprovalRequired)
        return AutonomyLevel::manual;
    if (isAutoApproved)
        return AutonomyLevel::fullAuto;
    return level;
}

bool ActionRule::hasFixedOverride() const
{
    return hasUnknownOverride || (override && isFixed(*override));
}

ApprovalPolicy ApprovalPolicy::parse(const vrax::JSONValue &agent, const std::optional<vrax::JSONValue> &catalog)
{
    const vrax::JSONObject record =
        agent.kind() == vrax::JSONValue::Kind::Object ? agent.asObject() : vrax::JSONObject();
    ApprovalPolicy policy;

    if (const vrax::JSONValue *autonomy = record.find(QStringLiteral("autonomy"));
        autonomy != nullptr && autonomy->kind() == vrax::JSONValue::Kind::Object) {
        policy.autonomy = autonomy->asObject();
        if (const std::optional<QString> level = approvalStringMember(policy.autonomy, QStringLiteral("level")))
            policy.level = autonomyLevelFromWire(*level);
    }
    policy.agentName = approvalStringMember(record, QStringLiteral("name"));
    policy.autoApproved = approvalStringList(record, QStringLiteral("auto_approve_tools"));
    policy.approvalRequired = approvalStringList(record, QStringLiteral("approval_required_tools"));

    // A later entry for the same tool replaces an earlier one, whether or not
    // this client knows its trust level.
    if (const vrax::JSONValue *overrides = record.find(QStringLiteral("tool_overrides"));
        overrides != nullptr && overrides->kind() == vrax::JSONValue::Kind::Array) {
        for (const vrax::JSONValue &element : overrides->asArray()) {
            if (element.kind() != vrax::JSONValue::Kind::Object)
                continue;
            const vrax::JSONObject &entry = element.asObject();
            const std::optional<QString> tool = approvalStringMember(entry, QStringLiteral("tool_name"));
            const std::optional<QString> trust = approvalStringMember(entry, QStringLiteral("trust_level"));
            if (!tool || !trust)
                continue;
            if (const std::optional<TrustLevel> level = trustLevelFromWire(*trust)) {
                policy.overrides.insert(*tool, *level);
                policy.unknownOverrides.remove(*tool);
            } else {
                policy.unknownOverrides.insert(*tool, entry);
                policy.overrides.remove(*tool);
            }
        }
    }

    QHash<QString, QString> specIds;
    if (catalog && catalog->kind() == vrax::JSONValue::Kind::Object) {
        const vrax::JSONValue *tools = catalog->asObject().find(QStringLiteral("tools"));
        if (tools != nullptr && tools->kind() == vrax::JSONValue::Kind::Object) {
            for (const auto &tool : tools->asObject()) {
                QString specId;
                if (tool.value.kind() == vrax::JSONValue::Kind::Object)
                    specId = approvalStringMember(tool.value.asObject(), QStringLiteral("spec_id")).value_or(QString());
                specIds.insert(tool.key, specId);
            }
        }
    }

    QSet<QString> names;
    for (auto it = specIds.cbegin(); it != specIds.cend(); ++it)
        names.insert(it.key());
    for (const QString &name : policy.autoApproved)
        names.insert(name);
    for (const QString &name : policy.approvalRequired)
        names.insert(name);
    for (auto it = policy.overrides.cbegin(); it != policy.overrides.cend(); ++it)
        names.insert(it.key());
    for (auto it = policy.unknownOverrides.cbegin(); it != policy.unknownOverrides.cend(); ++it)
        names.insert(it.key());

    QHash<QString, QList<ActionRule>> rulesByGroup;
    for (const QString &name : names) {
        ActionRule rule;
        rule.id = name;
        if (const auto found = policy.overrides.constFind(name); found != policy.overrides.cend())
            rule.override = *found;
        rule.hasUnknownOverride = policy.unknownOverrides.contains(name);
        rule.isAutoApproved = policy.autoApproved.contains(name);
        rule.isApprovalRequired = policy.approvalRequired.contains(name);
        rulesByGroup[specIds.value(name)].append(rule);
    }
    for (auto it = rulesByGroup.begin(); it != rulesByGroup.end(); ++it) {
        std::sort(it->begin(), it->end(),
                  [](const ActionRule &a, const ActionRule &b) { return approvalOrdinaryLess(a.id, b.id); });
        policy.groups.append(ActionGroup{it.key(), *it});
    }
    std::sort(policy.groups.begin(), policy.groups.end(), [](const ActionGroup &a, const ActionGroup &b) {
        if (a.id.isEmpty() || b.id.isEmpty())
            return !a.id.isEmpty() && b.id.isEmpty();
        return approvalOrdinaryLess(a.id, b.id);
    });
    return policy;
}

vrax::JSONValue OverridesPatch::toJSON() const
{
    vrax::JSONValue::Array required;
    for (const QString &name : approvalRequiredTools)
        required.append(vrax::JSONValue(name));
    vrax::JSONValue::Array automatic;
    for (const QString &name : autoApproveTools)
        automatic.append(vrax::JSONValue(name));
    vrax::JSONObject body;
    body.insert(QStringLiteral("tool_overrides"), vrax::JSONValue(toolOverrides));
    body.insert(QStringLiteral("approval_required_tools"), vrax::JSONValue(required));
    body.insert(QStringLiteral("auto_approve_tools"), vrax::JSONValue(automatic));
    return vrax::JSONValue(body);
}

vrax::JSONObject levelBody(AutonomyLevel level, const ApprovalPolicy &policy)
{
    vrax::JSONObject autonomy = policy.autonomy;
    autonomy.insert(QStringLiteral("level"), vrax::JSONValue(autonomyWireWord(level)));
    vrax::JSONObject body;
    body.insert(QStringLiteral("autonomy"), vrax::JSONValue(autonomy));
    return body;
}

OverridesPatch approvalBody(const QStringList &toolIds, bool required, const ApprovalPolicy &policy)
{
    QHash<QString, TrustLevel> overrides = policy.overrides;
    QStringList approvalRequired = policy.approvalRequired;
    for (const QString &tool : toolIds) {
        // An override this client does not understand is the platform's to
        // keep: changing it would replace a setting the person cannot see.
        if (policy.unknownOverrides.contains(tool))
            continue;
        if (const auto found = overrides.constFind(tool); found != overrides.cend() && isFixed(*found))
            continue;
        if (required) {
            overrides.insert(tool, TrustLevel::askFirst);
            if (!approvalRequired.contains(tool))
                approvalRequired.append(tool);
        } else {
            overrides.remove(tool);
            approvalRequired.removeAll(tool);
        }
    }

    QStringList names = overrides.keys();
    for (auto it = policy.unknownOverrides.cbegin(); it != policy.unknownOverrides.cend(); ++it)
        names.append(it.key());
    std::sort(names.begin(), names.end(), approvalOrdinaryLess);

    OverridesPatch patch;
    for (const QString &name : names) {
        if (const auto unknown = policy.unknownOverrides.constFind(name); unknown != policy.unknownOverrides.cend()) {
            patch.toolOverrides.append(vrax::JSONValue(*unknown));
            continue;
        }
        vrax::JSONObject entry;
        entry.insert(QStringLiteral("tool_name"), vrax::JSONValue(name));
        entry.insert(QStringLiteral("trust_level"), vrax::JSONValue(trustWireWord(overrides.value(name))));
        patch.toolOverrides.append(vrax::JSONValue(entry));
    }
    patch.approvalRequiredTools = approvalRequired;
    patch.autoApproveTools = policy.autoApproved;
    return patch;
}

QString serviceDisplayName(const QString &name, const std::optional<QString> &catalogName)
{
    const QString cleaned = cleanServiceName(name);
    if (catalogName) {
        const QString cleanedCatalog = cleanServiceName(*catalogName);
        if (cleanedCatalog.compare(cleaned, Qt::CaseInsensitive) == 0)
            return cleanedCatalog;
    }
    return cleaned;
}

} // namespace velko
