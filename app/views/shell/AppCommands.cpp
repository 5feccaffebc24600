#include "app/views/shell/AppCommands.h"

#include "app/conversations/ConversationModel.h"
#include "app/conversations/WorkspaceSession.h"
#include "app/foundation/runtime/NotificationBus.h"
#include "app/shell/AppModel.h"
#include "app/shell/AppUpdater.h"
#include "app/views/components/MenuText.h"
#include "app/views/shell/FocusedActionPublisher.h"
#include "app/views/shell/WorkspaceWindow.h"

#include <QtCore/QMetaMethod>
#include <QtGui/QAction>
#include <QtGui/QDesktopServices>
#include <QtGui/QKeySequence>
#include <QtGui/QUndoStack>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace velko {

namespace {

// The nearest publisher's bundle from `focus` up, else the first one shown
// anywhere in `window`: what a window publishes for its scene.
template <class Bundle>
std::optional<Bundle> sceneBundle(QWidget *window, const QWidget *focus,
                                  std::optional<Bundle> (FocusedActionPublisher::*kind)() const)
{
    if (std::optional<Bundle> found = focusedBundle(focus, kind))
        return found;
    for (const QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(window))
            continue;
        if (const auto *publisher = dynamic_cast<const FocusedActionPublisher *>(widget))
            if (std::optional<Bundle> bundle = (publisher->*kind)())
                return bundle;
    }
    return std::nullopt;
}

std::shared_ptr<ConversationActions> sceneConversationActions(QWidget *window, const QWidget *focus)
{
    if (auto found = focusedConversationActions(focus))
        return found;
    for (const QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(window))
            continue;
        if (const auto *publisher = dynamic_cast<const FocusedActionPublisher *>(widget))
            if (auto bundle = publisher->conversationActions())
                return bundle;
    }
    return nullptr;
}

QString shownKeys(const QKeySequence &keys)
{
    return keys.toString(QKeySequence::NativeText);
}

} // namespace

AppCommands::AppCommands(AppModel *model, QMainWindow *window, std::function<void()> openWindow)
    : QObject(window), m_model(model), m_window(window), m_openWindow(std::move(openWindow))
{
    m_menuBar = new QMenuBar(window);
    m_menuBar->setObjectName(QStringLiteral("appCommands"));
    build();
    m_watcher = new FocusedActionsWatcher(this);
    connect(m_watcher, &FocusedActionsWatcher::focusedActionsChanged, this, &AppCommands::update);
    if (m_model && m_model->updater()) {
        connect(m_model->updater().get(), &Model::changed, m_watcher, &FocusedActionsWatcher::republish);
        connect(m_model->updater().get(), &AppUpdater::checkFinished, this, &AppCommands::showUpdateOutcome);
    }
    update();
}

AppCommands::~AppCommands() = default;

QMenu *AppCommands::menu(const QString &title) const
{
    return m_menus.value(title);
}

QAction *AppCommands::add(QMenu *menu, const QString &name, const QString &text, std::function<void()> run)
{
    QAction *action = menu->addAction(menuText(text));
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, [run]() {
        if (run)
            run();
    });
    m_items.insert(name, action);
    return action;
}

QAction *AppCommands::addShown(QMenu *menu, const QString &name, const QString &text, const QKeySequence &keys,
                               std::function<void()> run)
{
    // The text after a tab stands where the menu shows an item's key.
    QAction *action = add(menu, name, text, std::move(run));
    action->setText(menuText(text) + u'\t' + shownKeys(keys));
    return action;
}

void AppCommands::onWorkspace(const std::function<void(const WorkspaceActions &)> &action) const
{
    if (const auto bundle = workspaceActions())
        action(*bundle);
}

void AppCommands::onConversation(const std::function<void(const ConversationActions &)> &action) const
{
    if (const auto bundle = conversationActions())
        action(*bundle);
}

