#pragma once

// The sidebar of one main window: the search field, the agent filter bar,
// the list of the workspace's conversations and pages, and the filter bar.
// It reads the window's WorkspaceSession and calls its operations; it keeps
// only presentation state (the filter, the extra selection, the rename text)
// and the fold state in the user defaults, per workspace.
//
//   auto *sidebar = new SidebarView(session, environment, splitter);
//   sidebar->filter();                     // the window stores it on every change
//
// The list is one QTreeView over SidebarItemModel, painted by
// ConversationRowDelegate; one timer turns every spinner. Changes to the
// platform run through one action runner (runListAction): a failure shows the
// failure alert with "Try Again"; a change that can be taken back leaves one
// step on the window's undo stack. The implementation is split:
// SidebarView.cpp (layout, selection, reactions), SidebarViewActions.cpp
// (commands, menus, confirmations, Undo), SidebarViewBars.cpp (the filter
// bars and the overlay).
//
// Main thread only.

#include "app/conversations/SidebarFoldState.h"
#include "app/views/sidebar/SidebarEnvironment.h"
#include "app/views/sidebar/SidebarItemModel.h"

#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QMessageBox;
class QToolButton;
class QTreeView;

namespace velko {

class ConversationListModel;
class DayChangeWatcher;
class NativeSearchField;
class SidebarTreeView;

// A failed list action: what the failure alert shows and what "Try Again" repeats.
struct ListActionFailure
{
    QUuid id;
    AppError error;
    std::function<void()> retry;
};

class SidebarView : public QWidget
{
    Q_OBJECT

public:
    using Action = std::function<vrax::Task<void>()>;

    SidebarView(std::shared_ptr<WorkspaceSession> session, SidebarEnvironment environment, QWidget *parent = nullptr);
    ~SidebarView() override;

    // --- What tests and the window read ------------------------------------------
    const std::shared_ptr<WorkspaceSession> &session() const { return m_session; }
    SidebarItemModel *itemModel() const { return m_model; }
    QTreeView *list() const;
    NativeSearchField *searchField() const { return m_searchField; }
    QWidget *overlay() const { return m_overlay; }
    QWidget *agentFilterBar() const { return m_agentBar; }
    QToolButton *agentFilterButton() const { return m_agentButton; }
    QToolButton *filterMenuButton() const { return m_filterButton; }
    QToolButton *filterResetButton() const { return m_filterReset; }
    SidebarFoldState &folds() { return m_folds; }
    const SidebarViewState &viewState() const { return m_state; }
    const std::optional<ListActionFailure> &failure() const { return m_failure; }
    // The dialog on screen (a confirmation or the failure alert), if any.
    QMessageBox *openDialog() const;
    QUndoStack *undoStack() const { return m_environment.undoStack; }

    SidebarFilter filter() const { return m_state.filter; }
    // `fromBar`: a change made in the filter bar, which also drops the extra selection.
    void setFilter(SidebarFilter filter, bool fromBar = false);
    bool showsPreviews() const;
    void setShowsPreviews(bool shows);

    // --- Selection ---------------------------------------------------------------------
    QList<QString> selectedConversationIds() const { return m_model->selectedConversationIds(); }
    void revealConversation(const QString &id);
    void openInNewWindow(const ConversationSelection &selection);
    void openHeadAgentConversation();

    // --- Commands ----------------------------------------------------------------------
    // The context menu of a row (built when it opens; none for rows without one).
    QMenu *makeContextMenu(const QModelIndex &index, QWidget *parent);
    void deleteCommand();
    void beginRename(const ConversationSummary &summary);
    void commitRename();
    void cancelRename();
    void markRead(const QList<QString> &ids);
    void markUnread(const ConversationSummary &summary);
    void archive(const QList<ConversationSummary> &summaries, bool archived);
    void togglePin(const ConversationSummary &summary);
    void moveConversations(const QList<ConversationSummary> &summaries, const std::optional<QString> &projectId);
    void startConversationInProject(const QString &projectId);
    bool dropConversations(const QByteArray &payload, const QString &projectId);
    // The drag payload of a conversation row: the workspace and the ids (JSON).
    QByteArray dragPayload(const QString &conversationId) const;
    static QString dragMimeType();

    // Runs `action` (a fresh task each time) in a task of its own; a failure
    // other than a cancellation becomes the failure alert.
    void runListAction(Action action);
    void registerUndo(const QString &actionName, Action undo);
    // The runner's report of a failed action (its "Try Again" runs it again).
    void runListActionFailed(const AppError &error, Action action);

signals:
    void filterChanged(SidebarFilter filter);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class SidebarTreeView;

