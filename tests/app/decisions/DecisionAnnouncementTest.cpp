#include "app/decisions/DecisionAnnouncement.h"

#include "app/decisions/DecisionItem.h"

#include <gtest/gtest.h>

using velko::DecisionAnnouncement;
using velko::DecisionItem;

namespace {

DecisionItem announcedItem(const QString &kind, QList<DecisionItem::ToolCount> tools = {}, QList<QString> options = {},
                           QString summary = QStringLiteral("Which one?"))
{
    DecisionItem item;
    item.id = QStringLiteral("i1");
    item.kind = DecisionItem::Kind(kind);
    item.runId = QStringLiteral("r1");
    item.agentId = QStringLiteral("a1");
    item.agentName = QStringLiteral("Ada");
    item.sessionId = QStringLiteral("s1");
    item.summary = summary;
    item.tools = tools;
    item.options = options;
    return item;
}

} // namespace

TEST(DecisionAnnouncementTest, ContentByKindAndRight)
{
    struct Case
    {
        const char *name;
        DecisionItem item;
        bool canAct;
        QString title;
        QString body;
        QString category;
    };
    const Case cases[] = {
        {"approval without tools", announcedItem("approval"), true, "Ada Asks for Permission",
         "Ada wants to run 1 action before it continues.", "decision.approval"},
        {"approval lists its tools sorted, once each",
         announcedItem("approval", {{"mcp/tracker_create-issue", 1}, {"shell", 1}, {"shell", 2}}), true,
         "Ada Asks for Permission", "Ada wants to run 4 actions before it continues.\nShell, Tracker create issue",
         "decision.approval"},
        {"approval the person may not decide", announcedItem("approval"), false, "Ada Asks for Permission",
         "Ada wants to run 1 action before it continues.", "decision.open"},
        {"question with options", announcedItem("input", {}, {"Yes", "No"}), true, "Ada Has a Question",
         "Which one?\nYes \u00B7 No", "decision.question"},
        {"question without a summary", announcedItem("input", {}, {}, QString()), true, "Ada Has a Question",
         "The run waits for your answer.", "decision.question"},
        {"failed run reads as paused", announcedItem("failed"), true, "Ada Paused a Run",
         "The run stopped and waits to be resumed.", "decision.paused"},
        {"unknown kind reads as paused", announcedItem("mystery"), true, "Ada Paused a Run",
         "The run stopped and waits to be resumed.", "decision.paused"},
    };
    for (const auto &c : cases) {
        const auto a = DecisionAnnouncement::forItem(c.item, c.canAct);
        EXPECT_EQ(a.title(), c.title) << c.name;
        EXPECT_EQ(a.body(), c.body) << c.name;
        EXPECT_EQ(a.category(), c.category) << c.name;
        EXPECT_EQ(a.key, QStringLiteral("r1")) << c.name;
        EXPECT_EQ(a.signature, c.item.signature()) << c.name;
    }
}

TEST(DecisionAnnouncementTest, FailureNoteReplacesTheBodyOnly)
{
    const auto a = DecisionAnnouncement::forItem(announcedItem("approval"), true,
                                                 QStringLiteral("Your decision didn't go through: Offline."));
    EXPECT_EQ(a.title(), QStringLiteral("Ada Asks for Permission"));
    EXPECT_EQ(a.body(), QStringLiteral("Your decision didn't go through: Offline."));
    EXPECT_EQ(a.category(), QStringLiteral("decision.approval"));
}

TEST(DecisionAnnouncementTest, SummarySaysOneActionOrMany)
{
    struct Case
    {
        qint64 count;
        const char *body;
    };
    for (const Case &c : {Case{1, "Ada wants to run 1 action before it continues."},
                          Case{2, "Ada wants to run 2 actions before it continues."},
                          Case{12, "Ada wants to run 12 actions before it continues."}}) {
        auto a = DecisionAnnouncement::forItem(announcedItem("approval"), true);
        a.actionCount = c.count;
        EXPECT_EQ(a.body(), QString::fromUtf8(c.body)) << c.count;
    }
}

TEST(DecisionAnnouncementTest, AgentNameIsShownAsItIsWritten)
{
    // The count goes into the text before the name does: a "%n" in the name stays.
    DecisionItem item = announcedItem("approval");
    item.agentName = QStringLiteral("100%n Bot");
    EXPECT_EQ(DecisionAnnouncement::forItem(item, true).body(),
              QStringLiteral("100%n Bot wants to run 1 action before it continues."));
}

TEST(DecisionAnnouncementTest, TaskConfirmationAndFallbackName)
{
    const auto task = DecisionAnnouncement::forTask(QStringLiteral("t1"), QStringLiteral("s1"), true);
    EXPECT_EQ(task.key, QStringLiteral("task:t1"));
    EXPECT_EQ(task.title(), QStringLiteral("A Task Waits for Confirmation"));
    EXPECT_EQ(task.category(), QStringLiteral("decision.task"));
    EXPECT_EQ(DecisionAnnouncement::forTask(QStringLiteral("t1"), QStringLiteral("s1"), false).category(),
              QStringLiteral("decision.open"));
    auto unnamed = DecisionAnnouncement::forItem(announcedItem("paused"), true);
    unnamed.agentName.reset();
    EXPECT_EQ(unnamed.title(), QStringLiteral("Chief of Staff Paused a Run"));
}

TEST(DecisionAnnouncementTest, ActionDisplayNames)
{
    const std::pair<QString, QString> cases[] = {
        {"mcp/tracker_create-issue", "Tracker create issue"},
        {"shell", "Shell"},
        {"a/b/__send--mail__", "Send mail"},
        {"tools/", "tools/"},
        {"_-_", "_-_"},
        {"\u00E9crire", "\u00C9crire"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(velko::actionDisplayName(c.first), c.second) << c.first.toStdString();
}