void AppCommands::build()
{
    const auto newMenu = [this](const QString &key, const QString &title) {
        QMenu *menu = m_menuBar->addMenu(title);
        menu->setObjectName(key);
        m_menus.insert(key, menu);
        connect(menu, &QMenu::aboutToShow, this, &AppCommands::update);
        return menu;
    };

    //: Menu bar menu.
    QMenu *file = newMenu(QStringLiteral("file"), tr("&File"));
    //: File menu item that starts a new conversation.
    addShown(file, QStringLiteral("newConversation"), tr("New Conversation"), QKeySequence::New,
             [this]() { onWorkspace([](const WorkspaceActions &w) { w.newConversation(); }); });
    //: File menu item that opens another main window.
    QAction *newWindow = add(file, QStringLiteral("newWindow"), tr("New Window"), [this]() {
        if (m_openWindow)
            m_openWindow();
    });
    newWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    file->addSeparator();
    //: File menu item that prints the conversation.
    QAction *print = add(file, QStringLiteral("print"), tr("Print…"),
                         [this]() { onConversation([](const ConversationActions &c) { c.printConversation(); }); });
    print->setShortcut(QKeySequence::Print);
    //: File menu item that saves the conversation as a file.
    add(file, QStringLiteral("export"), tr("Export…"), [this]() {
        onConversation([](const ConversationActions &c) {
            if (c.exportConversation && keyWindowIsFree())
                c.exportConversation();
        });
    });
    file->addSeparator();
    // The file in focus (the files inspector's selection, a previewed file).
    //: File menu item that opens the selected file in the desktop's viewer.
    add(file, QStringLiteral("openFile"), tr("Open File"), [this]() {
        if (const auto f = fileActions(); f && f->canOpen && f->open)
            f->open();
    });
    //: File menu item that previews the selected file.
    add(file, QStringLiteral("quickLook"), tr("Quick Look"), [this]() {
        if (const auto f = fileActions(); f && f->canQuickLook.value_or(f->canOpen) && f->quickLook)
            f->quickLook();
    });
    //: File menu item that saves a copy of the selected file.
    add(file, QStringLiteral("saveFileAs"), tr("Save File As…"), [this]() {
        if (const auto f = fileActions(); f && f->canOpen && f->saveAs)
            f->saveAs();
    });
    //: File menu item that prints the selected file.
    add(file, QStringLiteral("printFile"), tr("Print File…"), [this]() {
        if (const auto f = fileActions(); f && f->canPrint && f->print)
            f->print();
    });
    file->addSeparator();
    //: File menu item that closes the window.
    QAction *close = add(file, QStringLiteral("closeWindow"), tr("Close Window"), [this]() { m_window->close(); });
    close->setShortcut(QKeySequence::Close);
    //: File menu item that quits the application.
    addShown(file, QStringLiteral("quit"), tr("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), [this]() {
        if (m_model)
            m_model->requestQuit();
    });
    m_quitKey = new QAction(m_window);
    m_quitKey->setObjectName(QStringLiteral("quitKey"));
    m_quitKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quitKey->setShortcutContext(Qt::WindowShortcut);
    m_window->addAction(m_quitKey);
    connect(m_quitKey, &QAction::triggered, this, [this]() {
        if (m_model)
            m_model->requestQuit();
    });

    //: Menu bar menu.
    QMenu *edit = newMenu(QStringLiteral("edit"), tr("&Edit"));
    //: Edit menu item.
    addShown(edit, QStringLiteral("undo"), tr("Undo"), QKeySequence::Undo, [this]() { runEditCommand("undo"); });
    //: Edit menu item.
    addShown(edit, QStringLiteral("redo"), tr("Redo"), QKeySequence::Redo, [this]() { runEditCommand("redo"); });
    edit->addSeparator();
    //: Edit menu item.
    addShown(edit, QStringLiteral("cut"), tr("Cut"), QKeySequence::Cut, [this]() { runEditCommand("cut"); });
    //: Edit menu item.
    addShown(edit, QStringLiteral("copy"), tr("Copy"), QKeySequence::Copy, [this]() { runEditCommand("copy"); });
    //: Edit menu item.
    addShown(edit, QStringLiteral("paste"), tr("Paste"), QKeySequence::Paste, [this]() { runEditCommand("paste"); });
    //: Edit menu item.
    addShown(edit, QStringLiteral("selectAll"), tr("Select All"), QKeySequence::SelectAll,
             [this]() { runEditCommand("selectAll"); });
    edit->addSeparator();
    //: Edit menu item that puts the focus in the sidebar's search.
    addShown(edit, QStringLiteral("find"), tr("Find Conversations…"), QKeySequence::Find, [this]() {
        if (m_model && m_model->bus())
            m_model->bus()->postFindConversationsRequested();
    });

    //: Menu bar menu.
    QMenu *view = newMenu(QStringLiteral("view"), tr("&View"));
    QAction *sidebar = add(view, QStringLiteral("toggleSidebar"), tr("Hide Sidebar"),
                           [this]() { onWorkspace([](const WorkspaceActions &w) { w.toggleSidebar(); }); });
    sidebar->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    QAction *inspector = add(view, QStringLiteral("toggleInspector"), tr("Show Inspector"),
                             [this]() { onWorkspace([](const WorkspaceActions &w) { w.toggleInspector(); }); });
    inspector->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I));
    const struct
    {
        const char *name;
        InspectorTab tab;
        QString title;
        Qt::Key key;
    } panes[] = {
        //: View menu item that shows the inspector's activity.
        {"showActivity", InspectorTab::activity, tr("Activity"), Qt::Key_1},
        //: View menu item that shows the inspector's agents.
        {"showAgentsPane", InspectorTab::agents, tr("Agents"), Qt::Key_2},
        //: View menu item that shows the inspector's files.
        {"showFiles", InspectorTab::files, tr("Files"), Qt::Key_3},
    };
    for (const auto &pane : panes) {
        const InspectorTab tab = pane.tab;
        QAction *item = add(view, QString::fromLatin1(pane.name), pane.title, [this, tab]() {
            onWorkspace([tab](const WorkspaceActions &w) { w.showInspectorPane(tab); });
        });
        item->setCheckable(true);
        item->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | pane.key));
    }
    view->addSeparator();
    //: View menu submenu that narrows the conversation list.
    QMenu *filters = view->addMenu(tr("Filter"));
    filters->setObjectName(QStringLiteral("filters"));
    m_menus.insert(QStringLiteral("filters"), filters);
    for (const SidebarFilter filter : allSidebarFilters()) {
        QAction *item =
            add(filters, QStringLiteral("filter.") + sidebarFilterRawValue(filter), sidebarFilterLabel(filter),
                [this, filter]() { onWorkspace([filter](const WorkspaceActions &w) { w.setSidebarFilter(filter); }); });
        item->setCheckable(true);
    }
    //: View menu submenu that shows one agent's conversations.
    m_agentFilterMenu = view->addMenu(tr("Agent"));
    m_agentFilterMenu->setObjectName(QStringLiteral("agentFilters"));
    m_menus.insert(QStringLiteral("agentFilters"), m_agentFilterMenu);
    view->addSeparator();
    //: View menu item that loads the company's lists again.
    QAction *refresh = add(view, QStringLiteral("refresh"), tr("Refresh"),
                           [this]() { onWorkspace([](const WorkspaceActions &w) { w.refresh(); }); });
    refresh->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));

    //: Menu bar menu.
    QMenu *conversation = newMenu(QStringLiteral("conversation"), tr("&Conversation"));
    //: Conversation menu item that sends the draft (or runs the command typed in it).
    add(conversation, QStringLiteral("send"), tr("Send"),
        [this]() { onConversation([](const ConversationActions &c) { c.sendOrRunCommand(); }); });
    //: Conversation menu item.
    add(conversation, QStringLiteral("attachFiles"), tr("Attach Files…"), [this]() {
        onConversation([](const ConversationActions &c) {
            if (c.attach && c.canSendMessages())
                c.attach();
        });
    });
    //: Conversation menu item that attaches files stored in the company.
    add(conversation, QStringLiteral("attachStored"), tr("Attach Company Files…"), [this]() {
        onConversation([](const ConversationActions &c) {
            if (c.attachStored && c.canSendMessages())
                c.attachStored();
        });
    });
    //: Conversation menu item.
    add(conversation, QStringLiteral("share"), tr("Share…"), [this]() {
        onConversation([](const ConversationActions &c) {
            if (c.share && keyWindowIsFree())
                c.share();
        });
    });
    conversation->addSeparator();
    //: Conversation menu item that opens the agent's settings.
    add(conversation, QStringLiteral("agentSettings"), tr("Agent Settings…"), [this]() {
        onConversation([](const ConversationActions &c) {
            if (c.canConfigureAgent())
                c.requestComposerCommand(QStringLiteral("agentSettings"));
        });
    });
    //: Conversation menu item that saves something to the agent's memory.
    add(conversation, QStringLiteral("remember"), tr("Remember…"), [this]() {
        onConversation([](const ConversationActions &c) {
            if (c.canRemember())
                c.requestComposerCommand(QStringLiteral("remember"));
        });
    });
    //: Conversation menu item that schedules a task for the agent.
    add(conversation, QStringLiteral("schedule"), tr("Schedule Task…"), [this]() {
        onConversation([](const ConversationActions &c) {
            if (c.canSendMessages())
                c.requestComposerCommand(QStringLiteral("schedule"));
        });
    });
    // Which tools the run waits to have approved (the approval itself is on its card).
    add(conversation, QStringLiteral("pendingApproval"), QString(), {})->setEnabled(false);
    conversation->addSeparator();
    add(conversation, QStringLiteral("pin"), tr("Pin"),
        [this]() { onWorkspace([](const WorkspaceActions &w) { w.togglePinSelected(); }); });
    add(conversation, QStringLiteral("archive"), tr("Archive"),
        [this]() { onWorkspace([](const WorkspaceActions &w) { w.toggleArchiveSelected(); }); });
    add(conversation, QStringLiteral("markRead"), tr("Mark as Unread"),
        [this]() { onWorkspace([](const WorkspaceActions &w) { w.toggleReadSelected(); }); });
    //: Conversation menu item.
    add(conversation, QStringLiteral("rename"), tr("Rename…"),
        [this]() { onWorkspace([](const WorkspaceActions &w) { w.renameSelected(); }); });
    //: Conversation menu item.
    add(conversation, QStringLiteral("openInNewWindow"), tr("Open in New Window"), [this]() {
        onWorkspace([](const WorkspaceActions &w) {
            if (w.openSelectionInNewWindow)
                w.openSelectionInNewWindow();
        });
    });
    //: Conversation menu item.
    add(conversation, QStringLiteral("delete"), tr("Delete…"),
        [this]() { onWorkspace([](const WorkspaceActions &w) { w.deleteSelected(); }); });
    //: Conversation menu item that throws the new conversation's draft away.
    add(conversation, QStringLiteral("discardDraft"), tr("Discard Draft"),
        [this]() { onWorkspace([](const WorkspaceActions &w) { w.discardDraft(); }); });

    //: Menu bar menu.
    QMenu *window = newMenu(QStringLiteral("window"), tr("&Window"));
    //: Window menu item that shows the company's home page.
    add(window, QStringLiteral("showCompany"), tr("Company"),
        [this]() { onWorkspace([](const WorkspaceActions &w) { w.showCompany(); }); });
    //: Window menu item that shows what waits for the person.
    add(window, QStringLiteral("showInbox"), tr("Inbox"),
        [this]() { onWorkspace([](const WorkspaceActions &w) { w.showInbox(); }); });
    //: Window menu item that opens the conversation with the company's head agent.
    add(window, QStringLiteral("showChiefOfStaff"), tr("Chief of Staff"),
        [this]() { onWorkspace([](const WorkspaceActions &w) { w.showChiefOfStaff(); }); });
    //: Window menu item that shows the agents page.
    add(window, QStringLiteral("showAgents"), tr("Agents"), [this]() {
        onWorkspace([](const WorkspaceActions &w) {
            if (w.showAgents)
                w.showAgents();
        });
    });
    //: Window menu item.
    add(window, QStringLiteral("companySettings"), tr("Company Settings"),
        [this]() { onWorkspace([](const WorkspaceActions &w) { w.showCompanySettings(); }); });
    //: Window menu item.
    add(window, QStringLiteral("invitations"), tr("Invitations…"),
        [this]() { onWorkspace([](const WorkspaceActions &w) { w.showInvitations(); }); });
    window->addSeparator();
    //: Window menu submenu listing the person's other companies.
    m_switchMenu = window->addMenu(tr("Switch Company"));
    m_switchMenu->setObjectName(QStringLiteral("switchCompany"));
    m_menus.insert(QStringLiteral("switchCompany"), m_switchMenu);
    //: Window menu item that creates a company.
    add(window, QStringLiteral("newCompany"), tr("New Company…"), [this]() {
        onWorkspace([](const WorkspaceActions &w) {
            if (w.canCreateWorkspace)
                w.newWorkspace();
        });
    });
    window->addSeparator();
    //: Window menu item.
    QAction *minimize =
        add(window, QStringLiteral("minimize"), tr("Minimize"), [this]() { m_window->showMinimized(); });
    minimize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));

    //: Menu bar menu.
    QMenu *help = newMenu(QStringLiteral("help"), tr("&Help"));
    //: Help menu item.
    add(help, QStringLiteral("checkForUpdates"), tr("Check for Updates…"), [this]() { checkForUpdates(); });
    add(help, QStringLiteral("updateAvailable"), QString(), [this]() { showUpdateOutcome(); });
    //: Help menu item.
    add(help, QStringLiteral("about"), tr("About Velko"), [this]() {
        const QString version =
            m_model && m_model->updater() ? m_model->updater()->versionLine() : QApplication::applicationVersion();
        QMessageBox::about(m_window, tr("About Velko"),
                           //: About box text; the version and build follow.
                           tr("Velko, a desktop client for your company's AI agents.\nVersion %1").arg(version));
    });
}

