#include "tests/app/views/sidebar/SidebarFixture.h"

#include "tests/support/app/GoldenImage.h"

#include <QtGui/QPalette>

#include <gtest/gtest.h>

using namespace sidebartest;

namespace {

// The font and palette pinned, so the picture is the same on every machine.
class SidebarGoldenImageTest : public SidebarTest
{
protected:
    void SetUp() override
    {
        SidebarTest::SetUp();
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_look.emplace([](QPalette &light) {
            light.setColor(QPalette::Base, QColor(0xF4, 0xF4, 0xF6));
            light.setColor(QPalette::Highlight, QColor(0x00, 0x7A, 0xFF));
            light.setColor(QPalette::Link, QColor(0x00, 0x64, 0xE1));
        });
    }
    void onTearDown() override
    {
        SidebarTest::onTearDown();
        m_look.reset();
        QLocale::setDefault(m_locale);
    }

    std::optional<velko::test::PinnedLook> m_look;
    QLocale m_locale;
};

} // namespace

// Times are today's and yesterday's at a fixed hour, so the rows read the same any day.
TEST_F(SidebarGoldenImageTest, APopulatedSidebar)
{
    mainItems = {sidebarItem("t1", "Customer onboarding plan", 0, {}, "head", "Here is a first outline of the plan"),
                 sidebarItem("t2", "Blog post about the launch", 0, R"(,"agent_name":"Quill")", "quill",
                             "The draft is ready for review"),
                 sidebarItem("y1", "Hiring a support engineer", 1, {}, "head", "We should start with two roles")};
    pinnedItems = {sidebarItem("p1", "Weekly company sync", 0, R"(,"pinned":true)", "head", "Agenda for Monday")};
    show(identity(), ConversationSelection::session("t1"));
    // Two conversations have news; the pinned one was seen.
    session->readState()->markSeen(*session->list()->summary("p1"));
    session->readState()->markUnread(*session->list()->summary("t2"));
    session->readState()->markUnread(*session->list()->summary("y1"));
    sidebar->resize(300, 520);
    settleSidebar();
    EXPECT_TRUE(velko::test::matchesGolden(*sidebar, velko::test::goldenPath("app/views/sidebar", "populated")));

    // Previews off, Yesterday folded with its unread count.
    sidebar->setShowsPreviews(false);
    click(rows()->indexForKey("section:yesterday"));
    settleSidebar();
    EXPECT_TRUE(
        velko::test::matchesGolden(*sidebar, velko::test::goldenPath("app/views/sidebar", "folded-without-previews")));
}

// A project unfolded with a conversation and the draft filed in it (shown),
// a folded project counting its news, and the Unread filter on.
TEST_F(SidebarGoldenImageTest, ProjectsADraftInOneAndAFilter)
{
    projectItems = {sidebarProject("launch", "Spring Launch"), sidebarProject("hiring", "Hiring")};
    mainItems = {sidebarItem("t1", "Customer onboarding plan", 0, {}, "head", "Here is a first outline of the plan"),
                 sidebarItem("l1", "Launch checklist", 0, {}, "head", "Press kit and the landing page"),
                 sidebarItem("h1", "Interview questions", 1, {}, "head", "Five questions for the first round"),
                 sidebarItem("y1", "Hiring a support engineer", 1, {}, "head", "We should start with two roles")};
    // Filed in projects: the platform gives the project in the metadata.
    mainItems[1].replace(R"("metadata":{"title":"Launch checklist"})",
                         R"("metadata":{"title":"Launch checklist","project_id":"launch"})");
    mainItems[2].replace(R"("metadata":{"title":"Interview questions"})",
                         R"("metadata":{"title":"Interview questions","project_id":"hiring"})");
    show(identity(), ConversationSelection::session("t1"));
    ASSERT_TRUE(spin([&] {
        settleSidebar();
        return rows()->indexForKey("project:launch").isValid();
    }));
    for (const char *unread : {"t1", "l1", "h1", "y1"})
        session->readState()->markUnread(*session->list()->summary(QString::fromLatin1(unread)));
    session->startNewConversationInProject(QStringLiteral("launch"));
    sidebar->setFilter(velko::SidebarFilter::unread, true);
    sidebar->resize(300, 520);
    settleSidebar();
    ASSERT_TRUE(rows()->indexForKey("draft").isValid());
    EXPECT_TRUE(tree()->isExpanded(rows()->indexForKey("project:launch")));
    EXPECT_FALSE(tree()->isExpanded(rows()->indexForKey("project:hiring")));
    EXPECT_TRUE(
        velko::test::matchesGolden(*sidebar, velko::test::goldenPath("app/views/sidebar", "projects-and-filter")));
}
