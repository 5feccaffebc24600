#pragma once

// The bundles through which menu commands act on what has focus: the main
// window, the conversation view, the view that shows an agent, a file, a
// memory entry, a file-preview sheet or a back navigation publishes its
// current flags and actions; the commands enable their items from the flags
// and call the actions. A bundle's equality (its actions never take part)
// decides when a newly published bundle counts as a change.

#include "app/agents/MentionRouting.h"
#include "app/auth/Identity.h"
#include "app/conversations/ComposerCommandQuery.h"
#include "app/conversations/InspectorTab.h"
#include "app/conversations/SidebarFilter.h"
#include "app/conversations/TranscriptEntry.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <QtGui/QWindow>

#include <functional>
#include <memory>
#include <optional>

namespace velko {

class ConversationModel;
class NotificationBus;
class WorkspaceSession;

// Whether the window that has the keyboard is free for commands: it is not a
// sheet (a window-modal window over another) and has no sheet over it. With
// no such window it counts as free.
bool keyWindowIsFree();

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
    SidebarFilter sidebarFilter = SidebarFilter::all;
    std::function<void(SidebarFilter)> setSidebarFilter;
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
               && a.agentFilter == b.agentFilter && a.sidebarFilter == b.sidebarFilter
               && a.selectedIsUnread == b.selectedIsUnread && a.scalesContent == b.scalesContent
               && bool(a.openSelectionInNewWindow) == bool(b.openSelectionInNewWindow);
    }
};

// The commands of one conversation view. A reference object: two bundles are
// equal only when they are the same object, so the menus see a change
// exactly when the view makes a bundle for another model.
//
// Every check reads the model, the workspace session and the key window
// afresh when it is called: with a sheet on the key window (or the key
// window a sheet) every check is false and sendOrRunCommand() does nothing.
struct ConversationActions
{
    std::shared_ptr<ConversationModel> model;
    std::weak_ptr<WorkspaceSession> workspace;
    std::function<void()> exportConversation;
    std::function<void()> share;
    std::function<void()> attach;
    std::function<void()> attachStored;
    // Where composer commands are asked for; none: nobody hears them.
    QPointer<NotificationBus> bus;
    // Printing, supplied by the views that can print: the entries that print
    // of a transcript, and the print dialog for a title, an agent's name and
    // entries. Absent: the conversation cannot be printed here.
    std::function<QList<TranscriptEntry>(const QList<TranscriptEntry> &)> printableEntries;
    std::function<void(const QString &title, const QString &agentName, const QList<TranscriptEntry> &entries)>
        printTranscript;

    // The agent's settings, skills, integrations and services may be opened
    // from the conversation (the key reads agents; not a hired machine agent).
    bool canConfigureAgent() const;
    // "/remember" may run (developer or higher with "memory:write").
    bool canRemember() const;
    // The identity may write in this conversation.
    bool canSendMessages() const;
    // The slash command typed in the draft, when the identity may run it.
    std::optional<ComposerCommandQuery::Invocation> typedCommand() const;
    // Runs the typed command (the composer gets it with the whole draft) or
    // sends the draft; nothing while a sheet is up or nothing can go.
    void sendOrRunCommand() const;
    // Asks the composer to run a command, by its raw value ("agentSettings",
    // "remember"…). No permission test: the caller checks what the command needs.
    void requestComposerCommand(const QString &command) const;
    // The conversation has something to print.
    bool canPrint() const;
    void printConversation() const;
    // The tools the live run waits to have approved: unique, not empty, sorted.
    QStringList pendingApprovalToolNames() const;

    // The transcript entries shown now: loaded ones, or those kept while
    // loading again or after a failure.
    QList<TranscriptEntry> currentEntries() const;
    // The raw value of a typed command ("remember", "schedule").
    static QString typedCommandRawValue(ComposerCommandQuery::CommandID id);

private:
    std::shared_ptr<WorkspaceSession> liveWorkspace() const;
    // Steps shared by the agent checks: a free key window, the session, the
    // scope test, an agent that is not a hired machine.
    bool mayReachAgent(bool needsDeveloperRole, const QString &scope) const;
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
// sheet was shown again, moved or hidden is no longer current. The owning
// sheet makes it, calls attach() with its window, renew() with isVisible
// true when shown and renew() with isVisible false when it goes.
class SheetFilePreviewContext : public QObject
{
    Q_OBJECT
public:
    const QUuid &id() const { return m_id; }
    // A fresh identifier; observers hear of it.
    void renew();
    // Holds the sheet's window (weakly). A different window gives a fresh
    // identifier on the next turn of the event loop, if the context still
    // holds that window then.
    void attach(QWindow *window);
    QWindow *window() const { return m_window; }
    bool hasWindow() const { return m_hasWindow; }
    bool isVisible = false;

signals:
    void changed();

private:
    QUuid m_id = QUuid::createUuid();
    QPointer<QWindow> m_window;
    bool m_hasWindow = false;
};

struct SheetFilePreviewActions
{
    std::shared_ptr<SheetFilePreviewContext> context;
    QUuid contextID;
    std::optional<const void *> windowID;
    FileActions actions;

    // A bundle for the context's current showing.
    static SheetFilePreviewActions make(std::shared_ptr<SheetFilePreviewContext> context, FileActions actions);

    // The sheet is visible, its showing and window are the ones this bundle
    // was made for, and that window has the keyboard, is a sheet and has no
    // sheet over it.
    bool isCurrent() const;
    // For the menus while current and the file can be previewed: a bundle
    // whose only action is Quick Look (checked again when it runs).
    std::optional<FileActions> menuFileActions() const;
    // The previewed file's Quick Look, only while this bundle is current.
    void quickLook() const;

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
