#include "app/company/CompanyProposal.h"

#include "app/foundation/service/AppError.h"

#include "sdk/core/JSONReader.h"

#include <gtest/gtest.h>

#include <QtCore/QLocale>

using velko::AppError;
using velko::CompanyProposal;
using velko::WorkspaceRole;
using Kind = CompanyProposal::Status::Kind;
using Op = CompanyProposal::Change::Op;

namespace {

std::optional<CompanyProposal> proposalOf(const QByteArray &json)
{
    return CompanyProposal::fromJSON(vrax::parseJSON(json).asObject());
}

class CompanyProposalTest : public ::testing::Test
{
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

TEST_F(CompanyProposalTest, ReadsACompleteProposal)
{
    const auto proposal = proposalOf(R"({"proposal_id":"p1","status":"pending","summary":"Grow","rationale":"Busy",
        "base_version":4,"required_role":"ADMIN","estimated_monthly_cost_usd":12.5,
        "created_at":"2026-03-04T05:06:07.123Z","expires_at":"soon","proposed_by":{"session_id":"s1"},
        "operations":[{"ref":"r1","agent":{"name":"Ada"}},{"ref":"r2","squad":{"name":"Ops"}},7],
        "diff":[{"op":"add_agent","target":"$ref:r1","irreversible":true},
                {"op":"add_squad","target":"$ref:r2","summary":"Add Ops"},
                {"op":"set_budget","target_name":"Company","target":"$ref:r1","after":{"limit_usd":250,"period":"weekly"}}]})");
    ASSERT_TRUE(proposal);
    EXPECT_EQ(proposal->id, "p1");
    EXPECT_TRUE(proposal->status.is(Kind::pending));
    EXPECT_TRUE(proposal->isComplete);
    EXPECT_EQ(proposal->requiredRole, WorkspaceRole::admin());
    EXPECT_EQ(proposal->estimatedMonthlyCostUSD, 12.5);
    EXPECT_TRUE(proposal->createdAt);
    EXPECT_FALSE(proposal->expiresAt);
    EXPECT_EQ(proposal->sessionId, "s1");
    EXPECT_TRUE(proposal->isIrreversible);
    ASSERT_EQ(proposal->changes.size(), 3);
    EXPECT_EQ(proposal->changes[0].target, "Ada");
    EXPECT_EQ(proposal->changes[0].summary, "add_agent");
    EXPECT_EQ(proposal->changes[1].target, "Ops");
    EXPECT_EQ(proposal->changes[1].line(), "Add department \u201COps\u201D");
    EXPECT_EQ(proposal->changes[2].target, "Company");
    EXPECT_EQ(proposal->changes[2].index, 2);
    EXPECT_EQ(proposal->changes[2].limitUSD, 250);
    EXPECT_EQ(proposal->changes[2].line(), "Set the spend cap to $250.00 a week");
}

TEST_F(CompanyProposalTest, LenientReadingAndCompleteness)
{
    struct Case
    {
        const char *json;
        bool read;
        bool complete;
        qsizetype changes;
    };
    const char *base = R"("base_version":1,"required_role":"owner")";
    const QByteArray b(base);
    const Case cases[] = {
        {R"({"status":"pending"})", false, false, 0},
        {R"({"proposal_id":""})", false, false, 0},
        {R"({"proposal_id":5})", false, false, 0},
        {R"({"proposal_id":"p","base_version":1,"required_role":"owner","diff":[{"op":"add_agent"}]})", true, true, 1},
        // One object without "op" drops that change and makes it incomplete.
        {R"({"proposal_id":"p","base_version":1,"required_role":"owner","diff":[{"op":"a"},{"x":1},{"op":"b"}]})", true,
         false, 2},
        // A number in "diff" is not counted, and makes it incomplete.
        {R"({"proposal_id":"p","base_version":1,"required_role":"owner","diff":[3,{"op":"a"}]})", true, false, 1},
        {R"({"proposal_id":"p","base_version":1,"required_role":"guest","diff":[{"op":"a"}]})", true, false, 1},
        {R"({"proposal_id":"p","required_role":"owner","diff":[{"op":"a"}]})", true, false, 1},
        {R"({"proposal_id":"p","base_version":1,"required_role":"owner","diff":[]})", true, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const auto proposal = proposalOf(c.json);
        ASSERT_EQ(bool(proposal), c.read);
        if (!proposal)
            continue;
        EXPECT_EQ(proposal->isComplete, c.complete);
        EXPECT_EQ(proposal->changes.size(), c.changes);
    }
    const auto numbered = proposalOf(R"({"proposal_id":"p","diff":[7,{"op":"a"},{"op":"b","index":9}]})");
    EXPECT_EQ(numbered->changes[0].index, 0);
    EXPECT_EQ(numbered->changes[1].index, 9);

    EXPECT_TRUE(proposalOf(R"({"proposal_id":"p","status":""})")->status.is(Kind::pending));
    const auto capital = proposalOf(R"({"proposal_id":"p","status":"Applied"})");
    EXPECT_TRUE(capital->status.is(Kind::other));
    EXPECT_EQ(capital->status.otherText(), "Applied");
    EXPECT_EQ(proposalOf(R"({"proposal_id":"p","required_role":"Guest"})")->requiredRole,
              WorkspaceRole::other("Guest"));
    EXPECT_FALSE(proposalOf(R"({"proposal_id":"p","irreversible":false,"diff":[{"op":"a","irreversible":true}]})")
                     ->isIrreversible);
    EXPECT_FALSE(
        proposalOf(R"({"proposal_id":"p","diff":[{"op":"a","target":"$ref:nobody"}]})")->changes[0].target.size());
    EXPECT_FALSE(proposalOf(R"({"proposal_id":"p","diff":[{"op":"Add_Squad","summary":"S"}]})")->changes[0].op());
}

TEST_F(CompanyProposalTest, FailureKeepsWhatStayedAndWordsItself)
{
    const auto proposal = proposalOf(R"({"proposal_id":"p","status":"failed",
        "diff":[{"op":"add_agent","target":"Ada","index":0},{"op":"add_squad","target":"Ops","index":2}],
        "failure":{"index":2,"code":"resource_limit_reached","details":{"resource":"squad","used":3,"limit":3}},
        "applied":[{"index":0},{"index":2},{"index":2},"x"],"rolled_back":[{"index":2}]})");
    ASSERT_TRUE(proposal && proposal->failure);
    EXPECT_EQ(proposal->failure->stayed, QList<qint64>{0});
    EXPECT_EQ(proposal->failureLine(),
              "The plan's limit on departments is reached (3 of 3): Add department \u201COps\u201D");

    const auto oddUsed = proposalOf(R"({"proposal_id":"p","failure":{"used":4,"details":{"used":"4"}},
        "rolled_back":[{"index":1}]})");
    EXPECT_FALSE(oddUsed->failure->used);
    EXPECT_TRUE(oddUsed->failure->stayed.isEmpty());

