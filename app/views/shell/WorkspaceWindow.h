#pragma once

// WorkspaceWindow: the content of a main window for one open workspace
// session. A sidebar column (company menu and conversation list) beside the
// detail, routed by the session's selection: a conversation (or the draft of
// a new one) shows the conversation view with, while wanted, the inspector
// panel at its trailing side; a company page or the inbox shows that page;
// nothing selected shows "No Conversation Selected".
//
// On a narrow window (narrower than minimumThreeColumnWidth) the sidebar and
// the inspector do not stand together: showing the inspector hides the
// sidebar and hiding it (or widening the window) brings the sidebar back as
// it was; showing the sidebar hides the inspector.
//
// The views standing in each place come from SceneEnvironment::views
// (WorkspaceViews.h); empty factories get plain placeholders.

#include "app/conversations/ConversationSelection.h"
#include "app/conversations/InspectorTab.h"
#include "app/views/shell/FocusedActionPublisher.h"
#include "app/views/shell/SceneEnvironment.h"
#include "app/views/shell/TransientNoticeBanner.h"
#include "app/views/shell/WorkspaceViews.h"

#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

class QAction;
class QMenu;
class QToolButton;
class QUndoStack;
class QLabel;
class QPushButton;
class QSplitter;
class QToolBar;
class QVBoxLayout;
class QHBoxLayout;

namespace velko {

class AppModel;
class ConversationModel;
class HireAgentPresenter;
class HireSheetHost;
class WorkspaceSession;
class WorkspaceWindowActivity;
struct SceneEnvironment;

// The split view's columns: all of them, or the detail alone.
enum class SidebarVisibility { all, detailOnly };

class WorkspaceWindow : public QWidget, public FocusedActionPublisher
{
    Q_OBJECT
public:
    // Sidebar, detail and inspector fit side by side from this width on.
    static constexpr int minimumThreeColumnWidth = 980;
    static constexpr int inspectorWidth = 280;

    WorkspaceWindow(const SceneEnvironment &scene, std::shared_ptr<WorkspaceSession> session,
                    QWidget *parent = nullptr);
    ~WorkspaceWindow() override;

    const std::shared_ptr<WorkspaceSession> &session() const { return m_session; }
    const WorkspaceViewContext &viewContext() const { return m_context; }

    // --- Presentation state ----------------------------------------------------
    SidebarVisibility sidebarVisibility() const { return m_sidebarVisibility; }
    bool showsInspector() const { return m_showsInspector; }
    bool hasRoomForThreeColumns() const { return m_hasRoomForThreeColumns; }
    // A conversation or the draft is shown.
    bool showsConversation() const;
    // What the window's title says now: the shown conversation's title, a
    // page's title, or the company's name.
    QString title() const { return m_title; }

    // --- Operations (toolbar, menus, feature views) ---------------------------
    void setInspectorShown(bool shown);
    void toggleSidebar();
    void showSidebar();
    // The split view's setter: showing the sidebar on a narrow window hides the inspector.
    void setSidebarVisibility(SidebarVisibility visibility);
    void revealAgentConversations(const QString &agentId);
    void startNewConversation();
    QString sidebarToggleTitle() const;
    // "Show Inspector" or "Hide Inspector".
    QString inspectorToggleTitle() const;
    void toggleInspector();
    InspectorTab inspectorTab() const { return m_inspectorTab; }
    void setInspectorTab(InspectorTab tab);
    // The conversation list's filter this window keeps ("sidebar.filter");
    // a new one is stored and shown by the list.
    SidebarFilter sidebarFilter() const { return m_context.sidebarFilter; }
    void setSidebarFilter(SidebarFilter filter);
    // The company-level sheets, when this build has them.
    void showNewCompany();
    void showInvitations();
    void requestPauseCompany();
    // The window's commands Ctrl+F (find conversations), Ctrl+N (new
    // conversation) and Ctrl+Q (quit) are its actions "findConversations",
    // "newConversation" and "quit" (the last only with a root model).
    // The find command: only the active window answers; a narrow window
    // closes the inspector; the sidebar shows and its search takes the focus.
    void findConversations();
    // The window activity's report.
    void setHasRoomForThreeColumns(bool fits);

    // --- Parts, for the feature views and for tests -------------------------------
    QWidget *sidebarColumn() const { return m_sidebarColumn; }
    QWidget *detail() const { return m_detail; }
    QWidget *inspectorPanel() const { return m_inspector; }
    // The paused-company bar, while it shows.
    QWidget *pausedBar() const { return m_pausedBar && m_pausedBar->isVisibleTo(this) ? m_pausedBar : nullptr; }
    // Whether the paused bar stands above the detail now.
    bool showsPausedBar() const;
    WorkspaceWindowActivity *activity() const { return m_activity; }
    QToolBar *toolbar() const { return m_toolbar; }
    // The toolbar item of that identifier ("sidebar", "newConversation",
    // "permissions", "queuedMessages", "otherDrafts", "share", "inspector").
    QAction *toolbarItem(const QString &identifier) const;
    HireSheetHost *hireHost() const { return m_hireHost; }
    // The session's notice: a transient one as a banner over the detail, any
    // other as an alert with its action.
    TransientNoticeBanner *noticeBanner() const { return m_banner; }
    QMessageBox *noticeAlert() const { return m_noticeAlert; }
    // The review of queued messages and the pause result, while open.
    QDialog *recoveryReviewSheet() const { return m_reviewSheet; }
    QDialog *pauseResultSheet() const { return m_pauseResultSheet; }
    QUndoStack *undoStack() const { return m_undo; }

