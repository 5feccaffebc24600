#include "tests/app/views/sidebar/SidebarFixture.h"

#include "app/conversations/ProjectListModel.h"
#include "app/decisions/WorkspaceFeed.h"
#include "app/decisions/WorkspaceInbox.h"
#include "app/views/sidebar/ListErrorBanner.h"
#include "tests/support/ScriptedReply.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

using namespace sidebartest;

namespace {

// A conversation of the platform's list with its status, agent and project.
QByteArray sidebarListed(const QByteArray &id, const QByteArray &title, const QByteArray &status = "active",
                         const QByteArray &agent = "head", const QByteArray &project = {},
                         const QByteArray &agentName = {})
{
    QByteArray metadata = R"({"title":")" + title + "\"";
    if (!project.isEmpty())
        metadata += R"(,"project_id":")" + project + "\"";
    return R"({"session_id":")" + id + R"(","tenant_id":"t1","agent_id":")" + agent + R"(","status":")" + status
           + R"(","updated_at":")" + sidebarStamp(0) + R"(","created_at":")" + sidebarStamp(1)
           + (agentName.isEmpty() ? QByteArray() : R"(","agent_name":")" + agentName) + R"(","metadata":)" + metadata
           + "}}";
}

QAction *sidebarEntry(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

QStringList sidebarEntries(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator())
            texts.append(QStringLiteral("---"));
        else
            texts.append(action->text() + (action->isChecked() ? QStringLiteral(" ✓") : QString()));
    }
    return texts;
}

} // namespace

class SidebarProjectsTest : public SidebarTest
{
protected:
    // The project name dialog on screen, filled with `name` and confirmed.
    void nameProject(const QString &name, const QString &expectedStart)
    {
        QLineEdit *field = nullptr;
        ASSERT_TRUE(spin([&] {
            field = sidebar->findChild<QLineEdit *>(QStringLiteral("projectName"));
            return field && field->isVisible();
        }));
        EXPECT_EQ(field->text(), expectedStart);
        auto *buttons = field->parentWidget()->findChild<QDialogButtonBox *>();
        ASSERT_TRUE(buttons);
        QPushButton *confirm = nullptr;
        for (QAbstractButton *button : buttons->buttons()) {
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                confirm = qobject_cast<QPushButton *>(button);
        }
        ASSERT_TRUE(confirm);
        field->setText(QStringLiteral("   "));
        EXPECT_FALSE(confirm->isEnabled()) << "a blank name cannot be confirmed";
        field->setText(name);
        ASSERT_TRUE(confirm->isEnabled());
        confirm->click();
        settleSidebar();
    }

    QMenu *menuOf(const QModelIndex &index)
    {
        QMenu *menu = sidebar->makeContextMenu(index, sidebar);
        if (menu)
            menu->setAttribute(Qt::WA_DeleteOnClose);
        menus.append(menu);
        return menu;
    }

    void TearDown() override
    {
        for (QMenu *menu : menus)
            delete menu;
        SidebarTest::TearDown();
    }

    QList<QPointer<QMenu>> menus;
};

TEST_F(SidebarProjectsTest, ANewProjectIsNamedInItsDialogAndAProjectsMenuRenamesIt)
{
    projectItems = {sidebarProject("p1", "Spring Launch")};
    mainItems = {sidebarListed("a", "Alpha")};
    server.on("POST", "/api/v1/projects", ScriptedReply::json(201, sidebarProject("n1", "Roadmap")));
    server.on("PATCH", "/api/v1/projects/p1", ScriptedReply::json(200, sidebarProject("p1", "Autumn Launch")));
    show();
    ASSERT_TRUE(spin([&] {
        settleSidebar();
        return rows()->indexForKey("project:p1").isValid();
    }));

    // The window's New Project command asks the sidebar for a name.
    session->requestNewProject();
    settleSidebar();
    nameProject(QStringLiteral("  Roadmap "), QString());
    ASSERT_TRUE(spin([&] {
        settleSidebar();
        return rows()->indexForKey("project:n1").isValid();
    }));
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/projects").first().body, R"({"name":"Roadmap"})");
    EXPECT_EQ(rows()->indexForKey("project:n1").data().toString(), "Roadmap");
    EXPECT_EQ(rows()->indexForKey("project:n1").row(), 0) << "a new project comes first";

    QMenu *menu = menuOf(rows()->indexForKey("project:p1"));
    ASSERT_TRUE(menu);
    EXPECT_EQ(sidebarEntries(menu),
              QStringList({"New Conversation in Project", "---", "Rename…", "Archive", "---", "Delete Project…"}));
    sidebarEntry(menu, "Rename…")->trigger();
    nameProject(QStringLiteral("Autumn Launch"), QStringLiteral("Spring Launch"));
    ASSERT_TRUE(spin([&] {
        settleSidebar();
        return rows()->indexForKey("project:p1").data().toString() == "Autumn Launch";
    }));
    EXPECT_EQ(server.requestsTo("PATCH", "/api/v1/projects/p1").first().body, R"({"name":"Autumn Launch"})");
    EXPECT_EQ(undo.count(), 0) << "project changes leave no undo step";
}