    struct Case
    {
        const char *failure;
        QString line;
    };
    const Case cases[] = {
        {R"({"code":"SOMETHING_NEW","message":"Quota service down"})", "Quota service down"},
        {R"({"code":"SOMETHING_NEW","message":"Quota service down","index":9})", "Quota service down"},
        {R"({"code":"SOMETHING_NEW"})", ""},
        {R"({"code":"CONFLICT","index":0})", "Something changed meanwhile: Add agent \u201CAda\u201D"},
        {R"({"code":"resource_limit_reached","resource":"mcp_server"})", "The plan's limit on MCP servers is reached"},
        {R"({"code":"resource_limit_reached"})", "A limit of the plan is reached"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failure);
        const auto read = proposalOf(R"({"proposal_id":"p","diff":[{"op":"add_agent","target":"Ada"}],"failure":)"
                                     + QByteArray(c.failure) + "}");
        EXPECT_EQ(read->failureLine(), c.line);
    }
    EXPECT_EQ(proposalOf(R"({"proposal_id":"p"})")->failureLine(), "");
}

TEST_F(CompanyProposalTest, ChangeLinesWordEveryOperation)
{
    struct Case
    {
        const char *change;
        QString line;
    };
    const Case cases[] = {
        {R"({"op":"add_agent","target":"Ada"})", "Add agent \u201CAda\u201D"},
        {R"({"op":"update_agent","target":"Ada"})", "Change agent \u201CAda\u201D"},
        {R"({"op":"remove_agent","target":"Ada"})", "Remove agent \u201CAda\u201D"},
        {R"({"op":"set_squad_members","target":"Ops"})", "Change who is in \u201COps\u201D"},
        {R"({"op":"update_company"})", "Change the company profile"},
        {R"({"op":"set_budget","summary":"Budget","before":{"period":"daily"},"after":{"limit_usd":10}})",
         "Set the spend cap to $10.00 a day"},
        {R"({"op":"set_budget","after":{"limit_usd":10}})", "Set the spend cap to $10.00 a month"},
        {R"({"op":"set_budget","summary":"Budget"})", "Budget"},
        {R"({"op":"add_mission_schedule","target":"Digest"})", "Schedule mission \u201CDigest\u201D"},
        {R"({"op":"remove_mission_schedule","target":"Digest"})", "Stop scheduling \u201CDigest\u201D"},
        {R"({"op":"set_approval_policy"})", "Change which actions ask first"},
        {R"({"op":"set_agent_schedule","target":"Ada","after":{"enabled":false,"cron":"*/30 * * * *"}})",
         "Stop scheduling \u201CAda\u201D"},
        {R"({"op":"set_agent_schedule","target":"Ada","after":{"enabled":true,"cron":"*/30 * * * *","timezone":"UTC"}})",
         "Run \u201CAda\u201D every 30 min"},
        {R"({"op":"set_agent_schedule","target":"Ada","schedule_shape":{"every":"hour","minute":5,"interval":2},
            "after":{"cron":"*/30 * * * *","timezone":"UTC"}})",
         "Run \u201CAda\u201D every 2h"},
        {R"({"op":"set_agent_schedule","target":"Ada","summary":"Reschedule"})", "Reschedule"},
        {R"({"op":"Add_Squad","summary":"Mystery"})", "Mystery"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.change);
        const auto proposal = proposalOf(R"({"proposal_id":"p","diff":[)" + QByteArray(c.change) + "]}");
        ASSERT_EQ(proposal->changes.size(), 1);
        const QString line = proposal->changes[0].line();
        // A zone other than the machine's is named after the words.
        EXPECT_TRUE(line == c.line || line.startsWith(c.line + " (")) << line.toStdString();
    }
    const auto schedule = proposalOf(R"({"proposal_id":"p","diff":[{"op":"set_agent_schedule","target":"Ada",
        "before":{"timezone":"Europe/Kyiv"},"after":{"cron":"0 9 * * *"}}]})");
    EXPECT_EQ(schedule->changes[0].effectiveTimeZone(), "Europe/Kyiv");
    EXPECT_EQ(proposalOf(R"({"proposal_id":"p","diff":[{"op":"x"}]})")->changes[0].effectiveTimeZone(), "UTC");
}

