#include "app/company/CompanyProposal.h"

#include "app/company/CompanyJSONFields.h"
#include "app/conversations/KeyedText.h"
#include "app/conversations/RunFormats.h"
#include "app/foundation/service/AppError.h"
#include "app/foundation/text/DateText.h"

#include "sdk/core/JSONReader.h"

#include <QtCore/QSet>

#include <algorithm>

namespace velko {
namespace {

constexpr const char *proposalTextContext = "CompanyProposal";

// The "index" numbers of the objects of one of the proposal's arrays.
QSet<qint64> proposalIndexes(const vrax::JSONObject &proposal, const QString &key)
{
    QSet<qint64> indexes;
    for (const vrax::JSONObject &element : jsonObjectList(proposal, key)) {
        if (const auto index = jsonInteger(element, QStringLiteral("index")))
            indexes.insert(*index);
    }
    return indexes;
}

// A number of the failure: from "details" when it has the key (taken only
// when that is a number), else from the failure itself.
std::optional<qint64> failureFigure(const vrax::JSONObject &failure, const std::optional<vrax::JSONObject> &details,
                                    const QString &key)
{
    if (details && details->contains(key))
        return jsonInteger(*details, key);
    return jsonInteger(failure, key);
}

QString quotedTargetLine(const KeyedText &text, const QString &target)
{
    return text.text(proposalTextContext).arg(target);
}

} // namespace

// --- Status ------------------------------------------------------------------

CompanyProposal::Status CompanyProposal::Status::fromWire(const QString &text)
{
    Status status;
    if (text == QLatin1String("pending"))
        status.m_kind = Kind::pending;
    else if (text == QLatin1String("applied"))
        status.m_kind = Kind::applied;
    else if (text == QLatin1String("rejected"))
        status.m_kind = Kind::rejected;
    else if (text == QLatin1String("expired"))
        status.m_kind = Kind::expired;
    else if (text == QLatin1String("failed"))
        status.m_kind = Kind::failed;
    else {
        status.m_kind = Kind::other;
        status.m_text = text;
    }
    return status;
}

bool CompanyProposal::Status::isSettled() const
{
    return m_kind == Kind::applied || m_kind == Kind::rejected || m_kind == Kind::expired || m_kind == Kind::failed;
}

// --- Change ------------------------------------------------------------------

std::optional<CompanyProposal::Change::Op> CompanyProposal::Change::op() const
{
    static const std::pair<const char *, Op> ops[] = {
        {"add_agent", Op::addAgent},
        {"update_agent", Op::updateAgent},
        {"remove_agent", Op::removeAgent},
        {"add_squad", Op::addSquad},
        {"set_squad_members", Op::setSquadMembers},
        {"update_company", Op::updateCompany},
        {"set_budget", Op::setBudget},
        {"add_mission_schedule", Op::addMissionSchedule},
        {"remove_mission_schedule", Op::removeMissionSchedule},
        {"set_approval_policy", Op::setApprovalPolicy},
        {"set_agent_schedule", Op::setAgentSchedule},
    };
    for (const auto &entry : ops) {
        if (rawOp == QLatin1String(entry.first))
            return entry.second;
    }
    return std::nullopt;
}

std::optional<CompanyProposal::Change> CompanyProposal::Change::fromJSON(qint64 position,
                                                                         const vrax::JSONObject &object,
                                                                         const QHash<QString, QString> &referenceNames)
{
    const auto rawOp = jsonText(object, QStringLiteral("op"));
    if (!rawOp)
        return std::nullopt;
    const std::optional<vrax::JSONObject> after = jsonObject(object, QStringLiteral("after"));
    Change change;
    change.rawOp = *rawOp;
    change.index = jsonInteger(object, QStringLiteral("index")).value_or(position);
    if (const auto targetName = jsonText(object, QStringLiteral("target_name"))) {
        change.target = *targetName;
    } else {
        const QString target = jsonText(object, QStringLiteral("target")).value_or(QString());
        static const QLatin1String refPrefix("$ref:");
        change.target = target.startsWith(refPrefix) ? referenceNames.value(target.mid(refPrefix.size())) : target;
    }
    change.summary = jsonText(object, QStringLiteral("summary")).value_or(*rawOp);
    change.limitUSD = jsonReal(after, QStringLiteral("limit_usd"));
    change.period = jsonText(after, QStringLiteral("period"));
    change.cron = jsonText(after, QStringLiteral("cron"));
    change.timeZone = jsonText(after, QStringLiteral("timezone"));
    change.shape = ScheduleShape::fromJSON(jsonObject(object, QStringLiteral("schedule_shape")));
    change.before = jsonObject(object, QStringLiteral("before")).value_or(vrax::JSONObject());
    change.after = after.value_or(vrax::JSONObject());
    if (const auto names = jsonObject(object, QStringLiteral("names"))) {
        QHash<QString, QString> texts;
        bool allTexts = true;
        for (const auto &entry : *names) {
            if (entry.value.kind() != vrax::JSONValue::Kind::String) {
                allTexts = false;
                break;
            }
            texts.insert(entry.key, entry.value.asString());
        }
        if (allTexts)
            change.names = texts;
    }
    return change;
}

std::optional<QString> CompanyProposal::Change::effectivePeriod() const
{
    if (period)
        return period;
    return jsonAnyText(before, QStringLiteral("period"));
}

QString CompanyProposal::Change::effectiveTimeZone() const
{
    if (timeZone)
        return *timeZone;
    return jsonAnyText(before, QStringLiteral("timezone")).value_or(QStringLiteral("UTC"));
}

QString CompanyProposal::Change::line() const
{
    const auto kind = op();
    if (!kind)
        return summary;
    switch (*kind) {
    case Op::addAgent:
        return quotedTargetLine(
            {QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.op.add_agent", "A line of a proposal's changes"),
             "Add agent \u201C%1\u201D"},
            target);
    case Op::updateAgent:
        return quotedTargetLine(
            {QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.op.update_agent", "A line of a proposal's changes"),
             "Change agent \u201C%1\u201D"},
            target);
    case Op::removeAgent:
        return quotedTargetLine(
            {QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.op.remove_agent", "A line of a proposal's changes"),
             "Remove agent \u201C%1\u201D"},
            target);
    case Op::addSquad:
        return quotedTargetLine(
            {QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.op.add_squad", "A line of a proposal's changes"),
             "Add department \u201C%1\u201D"},
            target);
    case Op::setSquadMembers:
        return quotedTargetLine(
            {QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.op.set_squad_members", "A line of a proposal's changes"),
             "Change who is in \u201C%1\u201D"},
            target);
    case Op::updateCompany:
        return KeyedText{
            QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.op.update_company", "A line of a proposal's changes"),
            "Change the company profile"}
            .text(proposalTextContext);
    case Op::setBudget:
        if (!limitUSD)
            return summary;
        return KeyedText{QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.op.set_budget",
                                            "A line of a proposal's changes; the arguments are an amount and a "
                                            "period word"),
                         "Set the spend cap to %1 a %2"}
            .text(proposalTextContext)
            .arg(formattedUSD(*limitUSD, QLocale()), periodWord(effectivePeriod()));
    case Op::addMissionSchedule:
        return quotedTargetLine({QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.op.add_mission_schedule",
                                                    "A line of a proposal's changes"),
                                 "Schedule mission \u201C%1\u201D"},
                                target);
    case Op::removeMissionSchedule:
        break;
    case Op::setApprovalPolicy:
        return KeyedText{
            QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.op.set_approval_policy", "A line of a proposal's changes"),
            "Change which actions ask first"}
            .text(proposalTextContext);
    case Op::setAgentSchedule: {
        const vrax::JSONValue *enabled = after.find(QStringLiteral("enabled"));
        if (enabled && enabled->kind() == vrax::JSONValue::Kind::Bool && !enabled->boolValue().value_or(true))
            break;
        std::optional<QString> expression = shape ? shape->cron() : std::nullopt;
        if (!expression)
            expression = cron;
        if (!expression)
            return summary;
        return KeyedText{QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.op.set_agent_schedule",
                                            "A line of a proposal's changes; the arguments are an agent and its "
                                            "schedule in words"),
                         "Run \u201C%1\u201D %2"}
            .text(proposalTextContext)
            .arg(target, ScheduleShape::describe(*expression, effectiveTimeZone(), true, Calendar::current()));
    }
    }
    return quotedTargetLine(
        {QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.op.remove_mission_schedule", "A line of a proposal's changes"),
         "Stop scheduling \u201C%1\u201D"},
        target);
}

