// An agent's approval policy as read from its record and spec catalog, the
// behaviour of one tool under it, and the bodies of the writes that change it.
#include "app/settings/ApprovalPolicy.h"
#include "tests/support/Decoding.h"

#include <gtest/gtest.h>

using velko::ActionRule;
using velko::ApprovalPolicy;
using velko::AutonomyLevel;
using velko::TrustLevel;
using velkotest::json;

namespace {

ApprovalPolicy policyOf(const QByteArray &agent, const std::optional<QByteArray> &catalog = std::nullopt)
{
    return ApprovalPolicy::parse(json(agent), catalog ? std::optional(json(*catalog)) : std::nullopt);
}

vrax::JSONValue patchOf(const QStringList &tools, bool required, const ApprovalPolicy &policy)
{
    return velko::approvalBody(tools, required, policy).toJSON();
}

} // namespace

TEST(ApprovalPolicy, ReadsLevelOnlyFromExactWireWords)
{
    EXPECT_EQ(policyOf(R"({"autonomy":{"level":"full_auto"}})").level, AutonomyLevel::fullAuto);
    EXPECT_EQ(policyOf(R"({"autonomy":{"level":"FULL_AUTO"}})").level, std::nullopt);
    EXPECT_EQ(policyOf(R"({"autonomy":{"level":2}})").level, std::nullopt);
    EXPECT_EQ(policyOf(R"({"name":"Ada"})").level, std::nullopt);
    EXPECT_EQ(policyOf(R"([1,2])").groups.size(), 0);
}

TEST(ApprovalPolicy, LevelWriteKeepsEveryOtherAutonomyMember)
{
    const ApprovalPolicy policy =
        policyOf(R"({"autonomy":{"level":"manual","budget":12,"note":"x","extra":{"a":[1]},"gone":null}})");
    EXPECT_EQ(vrax::JSONValue(velko::levelBody(AutonomyLevel::fullAuto, policy)),
              json(R"({"autonomy":{"level":"full_auto","budget":12,"note":"x","extra":{"a":[1]},"gone":null}})"));
    EXPECT_EQ(vrax::JSONValue(velko::levelBody(AutonomyLevel::approveRisky, policyOf("{}"))),
              json(R"({"autonomy":{"level":"approve_risky"}})"));
}

TEST(ApprovalPolicy, ReadsListsAndOverridesSkippingMalformedEntries)
{
    const ApprovalPolicy policy = policyOf(R"({
        "auto_approve_tools": ["b", 3, null, "b", "a"],
        "approval_required_tools": "not a list",
        "tool_overrides": [
            {"tool_name":"x","trust_level":"ask_first"},
            {"trust_level":"never_allow"},
            "x",
            {"tool_name":"x","trust_level":"never_allow"},
            {"tool_name":"y","trust_level":"always_allow"}
        ]})");
    EXPECT_EQ(policy.autoApproved, QStringList({"b", "b", "a"}));
    EXPECT_TRUE(policy.approvalRequired.isEmpty());
    EXPECT_EQ(policy.overrides.value("x"), TrustLevel::neverAllow);
    EXPECT_EQ(policy.overrides.value("y"), TrustLevel::alwaysAllow);
    EXPECT_EQ(policy.overrides.size(), 2);
}

TEST(ApprovalPolicy, GroupsToolsByPackageWithUnplacedToolsLast)
{
    const QByteArray agent = R"({"auto_approve_tools":["zeta","read"],"approval_required_tools":["write"]})";
    const ApprovalPolicy grouped = policyOf(agent, QByteArray(R"({"tools":{
        "write":{"spec_id":"@platform/essentials"},
        "read":{"spec_id":"@platform/essentials"},
        "deploy":{"spec_id":"@acme/ops"},
        "odd":7}})"));
    ASSERT_EQ(grouped.groups.size(), 3);
    EXPECT_EQ(grouped.groups[0].id, "@acme/ops");
    EXPECT_EQ(grouped.groups[1].id, "@platform/essentials");
    EXPECT_EQ(grouped.groups[1].rules.size(), 2);
    EXPECT_EQ(grouped.groups[1].rules[0].id, "read");
    EXPECT_EQ(grouped.groups[1].rules[1].id, "write");
    EXPECT_TRUE(grouped.groups[1].rules[1].isApprovalRequired);
    EXPECT_EQ(grouped.groups[2].id, "");
    ASSERT_EQ(grouped.groups[2].rules.size(), 2);
    EXPECT_EQ(grouped.groups[2].rules[0].id, "odd");
    EXPECT_EQ(grouped.groups[2].rules[1].id, "zeta");

    const ApprovalPolicy flat = policyOf(agent);
    ASSERT_EQ(flat.groups.size(), 1);
    EXPECT_EQ(flat.groups[0].id, "");
    EXPECT_EQ(flat.groups[0].rules.size(), 3);
}

TEST(ApprovalPolicy, EffectiveLevelLetsOverridesWinThenRequiredThenAutomatic)
{
    const struct
    {
        std::optional<TrustLevel> override;
        bool required;
        bool automatic;
        std::optional<AutonomyLevel> result;
    } cases[] = {
        {TrustLevel::alwaysAllow, true, false, AutonomyLevel::fullAuto},
        {TrustLevel::askFirst, false, true, AutonomyLevel::manual},
        {TrustLevel::neverAllow, false, true, std::nullopt},
        {std::nullopt, true, true, AutonomyLevel::manual},
        {std::nullopt, false, true, AutonomyLevel::fullAuto},
        {std::nullopt, false, false, AutonomyLevel::approveRisky},
    };
    for (const auto &c : cases) {
        ActionRule rule;
        rule.id = "t";
        rule.override = c.override;
        rule.isApprovalRequired = c.required;
        rule.isAutoApproved = c.automatic;
        EXPECT_EQ(rule.effectiveLevel(AutonomyLevel::approveRisky), c.result);
    }
}

