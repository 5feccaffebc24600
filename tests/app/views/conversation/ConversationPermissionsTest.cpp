// The toolbar's "Agent Permissions" menu and the change it asks for: a
// change to "Ask Before Risky Actions" is confirmed first, "Cancel" writes
// nothing, the stored level and "full_auto" never write, and the menu follows
// the agent's configuration.
#include "app/views/conversation/ConversationPermissionsMenu.h"

#include "app/agents/AgentConfiguration.h"
#include "app/agents/AgentConfigurationValues.h"
#include "app/views/conversation/ConversationDialogQueue.h"
#include "app/views/conversation/ConversationToolsPresenter.h"
#include "app/views/conversation/ConversationView.h"
#include "tests/app/conversations/WorkspaceSessionFixture.h"

#include <QtTest/QTest>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

using namespace sessiontest;
using velko::AutonomyLevel;
using velko::ConversationPermissionsMenu;
using PermissionSlot = velko::ConversationDialogQueue::Slot;

namespace {

class ConversationPermissionsTest : public WorkspaceSessionTest
{
protected:
    void SetUp() override
    {
        WorkspaceSessionTest::SetUp();
        server.on("GET", "/api/v1/agents/a1", [this](const velko::test::RecordedRequest &) {
            return ScriptedReply::json(200, R"({"agent_id":"a1","tenant_id":")" + workspaceId.toUtf8()
                                                + R"(","autonomy":{"level":")" + storedLevel + R"("}})");
        });
        server.on("PATCH", "/api/v1/agents/a1", [this](const velko::test::RecordedRequest &) {
            storedLevel = "approve_risky";
            return ScriptedReply::json(200, "{}");
        });
        server.onMatch("GET", QRegularExpression("^/api/v1/agents/a1/.*"), {ScriptedReply::json(200, "{}")});
        server.on("GET", "/api/v1/integrations", ScriptedReply::json(200, R"({"integrations":[]})"));
    }

    void onTearDown() override
    {
        menu.reset();
        view.reset();
        WorkspaceSessionTest::onTearDown();
    }

    void open(QSet<QString> scopes, bool preload = true)
    {
        listItems = {listedConversation("c1")};
        session = make(identity(velko::WorkspaceRole::developer(), std::move(scopes)));
        start(session, ConversationSelection::session(QStringLiteral("c1")));
        model = session->model(ConversationSelection::session(QStringLiteral("c1")));
        configuration = session->agentConfiguration(QStringLiteral("a1"));
        if (configuration && preload) {
            configuration->loadConfiguration();
            ASSERT_TRUE(spin([&] { return configuration->configuration().carriedValue().has_value(); }));
        }
        velko::ConversationEnvironment environment;
        environment.workspace = session;
        environment.bus = bus.get();
        view = std::make_unique<velko::ConversationView>(model, ConversationSelection::session(QStringLiteral("c1")),
                                                         QStringLiteral("Chat"), QStringLiteral("Ada"), std::nullopt,
                                                         connectivity, environment);
        view->show();
        auto choose = [this](AutonomyLevel level) {
            velko::ComposerCommandRequest request;
            request.autonomy = velko::autonomyWireWord(level);
            request.agentID = model->agentId();
            bus->postComposerCommandRequested(model.get(), request);
        };
        auto openTool = [this](const QString &command) { opened.append(command); };
        menu = std::make_unique<ConversationPermissionsMenu>(configuration, QStringLiteral("Ada"), choose, openTool);
        menu->show();
    }

    qsizetype patches() const { return server.requestsTo("PATCH", "/api/v1/agents/a1").size(); }

    QByteArray storedLevel = "manual";
    std::shared_ptr<velko::WorkspaceSession> session;
    std::shared_ptr<ConversationModel> model;
    std::shared_ptr<velko::AgentConfiguration> configuration;
    std::unique_ptr<velko::ConversationView> view;
    std::unique_ptr<ConversationPermissionsMenu> menu;
    QStringList opened;
};

