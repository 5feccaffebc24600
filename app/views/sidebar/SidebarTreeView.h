#pragma once

// The sidebar's QTreeView: rows paint their own fold chevrons (no branch
// decorations), the keyboard moves between the rows a person can select or
// act on (a row that only acts becomes the current row, never the selection;
// Return or Space acts on it), Return is the selected row's primary action (a
// double click for the mouse), the projects header's "+" is also in its
// context menu ("New Project…"), Delete asks
// to delete, the context menu comes from the sidebar, conversation rows are
// dragged with their JSON payload, and project rows take such drops.

#include <QtWidgets/QTreeView>

namespace velko {

class SidebarView;

class SidebarTreeView : public QTreeView
{
    Q_OBJECT

public:
    SidebarTreeView(SidebarView *sidebar, QWidget *parent = nullptr);

    bool isEditing() const { return state() == EditingState; }
    // Whether Up and Down stop on the row: selectable rows, and rows that act or fold.
    bool isReachable(const QModelIndex &index) const;
    static QString newProjectTitle();
    // The row a person acted on with Return or Space while it is still the
    // current row: a rebuild (a fold, the action's result) puts the cursor
    // back there, so the keyboard keeps its place.
    QString keptCurrentKey() const { return m_keptCurrentKey; }
    void restoreKeptCurrent(const QString &key);

protected:
    void drawBranches(QPainter *, const QRect &, const QModelIndex &) const override {}
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    bool viewportEvent(QEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    static bool isProjectsHeader(const QModelIndex &index);
    // The person may create a project now (the "+" and its menu item).
    bool mayCreateProject() const;
    // The project row under a drag that it takes, else an invalid index.
    QModelIndex dropTarget(const QPoint &position) const;
    void setDropTarget(const QModelIndex &index);

    SidebarView *m_sidebar;
    QString m_keptCurrentKey;
};

} // namespace velko
