#include "app/views/components/FlowLayout.h"

#include <QtWidgets/QWidget>

#include <algorithm>

namespace velko {

FlowLayout::FlowLayout(int spacing, QWidget *parent) : QLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowLayout::spacing() const
{
    return m_spacing;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    int height = 0;
    layoutFor(QRect(0, 0, width, 0), &height);
    return height;
}

QSize FlowLayout::sizeHint() const
{
    // Unwrapped: one line of every item.
    int height = 0;
    const QList<Placed> placed = layoutFor(QRect(0, 0, 0, 0), &height);
    int width = 0;
    for (const Placed &p : placed)
        width = std::max(width, p.rect.right() + 1);
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    int height = 0;
    for (const Placed &p : layoutFor(rect, &height))
        m_items[p.index]->setGeometry(p.rect);
}

QList<QList<int>> FlowLayout::lines(int width) const
{
    QList<QList<int>> result;
    int height = 0;
    int lastTop = -1;
    for (const Placed &p : layoutFor(QRect(0, 0, width, 0), &height)) {
        if (p.rect.top() != lastTop) {
            result.append(QList<int>());
            lastTop = p.rect.top();
        }
        result.last().append(p.index);
    }
    return result;
}

QList<FlowLayout::Placed> FlowLayout::layoutFor(const QRect &rect, int *height) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    const int maxWidth = rect.width() > 0 ? area.width() : 0; // 0: no width proposed, never wraps
    struct Line
    {
        QList<Placed> items;
        int width = 0;
        int height = 0;
    };
    QList<Line> lines;
    Line current;
    for (int i = 0; i < m_items.size(); ++i) {
        QLayoutItem *item = m_items[i];
        if (item->isEmpty())
            continue;
        QSize size = item->sizeHint();
        if (maxWidth > 0 && size.width() > maxWidth) {
            const int h = item->hasHeightForWidth() ? item->heightForWidth(maxWidth) : size.height();
            size = QSize(maxWidth, h);
        }
        if (!current.items.isEmpty() && maxWidth > 0 && current.width + m_spacing + size.width() > maxWidth) {
            lines.append(current);
            current = Line();
        }
        current.width += (current.items.isEmpty() ? 0 : m_spacing) + size.width();
        current.height = std::max(current.height, size.height());
        current.items.append(Placed{i, QRect(QPoint(0, 0), size)});
    }
    if (!current.items.isEmpty())
        lines.append(current);

    QList<Placed> placed;
    int y = area.top();
    for (const Line &line : lines) {
        int x = area.left();
        for (Placed p : line.items) {
            p.rect.moveTopLeft(QPoint(x, y));
            placed.append(p);
            x += p.rect.width() + m_spacing;
        }
        y += line.height + m_spacing;
    }
    *height = lines.isEmpty() ? 0 : y - m_spacing - area.top() + m.top() + m.bottom();
    return placed;
}

} // namespace velko
