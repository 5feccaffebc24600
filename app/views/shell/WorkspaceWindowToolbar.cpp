// The main window's toolbar, its new-conversation items and the commands it
// publishes for the menus (WorkspaceWindow's second half).
#include "app/views/shell/WorkspaceWindow.h"

#include "app/conversations/ConversationListModel.h"
#include "app/conversations/ConversationModel.h"
#include "app/conversations/ProjectListModel.h"
#include "app/conversations/ReadState.h"
#include "app/conversations/WorkspaceSession.h"
#include "app/foundation/runtime/TaskRegistry.h"
#include "app/shell/AppModel.h"
#include "app/views/components/MenuText.h"
#include "app/views/shell/WorkspaceWindowActivity.h"
#include "app/views/sidebar/SidebarView.h"

#include <QtCore/QHash>
#include <QtCore/QTimer>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSizePolicy>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

namespace velko {

namespace {

// A toolbar place whose feature view is not in this build.
QWidget *toolbarPlaceholder(const QString &text, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setEnabled(false);
    return button;
}

vrax::Task<> refreshWorkspace(std::weak_ptr<WorkspaceSession> weak)
{
    const std::shared_ptr<WorkspaceSession> session = weak.lock();
    if (!session || session->isTornDown())
        co_return;
    auto refreshing = session->refresh();
    co_await std::move(refreshing);
}

} // namespace

bool WorkspaceWindow::mayStartConversations(const Identity &identity)
{
    return identity.role.isDeveloperOrHigher() && identity.allows(QStringLiteral("sessions:write"))
           && identity.allows(QStringLiteral("runs:create"));
}

QStringList WorkspaceWindow::newConversationTitles(const QList<AgentChoice> &choices)
{
    QHash<QString, int> uses;
    QStringList titles;
    for (const AgentChoice &choice : choices) {
        titles.append(agentMenuTitle(choice.name, choice.isHeadAgent));
        ++uses[titles.constLast()];
    }
    for (qsizetype i = 0; i < titles.size(); ++i)
        if (uses.value(titles.at(i)) > 1)
            titles[i] += QStringLiteral(" · ") + choices.at(i).id.left(8);
    return titles;
}

void WorkspaceWindow::buildToolbar()
{
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(m_scene.model ? m_scene.model->nextToolbarIdentifier() : QStringLiteral("main"));
    m_toolbar->setMovable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);

    m_sidebarItem = m_toolbar->addAction(sidebarToggleTitle(), this, &WorkspaceWindow::toggleSidebar);
    m_sidebarItem->setObjectName(QStringLiteral("sidebar"));

    m_newConversationButton = new QToolButton(m_toolbar);
    //: Label of every control that starts a new conversation.
    m_newConversationButton->setText(tr("New Conversation"));
    m_newConversationButton->setAccessibleName(tr("New Conversation"));
    connect(m_newConversationButton, &QToolButton::clicked, this, &WorkspaceWindow::startNewConversation);
    m_newConversationMenu = new QMenu(m_newConversationButton);
    connect(m_newConversationMenu, &QMenu::aboutToShow, this,
            [this]() { fillNewConversationMenu(m_newConversationMenu); });
    m_newConversationItem = m_toolbar->addWidget(m_newConversationButton);
    m_newConversationItem->setObjectName(QStringLiteral("newConversation"));

    auto *spacer = new QWidget(m_toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);

    m_permissionsItem = m_toolbar->addWidget(toolbarPlaceholder(QString(), m_toolbar));
    m_permissionsItem->setObjectName(QStringLiteral("permissions"));
    m_permissionsSpacer = m_toolbar->addSeparator();

    auto *queued = new QToolButton(m_toolbar);
    //: Toolbar menu of queued messages whose conversation or agent is gone.
    queued->setText(tr("Review Queued Messages…"));
    queued->setPopupMode(QToolButton::InstantPopup);
    m_queuedMenu = new QMenu(queued);
    queued->setMenu(m_queuedMenu);
    m_queuedItem = m_toolbar->addWidget(queued);
    m_queuedItem->setObjectName(QStringLiteral("queuedMessages"));

    auto *drafts = new QToolButton(m_toolbar);
    //: Toolbar menu of drafts kept aside.
    drafts->setText(tr("Other Drafts"));
    drafts->setPopupMode(QToolButton::InstantPopup);
    m_draftsMenu = new QMenu(drafts);
    drafts->setMenu(m_draftsMenu);
    m_draftsItem = m_toolbar->addWidget(drafts);
    m_draftsItem->setObjectName(QStringLiteral("otherDrafts"));

    m_shareItem = m_toolbar->addWidget(toolbarPlaceholder(QString(), m_toolbar));
    m_shareItem->setObjectName(QStringLiteral("share"));

