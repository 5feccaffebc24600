#include "app/company/CompanyBlueprint.h"

#include <gtest/gtest.h>

using namespace velko;
using BP = CompanyBlueprint;

namespace {

TEST(CompanyBlueprintTest, OnlyAnObjectReadsAndAnEmptyOneGivesDefaults)
{
    for (const char *body : {"[]", "null", "\"x\"", "not json"})
        EXPECT_FALSE(BP::parse(body)) << body;
    const auto empty = BP::parse("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, BP());
}

TEST(CompanyBlueprintTest, VersionFallsBackToTheProfileAndABrokenCompanyLeavesNoProfile)
{
    const QByteArray company = R"("company": {"company_id": "c1", "name": "Acme", "version": 3})";
    struct Row
    {
        QByteArray body;
        qint64 version;
        bool hasProfile;
    };
    const Row rows[] = {
        {"{" + company + R"(, "version": 7})", 7, true},
        {"{" + company + "}", 3, true},
        {"{" + company + R"(, "version": "7"})", 3, true},
        {R"({"company": {"name": "No id", "version": 3}, "departments": [{"squad_id": "d"}]})", 0, false},
    };
    for (const Row &row : rows) {
        const auto blueprint = BP::parse(row.body);
        ASSERT_TRUE(blueprint) << row.body.constData();
        EXPECT_EQ(blueprint->version, row.version) << row.body.constData();
        EXPECT_EQ(blueprint->profile.has_value(), row.hasProfile) << row.body.constData();
    }
    EXPECT_EQ(BP::parse(rows[3].body)->departments.size(), 1) << "the rest still reads";
}

TEST(CompanyBlueprintTest, ReadsTheCompanyLenientlyDroppingElementsWithoutIdentity)
{
    const auto blueprint = BP::parse(R"({
        "chief_of_staff": {"agent_id": "cos", "name": "Max"},
        "agents": [{"agent_id": "a1", "approval_required_tools": ["search", 3, ""], "scheduled": 1},
                   {"agent_id": "a2", "is_chief_of_staff": true}, {"agent_id": "cos"}, {"agent_id": ""}, {"name": "x"}],
        "departments": [{"squad_id": "d1", "members": [{"agent_id": "a1"}, {"name": "nobody"}, {"agent_id": ""}]},
                        {"squad_id": ""}],
        "missions": {"active": 2, "total": 9.5, "recent": [{"mission_id": "m1"}, {"goal": "x"}]},
        "schedules": [{"kind": "mission", "agent_id": "a1"},
                      {"agent_id": "a1", "agent_name": "Ada", "status": "Active", "next_fire_at": "soon"},
                      {"schedule_id": "s2", "status": "active", "next_fire_at": "2025-03-04T05:06:07Z",
                       "shape": {"every": "day", "time": "9:30"}}],
        "knowledge_sources": [{"knowledge_base_id": "k1", "documents": 4}, {"name": "x"}],
        "integrations": [{"id": "i1", "kind": "mcp_server"}, {"kind": "x"}],
        "governance": {"external_action_code": "per_agent_autonomy", "external_action_policy": "Ask first"},
        "entitlements": {"plan": "pro",
                         "resources": {"workspaces": {"count": 2}, "agents": {"count": 3, "limit": 5, "over_by": 0},
                                       "teams": {"limit": 2}, "x": 5},
                         "usage": {"period": "2025-03"}},
        "budget": {},
        "missing_setup": [{"code": "NO_BUDGET"}, {"code": "no_budget", "message": "x"}, {"message": "y"}]
    })");
    ASSERT_TRUE(blueprint);
    EXPECT_EQ(blueprint->chiefOfStaff->name, "Max");
    ASSERT_EQ(blueprint->agents.size(), 1) << "the chief of staff is never among the agents";
    EXPECT_EQ(blueprint->agents[0].name, "a1");
    EXPECT_EQ(blueprint->agents[0].askFirstTools, QStringList({"search", ""}));
    EXPECT_TRUE(blueprint->agents[0].isScheduled);
    ASSERT_EQ(blueprint->departments.size(), 1);
    EXPECT_EQ(blueprint->departments[0].name, "d1");
    EXPECT_EQ(blueprint->departments[0].members.size(), 1);
    EXPECT_EQ(blueprint->activeMissions, 2);
    EXPECT_EQ(blueprint->totalMissions, 9);
    EXPECT_EQ(blueprint->recentMissions, QList<BP::Mission>({{"m1", "m1", ""}}));

    ASSERT_EQ(blueprint->schedules.size(), 2) << "a mission schedule needs its own identifier";
    EXPECT_EQ(blueprint->schedules[0].id, "a1");
    EXPECT_EQ(blueprint->schedules[0].name, "Ada");
    EXPECT_FALSE(blueprint->schedules[0].isActive);
    EXPECT_FALSE(blueprint->schedules[0].nextFireAt);
    EXPECT_TRUE(blueprint->schedules[1].isActive);
    EXPECT_TRUE(blueprint->schedules[1].nextFireAt);
    EXPECT_TRUE(blueprint->schedules[1].shape);

    EXPECT_EQ(blueprint->knowledge, QList<BP::Knowledge>({{"k1", "k1", 4}}));
    EXPECT_EQ(blueprint->integrations, QList<BP::Integration>({{"i1", "i1", true, ""}}));
    EXPECT_EQ(blueprint->outwardActions, BP::OutwardActions(BP::PerAgentAutonomy{}));
    EXPECT_EQ(blueprint->externalActionPolicy, QStringLiteral("Ask first"));
    EXPECT_EQ(blueprint->plan, QStringLiteral("pro"));
    EXPECT_EQ(blueprint->resources, QList<BP::Resource>({{"agents", 3, 5, 0}, {"workspaces", 2, std::nullopt, 0}}));
    EXPECT_FALSE(blueprint->usage) << "a usage needs its runs";
    EXPECT_EQ(blueprint->budget, BP::Budget());
    ASSERT_EQ(blueprint->missing.size(), 2);
    EXPECT_EQ(blueprint->missing[0].message, "NO_BUDGET");
    EXPECT_EQ(blueprint->missing[0].code(), BP::Missing::Code::noBudget);
    EXPECT_FALSE(blueprint->missing[1].code());

    const auto other = BP::parse(R"({"governance": {"external_action_code": "Approval_Required"}, "budget": "none"})");
    EXPECT_FALSE(other->outwardActions);
    EXPECT_FALSE(other->budget);
    EXPECT_EQ(BP::parse(R"({"governance": {"external_action_code": "approval_required"}})")->outwardActions,
              BP::OutwardActions(BP::ApprovalRequired{}));
}

} // namespace
