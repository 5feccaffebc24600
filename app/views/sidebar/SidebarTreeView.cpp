#include "app/views/sidebar/SidebarTreeView.h"

#include "app/views/sidebar/ConversationRowDelegate.h"
#include "app/views/sidebar/SidebarView.h"

#include <QtCore/QMimeData>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QDrag>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>

namespace velko {

SidebarTreeView::SidebarTreeView(SidebarView *sidebar, QWidget *parent) : QTreeView(parent), m_sidebar(sidebar)
{
    header()->hide();
    setRootIsDecorated(false);
    setIndentation(14);
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(false);
    setItemsExpandable(true);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Per item: with rows of different heights, per-pixel scrolling sums the heights above.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // Rows paint their own selection; the style's band would also fill the indentation.
    QPalette clear = palette();
    clear.setColor(QPalette::Highlight, Qt::transparent);
    clear.setColor(QPalette::HighlightedText, clear.color(QPalette::Text));
    setPalette(clear);
    //: Accessibility label of the sidebar list
    setAccessibleName(tr("Conversations"));
}

QModelIndex SidebarTreeView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    QModelIndex next = QTreeView::moveCursor(cursorAction, modifiers);
    if (cursorAction != MoveUp && cursorAction != MoveDown)
        return next;
    QModelIndex at = next;
    for (int guard = 0; at.isValid() && guard < 10000; ++guard) {
        if (model()->flags(at) & Qt::ItemIsSelectable)
            return at;
        const QModelIndex further = cursorAction == MoveDown ? indexBelow(at) : indexAbove(at);
        if (!further.isValid())
            break;
        at = further;
    }
    return next;
}

void SidebarTreeView::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && state() != EditingState) {
        m_sidebar->deleteCommand();
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && state() != EditingState) {
        emit activated(currentIndex());
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        const QRect rect = visualRect(currentIndex());
        QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, rect.center(), viewport()->mapToGlobal(rect.center()));
        contextMenuEvent(&menuEvent);
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void SidebarTreeView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = event->reason() == QContextMenuEvent::Keyboard ? currentIndex() : indexAt(event->pos());
    QMenu *menu = m_sidebar->makeContextMenu(index, this);
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void SidebarTreeView::mouseMoveEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool hovering =
        index.isValid() && index.data(SidebarItemModel::KeyRole).toString() == QLatin1String("section:projects");
    if (hovering != m_sidebar->m_state.isHoveringProjectsHeader) {
        m_sidebar->m_state.isHoveringProjectsHeader = hovering;
        viewport()->update();
    }
    QTreeView::mouseMoveEvent(event);
}

void SidebarTreeView::leaveEvent(QEvent *event)
{
    if (m_sidebar->m_state.isHoveringProjectsHeader) {
        m_sidebar->m_state.isHoveringProjectsHeader = false;
        viewport()->update();
    }
    QTreeView::leaveEvent(event);
}

void SidebarTreeView::mousePressEvent(QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    if (index.isValid() && event->button() == Qt::LeftButton
        && index.data(SidebarItemModel::KeyRole).toString() == QLatin1String("section:projects")
        && m_sidebar->itemModel()->canSendMessages()
        && ConversationRowDelegate::createButtonRect(visualRect(index)).adjusted(-16, 0, -16, 0).contains(position)) {
        m_sidebar->requestProjectName(std::nullopt, QString());
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void SidebarTreeView::startDrag(Qt::DropActions)
{
    const QModelIndex index = currentIndex();
    const QString id = index.data(SidebarItemModel::ConversationIdRole).toString();
    if (id.isEmpty() || !(model()->flags(index) & Qt::ItemIsDragEnabled))
        return;
    auto *mime = new QMimeData;
    mime->setData(SidebarView::dragMimeType(), m_sidebar->dragPayload(id));
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
}

QModelIndex SidebarTreeView::dropTarget(const QPoint &position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid() || !(model()->flags(index) & Qt::ItemIsDropEnabled))
        return {};
    return index;
}

void SidebarTreeView::setDropTarget(const QModelIndex &index)
{
    std::optional<QString> id;
    if (const SidebarNode *node = m_sidebar->itemModel()->node(index); node && node->project)
        id = node->project->id;
    if (m_sidebar->m_state.dropTargetProjectId != id) {
        m_sidebar->m_state.dropTargetProjectId = id;
        viewport()->update();
    }
}

void SidebarTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(SidebarView::dragMimeType()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void SidebarTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!event->mimeData()->hasFormat(SidebarView::dragMimeType())) {
        event->ignore();
        return;
    }
    const QModelIndex target = dropTarget(event->position().toPoint());
    setDropTarget(target);
    if (target.isValid())
        event->acceptProposedAction();
    else
        event->ignore();
}

void SidebarTreeView::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropTarget({});
    QTreeView::dragLeaveEvent(event);
}

void SidebarTreeView::dropEvent(QDropEvent *event)
{
    const QModelIndex target = dropTarget(event->position().toPoint());
    setDropTarget({});
    const SidebarNode *node = m_sidebar->itemModel()->node(target);
    if (!node || !node->project || !event->mimeData()->hasFormat(SidebarView::dragMimeType())) {
        event->ignore();
        return;
    }
    if (m_sidebar->dropConversations(event->mimeData()->data(SidebarView::dragMimeType()), node->project->id))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace velko