TEST_F(ConversationPermissionsTest, ChangeToRiskyActionsIsConfirmedFirstAndCancelWritesNothing)
{
    open({QStringLiteral("*")});
    EXPECT_EQ(menu->text(), QStringLiteral("Ask: Every Action"));
    EXPECT_EQ(menu->accessibleDescription(), QStringLiteral("Ask Before Every Action"));
    ASSERT_TRUE(menu->action(QStringLiteral("Ask Before Every Action")));
    EXPECT_TRUE(menu->action(QStringLiteral("Ask Before Every Action"))->isChecked());

    menu->action(QStringLiteral("Ask Before Every Action"))->trigger();
    EXPECT_FALSE(view->dialogs()->shownDialog()) << "the stored level asks nothing";

    menu->action(QStringLiteral("Ask Before Risky Actions"))->trigger();
    ASSERT_EQ(view->dialogs()->shownSlot(), PermissionSlot::autonomy);
    auto *box = qobject_cast<QMessageBox *>(view->dialogs()->shownDialog());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Change Permissions for All Conversations?"));
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == QStringLiteral("Cancel"))
            button->click();
    }
    EXPECT_FALSE(view->dialogs()->shownDialog());
    EXPECT_FALSE(view->tools()->pendingAutonomy());
    settle();
    EXPECT_EQ(patches(), 0);

    // "full_auto" is never written, whoever asks.
    velko::ComposerCommandRequest fullAuto;
    fullAuto.autonomy = QStringLiteral("full_auto");
    fullAuto.agentID = QStringLiteral("a1");
    bus->postComposerCommandRequested(model.get(), fullAuto);
    EXPECT_FALSE(view->dialogs()->shownDialog());

    menu->action(QStringLiteral("Ask Before Risky Actions"))->trigger();
    box = qobject_cast<QMessageBox *>(view->dialogs()->shownDialog());
    ASSERT_TRUE(box);
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == QStringLiteral("Change Permissions"))
            button->click();
    }
    ASSERT_TRUE(spin([&] { return patches() == 1 && configuration->busyIDs().isEmpty(); }));
    EXPECT_TRUE(server.requestsTo("PATCH", "/api/v1/agents/a1")[0].body.contains("approve_risky"));
    ASSERT_TRUE(spin([&] { return menu->text() == QStringLiteral("Ask: Risky Actions"); }));
}

TEST_F(ConversationPermissionsTest, ShowingTheConversationLoadsTheAgentsSettingsAndShowingItAgainReloadsThem)
{
    open({QStringLiteral("*")}, false);
    ASSERT_TRUE(configuration);
    auto settled = [this] {
        return !configuration->configuration().isLoading() && !configuration->configuration().isIdle()
               && !configuration->integrations().isLoading() && !configuration->integrations().isIdle()
               && !configuration->mcpServers().isLoading() && !configuration->mcpServers().isIdle()
               && !configuration->skillReadiness().isLoading() && !configuration->skillReadiness().isIdle();
    };
    ASSERT_TRUE(spin(settled)) << "the agent record, integrations, MCP servers and skill readiness all load";
    EXPECT_TRUE(configuration->configuration().isLoaded());
    ASSERT_TRUE(spin([&] { return menu->text() == QStringLiteral("Ask: Every Action"); }));

    const auto agentReads = server.requestsTo("GET", "/api/v1/agents/a1").size();
    view->hide();
    view->show();
    ASSERT_TRUE(spin([&] { return server.requestsTo("GET", "/api/v1/agents/a1").size() > agentReads; }))
        << "coming back to the conversation reads the settings again";
    ASSERT_TRUE(spin(settled));
}

TEST_F(ConversationPermissionsTest, ReaderSeesTheLevelButCannotChangeItAndNoConfigurationDisablesTheMenu)
{
    open({QStringLiteral("agents:read"), QStringLiteral("sessions:write")});
    ASSERT_TRUE(configuration);
    EXPECT_FALSE(configuration->canEdit());
    EXPECT_FALSE(menu->action(QStringLiteral("Ask Before Risky Actions"))->isEnabled());
    EXPECT_TRUE(menu->action(QStringLiteral("Agent Settings…"))->isEnabled());
    menu->action(QStringLiteral("Find Skills…"))->trigger();
    EXPECT_EQ(opened, QStringList{QStringLiteral("skills")});

    ConversationPermissionsMenu none(nullptr, QStringLiteral("Ada"), {}, {});
    EXPECT_FALSE(none.isEnabled());
    EXPECT_EQ(none.text(), QStringLiteral("Permissions"));
    EXPECT_EQ(none.accessibleDescription(), QStringLiteral("Not Reported"));
    EXPECT_EQ(none.toolTip(),
              QStringLiteral("Permissions for all conversations with Ada. Rules for individual actions also apply."));
}

} // namespace
