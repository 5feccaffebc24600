#include "app/agents/AgentConfigurationValues.h"

#include "sdk/core/JSONReader.h"

#include <gtest/gtest.h>

#include <algorithm>

using velko::AgentConfigurationSnapshot;
using velko::AgentIntegrationChoice;
using velko::AgentMCPChoice;
using velko::AutonomyLevel;
using Access = AgentIntegrationChoice::EffectiveAccess;

namespace {

vrax::JSONObject object(const QByteArray &text)
{
    return vrax::parseJSON(text).asObject();
}

TEST(AgentConfigurationValuesTest, ExactEqualityTellsLargeIntegersApart)
{
    EXPECT_TRUE(velko::exactlyEqual(vrax::parseJSON("9007199254740993"), vrax::parseJSON("9007199254740993")));
    // One double, two integers.
    EXPECT_EQ(vrax::parseJSON("9007199254740993"), vrax::parseJSON("9007199254740992"));
    EXPECT_FALSE(velko::exactlyEqual(vrax::parseJSON("[9007199254740993]"), vrax::parseJSON("[9007199254740992]")));
    EXPECT_FALSE(velko::exactlyEqual(object(R"({"a":{"n":18446744073709551615}})"),
                                     object(R"({"a":{"n":18446744073709551614}})")));
    EXPECT_TRUE(
        velko::exactlyEqual(object(R"({"a":1,"b":[true,null,"x"]})"), object(R"({"b":[true,null,"x"],"a":1.0})")));
    EXPECT_FALSE(velko::exactlyEqual(object(R"({"a":1})"), object(R"({"a":1,"b":2})")));
}

TEST(AgentConfigurationValuesTest, SnapshotReadings)
{
    AgentConfigurationSnapshot snapshot{"A", object(R"({"autonomy":{"level":"full_auto"},
        "specs":[{"spec_id":"@a/b","version":"1.0"},7,{"spec_id":3}],
        "tool_overrides":[],"auto_approve_tools":["x"]})")};
    EXPECT_EQ(snapshot.autonomy(), AutonomyLevel::fullAuto);
    const auto skills = snapshot.skills();
    ASSERT_EQ(skills.size(), 2);
    EXPECT_EQ(skills[0].id(), "@a/b");
    EXPECT_EQ(skills[0].version(), "1.0");
    EXPECT_EQ(skills[1].id(), "");
    EXPECT_TRUE(snapshot.hasToolOverrides());

    snapshot.raw =
        object(R"({"autonomy":{"level":"Manual"},"specs":{},"tool_overrides":"x","approval_required_tools":[]})");
    EXPECT_FALSE(snapshot.autonomy());
    EXPECT_TRUE(snapshot.skills().isEmpty());
    EXPECT_FALSE(snapshot.hasToolOverrides());
}

TEST(AgentConfigurationValuesTest, IntegrationAccess)
{
    struct Case
    {
        QByteArray record;
        bool inOwnList;
        Access access;
    };
    const Case cases[] = {
        {R"({"assigned_agent_ids":[]})", true, Access::explicit_},
        {R"({})", false, Access::inherited},
        {R"({"assigned_agent_ids":null})", false, Access::inherited},
        {R"({"assigned_agent_ids":[]})", false, Access::notAssigned},
        {R"({"assigned_agent_ids":["other"]})", false, Access::notAssigned},
        {R"({"assigned_agent_ids":["a1"]})", false, Access::unknown},
        {R"({"assigned_agent_ids":"a1"})", false, Access::unknown},
    };
    for (const Case &c : cases) {
        const auto choice = AgentIntegrationChoice::make("i", object(c.record),
                                                         c.inOwnList ? QSet<QString>{"i"} : QSet<QString>{}, "a1");
        EXPECT_EQ(choice.effectiveAccess, c.access) << c.record.constData();
        EXPECT_EQ(choice.isExplicitlyAssigned, c.inOwnList);
    }
    const auto bare = AgentIntegrationChoice::make("i", {}, {}, "a1");
    EXPECT_EQ(bare.name, "i");
    EXPECT_EQ(bare.connectorID, "");
    EXPECT_EQ(bare.status, "unknown");
}

TEST(AgentConfigurationValuesTest, ServiceConnectionFields)
{
    const auto full = AgentMCPChoice::make(
        "s",
        object(
            R"({"name":"S","enabled":true,"status":"ok","capabilities":["a",1,"b"],"auth":{"oauth":{"needs_reauth":true}}})"),
        {"s"});
    EXPECT_TRUE(full.isEnabled);
    EXPECT_TRUE(full.isConnected);
    EXPECT_TRUE(full.hasWorkspaceMetadata);
    EXPECT_TRUE(full.needsReauth);
    EXPECT_EQ(full.capabilities, QStringList({"a", "b"}));

    const auto loose = AgentMCPChoice::make("s", object(R"({"enabled":"yes","auth":{"oauth":{}}})"), {});
    EXPECT_FALSE(loose.isEnabled);
    EXPECT_FALSE(loose.hasWorkspaceMetadata);
    EXPECT_FALSE(loose.needsReauth);
    EXPECT_FALSE(loose.isConnected);
    EXPECT_EQ(loose.status, "unknown");
}

TEST(AgentConfigurationValuesTest, NamesSortByTheirNumbers)
{
    QStringList names = {"Server 10", "server 2", "Alpha"};
    std::sort(names.begin(), names.end(), velko::nameLessThan);
    EXPECT_EQ(names, QStringList({"Alpha", "server 2", "Server 10"}));
}

} // namespace
