#pragma once

// The bundles through which menu commands act on what has focus: the main
// window, the conversation view, the view that shows an agent, a file, a
// memory entry, a file-preview sheet or a back navigation publishes its
// current flags and actions; the commands enable their items from the flags
// and call the actions. A bundle's equality (its actions never take part)
// decides when a newly published bundle counts as a change.

#include "app/agents/MentionRouting.h"
#include "app/auth/Identity.h"
#include "app/conversations/InspectorTab.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace velko {

class ConversationModel;
class WorkspaceSession;

// The commands of one main window (its session, selection and layout).
struct WorkspaceActions
{
    const void *workspace = nullptr; // identity of the window's WorkspaceSession
    std::optional<QString> selectedId;
    bool selectedIsPinned = false;
    bool canEdit = false;
    bool canDelete = false;
    bool canShowInspector = false;
    bool showsSidebar = true;
    std::function<void()> toggleSidebar;
    std::optional<InspectorTab> inspectorTab;
    std::function<void(InspectorTab)> showInspectorPane;
    std::function<void()> toggleInspector;
    std::function<void()> showInvitations;
    std::function<void()> showCompanySettings;
    std::function<void()> newConversation;
    std::function<void()> newProject; // absent: no new project here
    QList<AgentChoice> talkableAgents;
    std::function<void(const QString &agentId)> newConversationWith;
    std::function<void()> refresh;
    std::function<void()> renameSelected;
    std::function<void()> togglePinSelected;
    bool selectedIsArchived = false;
    std::function<void()> toggleArchiveSelected;
    bool selectedIsUnread = false;
    std::function<void()> toggleReadSelected;
    std::function<void()> openSelectionInNewWindow; // absent: nothing to open elsewhere
    bool scalesContent = false;
    std::function<void()> deleteSelected;
    bool isDraftSelected = false;
    std::function<void()> discardDraft;
    std::function<void()> showInbox;
    std::function<void()> showCompany;
    std::function<void()> showChiefOfStaff;
    QList<AgentChoice> filterAgents;
    std::optional<QString> agentFilter;
    std::function<void(const std::optional<QString> &agentId)> setAgentFilter;
    std::function<void()> showAgents; // absent: the key may not read agents
    QList<WorkspaceSummary> otherWorkspaces;
    std::function<void(const WorkspaceSummary &)> switchWorkspace;
    bool canCreateWorkspace = false;
    std::function<void()> newWorkspace;

    friend bool operator==(const WorkspaceActions &a, const WorkspaceActions &b)
    {
        const auto ids = [](const QList<WorkspaceSummary> &list) {
            QStringList out;
            for (const WorkspaceSummary &w : list)
                out.append(w.id);
            return out;
        };
        return a.workspace == b.workspace && a.selectedId == b.selectedId && a.selectedIsPinned == b.selectedIsPinned
               && a.selectedIsArchived == b.selectedIsArchived && a.canEdit == b.canEdit && a.canDelete == b.canDelete
               && a.canShowInspector == b.canShowInspector && a.inspectorTab == b.inspectorTab
               && a.showsSidebar == b.showsSidebar && a.isDraftSelected == b.isDraftSelected
               && ids(a.otherWorkspaces) == ids(b.otherWorkspaces) && a.canCreateWorkspace == b.canCreateWorkspace
               && a.talkableAgents == b.talkableAgents && a.filterAgents == b.filterAgents
               && a.agentFilter == b.agentFilter && a.selectedIsUnread == b.selectedIsUnread
               && a.scalesContent == b.scalesContent
               && bool(a.openSelectionInNewWindow) == bool(b.openSelectionInNewWindow);
    }
};

// The commands of one conversation view. A reference object: two bundles are
// equal only when they are the same object, so the menus see a change
// exactly when the view makes a bundle for another model.
struct ConversationActions
{
    std::shared_ptr<ConversationModel> model;
    std::weak_ptr<WorkspaceSession> workspace;
    std::function<void()> exportConversation;
    std::function<void()> share;
    std::function<void()> attach;
    std::function<void()> attachStored;
};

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

// The identity of a file-preview sheet's showing: a bundle made before the
// sheet was shown again, moved or hidden is no longer current.
class SheetFilePreviewContext
{
public:
    const QUuid &id() const { return m_id; }
    void renew() { m_id = QUuid::createUuid(); }
    const void *window = nullptr; // the sheet's window
    bool isVisible = false;

private:
    QUuid m_id = QUuid::createUuid();
};

struct SheetFilePreviewActions
{
    std::shared_ptr<SheetFilePreviewContext> context;
    QUuid contextID;
    std::optional<const void *> windowID;
    FileActions actions;

    friend bool operator==(const SheetFilePreviewActions &a, const SheetFilePreviewActions &b)
    {
        return a.context == b.context && a.contextID == b.contextID && a.windowID == b.windowID
               && a.actions == b.actions;
    }
};

struct NavigationBackAction
{
    QString id; // the agents inspector publishes "agents"
    std::function<void()> back;

    friend bool operator==(const NavigationBackAction &a, const NavigationBackAction &b) { return a.id == b.id; }
};

} // namespace velko
