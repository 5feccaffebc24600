#include "app/views/sidebar/SidebarTreeView.h"

#include "app/views/sidebar/ConversationRowDelegate.h"
#include "app/views/sidebar/SidebarView.h"

#include <QtCore/QMimeData>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QDrag>
#include <QtGui/QHelpEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolTip>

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

bool SidebarTreeView::isReachable(const QModelIndex &index) const
{
    if (!index.isValid())
        return false;
    if (model()->flags(index) & Qt::ItemIsSelectable)
        return true;
    const SidebarNode *node = m_sidebar->itemModel()->node(index);
    if (!node)
        return false;
    switch (node->kind) {
    case SidebarRowKind::chiefOfStaff:
    case SidebarRowKind::action:
    case SidebarRowKind::header:
    case SidebarRowKind::projectGroup:
        return true;
    default:
        return false;
    }
}

bool SidebarTreeView::isProjectsHeader(const QModelIndex &index)
{
    return index.isValid() && index.data(SidebarItemModel::KeyRole).toString() == QLatin1String("section:projects");
}

bool SidebarTreeView::mayCreateProject() const
{
    return m_sidebar->itemModel()->canSendMessages();
}

QModelIndex SidebarTreeView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    QModelIndex next = QTreeView::moveCursor(cursorAction, modifiers);
    if (cursorAction != MoveUp && cursorAction != MoveDown)
        return next;
    // Rows that act (Chief of Staff, Show More, a project's New Conversation,
    // Try Again) and the fold rows are reached too: they become the current
    // row without being selected, and Return or Space acts on them.
    QModelIndex at = next;
    for (int guard = 0; at.isValid() && guard < 10000; ++guard) {
        if (isReachable(at))
            return at;
        const QModelIndex further = cursorAction == MoveDown ? indexBelow(at) : indexAbove(at);
        if (!further.isValid())
            break;
        at = further;
    }
    // Nothing reachable further on: stay where the cursor is.
    return currentIndex();
}

QItemSelectionModel::SelectionFlags SidebarTreeView::selectionCommand(const QModelIndex &index,
                                                                      const QEvent *event) const
{
    // A row that only acts is the current row, never the selection: reaching it
    // keeps what the window shows.
    if (index.isValid() && !(model()->flags(index) & Qt::ItemIsSelectable))
        return QItemSelectionModel::NoUpdate;
    return QTreeView::selectionCommand(index, event);
}

void SidebarTreeView::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && state() != EditingState) {
        m_sidebar->deleteCommand();
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && state() != EditingState) {
        // The row's primary action: the mouse's is a double click (never
        // `activated`, which a single-click desktop sends on one click).
        const QModelIndex current = currentIndex();
        if (current.isValid() && !(model()->flags(current) & Qt::ItemIsSelectable))
            m_keptCurrentKey = current.data(SidebarItemModel::KeyRole).toString();
        m_sidebar->rowActivated(current);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && state() != EditingState) {
        const QModelIndex current = currentIndex();
        if (current.isValid() && !(model()->flags(current) & Qt::ItemIsSelectable)) {
            m_keptCurrentKey = current.data(SidebarItemModel::KeyRole).toString();
            m_sidebar->rowClicked(current);
            event->accept();
            return;
        }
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
    if (!menu && isProjectsHeader(index) && mayCreateProject()) {
        // The header's "+" for the keyboard and the context menu.
        menu = new QMenu(this);
        QAction *create = menu->addAction(newProjectTitle());
        create->setObjectName(QStringLiteral("newProject"));
        connect(create, &QAction::triggered, this,
                [this]() { m_sidebar->requestProjectName(std::nullopt, QString()); });
    }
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

void SidebarTreeView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // Another row became current (the keyboard moved on, a click): forget the kept one.
    if (current.isValid() && current.data(SidebarItemModel::KeyRole).toString() != m_keptCurrentKey)
        m_keptCurrentKey.clear();
    QTreeView::currentChanged(current, previous);
}

void SidebarTreeView::restoreKeptCurrent(const QString &key)
{
    if (key.isEmpty())
        return;
    const QModelIndex index = m_sidebar->itemModel()->indexForKey(key);
    if (!index.isValid())
        return;
    m_keptCurrentKey = key;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

bool SidebarTreeView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // The projects header's "+" names what it does.
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        if (isProjectsHeader(index) && mayCreateProject()
            && ConversationRowDelegate::createButtonRect(visualRect(index))
                   .adjusted(-16, 0, -16, 0)
                   .contains(help->pos())) {
            QToolTip::showText(help->globalPos(), newProjectTitle(), viewport(),
                               ConversationRowDelegate::createButtonRect(visualRect(index)).adjusted(-16, 0, -16, 0));
            return true;
        }
    }
    return QTreeView::viewportEvent(event);
}

QString SidebarTreeView::newProjectTitle()
{
    //: The projects header's "+" and its context menu item, which ask for a new project's name.
    return tr("New Project…");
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