TEST_F(SidebarProjectsTest, AnUnfoldedProjectStaysUnfoldedInItsOwnWorkspaceOnly)
{
    projectItems = {sidebarProject("p1", "Spring Launch")};
    mainItems = {sidebarListed("a", "Alpha", "active", "head", "p1"), sidebarListed("b", "Beta")};
    const auto projectShown = [&]() {
        settleSidebar();
        const QModelIndex project = rows()->indexForKey("project:p1");
        return project.isValid() && tree()->isExpanded(project);
    };
    const auto showCompany = [&]() { show(identity(), ConversationSelection::company()); };
    showCompany();
    ASSERT_TRUE(spin([&] {
        settleSidebar();
        return rows()->indexForKey("project:p1").isValid();
    }));
    EXPECT_FALSE(projectShown()) << "a project starts folded";
    EXPECT_FALSE(shownRows().contains("Alpha"));

    tree()->expand(rows()->indexForKey("project:p1"));
    ASSERT_TRUE(projectShown());
    EXPECT_TRUE(shownRows().contains("Alpha"));

    // The same workspace in a new window: still unfolded.
    closeSidebar();
    showCompany();
    ASSERT_TRUE(spin([&] { return rows()->indexForKey("project:p1").isValid(); }));
    EXPECT_TRUE(projectShown());

    // Another workspace with a project of the same identifier: folded.
    closeSidebar();
    const QString first = workspaceId;
    workspaceId = QStringLiteral("another-company");
    showCompany();
    ASSERT_TRUE(spin([&] {
        settleSidebar();
        return rows()->indexForKey("project:p1").isValid();
    }));
    EXPECT_FALSE(projectShown());

    // Folding it back in the first workspace is kept too.
    closeSidebar();
    workspaceId = first;
    showCompany();
    ASSERT_TRUE(spin([&] { return projectShown(); }));
    tree()->collapse(rows()->indexForKey("project:p1"));
    closeSidebar();
    showCompany();
    ASSERT_TRUE(spin([&] {
        settleSidebar();
        return rows()->indexForKey("project:p1").isValid();
    }));
    EXPECT_FALSE(projectShown());
}

TEST_F(SidebarProjectsTest, MovingToAProjectSendsOnlyWhatChangesAndUndoReturnsEachToItsOwnProject)
{
    projectItems = {sidebarProject("p1", "Spring Launch"), sidebarProject("p2", "Hiring")};
    mainItems = {sidebarListed("a", "Alpha", "active", "head", "p1"),
                 sidebarListed("b", "Beta", "active", "head", "p2"), sidebarListed("c", "Gamma")};
    show(identity(), ConversationSelection::session("c"));
    ASSERT_TRUE(spin([&] {
        settleSidebar();
        return rows()->indexForKey("project:p1").isValid();
    }));
    tree()->expand(rows()->indexForKey("project:p1"));
    settleSidebar();
    click(rowOf("a"), Qt::ControlModifier);
    ASSERT_EQ(sidebar->selectedConversationIds(), QList<QString>({"c", "a"}));
    EXPECT_FALSE(sidebar->folds().isGroupExpanded("p2"));

    QMenu *menu = menuOf(rowOf("c"));
    ASSERT_TRUE(menu);
    QAction *move = sidebarEntry(menu, "Move to Project");
    ASSERT_TRUE(move && move->menu());
    EXPECT_EQ(sidebarEntries(move->menu()), QStringList({"Spring Launch", "Hiring", "---", "Remove from Project"}));

    // Into Hiring: each of the two from where it was.
    sidebarEntry(move->menu(), "Hiring")->trigger();
    ASSERT_TRUE(spin([&] { return undo.count() == 1; }));
    EXPECT_EQ(putsTo("a").last().body, R"({"metadata":{"project_id":"p2"}})");
    EXPECT_EQ(putsTo("c").last().body, R"({"metadata":{"project_id":"p2"}})");
    EXPECT_TRUE(putsTo("b").isEmpty());
    EXPECT_EQ(undo.undoText(), "Move to Project");
    EXPECT_TRUE(sidebar->folds().isGroupExpanded("p2")) << "the target project unfolds";
    EXPECT_EQ(session->list()->summary("c")->projectId, QString("p2"));
    EXPECT_EQ(sidebar->selectedConversationIds(), QList<QString>({"c"})) << "the moved ones leave the extra selection";

    // Already there: its entry is checked and choosing it changes nothing.
    settleSidebar();
    QMenu *again = menuOf(rowOf("a"));
    ASSERT_TRUE(again);
    QMenu *moveAgain = sidebarEntry(again, "Move to Project")->menu();
    EXPECT_EQ(sidebarEntries(moveAgain), QStringList({"Spring Launch", "Hiring ✓", "---", "Remove from Project"}));
    const qsizetype sent = server.requestCount();
    sidebarEntry(moveAgain, "Hiring")->trigger();
    settle();
    EXPECT_EQ(server.requestCount(), sent);
    EXPECT_EQ(undo.count(), 1);

    // Undo: each back to its own place, one request each.
    undo.undo();
    ASSERT_TRUE(spin([&] { return putsTo("a").size() == 2 && putsTo("c").size() == 2; }));
    EXPECT_EQ(putsTo("a").last().body, R"({"metadata":{"project_id":"p1"}})");
    EXPECT_EQ(putsTo("c").last().body, R"({"metadata":{"project_id":null}})");
    EXPECT_TRUE(putsTo("b").isEmpty());
    ASSERT_TRUE(spin([&] {
        return session->list()->summary("c")->projectId == std::nullopt
               && session->list()->summary("a")->projectId == QString("p1");
    }));
}