TEST(ApprovalPolicy, ApprovalWriteChangesOnlyTheChosenToolsAndSendsTheWholePolicy)
{
    const ApprovalPolicy policy = policyOf(R"({
        "auto_approve_tools":["c"],
        "approval_required_tools":["b","a","b","b"],
        "tool_overrides":[{"tool_name":"fixed","trust_level":"always_allow"},
                          {"tool_name":"b","trust_level":"ask_first"}]})");
    EXPECT_EQ(patchOf({"fixed", "c"}, true, policy), json(R"({
        "tool_overrides":[{"tool_name":"b","trust_level":"ask_first"},
                          {"tool_name":"c","trust_level":"ask_first"},
                          {"tool_name":"fixed","trust_level":"always_allow"}],
        "approval_required_tools":["b","a","b","b","c"],
        "auto_approve_tools":["c"]})"));
    EXPECT_EQ(patchOf({"b"}, false, policy), json(R"({
        "tool_overrides":[{"tool_name":"fixed","trust_level":"always_allow"}],
        "approval_required_tools":["a"],
        "auto_approve_tools":["c"]})"));
    EXPECT_EQ(patchOf({"a"}, false, policyOf(R"({"approval_required_tools":["a"]})")),
              json(R"({"tool_overrides":[],"approval_required_tools":[],"auto_approve_tools":[]})"));
}

// An override with a trust level this client does not know must survive a
// rule change: the write sends back the complete override list.
TEST(ApprovalPolicy, OverrideWithUnknownTrustLevelIsKeptAndSentBack)
{
    const ApprovalPolicy policy = policyOf(R"({
        "approval_required_tools":["deploy"],
        "tool_overrides":[{"tool_name":"deploy","trust_level":"ask_twice","until":"friday"},
                          {"tool_name":"read","trust_level":"ask_first"}]})");
    ASSERT_EQ(policy.groups.size(), 1);
    const ActionRule &deploy = policy.groups[0].rules[0];
    EXPECT_EQ(deploy.id, "deploy");
    EXPECT_EQ(deploy.override, std::nullopt);
    EXPECT_TRUE(deploy.hasUnknownOverride);
    EXPECT_TRUE(deploy.hasFixedOverride());

    const vrax::JSONValue keptOverrides = json(R"([
        {"tool_name":"deploy","trust_level":"ask_twice","until":"friday"},
        {"tool_name":"read","trust_level":"ask_first"}])");
    // Another tool's change, and a change of the unknown one itself, both keep it.
    EXPECT_EQ(patchOf({"write"}, true, policy)["tool_overrides"], json(R"([
        {"tool_name":"deploy","trust_level":"ask_twice","until":"friday"},
        {"tool_name":"read","trust_level":"ask_first"},
        {"tool_name":"write","trust_level":"ask_first"}])"));
    const vrax::JSONValue untouched = patchOf({"deploy"}, false, policy);
    EXPECT_EQ(untouched["tool_overrides"], keptOverrides);
    EXPECT_EQ(untouched["approval_required_tools"], json(R"(["deploy"])"));

    // A later known entry for the same tool replaces the unknown one.
    const ApprovalPolicy replaced = policyOf(R"({"tool_overrides":[
        {"tool_name":"deploy","trust_level":"ask_twice"},
        {"tool_name":"deploy","trust_level":"never_allow"}]})");
    EXPECT_TRUE(replaced.unknownOverrides.isEmpty());
    EXPECT_EQ(replaced.overrides.value("deploy"), TrustLevel::neverAllow);
}

TEST(ApprovalPolicy, LevelNamesAndWireWords)
{
    EXPECT_EQ(velko::allAutonomyLevels().size(), 3);
    EXPECT_EQ(velko::autonomyDisplayName(AutonomyLevel::manual), "Ask Before Every Action");
    EXPECT_EQ(velko::autonomyDisplayName(AutonomyLevel::approveRisky), "Ask Before Risky Actions");
    EXPECT_EQ(velko::autonomyToolbarTitle(AutonomyLevel::manual), "Ask: Every Action");
    EXPECT_EQ(velko::autonomyToolbarTitle(AutonomyLevel::approveRisky), "Ask: Risky Actions");
    EXPECT_EQ(velko::autonomyToolbarTitle(AutonomyLevel::fullAuto), "Automatic");
    EXPECT_EQ(velko::trustLevelFromWire("never_allow"), TrustLevel::neverAllow);
    EXPECT_EQ(velko::trustLevelFromWire("Never_Allow"), std::nullopt);
    EXPECT_EQ(velko::trustWireWord(TrustLevel::alwaysAllow), "always_allow");
}

TEST(ApprovalPolicy, ServiceDisplayNames)
{
    const struct
    {
        const char *name;
        std::optional<QString> catalog;
        const char *shown;
    } cases[] = {
        {"Calendar (OAuth)", std::nullopt, "Calendar"},
        {"Mail (IMAP) ", std::nullopt, "Mail"},
        {"Calendar (Personal)", std::nullopt, "Calendar (Personal)"},
        {"(OAuth)", std::nullopt, "(OAuth)"},
        {"calendar", QStringLiteral("Calendar (OAuth)"), "Calendar"},
        {"Notes", QStringLiteral("Calendar"), "Notes"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(velko::serviceDisplayName(c.name, c.catalog), c.shown) << c.name;
}