    m_inspectorItem = m_toolbar->addAction(inspectorToggleTitle(), this, &WorkspaceWindow::toggleInspector);
    m_inspectorItem->setObjectName(QStringLiteral("inspector"));
    m_inspectorItem->setPriority(QAction::HighPriority);
}

QAction *WorkspaceWindow::toolbarItem(const QString &identifier) const
{
    for (QAction *action : m_toolbar->actions())
        if (action->objectName() == identifier)
            return action;
    return nullptr;
}

void WorkspaceWindow::placeToolbarItems(const std::optional<ConversationDetail> &detail)
{
    // The permissions menu and the share button are made for the shown model.
    const auto replace = [this](QAction *&item, QWidget *&widget, QWidget *made, const QString &name) {
        QAction *before = nullptr;
        const QList<QAction *> actions = m_toolbar->actions();
        const qsizetype at = actions.indexOf(item);
        if (at >= 0 && at + 1 < actions.size())
            before = actions.at(at + 1);
        m_toolbar->removeAction(item);
        item->deleteLater();
        if (widget)
            widget->deleteLater();
        widget = made;
        item = before ? m_toolbar->insertWidget(before, made) : m_toolbar->addWidget(made);
        item->setObjectName(name);
    };
    QWidget *permissions = nullptr;
    QWidget *share = nullptr;
    if (detail) {
        if (m_scene.views.permissionsMenu)
            permissions = m_scene.views.permissionsMenu(m_context, *detail, m_toolbar);
        if (m_scene.views.shareButton)
            share = m_scene.views.shareButton(m_context, *detail, m_toolbar);
    }
    //: Placeholder of the conversation's permissions menu in the toolbar.
    replace(m_permissionsItem, m_permissionsWidget,
            permissions ? permissions : toolbarPlaceholder(tr("Permissions"), m_toolbar),
            QStringLiteral("permissions"));
    //: Placeholder of the share button in the toolbar.
    replace(m_shareItem, m_shareWidget, share ? share : toolbarPlaceholder(tr("Share"), m_toolbar),
            QStringLiteral("share"));
    updateToolbar();
}

void WorkspaceWindow::updateToolbar()
{
    if (!m_toolbar)
        return;
    const Identity &identity = m_session->identity();
    const bool mayStart = mayStartConversations(identity);
    const QList<AgentChoice> agents = m_session->agentChoices();
    m_sidebarItem->setText(sidebarToggleTitle());
    m_sidebarItem->setToolTip(sidebarToggleTitle());
    const bool withMenu = mayStart && agents.size() > 1;
    m_newConversationButton->setMenu(withMenu ? m_newConversationMenu : nullptr);
    m_newConversationButton->setPopupMode(withMenu ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
    m_newConversationButton->setToolTip(withMenu
                                            //: Help text of the new-conversation menu button.
                                            ? tr("New Conversation (Ctrl+N); the arrow starts one with another agent")
                                            //: Help text of the new-conversation button.
                                            : tr("New Conversation (Ctrl+N)"));
    m_newConversationButton->setEnabled(mayStart);
    m_newConversationCommand->setEnabled(mayStart);

    const std::optional<ConversationSelection> selection = m_session->selection();
    std::shared_ptr<ConversationModel> model;
    if (selection && !m_session->isTornDown())
        model = m_session->existingModel(*selection);
    const bool showsPermissions = model && !m_session->agentHasHire(model->agentId());
    m_permissionsItem->setVisible(showsPermissions);
    m_permissionsSpacer->setVisible(showsPermissions);
    m_shareItem->setVisible(bool(model));

    const bool appearsActive = window()->isActiveWindow();
    m_queuedMenu->clear();
    for (const QueuedConversationRecovery &recovery : m_session->queuedRecoveries()) {
        const QString title = recovery.agentID ? m_session->agentName(recovery.agentID)
                                               //: Queued-messages menu item whose agent is gone.
                                               : tr("Agent Not Available");
        const std::weak_ptr<WorkspaceSession> weak = m_session;
        m_queuedMenu->addAction(menuText(title), this, [weak, recovery]() {
            if (const auto session = weak.lock())
                session->reviewQueuedRecovery(recovery);
        });
    }
    m_queuedItem->setVisible(!m_session->queuedRecoveries().isEmpty());
    m_queuedItem->setEnabled(appearsActive);

    m_draftsMenu->clear();
    for (const WorkspaceSession::PreservedDraft &draft : m_session->preservedDrafts()) {
        const QString agent =
            m_session->agentName(draft.model ? std::optional<QString>(draft.model->agentId()) : std::nullopt);
        //: Other Drafts menu item: the agent's name and the draft's first line.
        const QString title = tr("%1: %2").arg(agent, draft.title());
        const std::weak_ptr<WorkspaceSession> weak = m_session;
        const QUuid id = draft.id;
        m_draftsMenu->addAction(menuText(title), this, [weak, id]() {
            if (const auto session = weak.lock())
                session->restorePreservedDraft(id);
        });
    }
    m_draftsItem->setVisible(!m_session->preservedDrafts().isEmpty());
    m_draftsItem->setEnabled(appearsActive);

    m_inspectorItem->setText(inspectorToggleTitle());
    m_inspectorItem->setToolTip(inspectorToggleTitle());
    m_inspectorItem->setEnabled(showsConversation());
}

void WorkspaceWindow::fillNewConversationMenu(QMenu *menu)
{
    menu->clear();
    //: Section header of the menu that starts a conversation with a chosen agent.
    menu->addSection(tr("New Conversation With"));
    const QList<AgentChoice> choices = m_session->agentChoices();
    const QStringList titles = newConversationTitles(choices);
    const bool enabled = mayStartConversations(m_session->identity());
    const std::weak_ptr<WorkspaceSession> weak = m_session;
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const QString id = choices.at(i).id;
        QAction *item = menu->addAction(menuText(titles.at(i)), this, [weak, id]() {
            if (const auto session = weak.lock())
                session->startNewConversation(std::optional<QString>(id));
        });
        item->setEnabled(enabled);
    }
}

