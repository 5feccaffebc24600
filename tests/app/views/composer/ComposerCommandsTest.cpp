// Which composer commands a person may use, and the Add menu built on the same rules.
#include "tests/app/views/composer/ComposerTesting.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>

#include "app/agents/AgentConfiguration.h"

using namespace composertest;

namespace {

using ComposerCommandsTest = ComposerFixture;

QStringList composerEnabledCommands(const ComposerView &view)
{
    QStringList enabled;
    for (const velko::ComposerCommand &command : view.commandList())
        if (command.isEnabled)
            enabled.append(velko::composerCommandRawValue(command.id));
    return enabled;
}

// The menu's items as "title" or "(title)" when disabled, submenus by title, separators as "-".
QStringList composerMenuItems(QMenu &menu)
{
    QStringList items;
    for (QAction *action : menu.actions()) {
        if (action->isSeparator())
            items.append(QStringLiteral("-"));
        else
            items.append(action->isEnabled() ? action->text() : QLatin1Char('(') + action->text() + QLatin1Char(')'));
    }
    return items;
}

TEST_F(ComposerCommandsTest, TheKeysRoleScopesAndAHiredAgentDecideTheCommands)
{
    const struct
    {
        const char *name;
        velko::WorkspaceRole role;
        QSet<QString> scopes;
        bool hired;
        bool hasSession;
        const char *enabled;
    } cases[] = {
        {"developer with every scope",
         velko::WorkspaceRole::developer(),
         {"*"},
         false,
         true,
         "files connectService agentSettings integrations skills mcp remember schedule screenshot"},
        {"viewer with every scope",
         velko::WorkspaceRole::viewer(),
         {"*"},
         false,
         true,
         "files connectService agentSettings integrations skills screenshot"},
        {"hired agent", velko::WorkspaceRole::owner(), {"*"}, true, true, "files schedule screenshot"},
        {"no agents:read",
         velko::WorkspaceRole::developer(),
         {"memory:write"},
         false,
         true,
         "files remember screenshot"},
        {"sessions:write in a conversation",
         velko::WorkspaceRole::developer(),
         {"sessions:write"},
         false,
         true,
         "files schedule screenshot"},
        {"sessions:write in a draft",
         velko::WorkspaceRole::developer(),
         {"sessions:write"},
         false,
         false,
         "files screenshot"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        velko::ConversationModelSetup setup;
        if (c.hasSession)
            setup.sessionId = QStringLiteral("s1");
        setup.agentId = QStringLiteral("a1");
        setup.canWrite = true;
        setup.canAttachFiles = true;
        auto model = velko::makeModel<ConversationModel>(client(), connectivity, setup);
        models.append(model);
        hired = c.hired;
        ComposerEnvironment env = environment();
        env.workspace->identity = composerIdentity(c.role, c.scopes);
        ComposerView view(model, env);
        EXPECT_EQ(composerEnabledCommands(view).join(QLatin1Char(' ')), QString::fromLatin1(c.enabled));
    }
}

TEST_F(ComposerCommandsTest, TheAddMenuOffersWhatTheRulesAllow)
{
    auto model = conversation();
    const auto menuFor = [&](velko::WorkspaceRole role, QSet<QString> scopes, bool isHired) {
        hired = isHired;
        ComposerEnvironment env = environment();
        env.workspace->identity = composerIdentity(role, std::move(scopes));
        ComposerView view(model, env);
        QMenu menu;
        view.fillAddMenu(&menu);
        return composerMenuItems(menu);
    };
    EXPECT_EQ(menuFor(velko::WorkspaceRole::owner(), {QStringLiteral("*")}, true),
              (QStringList{"Choose Files…", "(Company Files…)", "Add Window Screenshot…", "-", "Schedule Task…"}));
    EXPECT_EQ(menuFor(velko::WorkspaceRole::viewer(), {QStringLiteral("*")}, false),
              (QStringList{"Choose Files…", "(Company Files…)", "Add Window Screenshot…", "-", "Connect a Capability…",
                           "Agent Settings", "-", "(Remember…)", "(Schedule Task…)"}));
    // Without agents:read the agent's settings show disabled.
    EXPECT_EQ(menuFor(velko::WorkspaceRole::developer(), {QStringLiteral("sessions:write")}, false),
              (QStringList{"Choose Files…", "(Company Files…)", "Add Window Screenshot…", "-",
                           "(Connect a Capability…)", "(Agent Settings)", "-", "(Remember…)", "Schedule Task…"}));
}

TEST_F(ComposerCommandsTest, AWindowScreenshotIsOffWithTheReasonTheDesktopGives)
{
    auto model = conversation();
    ComposerEnvironment env = environment();
    env.screenshotUnavailableReason = [] { return std::optional<QString>(QStringLiteral("No window list here.")); };
    ComposerView view(model, env);
    QMenu menu;
    view.fillAddMenu(&menu);
    QAction *screenshot = nullptr;
    for (QAction *action : menu.actions())
        if (action->text() == QStringLiteral("Add Window Screenshot…"))
            screenshot = action;
    ASSERT_TRUE(screenshot);
    EXPECT_FALSE(screenshot->isEnabled());
    EXPECT_EQ(screenshot->toolTip(), QStringLiteral("No window list here."));
    EXPECT_FALSE(composerEnabledCommands(view).contains(QStringLiteral("screenshot"))) << "nor from the slash list";

    env.screenshotUnavailableReason = [] { return std::optional<QString>(); };
    ComposerView working(model, env);
    EXPECT_TRUE(composerEnabledCommands(working).contains(QStringLiteral("screenshot")));
}

TEST_F(ComposerCommandsTest, AnAttachRequestReachesOnlyItsOwnConversationsComposer)
{
    auto model = conversation();
    auto other = conversation();
    ComposerView &view = show(model, environment());
    bus.postAttachFilesRequested(other.get());
    EXPECT_FALSE(view.fileImporter());
    bus.postAttachFilesRequested(model.get());
    EXPECT_TRUE(view.fileImporter());
}

TEST_F(ComposerCommandsTest, TheCapabilitiesAndSkillsMenusShowWhatTheAgentsConfigurationHolds)
{
    QByteArray integrations = R"({"integrations":[)";
    for (int i = 1; i <= 12; ++i)
        integrations += (i > 1 ? "," : "") + QByteArray(R"({"id":"i)") + QByteArray::number(i) + R"(","name":"Service )"
                        + QByteArray::number(i) + R"(","status":")" + (i == 2 ? "expired" : "active") + R"("})";
    integrations += "]}";
    server.on("GET", "/api/v1/agents/a1",
              ScriptedReply::json(
                  200, R"({"agent_id":"a1","tenant_id":"w1","name":"Ada","autonomy":{"level":"manual"},)"
                       R"("specs":[{"spec_id":"@platform/core"},{"spec_id":"@acme/pdf_reader","enabled":false}]})"));
    server.on("GET", "/api/v1/agents/a1/spec-catalog", ScriptedReply::json(200, R"({"specs":[]})"));
    server.on("GET", "/api/v1/integrations", ScriptedReply::json(200, integrations));
    server.on("GET", "/api/v1/agents/a1/integrations", ScriptedReply::json(200, R"({"integrations":[]})"));
    server.on("GET", "/api/v1/agents/a1/mcp-servers",
              ScriptedReply::json(200, R"({"servers":[{"id":"b","name":"Beta"}]})"));
    server.on("GET", "/api/v1/mcp/servers",
              ScriptedReply::json(200, R"({"servers":[{"id":"b","name":"Beta","enabled":false,"status":"ok"},)"
                                       R"({"id":"g","name":"Gamma","enabled":false,"status":"ok"}]})"));
    vrax::Configuration c;
    c.apiKey = QStringLiteral("sk-test");
    c.baseURL = server.url();
    c.maxRetries = 0;
    velko::Identity identity = composerIdentity(velko::WorkspaceRole::admin(), {QStringLiteral("*")});
    identity.workspace.id = QStringLiteral("w1");
    auto configuration = velko::makeModel<velko::AgentConfiguration>(vrax::VRAXClient(c, transport), identity,
                                                                     QStringLiteral("a1"), [] { return true; });
    configuration->loadConfiguration();
    configuration->loadIntegrations();
    configuration->loadMCP();
    ASSERT_TRUE(spin([&] {
        return !configuration->configuration().isLoading() && !configuration->integrations().isLoading()
               && !configuration->mcpServers().isLoading();
    }));
    ASSERT_TRUE(configuration->configuration().loadedValue());
    ASSERT_TRUE(configuration->integrations().loadedValue());
    ASSERT_TRUE(configuration->mcpServers().loadedValue());

