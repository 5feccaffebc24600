#include "app/views/agents/HireSheetHost.h"

#include "app/views/agents/HireAgentSheet.h"
#include "app/views/agents/HireCommandSection.h"

#include "app/foundation/text/DateText.h"

#include "tests/app/agents/AgentsTestSupport.h"
#include "tests/app/agents/FakeHireWorkspace.h"

#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

using velko::AgentInfo;
using velko::HireAgentPresenter;
using velko::HireAgentSheet;
using velko::HireSheetHost;
using velko::HireStart;
using velko::WorkspaceRole;
using velko::test::FakeHireWorkspace;
using velko::test::HeldReply;
using velko::test::ScriptedReply;
using namespace std::chrono_literals;

namespace {

const QByteArray hostCatalogPath = "/api/v1/hire/catalog";

// A catalog entry whose page is taller than the sheet: many install steps.
QByteArray longHireCatalog()
{
    QByteArray steps;
    for (int i = 1; i <= 30; ++i)
        steps += QByteArray(i > 1 ? "," : "") + R"({"title":"Step )" + QByteArray::number(i) + R"(","command":"run )"
                 + QByteArray::number(i) + R"("})";
    return R"({"items":[{"id":"claude","name":"Claude Code","steps":[)" + steps
           + R"(]},{"id":"codex","name":"Codex","steps":[)" + steps + "]}]}";
}

QPushButton *buttonTitled(QWidget *root, const QString &text)
{
    for (QPushButton *button : root->findChildren<QPushButton *>())
        if (button->text() == text && button->isVisible())
            return button;
    return nullptr;
}

class HireSheetHostTest : public velko::test::AgentsTest
{
protected:
    void SetUp() override
    {
        environment.signedInClient = [this]() -> std::optional<vrax::VRAXClient> { return makeClient(); };
        window.resize(800, 700);
        window.show();
    }
    void onTearDown() override
    {
        delete host;
        presenter.reset();
        session.reset();
    }
    void place(WorkspaceRole role = WorkspaceRole::admin())
    {
        session = velko::makeModel<FakeHireWorkspace>(makeClient(), QStringLiteral("w1"), std::move(role));
        host = new HireSheetHost(presenter, environment, &window);
        presenter->setWorkspace(session);
    }

    QWidget window;
    velko::HireSheetEnvironment environment;
    std::shared_ptr<HireAgentPresenter> presenter = velko::makeModel<HireAgentPresenter>();
    std::shared_ptr<FakeHireWorkspace> session;
    HireSheetHost *host = nullptr;
};

TEST_F(HireSheetHostTest, TheMenuActionOpensTheSheetAndClosingItClearsTheRequest)
{
    server.on("GET", hostCatalogPath, ScriptedReply::json(200, longHireCatalog()));
    place();
    QAction *action = host->hireAgentAction();
    EXPECT_TRUE(window.actions().contains(action)) << "published on the window";
    EXPECT_FALSE(action->isEnabled()) << "not before the catalog holds an entry";
    ASSERT_TRUE(spin([&] { return action->isEnabled(); }));

    action->trigger();
    ASSERT_TRUE(host->sheet());
    HireAgentSheet *sheet = host->sheet();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->start(), HireStart::catalog());
    EXPECT_EQ(session->hireRequest(), HireStart::catalog());

    QPushButton *done = buttonTitled(sheet, QStringLiteral("Done"));
    ASSERT_TRUE(done);
    done->click();
    EXPECT_FALSE(host->sheet());
    EXPECT_FALSE(session->hireRequest()) << "closing the sheet clears the request";

    // The same for the window's own dismissal.
    action->trigger();
    ASSERT_TRUE(host->sheet());
    QTest::keyClick(host->sheet(), Qt::Key_Escape);
    EXPECT_FALSE(host->sheet());
    EXPECT_FALSE(session->hireRequest());

    // A viewer's window offers nothing.
    delete host;
    host = nullptr;
    presenter = velko::makeModel<HireAgentPresenter>();
    place(WorkspaceRole::viewer());
    settle();
    EXPECT_FALSE(host->hireAgentAction()->isEnabled());
}