QWidget *AppCommands::focus() const
{
    QWidget *focused = QApplication::focusWidget();
    if (focused && focused->window() == m_window)
        return focused;
    return m_window->focusWidget();
}

std::optional<WorkspaceActions> AppCommands::workspaceActions() const
{
    return sceneBundle(m_window, focus(), &FocusedActionPublisher::workspaceActions);
}

std::optional<FileActions> AppCommands::fileActions() const
{
    // A file is acted on only where the focus is, a sheet over this window included.
    QWidget *focused = QApplication::focusWidget();
    bool inThisWindow = false;
    for (const QWidget *w = focused; w; w = w->parentWidget())
        inThisWindow = inThisWindow || w == m_window;
    if (!inThisWindow)
        focused = m_window->focusWidget();
    if (auto file = focusedBundle(focused, &FocusedActionPublisher::fileActions))
        return file;
    if (auto preview = focusedBundle(focused, &FocusedActionPublisher::sheetFilePreviewActions))
        return preview->menuFileActions();
    return std::nullopt;
}

std::shared_ptr<ConversationActions> AppCommands::conversationActions() const
{
    return sceneConversationActions(m_window, focus());
}

bool AppCommands::focusHasSlot(const char *slot) const
{
    const QWidget *focused = focus();
    if (!focused)
        return false;
    return focused->metaObject()->indexOfMethod(QMetaObject::normalizedSignature((QByteArray(slot) + "()").constData()))
           >= 0;
}