    auto model = conversation();
    ComposerEnvironment env = environment(QStringLiteral("Ada"));
    env.workspace->identity = identity;
    env.workspace->agentConfiguration = [configuration](const QString &) { return configuration; };
    ComposerView view(model, env);
    QMenu menu;
    view.fillAddMenu(&menu);
    QMenu *capabilities = nullptr;
    QMenu *skills = nullptr;
    for (QAction *action : menu.actions()) {
        if (action->text() == QStringLiteral("Capabilities for Ada"))
            capabilities = action->menu();
        if (action->text() == QStringLiteral("Skills for Ada"))
            skills = action->menu();
    }
    ASSERT_TRUE(capabilities && skills);
    QStringList items;
    for (QAction *action : capabilities->actions())
        items.append(action->text());
    ASSERT_GE(items.size(), 9);
    // The first eight services, then the way to all of them.
    EXPECT_EQ(items.mid(0, 2), (QStringList{"Service 1", "Service 2 · Needs Attention"}));
    EXPECT_FALSE(items.join(QLatin1Char('|')).contains(QStringLiteral("Service 9")));
    EXPECT_EQ(items.at(8), QStringLiteral("Manage Capabilities…"));
    QMenu *technical = nullptr;
    for (QAction *action : capabilities->actions())
        if (action->menu())
            technical = action->menu();
    ASSERT_TRUE(technical);
    // The agent's own record of a server stands for it; one the company switched off is unavailable.
    EXPECT_EQ(technical->actions().at(0)->text(), QStringLiteral("Beta"));
    EXPECT_EQ(technical->actions().at(1)->text(), QStringLiteral("Gamma · Unavailable"));
    EXPECT_EQ(technical->actions().last()->text(), QStringLiteral("MCP Servers…"));

    const QList<QAction *> skillActions = skills->actions();
    ASSERT_EQ(skillActions.size(), 3);
    EXPECT_EQ(skillActions.at(0)->text(), QStringLiteral("Core"));
    EXPECT_FALSE(skillActions.at(0)->isEnabled()); // the platform's own skills stay
    EXPECT_EQ(skillActions.at(1)->text(), QStringLiteral("Pdf reader"));
    EXPECT_FALSE(skillActions.at(1)->isChecked());
    EXPECT_EQ(skillActions.at(2)->text(), QStringLiteral("Find Skills…"));
    configuration->close();
}

} // namespace
