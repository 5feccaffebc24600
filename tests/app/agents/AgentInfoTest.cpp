#include "app/agents/AgentInfo.h"

#include "sdk/core/DecodingError.h"
#include "sdk/core/JSONReader.h"

#include <gtest/gtest.h>

using velko::AgentCard;
using velko::AgentCardPage;
using velko::AgentInfo;
using S = AgentInfo::StatusKind;

namespace {

AgentInfo info(const QByteArray &card)
{
    return AgentInfo(AgentCard::fromJSON(vrax::parseJSON(card)));
}

TEST(AgentInfoTest, MinimalCardGivesDefaults)
{
    const AgentInfo agent = info(R"({"agent_id":"a1","name":" Ada "})");
    EXPECT_EQ(agent.id, "a1");
    EXPECT_EQ(agent.name, " Ada ");
    EXPECT_FALSE(agent.summary);
    EXPECT_EQ(agent.status, AgentInfo::Status(S::active));
    EXPECT_FALSE(agent.isMachine);
    EXPECT_FALSE(agent.ui);
    EXPECT_FALSE(agent.hire);
    EXPECT_FALSE(agent.bridgeStatus);
}

TEST(AgentInfoTest, CardWithoutIdentityFailsItsPage)
{
    for (const QByteArray &card : {QByteArray(R"({"agent_id":"a1"})"), QByteArray(R"({"agent_id":7,"name":"A"})"),
                                   QByteArray(R"({"agent_id":null,"name":"A"})")}) {
        EXPECT_THROW(AgentCard::fromJSON(vrax::parseJSON(card)), vrax::DecodingError) << card.constData();
        EXPECT_THROW(
            AgentCardPage::fromJSON(vrax::parseJSON(R"({"items":[{"agent_id":"ok","name":"B"},)" + card + "]}")),
            vrax::DecodingError);
    }
}

TEST(AgentInfoTest, PageMembers)
{
    const auto page = AgentCardPage::fromJSON(vrax::parseJSON(R"({"items":[]})"));
    EXPECT_TRUE(page.items.isEmpty());
    EXPECT_FALSE(page.cursor);
    EXPECT_FALSE(page.hasMore);
    EXPECT_FALSE(AgentCardPage::fromJSON(vrax::parseJSON(R"({"items":[],"has_more":null})")).hasMore);
    EXPECT_THROW(AgentCardPage::fromJSON(vrax::parseJSON(R"({"items":[],"has_more":"yes"})")), vrax::DecodingError);
    EXPECT_THROW(AgentCardPage::fromJSON(vrax::parseJSON(R"({"items":[],"cursor":4})")), vrax::DecodingError);
    EXPECT_THROW(AgentCardPage::fromJSON(vrax::parseJSON(R"({"items":{}})")), vrax::DecodingError);
}

TEST(AgentInfoTest, SummaryIsTheTrimmedDescription)
{
    EXPECT_EQ(info(R"({"agent_id":"a","name":"A","description":"   Finds figures.\n"})").summary, "Finds figures.");
    EXPECT_FALSE(info(R"({"agent_id":"a","name":"A","description":" \t\n "})").summary);
    EXPECT_FALSE(info(R"({"agent_id":"a","name":"A","description":5})").summary);
}

TEST(AgentInfoTest, StatusWords)
{
    struct Case
    {
        QByteArray status;
        AgentInfo::Status expected;
    };
    const Case cases[] = {
        {R"("active")", S::active},
        {R"("Active")", AgentInfo::Status::other("Active")},
        {R"("")", AgentInfo::Status::other("")},
        {"3", S::active},
        {"null", S::active},
        {R"("inactive")", S::inactive},
        {R"("suspended")", S::suspended},
        {R"("terminated")", S::terminated},
        {R"("deposed")", S::deposed},
    };
    for (const Case &c : cases)
        EXPECT_EQ(info(R"({"agent_id":"a","name":"A","status":)" + c.status + "}").status, c.expected)
            << c.status.constData();
    EXPECT_NE(AgentInfo::Status::other("x"), AgentInfo::Status::other("X"));
    EXPECT_NE(AgentInfo::Status::other("active"), AgentInfo::Status(S::active));
}

TEST(AgentInfoTest, MachineAgents)
{
    const QByteArray hire = R"("hire":{"catalog_id":"c","catalog_name":"Claude","status":"pending"})";
    struct Case
    {
        QByteArray members;
        bool machine;
    };
    const Case cases[] = {
        {R"("execution_mode":"bridge")", true},
        {R"("execution_mode":"bridge",)" + hire, false},
        {R"("execution_mode":"Bridge")", false},
        {R"("execution_mode":"async","bridge_served":true)", true},
        {R"("bridge_served":"true")", false},
        // A hire the record cannot read is dropped: the card is then a machine.
        {R"("execution_mode":"bridge","hire":{"catalog_id":1})", true},
    };
    for (const Case &c : cases) {
        const AgentInfo agent = info(R"({"agent_id":"a","name":"A",)" + c.members + "}");
        EXPECT_EQ(agent.isMachine, c.machine) << c.members.constData();
    }
    EXPECT_TRUE(info(R"({"agent_id":"a","name":"A",)" + hire + "}").hire);
}

TEST(AgentInfoTest, PresentationSettingsFromMetadata)
{
    const AgentInfo withUi = info(R"({"agent_id":"a","name":"A","metadata":{"ui":{"hue":12},"other":1}})");
    ASSERT_TRUE(withUi.ui);
    EXPECT_EQ(withUi.ui->value("hue"), vrax::JSONValue(12));
    const AgentInfo empty = info(R"({"agent_id":"a","name":"A","metadata":{"ui":{}}})");
    ASSERT_TRUE(empty.ui);
    EXPECT_TRUE(empty.ui->isEmpty());
    for (const QByteArray &metadata : {QByteArray(R"({"ui":"x"})"), QByteArray("{}"), QByteArray("[1]")})
        EXPECT_FALSE(info(R"({"agent_id":"a","name":"A","metadata":)" + metadata + "}").ui) << metadata.constData();
}

TEST(AgentInfoTest, EqualityCoversEveryField)
{
    const AgentInfo a = info(R"({"agent_id":"a","name":"A","metadata":{"ui":{"hue":1}},"bridge_status":"online"})");
    AgentInfo b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.bridgeStatus = QStringLiteral("offline");
    EXPECT_NE(a, b);
    b = a;
    b.ui->insert(QStringLiteral("hue"), vrax::JSONValue(2));
    EXPECT_NE(a, b);
}

TEST(AgentInfoTest, StatusWordsForThePerson)
{
    EXPECT_EQ(velko::agentStatusWord(S::terminated), "Deleted");
    EXPECT_EQ(velko::agentStatusWord(S::deposed), "Replaced");
    EXPECT_EQ(velko::agentStatusWord(S::suspended), "Suspended");
    EXPECT_EQ(velko::agentStatusWord(S::inactive), "Inactive");
    EXPECT_FALSE(velko::agentStatusWord(S::active));
    EXPECT_FALSE(velko::agentStatusWord(AgentInfo::Status::other("paused")));
}

} // namespace
