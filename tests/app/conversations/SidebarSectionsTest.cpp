#include "app/conversations/SidebarSections.h"
#include "app/conversations/ConversationListModel.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/app/ModelClientTest.h"

#include <gtest/gtest.h>

using velko::Calendar;
using velko::ConversationListModel;
using velko::ConversationSummary;
using velko::SidebarLocation;
using velko::SidebarSections;

namespace {

const Calendar sectionsCalendar{QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc()};
const QDateTime sectionsToday(QDate(2026, 3, 15), QTime(12, 0), QTimeZone::utc());

ConversationSummary sectionsRow(const QString &id, int daysAgo, std::optional<QString> project = std::nullopt)
{
    ConversationSummary s;
    s.id = id;
    s.title = id;
    s.agentId = QStringLiteral("a1");
    s.updatedAt = sectionsToday.addDays(-daysAgo);
    s.projectId = std::move(project);
    return s;
}

QStringList sectionsIds(const velko::SidebarRows &rows)
{
    QStringList ids;
    for (const ConversationSummary *s : rows)
        ids.append(s->id);
    return ids;
}

vrax::ProjectDetailSession sectionsProjectSession(const QString &id, const QString &agent, const QString &updated)
{
    vrax::ProjectDetailSession session;
    session.sessionId = id;
    session.agentId = agent;
    session.updatedAt = updated;
    session.title = id;
    return session;
}

class SidebarSectionsTest : public velko::test::ModelClientTest
{
protected:
    void SetUp() override { list = velko::makeModel<ConversationListModel>(makeClient()); }
    void onTearDown() override { list.reset(); }

    SidebarSections build(const QSet<QString> &projects = {}, const SidebarSections::ProjectSessions &sessions = {},
                          bool reservesToday = false)
    {
        return SidebarSections::build(*list, projects, sessions, reservesToday, sectionsToday, sectionsCalendar);
    }

    std::shared_ptr<ConversationListModel> list;
};

} // namespace

TEST_F(SidebarSectionsTest, ConversationsFallIntoTheirDateSectionsAndKnownProjects)
{
    ConversationSummary pinnedInProject = sectionsRow("pinned", 40, QStringLiteral("p1"));
    pinnedInProject.isPinned = true;
    ConversationSummary archived = sectionsRow("archived", 0);
    archived.isArchived = true;
    list->setConversations({sectionsRow("today", 0), sectionsRow("yesterday", 1), sectionsRow("week", 7),
                            sectionsRow("eight", 8), sectionsRow("thirty", 30), sectionsRow("month", 31),
                            sectionsRow("later", -2), sectionsRow("inProject", 0, QStringLiteral("p1")),
                            sectionsRow("unknownProject", 0, QStringLiteral("gone")), pinnedInProject, archived});

    const SidebarSections sections = build({QStringLiteral("p1")});

    QStringList shape;
    for (const auto &section : sections.dateSections)
        shape.append(section.id() + QStringLiteral("=") + sectionsIds(section.items).join(u','));
    EXPECT_EQ(shape, QStringList({"today=later,today,unknownProject", "yesterday=yesterday", "previous7=week",
                                  "previous30=eight,thirty", "month-2026-2=month"}));
    EXPECT_EQ(sectionsIds(sections.projectConversations.value("p1")), QStringList({"inProject"}));
    EXPECT_EQ(sectionsIds(sections.pinned), QStringList({"pinned"}));
    EXPECT_EQ(sectionsIds(sections.archived), QStringList({"archived"}));
    EXPECT_EQ(sections.location("inProject"), (SidebarLocation{SidebarLocation::Kind::project, "p1"}));
    EXPECT_EQ(sections.location("week"), (SidebarLocation{SidebarLocation::Kind::dateSection, "previous7"}));
    EXPECT_EQ(sections.location("pinned"), (SidebarLocation{SidebarLocation::Kind::pinned, {}}));
    EXPECT_EQ(sections.location("archived"), (SidebarLocation{SidebarLocation::Kind::archive, {}}));
    EXPECT_FALSE(sections.location("nowhere"));
}

TEST_F(SidebarSectionsTest, TheDraftKeepsAnEmptyTodayInFront)
{
    EXPECT_EQ(build({}, {}, true).dateSections.size(), 1);
    EXPECT_TRUE(build({}, {}, true).dateSections.first().items.isEmpty());

    list->setConversations({sectionsRow("yesterday", 1)});
    const SidebarSections sections = build({}, {}, true);
    ASSERT_EQ(sections.dateSections.size(), 2);
    EXPECT_EQ(sections.dateSections.at(0).id(), "today");
    EXPECT_EQ(sections.dateSections.at(1).id(), "yesterday");
    EXPECT_EQ(build({}, {}, false).dateSections.size(), 1);
}

TEST_F(SidebarSectionsTest, SectionsKeepTheConversationsAsTheyWereWhenBuiltWhateverTheListDoesLater)
{
    list->setConversations({sectionsRow("first", 0), sectionsRow("second", 1)});
    const SidebarSections sections = build();
    const SidebarSections copy = sections;
    // The list moves on: new conversations, a changed title, then none at all.
    QList<ConversationSummary> changed = list->conversations();
    changed[0].title = QStringLiteral("renamed");
    changed.append(sectionsRow("third", 2));
    list->setConversations(changed);
    list->setConversations({});
    EXPECT_EQ(sectionsIds(sections.unpinned), QStringList({"first", "second"}));
    EXPECT_EQ(sections.unpinned.at(0)->displayTitle(), "first");
    EXPECT_EQ(sectionsIds(copy.dateSections.at(0).items), QStringList({"first"}));
}