TEST_F(CompanyProposalTest, RolesPeriodsResourcesAndTheInboxList)
{
    EXPECT_EQ(CompanyProposal::roleWord(WorkspaceRole::admin()), "Administrator");
    EXPECT_EQ(CompanyProposal::roleWord(WorkspaceRole::other("Auditor")), "Auditor");
    EXPECT_EQ(CompanyProposal::periodWord(QStringLiteral("monthly")), "month");
    EXPECT_EQ(CompanyProposal::periodWord(std::nullopt), "month");
    EXPECT_EQ(CompanyProposal::Failure::resourceWords(QStringLiteral("workspace")), "file workspaces");
    EXPECT_EQ(CompanyProposal::Failure::resourceWords(QStringLiteral("gpus")), "gpus");
    EXPECT_EQ(CompanyProposal::Failure::resourceWords(std::nullopt), "");

    const auto list =
        CompanyProposal::listFromJSON(R"({"proposals":[{"proposal_id":"a"},3,{"summary":"x"},{"proposal_id":"b"}]})");
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1].id, "b");
    EXPECT_TRUE(CompanyProposal::listFromJSON(R"({"proposals":{}})").isEmpty());
    EXPECT_TRUE(CompanyProposal::listFromJSON(R"([{"proposal_id":"a"}])").isEmpty());
    EXPECT_THROW(CompanyProposal::listFromJSON("not json"), AppError);
}

} // namespace
