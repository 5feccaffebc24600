#pragma once

// Where the feature views plug into a company's main window. The window lays
// out the sidebar column, the routed detail and the inspector; what stands
// in each place comes from one of these factories. A factory left empty gets
// a plain placeholder.
//
// A feature adds its view in WorkspaceViews::standard() (WorkspaceViews.cpp),
// one assignment each:
//
//   views.sidebar = [](const WorkspaceViewContext &c, QWidget *parent) -> QWidget * {
//       return new ConversationListView(c, parent);
//   };
//
// Tests build the struct they need and hand it in through SceneEnvironment.
// Every factory is called on the main thread; the widget it returns is a
// child of `parent` and is deleted when the window replaces it (another
// selection, another conversation model, another session).

#include "app/conversations/ConversationSelection.h"
#include "app/conversations/SidebarFilter.h"
#include "app/views/markdown/MarkdownEnvironment.h"

#include <functional>
#include <memory>

class QDialog;
class QWidget;

namespace velko {

class AppModel;
class ConversationModel;
struct CompanyPauseScope;
struct QueuedConversationRecovery;
class WorkspaceSession;
class WorkspaceWindow;
struct SceneEnvironment;

// What a view placed in a main window is given.
struct WorkspaceViewContext
{
    AppModel *model = nullptr;                 // the root model
    std::shared_ptr<WorkspaceSession> session; // the window's company
    const SceneEnvironment *scene = nullptr;   // announcer, callbacks, pictures, task registry
    // The window: its operations (show the inspector, reveal an agent's
    // conversations, start a new conversation) and its presentation state.
    WorkspaceWindow *window = nullptr;
    // The sidebar's filter this window keeps ("sidebar.filter"), and where a
    // new one is stored.
    SidebarFilter sidebarFilter = SidebarFilter::all;
    std::function<void(SidebarFilter)> storeSidebarFilter;
    // Markdown's environment for this window: the text scale, the pictures,
    // the bus and the platform's own origins filled in.
    MarkdownEnvironment markdown;
};

// What the detail shows for a conversation or the draft of a new one.
struct ConversationDetail
{
    std::shared_ptr<ConversationModel> model; // never null
    ConversationSelection selection;          // a conversation or the draft
    QString title;                            // WorkspaceSession::title(selection)
    QString agentName;                        // the model's agent's name
    std::optional<QString> projectName;       // the project it belongs to, when the project list knows it
    bool isWithHeadAgent = false;             // the model's agent is the company's Head Agent
};

struct WorkspaceViews
{
    using Sidebar = std::function<QWidget *(const WorkspaceViewContext &, QWidget *parent)>;
    using Conversation =
        std::function<QWidget *(const WorkspaceViewContext &, const ConversationDetail &, QWidget *parent)>;
    using Inspector =
        std::function<QWidget *(const WorkspaceViewContext &, const ConversationDetail &, QWidget *parent)>;
    // A company page or the inbox: `selection` is company, companySettings,
    // agents, blueprint, launch, overview or inbox. Returns null for a page
    // it does not make (the placeholder stands there).
    using Page = std::function<QWidget *(const WorkspaceViewContext &, const ConversationSelection &, QWidget *parent)>;

    // A toolbar item for the shown conversation or draft: the permissions
    // menu and the share button. Null: a disabled placeholder stands there.
    using ToolbarItem =
        std::function<QWidget *(const WorkspaceViewContext &, const ConversationDetail &, QWidget *parent)>;

    // A window-modal sheet over the main window; the window opens it with
    // open() and forgets it when it closes (make it delete itself on close).
    using Sheet = std::function<QDialog *(const WorkspaceViewContext &, QWidget *parent)>;
    // Sheets the window opens for a value the session or its company holds,
    // while it holds it: the review of a conversation's queued messages
    // (closing it ends the review) and what the last pause stopped (closing
    // it forgets that pause's result).
    using RecoveryReview =
        std::function<QDialog *(const WorkspaceViewContext &, const QueuedConversationRecovery &, QWidget *parent)>;
    using PauseResult =
        std::function<QDialog *(const WorkspaceViewContext &, const CompanyPauseScope &, QWidget *parent)>;

    Sidebar sidebar;             // the conversation list, below the company menu
    Conversation conversation;   // the conversation window
    Inspector inspector;         // the panel at the trailing side of a conversation (280 px wide)
    Page page;                   // the company pages and the inbox
    ToolbarItem permissionsMenu; // toolbar item "permissions" (not for a hired agent's conversation)
    ToolbarItem shareButton;     // toolbar item "share"
    // The bar above the detail while the company is paused (the window shows
    // and hides it); null: no bar.
    Sidebar pausedBar;
    Sheet newCompany;   // "New Company…" (company menu, window command)
    Sheet invitations;  // "Invitations" (company menu, window command)
    Sheet pauseCompany; // "Pause Company…": asks before pausing
    // "Review Queued Messages…" (toolbar, the "Conversation Not Available" notice)
    RecoveryReview queuedRecoveryReview;
    PauseResult pauseResult; // after a pause, once the pause sheet has closed

    // The views that exist in this build.
    static WorkspaceViews standard();
};

} // namespace velko