    void buildLayout();
    void buildFilterBar(QWidget *bar);
    void buildAgentBar(QWidget *bar);
    void updateBars();
    void updateOverlay();
    void modelRebuilt(bool wasReset);
    void applyFolds();
    void placeBanners();
    void startVisibleLoads();
    void syncViewSelection(bool scrolls = true);
    void viewSelectionChanged();
    void sessionChanged();
    void selectionDidChange(const std::optional<ConversationSelection> &selection);
    void listChanged();
    void projectsChanged();
    void takeRequests();
    void rowClicked(const QModelIndex &index);
    void rowActivated(const QModelIndex &index);
    void toggleFold(const QModelIndex &index);
    void foldChanged(const QModelIndex &index, bool expanded);
    void spinnerTick();
    void markSelectedRead();
    void runRead(vrax::Task<void> task);
    void showFailure(const AppError &error, std::function<void()> retry);
    void presentDialog(QMessageBox *box, std::function<void(bool confirmed)> done);
    void requestProjectName(std::optional<QString> projectId, const QString &name);
    void confirmDeleteOne(const ConversationSummary &summary);
    void confirmDeleteMany(const QList<QString> &ids);
    void confirmDeleteProject(const ProjectItem &project);
    void confirmDiscardKeptDraft(const QUuid &id);
    void archiveRequested(const ConversationSummary &summary);
    void setArchived(QList<QString> ids, bool archived, std::optional<QString> selectAfter);
    void renameConversation(const ConversationSummary &summary, const QString &title,
                            const std::optional<QString> &previousTitle);
    static vrax::Task<void> deleteOneAndSelect(std::weak_ptr<WorkspaceSession> weak, QString id,
                                               std::optional<QString> next);
    static vrax::Task<void> deleteManyAndSelect(std::weak_ptr<WorkspaceSession> weak, QList<QString> ids,
                                                std::optional<QString> next);
    static vrax::Task<void> renameWithUndo(std::weak_ptr<ConversationListModel> weak, QPointer<SidebarView> self,
                                           QString id, QString title, std::optional<QString> previousTitle);
    static vrax::Task<void> pinWithUndo(std::weak_ptr<ConversationListModel> weak, QPointer<SidebarView> self,
                                        QString id, bool wasPinned);
    static vrax::Task<void> archiveWithUndo(std::weak_ptr<ConversationListModel> weak,
                                            std::weak_ptr<WorkspaceSession> session, QPointer<SidebarView> self,
                                            QList<QString> ids, bool archived, std::optional<QString> selectAfter);
    static vrax::Task<void> moveWithUndo(std::weak_ptr<ConversationListModel> weak, QPointer<SidebarView> self,
                                         QList<QString> ids, std::optional<QString> projectId,
                                         QList<std::pair<QString, std::optional<QString>>> record);
    static vrax::Task<void> moveBack(std::weak_ptr<ConversationListModel> weak,
                                     QList<std::pair<QString, std::optional<QString>>> record);
    QList<ConversationSummary> summariesOf(const QList<QString> &ids) const;
    void fillConversationMenu(QMenu *menu, const ConversationSummary &summary);
    void fillSeveralMenu(QMenu *menu, const QList<ConversationSummary> &summaries);
    void fillMoveMenu(QMenu *menu, const QList<ConversationSummary> &summaries);
    void fillProjectMenu(QMenu *menu, const ProjectItem &project);

    std::shared_ptr<WorkspaceSession> m_session;
    SidebarEnvironment m_environment;
    SidebarFoldState m_folds;
    SidebarViewState m_state;
    SidebarItemModel *m_model = nullptr;
    ConversationRowDelegate *m_delegate = nullptr;
    SidebarTreeView *m_tree = nullptr;
    NativeSearchField *m_searchField = nullptr;
    QWidget *m_agentBar = nullptr;
    QToolButton *m_agentButton = nullptr;
    QToolButton *m_agentClear = nullptr;
    QToolButton *m_filterButton = nullptr;
    QToolButton *m_filterReset = nullptr;
    QWidget *m_overlay = nullptr;
    QString m_overlayKey;
    QTimer m_spinTimer;
    int m_phase = 0;
    std::shared_ptr<DayChangeWatcher> m_day;

    bool m_syncingSelection = false;
    bool m_applyingFolds = false;
    bool m_showsAgentFilter = false;
    int m_searchFocusRequest = 0;
    qint64 m_newProjectRequest = 0;
    std::optional<ConversationSelection> m_lastSelection;
    std::optional<QString> m_anchoredByList;
    std::optional<QString> m_lastRenameId;
    QString m_lastSearchText;
    bool m_wasComplete = false;
    std::optional<QSet<QString>> m_lastKnownProjects;
    std::optional<std::pair<QString, QDateTime>> m_lastMarked;

    std::optional<ListActionFailure> m_failure;
    QPointer<QMessageBox> m_dialog;
    std::vector<vrax::TaskHandle<void>> m_reads;
    std::vector<vrax::TaskHandle<void>> m_actions;
};

} // namespace velko