// --- Failure -----------------------------------------------------------------

CompanyProposal::Failure CompanyProposal::Failure::fromJSON(const vrax::JSONObject &failure,
                                                            const vrax::JSONObject &proposal)
{
    const std::optional<vrax::JSONObject> details = jsonObject(failure, QStringLiteral("details"));
    Failure read;
    read.index = jsonInteger(failure, QStringLiteral("index"));
    read.code = jsonText(failure, QStringLiteral("code"));
    read.resource = jsonText(details, QStringLiteral("resource"));
    if (!read.resource)
        read.resource = jsonText(failure, QStringLiteral("resource"));
    read.used = failureFigure(failure, details, QStringLiteral("used"));
    read.limit = failureFigure(failure, details, QStringLiteral("limit"));
    read.message = jsonText(failure, QStringLiteral("message")).value_or(QString());
    const QSet<qint64> rolledBack = proposalIndexes(proposal, QStringLiteral("rolled_back"));
    for (const qint64 index : proposalIndexes(proposal, QStringLiteral("applied"))) {
        if (!rolledBack.contains(index))
            read.stayed.append(index);
    }
    std::sort(read.stayed.begin(), read.stayed.end());
    return read;
}

QString CompanyProposal::Failure::resourceWords(const std::optional<QString> &resource)
{
    if (!resource)
        return {};
    const QString &r = *resource;
    if (r == QLatin1String("agents") || r == QLatin1String("agent"))
        return KeyedText{QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.resource.agents", "A resource of the plan"),
                         "agents"}
            .text(proposalTextContext);
    if (r == QLatin1String("teams") || r == QLatin1String("team") || r == QLatin1String("squads")
        || r == QLatin1String("squad"))
        return KeyedText{QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.resource.teams", "A resource of the plan"),
                         "departments"}
            .text(proposalTextContext);
    if (r == QLatin1String("knowledge_bases") || r == QLatin1String("knowledge_base"))
        return KeyedText{
            QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.resource.knowledge_bases", "A resource of the plan"),
            "knowledge bases"}
            .text(proposalTextContext);
    if (r == QLatin1String("mcp_servers") || r == QLatin1String("mcp_server"))
        return KeyedText{
            QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.resource.mcp_servers", "A resource of the plan"),
            "MCP servers"}
            .text(proposalTextContext);
    if (r == QLatin1String("workspaces") || r == QLatin1String("workspace"))
        return KeyedText{
            QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.resource.workspaces", "A resource of the plan"),
            "file workspaces"}
            .text(proposalTextContext);
    return r;
}

