#pragma once

// The few symbols of the platform's standard set that shared components show
// ("info.circle", "exclamationmark.triangle.fill"…), drawn with QPainter so
// that they look the same on every desktop and in offscreen tests. An unknown
// name draws a plain circle.
//
//   velko::paintSymbol(painter, rect, QStringLiteral("checkmark.circle.fill"), Qt::darkGreen);
//   button->setIcon(velko::symbolIcon(QStringLiteral("info.circle"), palette().text().color(), 16));

#include <QtGui/QColor>
#include <QtGui/QIcon>

class QPainter;
class QRectF;

namespace velko {

void paintSymbol(QPainter &painter, const QRectF &rect, const QString &name, const QColor &colour);
QIcon symbolIcon(const QString &name, const QColor &colour, int size);

} // namespace velko