void AppCommands::runEditCommand(const char *slot)
{
    QWidget *focused = focus();
    const bool undoing = qstrcmp(slot, "undo") == 0 || qstrcmp(slot, "redo") == 0;
    if (focused && focusHasSlot(slot)) {
        // A text field undoes its own typing.
        QMetaObject::invokeMethod(focused, slot);
        return;
    }
    if (!undoing)
        return;
    // Elsewhere in a company window: the window's own changes.
    if (auto *company = m_window->findChild<WorkspaceWindow *>()) {
        if (qstrcmp(slot, "undo") == 0)
            company->undoStack()->undo();
        else
            company->undoStack()->redo();
    }
}

void AppCommands::update()
{
    const std::optional<WorkspaceActions> w = workspaceActions();
    const std::shared_ptr<ConversationActions> c = conversationActions();
    follow(w, c);
    const auto set = [this](const QString &name, bool enabled) {
        if (QAction *action = m_items.value(name))
            action->setEnabled(enabled);
    };
    const bool free = keyWindowIsFree();

    // File.
    set(QStringLiteral("newConversation"), w && w->canEdit);
    set(QStringLiteral("print"), c && c->canPrint());
    set(QStringLiteral("export"), c && bool(c->exportConversation) && free);
    set(QStringLiteral("quit"), m_model != nullptr);
    const std::optional<FileActions> f = fileActions();
    set(QStringLiteral("openFile"), f && f->canOpen);
    set(QStringLiteral("quickLook"), f && f->canQuickLook.value_or(f->canOpen));
    set(QStringLiteral("saveFileAs"), f && f->canOpen);
    set(QStringLiteral("printFile"), f && f->canPrint);
    // The company window answers Ctrl+Q itself.
    m_quitKey->setEnabled(m_model && !m_window->findChild<WorkspaceWindow *>());

    // Edit.
    const WorkspaceWindow *company = m_window->findChild<WorkspaceWindow *>();
    const bool textUndo = focusHasSlot("undo");
    set(QStringLiteral("undo"), textUndo || (company && company->undoStack()->canUndo()));
    set(QStringLiteral("redo"), textUndo || (company && company->undoStack()->canRedo()));
    for (const char *slot : {"cut", "copy", "paste", "selectAll"})
        set(QString::fromLatin1(slot), focusHasSlot(slot));
    set(QStringLiteral("find"), w.has_value() && m_model);

    // View.
    QAction *sidebar = m_items.value(QStringLiteral("toggleSidebar"));
    sidebar->setEnabled(w.has_value());
    sidebar->setText(!w || w->showsSidebar
                         //: View menu item that hides the sidebar.
                         ? tr("Hide Sidebar")
                         //: View menu item that shows the sidebar.
                         : tr("Show Sidebar"));
    QAction *inspector = m_items.value(QStringLiteral("toggleInspector"));
    inspector->setEnabled(w && w->canShowInspector);
    inspector->setText(w && w->inspectorTab
                           //: View menu item that hides the inspector.
                           ? tr("Hide Inspector")
                           //: View menu item that shows the inspector.
                           : tr("Show Inspector"));
    const std::pair<const char *, InspectorTab> panes[] = {{"showActivity", InspectorTab::activity},
                                                           {"showAgentsPane", InspectorTab::agents},
                                                           {"showFiles", InspectorTab::files}};
    for (const auto &pane : panes) {
        QAction *item = m_items.value(QString::fromLatin1(pane.first));
        item->setEnabled(w && w->canShowInspector);
        item->setChecked(w && w->inspectorTab == pane.second);
    }
    for (const SidebarFilter filter : allSidebarFilters()) {
        QAction *item = m_items.value(QStringLiteral("filter.") + sidebarFilterRawValue(filter));
        item->setEnabled(w.has_value());
        item->setChecked(w && w->sidebarFilter == filter);
    }
    fillAgentFilters(w);
    set(QStringLiteral("refresh"), w.has_value());

    // Conversation.
    const bool mayWrite = c && c->canSendMessages();
    set(QStringLiteral("send"), c && ((mayWrite && c->model->canSend()) || c->typedCommand()));
    set(QStringLiteral("attachFiles"), mayWrite && bool(c->attach));
    set(QStringLiteral("attachStored"), mayWrite && bool(c->attachStored) && c->model->canAttachWorkspaceFiles());
    set(QStringLiteral("share"), c && bool(c->share) && free);
    set(QStringLiteral("agentSettings"), c && c->canConfigureAgent());
    set(QStringLiteral("remember"), c && c->canRemember());
    set(QStringLiteral("schedule"), mayWrite);
    const QStringList waiting = c ? c->pendingApprovalToolNames() : QStringList();
    QAction *pending = m_items.value(QStringLiteral("pendingApproval"));
    pending->setVisible(!waiting.isEmpty());
    //: Conversation menu line naming the tools the run waits to have approved.
    pending->setText(tr("Waiting for Approval: %1").arg(QLocale().createSeparatedList(waiting)));

    const bool selected = w && w->selectedId.has_value();
    QAction *pin = m_items.value(QStringLiteral("pin"));
    pin->setEnabled(selected && w->canEdit);
    pin->setText(selected && w->selectedIsPinned
                     //: Conversation menu item.
                     ? tr("Unpin")
                     //: Conversation menu item.
                     : tr("Pin"));
    QAction *archive = m_items.value(QStringLiteral("archive"));
    archive->setEnabled(selected && w->canEdit);
    archive->setText(selected && w->selectedIsArchived
                         //: Conversation menu item that brings a conversation back from the archive.
                         ? tr("Unarchive")
                         //: Conversation menu item.
                         : tr("Archive"));
    QAction *read = m_items.value(QStringLiteral("markRead"));
    read->setEnabled(selected);
    read->setText(selected && w->selectedIsUnread
                      //: Conversation menu item.
                      ? tr("Mark as Read")
                      //: Conversation menu item.
                      : tr("Mark as Unread"));
    set(QStringLiteral("rename"), selected && w->canEdit);
    set(QStringLiteral("openInNewWindow"), w && bool(w->openSelectionInNewWindow));
    set(QStringLiteral("delete"), selected && w->canDelete);
    set(QStringLiteral("discardDraft"), w && w->isDraftSelected);

    // Window.
    for (const char *name : {"showCompany", "showInbox", "showChiefOfStaff", "companySettings", "invitations"})
        set(QString::fromLatin1(name), w.has_value());
    set(QStringLiteral("showAgents"), w && bool(w->showAgents));
    set(QStringLiteral("newCompany"), w && w->canCreateWorkspace);
    fillSwitchCompany(w);

    // Help.
    const std::shared_ptr<AppUpdater> updater = m_model ? m_model->updater() : nullptr;
    set(QStringLiteral("checkForUpdates"), updater && updater->canCheck());
    QAction *available = m_items.value(QStringLiteral("updateAvailable"));
    available->setVisible(updater && updater->available());
    if (updater && updater->available())
        //: Help menu item naming the newer version that was published.
        available->setText(menuText(tr("Velko %1 Is Available").arg(updater->available()->version)));
}

