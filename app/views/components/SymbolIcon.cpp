#include "app/views/components/SymbolIcon.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>

#include <algorithm>

namespace velko {

void paintSymbol(QPainter &painter, const QRectF &rect, const QString &name, const QColor &colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(rect.width(), rect.height());
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    const double stroke = std::max(1.0, side / 11);
    const QRectF inner = box.adjusted(stroke / 2 + 0.5, stroke / 2 + 0.5, -stroke / 2 - 0.5, -stroke / 2 - 0.5);
    const bool filled = name.endsWith(QLatin1String(".fill"));
    const QColor background = filled ? QColor(Qt::white) : colour;
    QPen pen(colour, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    QPen markPen(background, stroke * (filled ? 1.3 : 1), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QPointF c = box.center();
    const double u = side / 16; // one unit of a 16-point grid

    if (name.startsWith(QLatin1String("exclamationmark.triangle"))) {
        QPainterPath triangle;
        triangle.moveTo(c.x(), box.top() + 1.5 * u);
        triangle.lineTo(box.right() - 1 * u, box.bottom() - 2 * u);
        triangle.lineTo(box.left() + 1 * u, box.bottom() - 2 * u);
        triangle.closeSubpath();
        painter.setPen(pen);
        painter.setBrush(filled ? QBrush(colour) : Qt::NoBrush);
        painter.drawPath(triangle);
        painter.setPen(markPen);
        painter.drawLine(QPointF(c.x(), c.y() - 2.5 * u), QPointF(c.x(), c.y() + 1.5 * u));
        painter.drawPoint(QPointF(c.x(), c.y() + 4 * u));
        painter.restore();
        return;
    }

    // Everything else sits in a circle.
    painter.setPen(pen);
    painter.setBrush(filled ? QBrush(colour) : Qt::NoBrush);
    painter.drawEllipse(inner);
    painter.setPen(markPen);
    painter.setBrush(Qt::NoBrush);
    if (name.startsWith(QLatin1String("exclamationmark"))) {
        painter.drawLine(QPointF(c.x(), c.y() - 4 * u), QPointF(c.x(), c.y() + 1 * u));
        painter.drawPoint(QPointF(c.x(), c.y() + 4 * u));
    } else if (name.startsWith(QLatin1String("info"))) {
        painter.drawLine(QPointF(c.x(), c.y() - 1 * u), QPointF(c.x(), c.y() + 4 * u));
        painter.drawPoint(QPointF(c.x(), c.y() - 4 * u));
    } else if (name.startsWith(QLatin1String("checkmark"))) {
        painter.drawPolyline(QPolygonF({QPointF(c.x() - 3.5 * u, c.y()), QPointF(c.x() - 1 * u, c.y() + 3 * u),
                                        QPointF(c.x() + 4 * u, c.y() - 3 * u)}));
    } else if (name.startsWith(QLatin1String("minus"))) {
        painter.drawLine(QPointF(c.x() - 4 * u, c.y()), QPointF(c.x() + 4 * u, c.y()));
    } else if (name.startsWith(QLatin1String("pause"))) {
        painter.drawLine(QPointF(c.x() - 2 * u, c.y() - 3.5 * u), QPointF(c.x() - 2 * u, c.y() + 3.5 * u));
        painter.drawLine(QPointF(c.x() + 2 * u, c.y() - 3.5 * u), QPointF(c.x() + 2 * u, c.y() + 3.5 * u));
    } else if (name.startsWith(QLatin1String("xmark"))) {
        painter.drawLine(QPointF(c.x() - 3 * u, c.y() - 3 * u), QPointF(c.x() + 3 * u, c.y() + 3 * u));
        painter.drawLine(QPointF(c.x() + 3 * u, c.y() - 3 * u), QPointF(c.x() - 3 * u, c.y() + 3 * u));
    } else if (name.startsWith(QLatin1String("arrow"))) {
        const QRectF ring(c.x() - 4 * u, c.y() - 4 * u, 8 * u, 8 * u);
        painter.drawArc(ring, 30 * 16, 150 * 16);
        painter.drawArc(ring, 210 * 16, 150 * 16);
        painter.drawLine(QPointF(c.x() + 3.5 * u, c.y() - 2 * u), QPointF(c.x() + 3.5 * u, c.y() - 4.5 * u));
        painter.drawLine(QPointF(c.x() - 3.5 * u, c.y() + 2 * u), QPointF(c.x() - 3.5 * u, c.y() + 4.5 * u));
    }
    painter.restore();
}

QIcon symbolIcon(const QString &name, const QColor &colour, int size)
{
    QIcon icon;
    const double ratio = std::max<qreal>(1, qGuiApp ? qGuiApp->devicePixelRatio() : 1);
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        paintSymbol(painter, QRectF(0, 0, size, size), name, colour);
    }
    icon.addPixmap(pixmap);
    return icon;
}

} // namespace velko
