#pragma once

// The sidebar's symbols ("building.2.fill", "hand.raised.fill", "folder",
// "archivebox", "pin", "line.3.horizontal.decrease.circle"…), drawn by the
// shared components' symbol painter so that rows paint them without loading
// images, and the sidebar's spinner.
//
//   paintSidebarSymbol(painter, QRectF(x, y, 14, 14), QStringLiteral("folder"), secondary);
//   paintSidebarSpinner(painter, rect, phase, colour);   // one step of twelve

#include <QtGui/QColor>
#include <QtGui/QIcon>

class QPainter;
class QRectF;

namespace velko {

void paintSidebarSymbol(QPainter &painter, const QRectF &rect, const QString &name, const QColor &colour);
QIcon sidebarSymbolIcon(const QString &name, const QColor &colour, int size);
// An indeterminate spinner at step `phase` (any integer; twelve steps make a turn).
void paintSidebarSpinner(QPainter &painter, const QRectF &rect, int phase, const QColor &colour);

} // namespace velko