void AppCommands::fillAgentFilters(const std::optional<WorkspaceActions> &workspace)
{
    // Rebuilt only when what it lists changed: the items are recomputed often.
    const QList<AgentChoice> agents = workspace ? workspace->filterAgents : QList<AgentChoice>();
    const std::optional<QString> chosen = workspace ? workspace->agentFilter : std::nullopt;
    if (m_agentFiltersShown && agents == m_filterAgentsShown && chosen == m_agentFilterShown)
        return;
    m_agentFiltersShown = true;
    m_filterAgentsShown = agents;
    m_agentFilterShown = chosen;
    m_agentFilterMenu->clear();
    m_agentFilterMenu->setEnabled(workspace && !workspace->filterAgents.isEmpty());
    if (!workspace)
        return;
    //: View menu item that shows every agent's conversations.
    QAction *all = m_agentFilterMenu->addAction(tr("All Agents"));
    all->setObjectName(QStringLiteral("agentFilter.all"));
    all->setCheckable(true);
    all->setChecked(!workspace->agentFilter);
    connect(all, &QAction::triggered, this,
            [this]() { onWorkspace([](const WorkspaceActions &w) { w.setAgentFilter(std::nullopt); }); });
    const QStringList titles = WorkspaceWindow::newConversationTitles(workspace->filterAgents);
    for (qsizetype i = 0; i < workspace->filterAgents.size(); ++i) {
        const QString id = workspace->filterAgents.at(i).id;
        QAction *item = m_agentFilterMenu->addAction(menuText(titles.value(i)));
        item->setObjectName(QStringLiteral("agentFilter.") + id);
        item->setCheckable(true);
        item->setChecked(workspace->agentFilter == id);
        connect(item, &QAction::triggered, this, [this, id]() {
            onWorkspace([id](const WorkspaceActions &w) { w.setAgentFilter(std::optional<QString>(id)); });
        });
    }
}

