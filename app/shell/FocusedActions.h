#pragma once

// The bundles through which menu commands act on what has focus: the view
// that shows an agent, a file, a memory entry or a back navigation publishes
// its current flags and actions; the commands enable their items from the
// flags and call the actions. A bundle's equality (its actions never take
// part) decides when a newly published bundle counts as a change.

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>
#include <optional>

namespace velko {

// A section of an agent's settings that a command opens.
enum class AgentConfigurationSection { autonomy, skills, integrations, mcp };

struct AgentActions
{
    const void *workspace = nullptr; // identity of the workspace session
    QString id;                      // the agent
    std::function<void()> show;      // absent: no "show the agent" here
    bool canTalk = false;
    bool canSuspend = false;
    bool canReactivate = false;
    bool canConfigure = false;
    bool canUseMCP = false;
    std::function<void()> talk;
    std::function<void()> suspend;
    std::function<void()> reactivate;
    std::function<void(AgentConfigurationSection)> configure;

    friend bool operator==(const AgentActions &a, const AgentActions &b)
    {
        return a.workspace == b.workspace && a.id == b.id && bool(a.show) == bool(b.show) && a.canTalk == b.canTalk
               && a.canSuspend == b.canSuspend && a.canReactivate == b.canReactivate && a.canConfigure == b.canConfigure
               && a.canUseMCP == b.canUseMCP;
    }
};

struct FileActions
{
    QString id; // identifies the file
    bool canOpen = false;
    std::function<void()> open;
    std::function<void()> quickLook;
    std::function<void()> saveAs;
    std::optional<bool> canQuickLook; // absent differs from false
    bool canPrint = false;
    std::function<void()> print;
    std::optional<QUrl> shareURL;

    friend bool operator==(const FileActions &a, const FileActions &b)
    {
        return a.id == b.id && a.canOpen == b.canOpen && a.canQuickLook == b.canQuickLook && a.canPrint == b.canPrint
               && a.shareURL == b.shareURL;
    }
};

struct MemoryActions
{
    QString id; // the memory entry
    bool canDelete = false;
    std::function<void()> edit;
    std::function<void()> remove;

    friend bool operator==(const MemoryActions &a, const MemoryActions &b)
    {
        return a.id == b.id && a.canDelete == b.canDelete;
    }
};

struct NavigationBackAction
{
    QString id; // the agents inspector publishes "agents"
    std::function<void()> back;

    friend bool operator==(const NavigationBackAction &a, const NavigationBackAction &b) { return a.id == b.id; }
};

} // namespace velko