QString WorkspaceWindow::inspectorToggleTitle() const
{
    return showsConversation() && m_showsInspector
               //: Toolbar button that hides the inspector.
               ? tr("Hide Inspector")
               //: Toolbar button that shows the inspector.
               : tr("Show Inspector");
}

void WorkspaceWindow::toggleInspector()
{
    setInspectorShown(!m_showsInspector);
}

void WorkspaceWindow::setInspectorTab(InspectorTab tab)
{
    if (m_inspectorTab == tab)
        return;
    m_inspectorTab = tab;
    storeSceneValue(QStringLiteral("inspector.tab"), inspectorTabValue(tab));
    emit layoutChanged();
}

void WorkspaceWindow::setSidebarFilter(SidebarFilter filter)
{
    // The list stores what it shows; a window without it stores the choice itself.
    if (auto *list = qobject_cast<SidebarView *>(m_sidebarList))
        list->setFilter(filter);
    if (m_context.storeSidebarFilter)
        m_context.storeSidebarFilter(filter);
    emit layoutChanged();
}

void WorkspaceWindow::findConversations()
{
    if (!m_activity->isActive())
        return;
    if (!m_hasRoomForThreeColumns)
        setInspectorShown(false);
    setSidebarVisibility(SidebarVisibility::all);
    const std::weak_ptr<WorkspaceSession> weak = m_session;
    QTimer::singleShot(0, this, [weak]() {
        if (const auto session = weak.lock())
            session->setSearchFocusRequest(true);
    });
}

// --- The commands the menus read ------------------------------------------------------