TEST_F(HireSheetHostTest, ARequestOfAnotherIdentityReplacesTheSheetAndNoneClosesIt)
{
    server.on("GET", hostCatalogPath, ScriptedReply::json(200, longHireCatalog()));
    server.on("POST", "/api/v1/agents/ag1/hire/command", ScriptedReply::json(500, R"({"error":"later"})"));
    place();
    session->setHireRequest(HireStart::catalog());
    const QPointer<HireAgentSheet> first = host->sheet();
    ASSERT_TRUE(first);

    AgentInfo agent;
    agent.id = QStringLiteral("ag1");
    agent.name = QStringLiteral("Scout");
    session->setHireRequest(HireStart::newCommand(agent));
    ASSERT_TRUE(host->sheet());
    EXPECT_NE(host->sheet(), first.data());
    EXPECT_EQ(host->sheet()->start().identity(), "new-ag1");
    EXPECT_TRUE(!first || !first->isVisible()) << "the replaced sheet goes";
    EXPECT_EQ(session->hireRequest()->identity(), "new-ag1") << "the replaced sheet does not clear the new request";
    EXPECT_EQ(session->requestWrites, 2);

    // The same request again keeps the sheet.
    HireAgentSheet *second = host->sheet();
    session->setHireRequest(HireStart::newCommand(agent));
    EXPECT_EQ(host->sheet(), second);

    session->setHireRequest(std::nullopt);
    EXPECT_FALSE(host->sheet());
    EXPECT_EQ(session->requestWrites, 4) << "closed for the request, the sheet writes nothing back";
}

TEST_F(HireSheetHostTest, OpeningOnTheCatalogWhileItLoadsShowsTheSpinnerAndSendsNoSecondRequest)
{
    HeldReply held(ScriptedReply::json(200, longHireCatalog()));
    server.on("GET", hostCatalogPath, held.handler());
    place();
    ASSERT_TRUE(server.waitForRequests(1));
    session->setHireRequest(HireStart::catalog());
    HireAgentSheet *sheet = host->sheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->catalogSpinner());
    EXPECT_EQ(sheet->catalogSpinner()->accessibleName(), QStringLiteral("In Progress"));
    settle();
    EXPECT_EQ(server.requestCount(), 1);

    held.release();
    ASSERT_TRUE(spin([&] { return sheet->catalogRowNames().size() == 2; }));
    EXPECT_FALSE(sheet->catalogSpinner());
}

TEST_F(HireSheetHostTest, TheEntryPageScrollsToTheCommandOnceTheAgentIsKnownAndOpenChatLeaves)
{
    server.on("GET", hostCatalogPath, ScriptedReply::json(200, longHireCatalog()));
    const QByteArray expires = velko::formatISO8601Date(clock.wallNow().addSecs(900)).toLatin1();
    HeldReply hired(ScriptedReply::json(
        200, R"({"agent":{"agent_id":"ag1","name":"Claude Code","hire":{"catalog_id":"claude","status":"pending"}},)"
             R"("connect":{"command":"npx hire --key secret-1","expires_at":")"
                 + expires + R"(","ttl_seconds":900}})"));
    server.on("POST", "/api/v1/hire", hired.handler());
    server.on("GET", "/api/v1/agents/ag1",
              ScriptedReply::json(200, R"({"agent_id":"ag1","name":"Claude Code","hire":{"catalog_id":"claude",)"
                                       R"("status":"connected"}})"));
    place();
    ASSERT_TRUE(spin([&] { return host->hireAgentAction()->isEnabled(); }));
    host->hireAgentAction()->trigger();
    HireAgentSheet *sheet = host->sheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(spin([&] { return sheet->catalogRowNames().size() == 2; }));
    ASSERT_TRUE(spin([&] { return session->catalog->entries().isLoaded(); }));
    const auto entries = *session->catalog->entries().loadedValue();

    sheet->showEntry(entries[0]);
    QScrollBar *bar = sheet->entryScrollArea()->verticalScrollBar();
    ASSERT_TRUE(sheet->getCommandButton());
    sheet->getCommandButton()->click();
    ASSERT_TRUE(spin([&] { return hired.arrived() == 1; }));
    settle();
    EXPECT_EQ(bar->value(), 0) << "no scrolling while the command is asked for";
    hired.release();
    ASSERT_TRUE(spin([&] { return sheet->commandSection() && bar->maximum() > 0 && bar->value() > 0; }));
    const int sectionTop = sheet->commandSection()->mapTo(sheet->entryScrollArea()->widget(), QPoint()).y();
    ASSERT_TRUE(spin([&] { return bar->value() == std::min(sectionTop, bar->maximum()); }))
        << "the command section comes to the top: " << bar->value() << " of " << sectionTop;
    EXPECT_TRUE(session->directory->agentInfo(QStringLiteral("ag1"))) << "the hired agent reaches the directory";

    // Another entry opened with the agent known already stays at its top.
    sheet->showEntry(entries[1]);
    settle();
    EXPECT_EQ(bar->value(), 0);

    clock.advance(3s);
    ASSERT_TRUE(spin([&] { return sheet->commandSection() && sheet->commandSection()->openChatButton(); }));
    sheet->commandSection()->openChatButton()->click();
    EXPECT_EQ(session->conversations, QStringList{"ag1"});
    EXPECT_FALSE(host->sheet());
    EXPECT_FALSE(session->hireRequest());
}

} // namespace