TEST_F(SidebarTest, TheActiveAndWorkingFiltersKeepWhatTheyNameAndTheSelectedConversation)
{
    auto feed = velko::makeModel<velko::WorkspaceFeed>(theClient, nullptr);
    inbox = velko::makeModel<velko::WorkspaceInbox>(theClient, QStringLiteral("head"), nullptr, true, true,
                                                    std::nullopt, feed);
    server.on("GET", "/api/v1/feed/stream",
              ScriptedReply::stream({velko::test::SseChunk::event(R"({"session_id":"b"})", "run.started")},
                                    velko::test::StreamEnd::Silent));
    mainItems = {sidebarListed("a", "Alpha", "closed"), sidebarListed("b", "Beta"),
                 sidebarListed("c", "Gamma", "closed"), sidebarListed("d", "Delta", "expired"),
                 sidebarListed("e", "Epsilon", "paused-somehow")};
    show(identity(), ConversationSelection::session("a"));
    const auto listed = [&]() {
        QStringList ids;
        for (const QString &id : QStringList({"a", "b", "c", "d", "e"})) {
            if (rowOf(id).isValid())
                ids.append(id);
        }
        return ids;
    };

    // Active: closed, expired and unknown statuses go; the shown conversation stays though closed.
    sidebar->setFilter(velko::SidebarFilter::active);
    settleSidebar();
    EXPECT_EQ(listed(), QStringList({"a", "b"}));
    EXPECT_EQ(sidebar->filterResetButton()->text(), "Active");

    // Agent Working: the feed's working conversations only.
    sidebar->setFilter(velko::SidebarFilter::working);
    settleSidebar();
    EXPECT_EQ(listed(), QStringList({"a"}));
    feed->start(std::nullopt);
    ASSERT_TRUE(spin([&] {
        settleSidebar();
        return listed() == QStringList({"a", "b"});
    }));
    EXPECT_TRUE(rows()->look(*rows()->node(rowOf("b"))).isWorking);
    EXPECT_EQ(sidebar->filterResetButton()->text(), "Agent Working");

    // Nothing passes once another page is shown: the list says so and offers all conversations.
    feed->stop();
    session->setSelection(ConversationSelection::company());
    settleSidebar();
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_TRUE(rows()->indexForKey("note:filtered").isValid());
    EXPECT_EQ(rows()->indexForKey("note:filtered").data().toString(), "No Agent Is Working");
    const QModelIndex showAll = rows()->indexForKey("action:showAll");
    ASSERT_TRUE(showAll.isValid());
    EXPECT_EQ(showAll.data().toString(), "Show All Conversations");
    click(showAll);
    EXPECT_EQ(sidebar->filter(), velko::SidebarFilter::all);
    EXPECT_EQ(listed(), QStringList({"a", "b", "c", "d", "e"}));
    closeSidebar();
}

