#pragma once

// Paints every row of the sidebar list from the palette: conversation rows
// (title, trailing hand, spinner or time, the one-line subtitle, the unread
// dot), the draft and kept-draft rows, the top items with their badge,
// section headers with their fold chevron and unread count, project groups,
// spinners, notes and action rows. Hosts the inline rename field.
//
// One spinner step (`phase`) is shared by every spinning row; the view
// advances it with one timer and repaints only the visible spinning rows.

#include "app/views/sidebar/SidebarItemModel.h"

#include <QtWidgets/QStyledItemDelegate>

#include <functional>

namespace velko {

enum class SidebarRowSize { small, medium, large };

// The accent colour of selected rows, unread dots and drop targets.
QColor sidebarAccent();

class ConversationRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    ConversationRowDelegate(SidebarItemModel *model, SidebarRowSize rowSize, QObject *parent = nullptr);

    void setPhase(int phase) { m_phase = phase; }
    int phase() const { return m_phase; }
    SidebarRowSize rowSize() const { return m_rowSize; }

    // The rename field's commit (Return, or the field losing the focus).
    std::function<void()> onCommitRename;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    // The fonts of a row size.
    QFont titleFont(bool semibold) const;
    QFont subtitleFont() const;
    QFont timeFont() const;
    // Where a header's "+" sits (the projects header's create button).
    static QRect createButtonRect(const QRect &rowRect);

private:
    void paintConversation(QPainter &painter, const QStyleOptionViewItem &option, const SidebarNode &node) const;
    void paintHeader(QPainter &painter, const QStyleOptionViewItem &option, const SidebarNode &node,
                     bool expanded) const;

    SidebarItemModel *m_model;
    SidebarRowSize m_rowSize;
    int m_phase = 0;
};

} // namespace velko
