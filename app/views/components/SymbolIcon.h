#pragma once

// The symbols of the platform's standard set that the views show
// ("info.circle", "exclamationmark.triangle.fill", "doc.text", "person.crop.circle"…),
// drawn with QPainter on a 16-point grid so that they look the same on every
// desktop and in offscreen tests. A name's prefix chooses the glyph ("doc",
// "doc.text" and "doc.text.magnifyingglass" are one page); ".fill" fills it and
// ".badge.xmark", ".badge.exclamationmark" and ".badge.plus" add a small badge.
// An unknown name draws a plain circle.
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