TEST_F(SidebarTest, TheAgentFilterBarAppearsWithASecondAgentAndNarrowsTheList)
{
    mainItems = {sidebarListed("a", "Alpha", "active", "head"), sidebarListed("b", "Beta", "active", "head")};
    show(identity(), ConversationSelection::company());
    EXPECT_FALSE(sidebar->agentFilterBar()->isVisibleTo(sidebar)) << "one agent: nothing to choose";

    {
        std::lock_guard lock(mutex);
        mainItems = {sidebarListed("a", "Alpha", "active", "head"), sidebarListed("b", "Beta", "active", "head"),
                     sidebarListed("z", "Zeta", "active", "agent-zed", {}, "Zed"),
                     sidebarListed("m", "Mu", "active", "agent-mia", {}, "Mia")};
    }
    run(session->list()->reload());
    settleSidebar();
    ASSERT_TRUE(sidebar->agentFilterBar()->isVisibleTo(sidebar));
    QToolButton *agents = sidebar->agentFilterButton();
    EXPECT_EQ(agents->text(), "All Agents");
    EXPECT_EQ(agents->accessibleName(), "Agent Filter");
    EXPECT_EQ(agents->accessibleDescription(), "All Agents");

    // The menu: the head agent first, then the others by name.
    QMenu *menu = agents->menu();
    emit menu->aboutToShow();
    QStringList entries;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator())
            entries.append(action->text().isEmpty() ? QStringLiteral("---") : action->text());
        else
            entries.append(action->text() + (action->isChecked() ? " ✓" : ""));
    }
    ASSERT_GE(entries.size(), 5);
    EXPECT_EQ(entries.first(), "Show Conversations With");
    EXPECT_EQ(entries.at(1), "All Agents ✓");
    const QString head = session->agentName(QStringLiteral("head"));
    EXPECT_EQ(entries.mid(3), QStringList({head, "Mia", "Zed"}));

    for (QAction *action : menu->actions()) {
        if (action->text() == "Zed")
            action->trigger();
    }
    settleSidebar();
    EXPECT_EQ(session->list()->agentFilter(), QString("agent-zed"));
    EXPECT_TRUE(rowOf("z").isValid());
    EXPECT_FALSE(rowOf("a").isValid());
    EXPECT_FALSE(rowOf("m").isValid());
    EXPECT_EQ(agents->text(), "Zed");
    EXPECT_EQ(agents->accessibleDescription(), "Zed");

    // The agent's conversations go: the overlay offers all agents again.
    {
        std::lock_guard lock(mutex);
        mainItems = {sidebarListed("a", "Alpha", "active", "head")};
    }
    run(session->list()->reload());
    settleSidebar();
    ASSERT_TRUE(sidebar->overlay()->isVisibleTo(sidebar));
    EXPECT_TRUE(sidebar->agentFilterBar()->isVisibleTo(sidebar)) << "the bar stays once it was shown";
    QPushButton *showAll = nullptr;
    for (QPushButton *button : sidebar->overlay()->findChildren<QPushButton *>()) {
        if (button->text() == "Show All Agents")
            showAll = button;
    }
    ASSERT_TRUE(showAll);
    QTest::mouseClick(showAll, Qt::LeftButton);
    settleSidebar();
    EXPECT_EQ(session->list()->agentFilter(), std::nullopt);
    EXPECT_TRUE(rowOf("a").isValid());
    EXPECT_FALSE(sidebar->overlay()->isVisibleTo(sidebar));
    EXPECT_TRUE(sidebar->agentFilterBar()->isVisibleTo(sidebar));
}