void AppCommands::fillSwitchCompany(const std::optional<WorkspaceActions> &workspace)
{
    const QList<WorkspaceSummary> others = workspace ? workspace->otherWorkspaces : QList<WorkspaceSummary>();
    if (m_switchShown && others == m_otherWorkspacesShown)
        return;
    m_switchShown = true;
    m_otherWorkspacesShown = others;
    m_switchMenu->clear();
    m_switchMenu->setEnabled(workspace && !workspace->otherWorkspaces.isEmpty());
    if (!workspace)
        return;
    for (const WorkspaceSummary &other : workspace->otherWorkspaces) {
        QAction *item = m_switchMenu->addAction(menuText(other.name));
        item->setObjectName(QStringLiteral("switchTo.") + other.id);
        const WorkspaceSummary target = other;
        connect(item, &QAction::triggered, this, [this, target]() {
            onWorkspace([target](const WorkspaceActions &w) {
                if (w.switchWorkspace)
                    w.switchWorkspace(target);
            });
        });
    }
}

void AppCommands::follow(const std::optional<WorkspaceActions> &workspace,
                         const std::shared_ptr<ConversationActions> &conversation)
{
    QObject *model = conversation ? static_cast<QObject *>(conversation->model.get()) : nullptr;
    QObject *session = nullptr;
    if (workspace)
        if (auto *company = m_window->findChild<WorkspaceWindow *>())
            if (company->session().get() == workspace->workspace)
                session = company->session().get();
    QObject *company = m_window->findChild<WorkspaceWindow *>();
    if (model == m_followedModel && session == m_followedSession && company == m_followedWindow)
        return;
    for (const QMetaObject::Connection &connection : std::as_const(m_followed))
        disconnect(connection);
    m_followed.clear();
    m_followedModel = model;
    m_followedSession = session;
    m_followedWindow = company;
    // A change of what the items read recomputes them once, on the next turn.
    if (conversation) {
        ConversationModel *followed = conversation->model.get();
        m_followed.append(connect(followed, &Model::changed, m_watcher, &FocusedActionsWatcher::republish));
        m_followed.append(
            connect(followed, &ConversationModel::liveChanged, m_watcher, &FocusedActionsWatcher::republish));
    }
    if (session)
        m_followed.append(connect(static_cast<WorkspaceSession *>(session), &Model::changed, m_watcher,
                                  &FocusedActionsWatcher::republish));
    if (auto *window = qobject_cast<WorkspaceWindow *>(company)) {
        m_followed.append(
            connect(window, &WorkspaceWindow::layoutChanged, m_watcher, &FocusedActionsWatcher::republish));
        m_followed.append(
            connect(window->undoStack(), &QUndoStack::indexChanged, m_watcher, &FocusedActionsWatcher::republish));
    }
}