std::optional<QString> CompanyProposal::Failure::text() const
{
    if (!code)
        return std::nullopt;
    const QString &c = *code;
    if (c == QLatin1String("resource_limit_reached")) {
        if (!resource)
            return KeyedText{QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.failure.resource_limit_unknown",
                                                "Applying failed on a plan limit; the resource was not reported"),
                             "A limit of the plan is reached"}
                .text(proposalTextContext);
        if (!used || !limit)
            return KeyedText{QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.failure.resource_limit_bare",
                                                "Applying failed on a plan limit; the argument is the resource"),
                             "The plan's limit on %1 is reached"}
                .text(proposalTextContext)
                .arg(resourceWords(resource));
        const QLocale locale;
        return KeyedText{QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.failure.resource_limit",
                                            "Applying failed on a plan limit; the arguments are the resource, how "
                                            "many are in use and how many are allowed"),
                         "The plan's limit on %1 is reached (%2 of %3)"}
            .text(proposalTextContext)
            .arg(resourceWords(resource), locale.toString(*used), locale.toString(*limit));
    }
    static const KeyedText coded[] = {
        {QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.failure.validation", "Words a failure code"),
         "Something in the change isn't valid"},
        {QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.failure.forbidden", "Words a failure code"),
         "Your role or key doesn't allow one of these changes"},
        {QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.failure.not_found", "Words a failure code"),
         "Something it changes no longer exists"},
        {QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.failure.conflict", "Words a failure code"),
         "Something changed meanwhile"},
        {QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.failure.rate_limited", "Words a failure code"),
         "Too many requests just now; try again shortly"},
        {QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.failure.internal", "Words a failure code"),
         "The platform failed while applying it"},
    };
    static const char *const codes[] = {"VALIDATION_ERROR", "FORBIDDEN",    "NOT_FOUND",
                                        "CONFLICT",         "RATE_LIMITED", "INTERNAL_ERROR"};
    for (size_t i = 0; i < std::size(codes); ++i) {
        if (c == QLatin1String(codes[i]))
            return coded[i].text(proposalTextContext);
    }
    return std::nullopt;
}

