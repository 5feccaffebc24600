#include "app/views/composer/ComposerCommand.h"

#include <QtCore/QCoreApplication>

namespace velko {

namespace {
constexpr char composerCommandContext[] = "ComposerCommand";
}

const QList<ComposerCommandID> &allComposerCommandIDs()
{
    static const QList<ComposerCommandID> ids{
        ComposerCommandID::files,         ComposerCommandID::workspaceFiles, ComposerCommandID::connectService,
        ComposerCommandID::agentSettings, ComposerCommandID::integrations,   ComposerCommandID::skills,
        ComposerCommandID::mcp,           ComposerCommandID::remember,       ComposerCommandID::schedule,
        ComposerCommandID::screenshot,
    };
    return ids;
}

QString composerCommandRawValue(ComposerCommandID id)
{
    switch (id) {
    case ComposerCommandID::files:
        return QStringLiteral("files");
    case ComposerCommandID::workspaceFiles:
        return QStringLiteral("workspaceFiles");
    case ComposerCommandID::connectService:
        return QStringLiteral("connectService");
    case ComposerCommandID::agentSettings:
        return QStringLiteral("agentSettings");
    case ComposerCommandID::integrations:
        return QStringLiteral("integrations");
    case ComposerCommandID::skills:
        return QStringLiteral("skills");
    case ComposerCommandID::mcp:
        return QStringLiteral("mcp");
    case ComposerCommandID::remember:
        return QStringLiteral("remember");
    case ComposerCommandID::schedule:
        return QStringLiteral("schedule");
    case ComposerCommandID::screenshot:
        return QStringLiteral("screenshot");
    }
    return {};
}

std::optional<ComposerCommandID> composerCommandFromRawValue(const QString &raw)
{
    for (ComposerCommandID id : allComposerCommandIDs())
        if (composerCommandRawValue(id) == raw)
            return id;
    return std::nullopt;
}

QString composerCommandTitle(ComposerCommandID id)
{
    switch (id) {
    case ComposerCommandID::files:
        return QCoreApplication::translate(composerCommandContext, "Choose Files…", "Local composer action");
    case ComposerCommandID::workspaceFiles:
        return QCoreApplication::translate(composerCommandContext, "Company Files…", "Local composer action");
    case ComposerCommandID::connectService:
        return QCoreApplication::translate(
            composerCommandContext, "Connect a Capability…",
            "Local composer action: connect something an agent can use (a service, owner's word «Можливості»)");
    case ComposerCommandID::agentSettings:
        return QCoreApplication::translate(composerCommandContext, "Agent Settings…", "Local composer action");
    case ComposerCommandID::integrations:
        return QCoreApplication::translate(composerCommandContext, "Manage Capabilities…", "Local composer action");
    case ComposerCommandID::skills:
        return QCoreApplication::translate(composerCommandContext, "Find Skills…", "Local composer action");
    case ComposerCommandID::mcp:
        return QCoreApplication::translate(composerCommandContext, "MCP Servers…", "Local composer action");
    case ComposerCommandID::remember:
        return QCoreApplication::translate(composerCommandContext, "Remember…", "Local composer action");
    case ComposerCommandID::schedule:
        return QCoreApplication::translate(composerCommandContext, "Schedule Task…", "Local composer action");
    case ComposerCommandID::screenshot:
        return QCoreApplication::translate(composerCommandContext, "Add Window Screenshot…", "Local composer action");
    }
    return {};
}

QStringList composerCommandAliases(ComposerCommandID id)
{
    switch (id) {
    case ComposerCommandID::files:
        return {QStringLiteral("files"), QStringLiteral("attach")};
    case ComposerCommandID::workspaceFiles:
        return {QStringLiteral("workspace"), QStringLiteral("stored")};
    case ComposerCommandID::connectService:
        return {QStringLiteral("connect"), QStringLiteral("integration"), QStringLiteral("capability")};
    case ComposerCommandID::agentSettings:
        return {QStringLiteral("agent"), QStringLiteral("permissions"), QStringLiteral("settings")};
    case ComposerCommandID::integrations:
        return {QStringLiteral("capabilities"), QStringLiteral("services"), QStringLiteral("integrations")};
    case ComposerCommandID::skills:
        return {QStringLiteral("skills")};
    case ComposerCommandID::mcp:
        return {QStringLiteral("mcp")};
    case ComposerCommandID::remember:
        return {QStringLiteral("remember"), QStringLiteral("memory")};
    case ComposerCommandID::schedule:
        return {QStringLiteral("schedule"), QStringLiteral("task")};
    case ComposerCommandID::screenshot:
        return {QStringLiteral("screenshot"), QStringLiteral("capture")};
    }
    return {};
}

} // namespace velko