    // The main window's commands, for the menus.
    std::optional<WorkspaceActions> workspaceActions() const override;
    // The titles of the "New Conversation With" items, in order, and whether
    // the section is enabled.
    static QStringList newConversationTitles(const QList<AgentChoice> &choices);
    static bool mayStartConversations(const Identity &identity);

    // The conversation detail shown for a selection (title, agent, project).
    static std::optional<ConversationDetail> detailFor(WorkspaceSession &session,
                                                       const ConversationSelection &selection);

signals:
    void titleChanged(const QString &title);
    // The presentation state changed (sidebar, inspector, room).
    void layoutChanged();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildToolbar();
    void updateToolbar();
    void placeToolbarItems(const std::optional<ConversationDetail> &detail);
    void fillNewConversationMenu(QMenu *menu);
    void presentNotice();
    void placeBanner();
    QDialog *openSheet(const WorkspaceViews::Sheet &make);
    void presentRecoveryReview();
    void presentPauseResult();
    // The window's own stored state ("inspector.isPresented", "inspector.tab"),
    // kept per main window identifier; none for a window that is not a main window.
    QString sceneKey(const QString &name) const;
    void storeSceneValue(const QString &name, const QVariant &value);
    void dismissNotice(const QUuid &id);
    void route();
    void reconcile();
    void applyLayout();
    void setTitle(const QString &title);
    QWidget *makeDetail(const std::optional<ConversationSelection> &selection,
                        const std::optional<ConversationDetail> &detail);
    QWidget *makeEmptyDetail();
    void placeInspector(const std::optional<ConversationDetail> &detail);

    SceneEnvironment m_scene;
    std::shared_ptr<WorkspaceSession> m_session;
    WorkspaceViewContext m_context;

    SidebarVisibility m_sidebarVisibility = SidebarVisibility::all;
    std::optional<SidebarVisibility> m_sidebarBeforeInspector;
    bool m_hasRoomForThreeColumns = true;
    bool m_showsInspector = false;
    bool m_inspectorCondition = false;
    QString m_title;

    QSplitter *m_split = nullptr;
    QWidget *m_sidebarColumn = nullptr;
    QWidget *m_sidebarList = nullptr;
    QWidget *m_detailColumn = nullptr;
    QHBoxLayout *m_detailRow = nullptr;
    QWidget *m_detail = nullptr;
    QWidget *m_inspector = nullptr;
    // What the detail shows now: the selection and the model behind it.
    std::optional<ConversationSelection> m_shownSelection;
    const ConversationModel *m_shownModel = nullptr;
    bool m_routed = false;
    WorkspaceWindowActivity *m_activity = nullptr;
    InspectorTab m_inspectorTab = InspectorTab::activity;

    QToolBar *m_toolbar = nullptr;
    QAction *m_sidebarItem = nullptr;
    QAction *m_newConversationItem = nullptr;
    // Ctrl+N, enabled while the person may start conversations.
    QAction *m_newConversationCommand = nullptr;
    QToolButton *m_newConversationButton = nullptr;
    QMenu *m_newConversationMenu = nullptr;
    QAction *m_permissionsItem = nullptr;
    QAction *m_permissionsSpacer = nullptr;
    QAction *m_queuedItem = nullptr;
    QMenu *m_queuedMenu = nullptr;
    QAction *m_draftsItem = nullptr;
    QMenu *m_draftsMenu = nullptr;
    QAction *m_shareItem = nullptr;
    QAction *m_inspectorItem = nullptr;
    QWidget *m_permissionsWidget = nullptr;
    QWidget *m_shareWidget = nullptr;

    QVBoxLayout *m_detailLayout = nullptr;
    QPointer<TransientNoticeBanner> m_banner;
    QPointer<QDialog> m_sheet;
    QPointer<QDialog> m_pauseSheet;
    QPointer<QDialog> m_reviewSheet;
    QString m_reviewedRecoveryId;
    QPointer<QDialog> m_pauseResultSheet;
    QUuid m_shownPauseScopeId;
    QWidget *m_pausedBar = nullptr;
    void updatePausedBar();
    QPointer<QMessageBox> m_noticeAlert;
    QUuid m_alertNoticeId;

    std::shared_ptr<HireAgentPresenter> m_hire;
    HireSheetHost *m_hireHost = nullptr;
    QUndoStack *m_undo = nullptr;
};

} // namespace velko