// --- Proposal ----------------------------------------------------------------

std::optional<CompanyProposal> CompanyProposal::fromJSON(const vrax::JSONObject &object)
{
    const auto id = jsonText(object, QStringLiteral("proposal_id"));
    if (!id)
        return std::nullopt;
    const std::optional<vrax::JSONObject> proposedBy = jsonObject(object, QStringLiteral("proposed_by"));
    const std::optional<vrax::JSONObject> failure = jsonObject(object, QStringLiteral("failure"));

    QHash<QString, QString> referenceNames;
    for (const vrax::JSONObject &operation : jsonObjectList(object, QStringLiteral("operations"))) {
        const auto ref = jsonText(operation, QStringLiteral("ref"));
        if (!ref)
            continue;
        std::optional<vrax::JSONObject> named = jsonObject(operation, QStringLiteral("agent"));
        if (!named)
            named = jsonObject(operation, QStringLiteral("squad"));
        if (const auto name = jsonText(named, QStringLiteral("name")))
            referenceNames.insert(*ref, *name);
    }

    CompanyProposal proposal;
    proposal.id = *id;
    const vrax::JSONValue *diff = object.find(QStringLiteral("diff"));
    const bool diffIsArray = diff && diff->kind() == vrax::JSONValue::Kind::Array;
    const JSONObjectList diffObjects = jsonObjectList(diff ? std::optional<vrax::JSONValue>(*diff) : std::nullopt);
    for (qsizetype i = 0; i < diffObjects.size(); ++i) {
        if (auto change = Change::fromJSON(i, diffObjects[i], referenceNames))
            proposal.changes.append(std::move(*change));
    }
    proposal.status = Status::fromWire(jsonText(object, QStringLiteral("status")).value_or(QStringLiteral("pending")));
    proposal.summary = jsonText(object, QStringLiteral("summary")).value_or(QString());
    proposal.rationale = jsonText(object, QStringLiteral("rationale"));
    const std::optional<qint64> baseVersion = jsonInteger(object, QStringLiteral("base_version"));
    proposal.baseVersion = baseVersion.value_or(0);
    if (const auto role = jsonText(object, QStringLiteral("required_role")))
        proposal.requiredRole = WorkspaceRole::fromWire(*role);
    const bool knownRole = proposal.requiredRole && proposal.requiredRole->kind() != WorkspaceRole::Kind::other;
    proposal.isComplete = jsonReal(object, QStringLiteral("base_version")).has_value() && diffIsArray
                          && !proposal.changes.isEmpty() && knownRole
                          && diff->asArray().size() == proposal.changes.size();
    proposal.estimatedMonthlyCostUSD = jsonReal(object, QStringLiteral("estimated_monthly_cost_usd"));
    if (const auto irreversible = jsonBoolean(object, QStringLiteral("irreversible"))) {
        proposal.isIrreversible = *irreversible;
    } else {
        proposal.isIrreversible = std::any_of(diffObjects.begin(), diffObjects.end(), [](const vrax::JSONObject &c) {
            return jsonBoolean(c, QStringLiteral("irreversible")) == true;
        });
    }
    proposal.createdAt = parseISO8601Date(jsonText(object, QStringLiteral("created_at")));
    proposal.expiresAt = parseISO8601Date(jsonText(object, QStringLiteral("expires_at")));
    proposal.sessionId = jsonText(proposedBy, QStringLiteral("session_id"));
    proposal.appliedVersion = jsonInteger(object, QStringLiteral("version"));
    if (failure)
        proposal.failure = Failure::fromJSON(*failure, object);
    proposal.rejectReason = jsonText(object, QStringLiteral("reject_reason"));
    return proposal;
}

