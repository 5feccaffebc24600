#pragma once

// The sidebar's QTreeView: rows paint their own fold chevrons (no branch
// decorations), the keyboard moves between selectable rows only, Delete asks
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

protected:
    void drawBranches(QPainter *, const QRect &, const QModelIndex &) const override {}
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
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
    // The project row under a drag that it takes, else an invalid index.
    QModelIndex dropTarget(const QPoint &position) const;
    void setDropTarget(const QModelIndex &index);

    SidebarView *m_sidebar;
};

} // namespace velko