std::optional<WorkspaceActions> WorkspaceWindow::workspaceActions() const
{
    const std::shared_ptr<WorkspaceSession> &session = m_session;
    const Identity &identity = session->identity();
    const std::weak_ptr<WorkspaceSession> weak = session;
    const QPointer<WorkspaceWindow> window(const_cast<WorkspaceWindow *>(this));
    const std::optional<ConversationSelection> selection = session->selection();
    const auto selectedSummary = [weak]() -> std::optional<ConversationSummary> {
        const auto s = weak.lock();
        if (!s || !s->selection() || !s->selection()->sessionId())
            return std::nullopt;
        return s->list()->summary(*s->selection()->sessionId());
    };
    const std::optional<ConversationSummary> summary = selectedSummary();
    const bool mayWrite = mayStartConversations(identity);
    const bool mayManage =
        (identity.role.kind() == WorkspaceRole::Kind::admin || identity.role.kind() == WorkspaceRole::Kind::owner)
        && identity.allows(QStringLiteral("sessions:write"));
    const bool conversation = showsConversation();
    const bool isDraft = selection == ConversationSelection::draft();

    WorkspaceActions a;
    a.workspace = session.get();
    a.selectedId = summary ? std::optional<QString>(summary->id) : std::nullopt;
    a.selectedIsPinned = summary && summary->isPinned;
    a.canEdit = mayWrite;
    a.canDelete = mayManage;
    a.canShowInspector = conversation;
    a.showsSidebar = m_sidebarVisibility != SidebarVisibility::detailOnly;
    a.toggleSidebar = [window]() {
        if (window)
            window->toggleSidebar();
    };
    if (conversation && m_showsInspector)
        a.inspectorTab = m_inspectorTab;
    a.showInspectorPane = [window](InspectorTab tab) {
        if (window) {
            window->setInspectorTab(tab);
            window->setInspectorShown(true);
        }
    };
    a.toggleInspector = [window]() {
        if (window)
            window->toggleInspector();
    };
    a.showCompanySettings = [weak]() {
        if (const auto s = weak.lock())
            s->openCompanySettings(std::nullopt);
    };
    a.newConversation = [window]() {
        if (window)
            window->startNewConversation();
    };
    if (!session->projects()->isUnavailable() && mayWrite)
        a.newProject = [weak]() {
            if (const auto s = weak.lock())
                s->requestNewProject();
        };
    a.talkableAgents = session->agentChoices();
    a.newConversationWith = [weak](const QString &agentId) {
        if (const auto s = weak.lock())
            s->startNewConversation(std::optional<QString>(agentId));
    };
    a.refresh = [window, weak]() {
        if (!window)
            return;
        window->activity()->noteRefresh();
        if (window->m_scene.model)
            window->m_scene.model->tasks().spawn(refreshWorkspace(weak));
    };
    a.renameSelected = [window, weak, selectedSummary]() {
        if (window && window->sidebarVisibility() == SidebarVisibility::detailOnly)
            window->toggleSidebar();
        if (const auto s = weak.lock())
            s->setRenameRequest(selectedSummary());
    };
    a.togglePinSelected = [weak, selectedSummary]() {
        if (const auto s = weak.lock())
            s->setPinRequest(selectedSummary());
    };
    a.selectedIsArchived = summary && summary->isArchived;
    a.toggleArchiveSelected = [weak, selectedSummary]() {
        if (const auto s = weak.lock())
            s->setArchiveRequest(selectedSummary());
    };
    a.selectedIsUnread = summary && session->readState()->isUnread(*summary);
    a.toggleReadSelected = [weak, selectedSummary]() {
        const auto s = weak.lock();
        const std::optional<ConversationSummary> selected = selectedSummary();
        if (!s || !selected)
            return;
        if (s->readState()->isUnread(*selected)) {
            s->readState()->markSeen(*selected);
            return;
        }
        s->readState()->markUnread(*selected);
        s->setKeptUnreadId(selected->id);
    };
    if (selection && !isDraft && m_scene.model) {
        AppModel *model = m_scene.model;
        const QString workspaceId = identity.workspace.id;
        const ConversationSelection captured = *selection;
        a.openSelectionInNewWindow = [model, workspaceId, captured]() {
            model->openNewMainWindow(workspaceId, captured);
        };
    }
    a.scalesContent = conversation || selection == ConversationSelection::inbox();
    a.deleteSelected = [weak, selectedSummary]() {
        if (const auto s = weak.lock())
            s->setDeleteRequest(selectedSummary());
    };
    a.isDraftSelected = isDraft;
    a.discardDraft = [weak, window]() {
        if (const auto s = weak.lock(); s && window)
            s->discardDraft(window->undoStack());
    };
    a.showInbox = [weak]() {
        if (const auto s = weak.lock())
            s->setSelection(ConversationSelection::inbox());
    };
    a.showCompany = [weak]() {
        if (const auto s = weak.lock())
            s->setSelection(ConversationSelection::company());
    };
    a.showChiefOfStaff = [weak]() {
        if (const auto s = weak.lock())
            s->openHeadAgentConversation();
    };
    a.filterAgents = session->filterAgentChoices();
    a.agentFilter = session->list()->agentFilter();
    a.setAgentFilter = [weak](const std::optional<QString> &agentId) {
        if (const auto s = weak.lock())
            s->list()->setAgentFilter(agentId);
    };
    a.sidebarFilter = m_context.sidebarFilter;
    a.setSidebarFilter = [window](SidebarFilter filter) {
        if (window)
            window->setSidebarFilter(filter);
    };
    if (identity.allows(QStringLiteral("agents:read")))
        a.showAgents = [weak]() {
            const auto s = weak.lock();
            if (!s || !s->identity().allows(QStringLiteral("agents:read")))
                return;
            s->setShownAgentId(std::nullopt);
            s->setSelection(ConversationSelection::agents());
        };
    for (const WorkspaceSummary &w : identity.memberships)
        if (w.isAccessible && w.id != identity.workspace.id)
            a.otherWorkspaces.append(w);
    if (m_scene.model) {
        AppModel *model = m_scene.model;
        a.switchWorkspace = [model](const WorkspaceSummary &target) { model->confirmWorkspaceSwitch(target); };
    }
    a.canCreateWorkspace = identity.authMethod.isUserSession();
    a.showInvitations = [window]() {
        if (window)
            window->showInvitations();
    };
    a.newWorkspace = [window]() {
        if (window)
            window->showNewCompany();
    };
    return a;
}

} // namespace velko