QList<CompanyProposal> CompanyProposal::listFromJSON(const QByteArray &body)
{
    vrax::JSONValue reply;
    try {
        reply = vrax::parseJSON(body);
    } catch (...) {
        throw AppError::fromCurrentException();
    }
    QList<CompanyProposal> proposals;
    if (reply.kind() != vrax::JSONValue::Kind::Object)
        return proposals;
    for (const vrax::JSONObject &object : jsonObjectList(reply.asObject(), QStringLiteral("proposals"))) {
        if (auto proposal = fromJSON(object))
            proposals.append(std::move(*proposal));
    }
    return proposals;
}

QString CompanyProposal::failureLine() const
{
    if (!failure)
        return {};
    const QString words = failure->text().value_or(failure->message);
    QString changeLine;
    if (failure->index) {
        const auto it = std::find_if(changes.begin(), changes.end(),
                                     [&](const Change &change) { return change.index == *failure->index; });
        if (it != changes.end())
            changeLine = it->line();
    }
    QStringList parts;
    for (const QString &part : {words, changeLine}) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QStringLiteral(": "));
}

QString CompanyProposal::periodWord(const std::optional<QString> &period)
{
    if (period == QStringLiteral("weekly"))
        return KeyedText{
            QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.period.week", "The period of a spend cap, after 'a'"),
            "week"}
            .text(proposalTextContext);
    if (period == QStringLiteral("daily"))
        return KeyedText{
            QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.period.day", "The period of a spend cap, after 'a'"), "day"}
            .text(proposalTextContext);
    return KeyedText{
        QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.period.month", "The period of a spend cap, after 'a'"), "month"}
        .text(proposalTextContext);
}

QString CompanyProposal::roleWord(const WorkspaceRole &role)
{
    switch (role.kind()) {
    case WorkspaceRole::Kind::viewer:
        return KeyedText{
            QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.role.viewer", "The role a proposal needs, inside a note"),
            "Viewer"}
            .text(proposalTextContext);
    case WorkspaceRole::Kind::developer:
        return KeyedText{QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.role.developer",
                                            "The role a proposal needs, inside a note"),
                         "Developer"}
            .text(proposalTextContext);
    case WorkspaceRole::Kind::admin:
        return KeyedText{
            QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.role.admin", "The role a proposal needs, inside a note"),
            "Administrator"}
            .text(proposalTextContext);
    case WorkspaceRole::Kind::owner:
        return KeyedText{
            QT_TRANSLATE_NOOP3("CompanyProposal", "proposal.role.owner", "The role a proposal needs, inside a note"),
            "Owner"}
            .text(proposalTextContext);
    case WorkspaceRole::Kind::other:
        break;
    }
    return role.otherText();
}

} // namespace velko