TEST_F(SidebarSectionsTest, ProjectSessionsTheListLacksStandInAsPlaceholdersUntilLoaded)
{
    list->setConversations({sectionsRow("loaded", 0, QStringLiteral("p1"))});
    list->setAgentFilter(QStringLiteral("a1"));
    const SidebarSections::ProjectSessions sessions{
        {QStringLiteral("p1"),
         {sectionsProjectSession("loaded", "a1", "2026-03-15T10:00:00Z"),
          sectionsProjectSession("older", "a1", "2026-03-01T10:00:00.250Z"),
          sectionsProjectSession("undated", "a1", "not a date"),
          sectionsProjectSession("newer", "a1", "2026-03-15T12:30:00Z"),
          sectionsProjectSession("otherAgent", "a2", "2026-03-15T11:00:00Z")}},
        {QStringLiteral("unknown"), {sectionsProjectSession("stray", "a1", "2026-03-15T10:00:00Z")}}};

    const SidebarSections sections = build({QStringLiteral("p1")}, sessions);

    const velko::SidebarRows project = sections.projectConversations.value("p1");
    EXPECT_EQ(sectionsIds(project), QStringList({"newer", "loaded", "older", "undated"}));
    EXPECT_TRUE(project.at(0)->isPlaceholder);
    EXPECT_FALSE(project.at(1)->isPlaceholder);
    EXPECT_EQ(project.at(0)->projectId, "p1");
    EXPECT_FALSE(project.at(3)->updatedAt);
    EXPECT_FALSE(sections.containsConversation("stray"));

    // While searching, nothing stands in.
    list->setSearchText(QStringLiteral("loaded"));
    EXPECT_EQ(sectionsIds(build({QStringLiteral("p1")}, sessions).projectConversations.value("p1")),
              QStringList({"loaded"}));
}

TEST_F(SidebarSectionsTest, WhileSearchingOnlyPinnedAndArchiveCanBeUnfoldedAndTheOrderIsFlat)
{
    ConversationSummary pinned = sectionsRow("pinned match", 3);
    pinned.isPinned = true;
    ConversationSummary archived = sectionsRow("archived match", 1);
    archived.isArchived = true;
    list->setConversations({sectionsRow("match one", 0, QStringLiteral("p1")), sectionsRow("match two", 5), pinned,
                            archived, sectionsRow("other", 0)});
    list->setSearchText(QStringLiteral("match"));

    const SidebarSections sections = build({QStringLiteral("p1")});

    EXPECT_TRUE(sections.isSearching);
    EXPECT_FALSE(sections.location("match one"));
    EXPECT_EQ(sections.location("archived match"), (SidebarLocation{SidebarLocation::Kind::archive, {}}));
    EXPECT_EQ(sections.visibleConversationIds({}, {}, true, {"conversation-archive"}),
              QStringList({"pinned match", "match one", "match two", "archived match"}));
    EXPECT_EQ(sections.visibleConversationIds({}, {"pinned"}, true, {}), QStringList({"match one", "match two"}));
}

TEST_F(SidebarSectionsTest, TheVisibleOrderSkipsFoldedSectionsAndGroups)
{
    list->setConversations({sectionsRow("a", 0), sectionsRow("b", 1), sectionsRow("c", 0, QStringLiteral("p1")),
                            sectionsRow("d", 0, QStringLiteral("p2"))});
    velko::ProjectItem p1{QStringLiteral("p1"), QStringLiteral("One"), std::nullopt, std::nullopt};
    velko::ProjectItem p2{QStringLiteral("p2"), QStringLiteral("Two"), std::nullopt, std::nullopt};
    const SidebarSections sections = build({QStringLiteral("p1"), QStringLiteral("p2")});

    EXPECT_EQ(sections.visibleConversationIds({p1, p2}, {}, true, {"p2"}), QStringList({"d", "a", "b"}));
    EXPECT_EQ(sections.visibleConversationIds({p1, p2}, {"today"}, true, {"p1", "p2"}), QStringList({"c", "d", "b"}));
    EXPECT_EQ(sections.visibleConversationIds({p1, p2}, {}, false, {"p1"}), QStringList({"a", "b"}));
}

TEST(SidebarNextSelectionTest, TheSelectionMovesBelowTheLastRemovedElseAbove)
{
    const QList<QString> order{"a", "b", "c", "d"};
    const struct
    {
        QSet<QString> removed;
        std::optional<QString> next;
    } cases[] = {
        {{"b"}, "c"},          {{"d"}, "c"},       {{"b", "d"}, "c"},
        {{"a", "c"}, "d"},     {{"c", "d"}, "b"},  {{"a", "b", "c", "d"}, std::nullopt},
        {{"x"}, std::nullopt}, {{}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SidebarSections::nextSelection(c.removed, order), c.next)
            << c.removed.values().join(u',').toStdString();
}

TEST_F(SidebarSectionsTest, OnlyFoldedMonthsThatLostTheirSectionAreStale)
{
    list->setConversations({sectionsRow("feb", 31)});
    const QSet<QString> folded{"month-2026-2", "month-2024-11", "previous7", "pinned",
                               "organization", "projects",      "today"};

    EXPECT_EQ(SidebarSections::staleCollapsedSections(folded, *list, {}, sectionsToday, sectionsCalendar),
              QSet<QString>({"month-2024-11"}));

    list->setAgentFilter(QStringLiteral("a1"));
    EXPECT_TRUE(SidebarSections::staleCollapsedSections(folded, *list, {}, sectionsToday, sectionsCalendar).isEmpty());
    list->setAgentFilter(std::nullopt);
    list->setSearchText(QStringLiteral("feb"));
    EXPECT_TRUE(SidebarSections::staleCollapsedSections(folded, *list, {}, sectionsToday, sectionsCalendar).isEmpty());
}