TEST_F(SidebarTest, TheListsBannerRetriesOnlyItsOwnFailure)
{
    mainItems = {sidebarListed("a", "Alpha")};
    show();
    const auto listRequests = [&]() { return server.requestsTo("GET", "/api/v1/sessions").size(); };

    server.on("GET", "/api/v1/sessions", ScriptedReply::json(503, R"({"detail":"busy"})"));
    drive(session->list()->reload());
    settleSidebar();
    const QModelIndex first = rows()->indexForKey("banner:list");
    ASSERT_TRUE(first.isValid()) << "a failed reload keeps the list under its banner";
    EXPECT_TRUE(rowOf("a").isValid());
    const std::function<void()> firstRetry = rows()->node(first)->action;
    const auto banner = [&]() {
        return qobject_cast<velko::ListErrorBanner *>(tree()->indexWidget(rows()->indexForKey("banner:list")));
    };
    ASSERT_TRUE(banner());
    const QUuid firstError = banner()->error().id;

    // A second failure replaces the first: its banner shows the new error.
    drive(session->list()->reload());
    settleSidebar();
    ASSERT_TRUE(banner());
    EXPECT_NE(banner()->error().id, firstError);

    server.on("GET", "/api/v1/sessions", [this](const RecordedRequest &request) {
        std::lock_guard lock(mutex);
        return velko::test::sessionListing(mainItems)(request);
    });
    const qsizetype before = listRequests();
    firstRetry();
    settle();
    settleSidebar();
    EXPECT_EQ(listRequests(), before) << "the replaced failure's retry does nothing";
    ASSERT_TRUE(banner());

    QAbstractButton *tryAgain = nullptr;
    for (QAbstractButton *button : banner()->findChildren<QAbstractButton *>()) {
        if (button->text() == "Try Again")
            tryAgain = button;
    }
    ASSERT_TRUE(tryAgain);
    tryAgain->click();
    ASSERT_TRUE(spin([&] {
        settleSidebar();
        return session->list()->state().isLoaded();
    }));
    settleSidebar();
    EXPECT_GT(listRequests(), before);
    EXPECT_FALSE(rows()->indexForKey("banner:list").isValid());
}

TEST_F(SidebarTest, RowsReadAsOneElementWithTheirValue)
{
    projectItems = {sidebarProject("p1", "Spring Launch")};
    mainItems = {sidebarItem("t1", "Launch plan", 0, {}, "head", "Ship **it**"),
                 sidebarItem("y1", "Hiring notes", 1, {}, "agent-zed"), sidebarItem("y2", "Interviews", 1),
                 sidebarListed("p", "Project talk", "active", "head", "p1")};
    show(identity(), ConversationSelection::session("t1"));
    ASSERT_TRUE(spin([&] {
        settleSidebar();
        return rows()->indexForKey("project:p1").isValid();
    }));
    const auto name = [&](const QModelIndex &index) { return index.data(Qt::AccessibleTextRole).toString(); };
    const auto value = [&](const QModelIndex &index) { return index.data(Qt::AccessibleDescriptionRole).toString(); };

    // A conversation: title, time and preview; the shown one is read, so no value.
    const QString time = rows()->look(*rows()->node(rowOf("t1"))).time;
    ASSERT_FALSE(time.isEmpty());
    EXPECT_EQ(name(rowOf("t1")), "Launch plan, " + time + ", Ship it");
    EXPECT_EQ(value(rowOf("t1")), "");
    EXPECT_EQ(value(rowOf("y1")), "Unread");
    EXPECT_TRUE(name(rowOf("y1")).endsWith(session->agentName(QStringLiteral("agent-zed")) + ": No messages yet"));

    // Headers: a folded section counts its news, unfolded it says nothing.
    EXPECT_EQ(name(rows()->indexForKey("section:yesterday")), "Yesterday");
    EXPECT_EQ(value(rows()->indexForKey("section:yesterday")), "");
    tree()->collapse(rows()->indexForKey("section:yesterday"));
    settleSidebar();
    EXPECT_EQ(value(rows()->indexForKey("section:yesterday")), "2 unread");

    // A project counts its news folded or not.
    EXPECT_EQ(name(rows()->indexForKey("project:p1")), "Spring Launch");
    EXPECT_EQ(value(rows()->indexForKey("project:p1")), "1 unread");
    tree()->expand(rows()->indexForKey("project:p1"));
    settleSidebar();
    EXPECT_EQ(value(rows()->indexForKey("project:p1")), "1 unread");

    // The draft reads its title and what it is for.
    session->startNewConversationInProject(QStringLiteral("p1"));
    settleSidebar();
    const QModelIndex draft = rows()->indexForKey("draft");
    ASSERT_TRUE(draft.isValid());
    EXPECT_EQ(name(draft), "New Conversation, In “Spring Launch” · Not sent yet");
    EXPECT_EQ(draft.data(Qt::ToolTipRole).toString(), "In “Spring Launch” · Not sent yet");

    // The list itself and the filter bar's button name themselves.
    EXPECT_EQ(tree()->accessibleName(), "Conversations");
    EXPECT_EQ(sidebar->filterMenuButton()->accessibleName(), "Filter and View Options");
    EXPECT_EQ(sidebar->filterMenuButton()->accessibleDescription(), "All Conversations");
    sidebar->setFilter(velko::SidebarFilter::unread, true);
    EXPECT_EQ(sidebar->filterMenuButton()->accessibleDescription(), "Unread");
}
