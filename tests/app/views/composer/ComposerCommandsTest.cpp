// Which composer commands a person may use, and the Add menu built on the same rules.
#include "tests/app/views/composer/ComposerTesting.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>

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

} // namespace