// --- Updates ---------------------------------------------------------------------------

void AppCommands::checkForUpdates()
{
    const std::shared_ptr<AppUpdater> updater = m_model ? m_model->updater() : nullptr;
    if (!updater || !updater->canCheck())
        return;
    // This window tells how the check it asked for went.
    m_checkRequested = true;
    updater->checkForUpdates();
}

void AppCommands::showUpdateOutcome()
{
    const std::shared_ptr<AppUpdater> updater = m_model ? m_model->updater() : nullptr;
    if (!updater)
        return;
    // After a check: only the window that asked answers.
    if (sender() == updater.get()) {
        if (!m_checkRequested)
            return;
        m_checkRequested = false;
    }
    if (m_updateAlert)
        m_updateAlert->close();
    auto *alert = new QMessageBox(m_window);
    m_updateAlert = alert;
    alert->setTextFormat(Qt::PlainText);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    if (const auto &update = updater->available()) {
        alert->setIcon(QMessageBox::Information);
        //: Title of the alert telling that a newer version was published.
        alert->setText(tr("Velko %1 Is Available").arg(update->version));
        alert->setInformativeText(
            //: Text of the alert telling that a newer version was published; %1 is the version in use.
            tr("You have %1. Install the new version with your system's package manager.").arg(updater->versionLine()));
        if (update->notesURL && update->notesURL->scheme() == u"https") {
            const QUrl notes = *update->notesURL;
            //: Button of the update alert that opens the release notes in the browser.
            QPushButton *open = alert->addButton(tr("Release Notes"), QMessageBox::ActionRole);
            connect(open, &QPushButton::clicked, alert, [notes]() { QDesktopServices::openUrl(notes); });
        }
    } else if (const auto &failure = updater->checkFailure()) {
        alert->setIcon(QMessageBox::Warning);
        //: Title of the alert when a check for updates failed.
        alert->setText(tr("Couldn't Check for Updates"));
        alert->setInformativeText(*failure);
    } else {
        alert->setIcon(QMessageBox::Information);
        //: Title of the alert when no newer version was published.
        alert->setText(tr("You're Up to Date"));
        //: Text of the alert when no newer version was published; %1 is the version in use.
        alert->setInformativeText(tr("Velko %1 is the newest version.").arg(updater->versionLine()));
    }
    //: Button that closes the update alert.
    alert->addButton(tr("OK"), QMessageBox::AcceptRole);
    alert->open();
}

} // namespace velko
