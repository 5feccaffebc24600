#include "app/company/CompanyBlueprint.h"

#include "app/company/CompanyJSONFields.h"
#include "app/foundation/service/AppError.h"
#include "app/foundation/text/DateText.h"

#include <algorithm>

namespace velko {

using vrax::JSONObject;
using vrax::JSONValue;

namespace {

std::optional<CompanyBlueprint::Agent> blueprintAgent(const std::optional<JSONObject> &object)
{
    const std::optional<QString> id = jsonText(object, "agent_id");
    if (!id)
        return std::nullopt;
    return CompanyBlueprint::Agent{*id,
                                   jsonText(object, "name").value_or(*id),
                                   jsonText(object, "role"),
                                   jsonText(object, "description"),
                                   jsonTextList(object, "approval_required_tools"),
                                   jsonFlag(object, "scheduled"),
                                   jsonFlag(object, "is_chief_of_staff")};
}

std::optional<CompanyBlueprint::Schedule> blueprintSchedule(const JSONObject &object)
{
    CompanyBlueprint::Schedule schedule;
    schedule.isMission = jsonText(object, "kind") == u"mission";
    std::optional<QString> id = jsonText(object, "schedule_id");
    // A mission schedule needs its own identifier; an agent's schedule may
    // stand under its agent's.
    if (!id && !schedule.isMission)
        id = jsonText(object, "agent_id");
    if (!id)
        return std::nullopt;
    schedule.id = *id;
    schedule.agentName = jsonText(object, "agent_name");
    schedule.name = jsonText(object, "name").value_or(schedule.agentName.value_or(*id));
    schedule.isActive = jsonText(object, "status") == u"active";
    schedule.nextFireAt = parseISO8601Date(jsonText(object, "next_fire_at"));
    schedule.cron = jsonText(object, "cron");
    schedule.shape = ScheduleShape::fromJSON(jsonObject(object, "shape"));
    schedule.timeZone = jsonText(object, "timezone");
    return schedule;
}

std::optional<CompanyProfile> blueprintProfile(const std::optional<JSONObject> &company)
{
    if (!company)
        return std::nullopt;
    try {
        return CompanyProfile::fromCompanyReply(JSONValue(*company));
    } catch (const AppError &) {
        return std::nullopt; // the rest of the blueprint still reads
    }
}

} // namespace

std::optional<CompanyBlueprint::Missing::Code> CompanyBlueprint::Missing::code() const
{
    if (rawCode == u"NO_OBJECTIVE")
        return Code::noObjective;
    if (rawCode == u"NO_TIMEZONE")
        return Code::noTimezone;
    if (rawCode == u"NO_CHIEF_OF_STAFF")
        return Code::noChiefOfStaff;
    if (rawCode == u"NO_AGENTS")
        return Code::noAgents;
    if (rawCode == u"NO_BUDGET")
        return Code::noBudget;
    if (rawCode == u"NO_SCHEDULE")
        return Code::noSchedule;
    return std::nullopt;
}

std::optional<CompanyBlueprint> CompanyBlueprint::parse(const QByteArray &body)
{
    const std::optional<JSONObject> root = companyJSONDocument(body);
    if (!root)
        return std::nullopt;
    CompanyBlueprint blueprint;
    blueprint.profile = blueprintProfile(jsonObject(root, "company"));
    blueprint.chiefOfStaff = blueprintAgent(jsonObject(root, "chief_of_staff"));
    const std::optional<JSONObject> missions = jsonObject(root, "missions");
    const std::optional<JSONObject> governance = jsonObject(root, "governance");
    const std::optional<JSONObject> entitlements = jsonObject(root, "entitlements");

    if (const std::optional<JSONObject> resources = jsonObject(entitlements, "resources")) {
        for (auto it = resources->begin(); it != resources->end(); ++it) {
            if (it.value().kind() != JSONValue::Kind::Object)
                continue;
            const JSONObject &quota = it.value().asObject();
            const std::optional<qint64> count = jsonInteger(quota, "count");
            if (count)
                blueprint.resources.append(
                    {it.key(), *count, jsonInteger(quota, "limit"), jsonInteger(quota, "over_by").value_or(0)});
        }
        std::sort(blueprint.resources.begin(), blueprint.resources.end(),
                  [](const Resource &a, const Resource &b) { return a.id < b.id; });
    }
    const std::optional<JSONObject> usage = jsonObject(entitlements, "usage");
    const std::optional<QString> period = jsonText(usage, "period");
    const std::optional<qint64> runs = jsonInteger(usage, "runs");
    if (period && runs)
        blueprint.usage = Usage{*period, *runs};

    blueprint.version = jsonInteger(root, "version").value_or(blueprint.profile ? blueprint.profile->version : 0);

    for (const JSONObject &object : jsonObjectList(root, "departments")) {
        const std::optional<QString> id = jsonText(object, "squad_id");
        if (!id)
            continue;
        Department department{*id,
                              jsonText(object, "name").value_or(*id),
                              jsonText(object, "description"),
                              jsonText(object, "lead_agent_id"),
                              {}};
        for (const JSONObject &member : jsonObjectList(object, "members"))
            if (const std::optional<QString> memberId = jsonText(member, "agent_id"))
                department.members.append({*memberId, jsonText(member, "name"), jsonText(member, "role")});
        blueprint.departments.append(std::move(department));
    }
    for (const JSONObject &object : jsonObjectList(root, "agents")) {
        std::optional<Agent> agent = blueprintAgent(object);
        if (!agent || agent->isChiefOfStaff || (blueprint.chiefOfStaff && agent->id == blueprint.chiefOfStaff->id))
            continue;
        blueprint.agents.append(std::move(*agent));
    }

    blueprint.activeMissions = jsonInteger(missions, "active").value_or(0);
    blueprint.totalMissions = jsonInteger(missions, "total").value_or(0);
    for (const JSONObject &object : jsonObjectList(missions, "recent"))
        if (const std::optional<QString> id = jsonText(object, "mission_id"))
            blueprint.recentMissions.append(
                {*id, jsonText(object, "goal").value_or(*id), jsonText(object, "status").value_or(QString())});
    for (const JSONObject &object : jsonObjectList(root, "schedules"))
        if (std::optional<Schedule> schedule = blueprintSchedule(object))
            blueprint.schedules.append(std::move(*schedule));
    for (const JSONObject &object : jsonObjectList(root, "knowledge_sources"))
        if (const std::optional<QString> id = jsonText(object, "knowledge_base_id"))
            blueprint.knowledge.append({*id, jsonText(object, "name").value_or(*id), jsonInteger(object, "documents")});
    for (const JSONObject &object : jsonObjectList(root, "integrations"))
        if (const std::optional<QString> id = jsonText(object, "id"))
            blueprint.integrations.append({*id, jsonText(object, "name").value_or(*id),
                                           jsonText(object, "kind") == u"mcp_server",
                                           jsonText(object, "status").value_or(QString())});

    blueprint.askFirstTools = jsonTextList(governance, "approval_required_tools");
    const std::optional<QString> outwardCode = jsonText(governance, "external_action_code");
    if (outwardCode == u"approval_required")
        blueprint.outwardActions = ApprovalRequired{};
    else if (outwardCode == u"per_agent_autonomy")
        blueprint.outwardActions = PerAgentAutonomy{jsonTextList(governance, "agents_acting_alone")};
    blueprint.externalActionPolicy = jsonText(governance, "external_action_policy");
    blueprint.plan = jsonText(entitlements, "plan");

    if (const std::optional<JSONObject> budget = jsonObject(root, "budget"))
        blueprint.budget = Budget{jsonReal(budget, "limit_usd"), jsonReal(budget, "spent_usd"),
                                  jsonFlag(budget, "hard_limit_reached"), jsonText(budget, "period")};
    for (const JSONObject &object : jsonObjectList(root, "missing_setup"))
        if (const std::optional<QString> code = jsonText(object, "code"))
            blueprint.missing.append({*code, jsonText(object, "message").value_or(*code)});
    return blueprint;
}

} // namespace velko
