#include "app/agents/HireAgentPresenter.h"

#include "tests/app/agents/AgentsTestSupport.h"
#include "tests/app/agents/FakeHireWorkspace.h"

using velko::HireAgentPresenter;
using velko::HireStart;
using velko::WorkspaceRole;
using velko::test::FakeHireWorkspace;
using velko::test::HeldReply;
using velko::test::ScriptedReply;

namespace {

const QByteArray hireCatalogPath = "/api/v1/hire/catalog";
const QByteArray oneHireEntry = R"({"items":[{"id":"claude","name":"Claude Code"}]})";

class HireAgentPresenterTest : public velko::test::AgentsTest
{
protected:
    void onTearDown() override { presenters.clear(); }

    std::shared_ptr<FakeHireWorkspace> workspace(const QString &company, WorkspaceRole role = WorkspaceRole::admin())
    {
        return velko::makeModel<FakeHireWorkspace>(makeClient(), company, std::move(role));
    }
    std::shared_ptr<HireAgentPresenter> presenter()
    {
        presenters.append(velko::makeModel<HireAgentPresenter>());
        return presenters.last();
    }

    QList<std::shared_ptr<HireAgentPresenter>> presenters;
};

TEST_F(HireAgentPresenterTest, AViewerGetsNoActionAndLoadsNoCatalog)
{
    server.on("GET", hireCatalogPath, ScriptedReply::json(200, oneHireEntry));
    const auto viewer = workspace("w1", WorkspaceRole::viewer());
    const auto window = presenter();
    window->setWorkspace(viewer);
    settle();
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_FALSE(window->menuAction());

    // Even with a catalog loaded elsewhere, a viewer is offered nothing.
    ASSERT_TRUE(complete(viewer->catalog->load()));
    EXPECT_FALSE(window->menuAction());
}

TEST_F(HireAgentPresenterTest, TheActionIsPublishedOnceTheCompanysCatalogHoldsAnEntry)
{
    const struct
    {
        const char *name;
        ScriptedReply reply;
    } nothingToOffer[] = {
        {"empty", ScriptedReply::json(200, R"({"items":[]})")},
        {"failed", ScriptedReply::json(500, R"({"error":"boom"})")},
    };
    for (const auto &c : nothingToOffer) {
        SCOPED_TRACE(c.name);
        server.on("GET", hireCatalogPath, c.reply);
        const auto window = presenter();
        window->setWorkspace(workspace("w1"));
        EXPECT_FALSE(window->menuAction()) << "nothing while the catalog is idle or loading";
        ASSERT_TRUE(spin([&] { return !window->workspace()->hireCatalog()->entries().isLoading(); }));
        EXPECT_FALSE(window->menuAction());
    }

    server.on("GET", hireCatalogPath, ScriptedReply::json(200, oneHireEntry));
    const auto session = workspace("w1", WorkspaceRole::developer());
    const auto window = presenter();
    int published = 0;
    QObject::connect(window.get(), &HireAgentPresenter::menuActionChanged, [&] { ++published; });
    window->setWorkspace(session);
    ASSERT_TRUE(spin([&] { return window->menuAction().has_value(); }));
    EXPECT_EQ(published, 1);
    EXPECT_EQ(window->menuAction()->companyId, "w1");

    // Choosing it opens the sheet on the catalog, through the session's request.
    window->menuAction()->open();
    EXPECT_EQ(session->hireRequest(), HireStart::catalog());
    EXPECT_EQ(window->hireRequest(), HireStart::catalog());
    window->sheetClosed(HireStart::catalog());
    EXPECT_FALSE(session->hireRequest());
    EXPECT_FALSE(window->hireRequest());
}

TEST_F(HireAgentPresenterTest, WindowsOfOneCompanyPublishEqualActionsAndOfTwoCompaniesDifferentOnes)
{
    server.on("GET", hireCatalogPath, ScriptedReply::json(200, oneHireEntry));
    const auto first = presenter();
    const auto second = presenter();
    const auto other = presenter();
    first->setWorkspace(workspace("w1"));
    second->setWorkspace(workspace("w1", WorkspaceRole::owner()));
    other->setWorkspace(workspace("w2"));
    ASSERT_TRUE(spin([&] { return first->menuAction() && second->menuAction() && other->menuAction(); }));
    EXPECT_EQ(*first->menuAction(), *second->menuAction());
    EXPECT_NE(*first->menuAction(), *other->menuAction());
}

TEST_F(HireAgentPresenterTest, TheCatalogLoadFollowsTheCompanyShown)
{
    HeldReply held(ScriptedReply::json(200, oneHireEntry));
    server.on("GET", hireCatalogPath, held.handler());
    const auto window = presenter();
    const auto w1 = workspace("w1");
    window->setWorkspace(w1);
    ASSERT_TRUE(server.waitForRequests(1));

    // Another session of the same company: the load is not run again.
    window->setWorkspace(workspace("w1"));
    settle();
    EXPECT_EQ(server.requestCount(), 1);

    // Another company: its own catalog is loaded.
    const auto w2 = workspace("w2");
    window->setWorkspace(w2);
    ASSERT_TRUE(server.waitForRequests(2));
    held.release();
    ASSERT_TRUE(spin([&] { return window->menuAction().has_value(); }));
    EXPECT_EQ(window->menuAction()->companyId, "w2");
    ASSERT_TRUE(spin([&] { return w1->catalog->entries().isLoaded(); }))
        << "the earlier company's load still ends; only the presenter stopped waiting for it";

    window->setWorkspace(nullptr);
    EXPECT_FALSE(window->menuAction());
    EXPECT_FALSE(window->hireRequest());
}

TEST_F(HireAgentPresenterTest, ASheetReplacedByAnotherRequestDoesNotClearIt)
{
    const auto session = workspace("w1");
    const auto window = presenter();
    window->setWorkspace(session);
    velko::AgentInfo agent;
    agent.id = QStringLiteral("ag1");
    session->setHireRequest(HireStart::catalog());
    session->setHireRequest(HireStart::newCommand(agent));
    EXPECT_EQ(window->hireRequest()->identity(), "new-ag1");

    window->sheetClosed(HireStart::catalog());
    EXPECT_EQ(session->hireRequest()->identity(), "new-ag1");
    window->sheetClosed(HireStart::newCommand(agent));
    EXPECT_FALSE(session->hireRequest());
}

} // namespace
