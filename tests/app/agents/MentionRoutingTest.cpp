#include "app/agents/MentionRouting.h"

#include <gtest/gtest.h>

using velko::AgentChoice;
using velko::MentionRefusal;

namespace {

QList<AgentChoice> choices(const QStringList &names)
{
    QList<AgentChoice> out;
    for (const QString &name : names)
        out.append({QStringLiteral("id-") + name, name, false});
    return out;
}

TEST(MentionRoutingTest, MatchesTheLongestNameAndTheMessage)
{
    struct Case
    {
        QString text;
        QStringList names;
        std::optional<QString> agent; // none: no match
        QString message;
    };
    const Case cases[] = {
        {"@Ann", {"Ann"}, "Ann", ""},
        {"@annabel hello", {"Ann", "Annabel"}, "Annabel", "hello"},
        {"@Ann hello", {"Ann", "Annabel"}, "Ann", "hello"},
        {"@Annie hello", {"Ann"}, std::nullopt, ""},
        {"@Ann, please check", {"Ann"}, "Ann", "please check"},
        {"@Ann: please check", {"Ann"}, "Ann", "please check"},
        {"@Ann — please check", {"Ann"}, "Ann", "please check"},
        {"@Ann ,: — please check", {"Ann"}, "Ann", "please check"},
        {"@Ann:please", {"Ann"}, "Ann", "please"},
        {"Hello @Ann", {"Ann"}, std::nullopt, ""},
        {"@ann  Send the Q3 report  ", {"Ann"}, "Ann", "Send the Q3 report"},
        {"@", {""}, std::nullopt, ""},
        // Case and diacritics do not matter.
        {"@zoe, hi", {"Zoë"}, "Zoë", "hi"},
        {"@ÉLISE hi", {"Elise"}, "Elise", "hi"},
    };
    for (const Case &c : cases) {
        const auto match = velko::matchMention(c.text, choices(c.names));
        ASSERT_EQ(match.has_value(), c.agent.has_value()) << c.text.toStdString();
        if (match) {
            EXPECT_EQ(match->choice.name, *c.agent) << c.text.toStdString();
            EXPECT_EQ(match->message, c.message) << c.text.toStdString();
        }
    }
}

TEST(MentionRoutingTest, CompletionPending)
{
    const QStringList names = {"Ann"};
    EXPECT_TRUE(velko::mentionCompletionPending("@", names));
    EXPECT_TRUE(velko::mentionCompletionPending("  @an ", names));
    EXPECT_FALSE(velko::mentionCompletionPending("@ann", names));
    EXPECT_FALSE(velko::mentionCompletionPending("@ann x", names));
    EXPECT_FALSE(velko::mentionCompletionPending("@an\nx", names));
    EXPECT_FALSE(velko::mentionCompletionPending("@", {}));
    EXPECT_FALSE(velko::mentionCompletionPending("hi", names));
}

TEST(MentionRoutingTest, RefusalNotes)
{
    EXPECT_EQ(MentionRefusal::agentNotActive("Ann").message(), "Agent Ann is not active; the message wasn't sent");
    EXPECT_EQ(MentionRefusal::agentIsMachine("Box").message(),
              "Box is a local machine and doesn't take messages; the message wasn't sent");
    EXPECT_EQ(MentionRefusal::draftWaiting().message(), "Send or discard the new conversation you started first");
    EXPECT_EQ(MentionRefusal::noPermission().message(), "Talking to agents needs the Developer role or higher.");
    EXPECT_NE(MentionRefusal::agentNotActive("A"), MentionRefusal::agentNotActive("B"));
    EXPECT_NE(MentionRefusal::agentNotActive("A"), MentionRefusal::agentIsMachine("A"));
}

TEST(MentionRoutingTest, HeadAgentTitles)
{
    for (const QString name : {"Chief of Staff", "chief of staff", "Maria, Chief of Staff", "Maria/Head Agent",
                               "  Head Agent  ", "головний агент", "Chief of Stäff"})
        EXPECT_TRUE(velko::nameCarriesHeadAgentTitle(name)) << name.toStdString();
    for (const QString name : {"Maria (Chief of Staff)", "MariaChief of Staff", "Chief of Staff Maria", "   "})
        EXPECT_FALSE(velko::nameCarriesHeadAgentTitle(name)) << name.toStdString();
    EXPECT_FALSE(velko::nameCarriesHeadAgentTitle(std::nullopt));

    EXPECT_EQ(velko::agentMenuTitle("Maria", true), "Maria (Chief of Staff)");
    EXPECT_EQ(velko::agentMenuTitle("Chief of Staff", true), "Chief of Staff");
    EXPECT_EQ(velko::agentMenuTitle("Chief of Staff", false), "Chief of Staff");
    EXPECT_EQ(velko::headAgentCaption(QStringLiteral("Head Agent")), "AI agent");
    EXPECT_EQ(velko::headAgentCaption(QStringLiteral("Maria")), "AI agent · Chief of Staff");
}

} // namespace
