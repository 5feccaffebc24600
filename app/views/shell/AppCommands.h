#pragma once

// AppCommands: the menu bar of a main window (File, Edit, View, Conversation,
// Window, Help). Every item acts on what has focus: the commands read the
// bundles the window's views publish (WorkspaceActions of the company's main
// window, ConversationActions of the shown conversation), found from the
// focused widget up its parents, else anywhere in the window, and call their
// actions. Titles and enabling are recomputed when the focus moves, when the
// shown conversation or the session changes, and before a menu opens: Qt
// runs only the keys of enabled items.
//
// Keys the window's own content already answers (Ctrl+N, Ctrl+F, Ctrl+Z,
// the text editing keys) are shown in the menus but left to the content.
//
//   auto *commands = new AppCommands(model, window, openWindow);
//   window->setMenuBar(commands->menuBar());
//   commands->item("print")->trigger();

#include "app/shell/FocusedActions.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;
class QMessageBox;
class QWidget;

namespace velko {

class AppModel;
class FocusedActionsWatcher;
class WorkspaceWindow;

class AppCommands : public QObject
{
    Q_OBJECT
public:
    // `model` may be null (no update, quit or find commands then).
    AppCommands(AppModel *model, QMainWindow *window, std::function<void()> openWindow);
    ~AppCommands() override;

    QMenuBar *menuBar() const { return m_menuBar; }
    // The item of that name: "newConversation", "newWindow", "print",
    // "export", "openFile", "quickLook", "saveFileAs", "printFile", "closeWindow", "quit", "undo", "redo", "cut",
    // "copy", "paste", "selectAll", "find", "toggleSidebar", "toggleInspector", "showActivity", "showAgentsPane",
    // "showFiles", "filter.<raw value>", "refresh", "send", "attachFiles", "attachStored", "share", "agentSettings",
    // "remember", "schedule", "pendingApproval", "pin", "archive", "markRead", "rename", "openInNewWindow", "delete",
    // "discardDraft", "showCompany", "showInbox", "showChiefOfStaff",
    // "showAgents", "companySettings", "invitations", "newCompany",
    // "minimize", "checkForUpdates", "updateAvailable", "about".
    QAction *item(const QString &name) const { return m_items.value(name); }
    QMenu *menu(const QString &title) const;

    // Recomputes every item from the bundles in focus now.
    void update();

    // The bundles the items act on now.
    std::optional<WorkspaceActions> workspaceActions() const;
    std::shared_ptr<ConversationActions> conversationActions() const;
    // The file in focus: a view's FileActions, else a current file-preview
    // sheet's reduced bundle.
    std::optional<FileActions> fileActions() const;

    // The alert telling the outcome of a check for updates, while shown.
    QMessageBox *updateAlert() const { return m_updateAlert; }

private:
    QAction *add(QMenu *menu, const QString &name, const QString &text, std::function<void()> run);
    // An item whose key the content answers: shown, not registered.
    QAction *addShown(QMenu *menu, const QString &name, const QString &text, const QKeySequence &keys,
                      std::function<void()> run);
    void build();
    QWidget *focus() const;
    void follow(const std::optional<WorkspaceActions> &workspace,
                const std::shared_ptr<ConversationActions> &conversation);
    void fillAgentFilters(const std::optional<WorkspaceActions> &workspace);
    void fillSwitchCompany(const std::optional<WorkspaceActions> &workspace);
    // Runs `action` on the bundle of that moment, when there is one.
    void onWorkspace(const std::function<void(const WorkspaceActions &)> &action) const;
    void onConversation(const std::function<void(const ConversationActions &)> &action) const;
    void runEditCommand(const char *slot);
    bool focusHasSlot(const char *slot) const;
    void checkForUpdates();
    void showUpdateOutcome();

    AppModel *m_model = nullptr;
    QMainWindow *m_window = nullptr;
    std::function<void()> m_openWindow;
    QMenuBar *m_menuBar = nullptr;
    FocusedActionsWatcher *m_watcher = nullptr;
    QHash<QString, QAction *> m_items;
    QHash<QString, QMenu *> m_menus;
    QMenu *m_agentFilterMenu = nullptr;
    QMenu *m_switchMenu = nullptr;
    // What the two lists show now.
    bool m_agentFiltersShown = false;
    QList<AgentChoice> m_filterAgentsShown;
    std::optional<QString> m_agentFilterShown;
    bool m_switchShown = false;
    QList<WorkspaceSummary> m_otherWorkspacesShown;
    // Ctrl+Q while no company window (which has its own) is shown.
    QAction *m_quitKey = nullptr;
    // What the recomputation follows.
    QPointer<QObject> m_followedModel;
    QPointer<QObject> m_followedSession;
    QPointer<QObject> m_followedWindow;
    QList<QMetaObject::Connection> m_followed;
    bool m_checkRequested = false;
    QPointer<QMessageBox> m_updateAlert;
};

} // namespace velko
