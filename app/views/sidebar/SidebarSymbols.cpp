#include "app/views/sidebar/SidebarSymbols.h"

#include "app/views/components/SymbolIcon.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>

#include <algorithm>
#include <cmath>

namespace velko {

void paintSidebarSymbol(QPainter &painter, const QRectF &rect, const QString &name, const QColor &colour)
{
    const double side = std::min(rect.width(), rect.height());
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    const double u = side / 16;
    const QPointF c = box.center();
    const bool filled = name.endsWith(QLatin1String(".fill"));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, std::max(1.0, side / 11), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(filled ? QBrush(colour) : Qt::NoBrush);

    if (name.startsWith(QLatin1String("building"))) {
        painter.drawRect(QRectF(c.x() - 6 * u, c.y() - 3 * u, 5 * u, 9 * u));
        painter.drawRect(QRectF(c.x() - 1 * u, c.y() - 6 * u, 7 * u, 12 * u));
    } else if (name.startsWith(QLatin1String("hand"))) {
        QPainterPath hand;
        hand.addRoundedRect(QRectF(c.x() - 4.5 * u, c.y() - 1 * u, 9 * u, 7 * u), 2.5 * u, 2.5 * u);
        for (int i = 0; i < 4; ++i)
            hand.addRoundedRect(
                QRectF(c.x() - 4.5 * u + i * 2.3 * u, c.y() - 6.5 * u + (i == 0 || i == 3 ? u : 0), 2 * u, 7 * u), u,
                u);
        painter.drawPath(hand.simplified());
    } else if (name.startsWith(QLatin1String("person"))) {
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box.adjusted(u, u, -u, -u));
        painter.setBrush(filled ? QBrush(colour) : Qt::NoBrush);
        painter.drawEllipse(QRectF(c.x() - 2.2 * u, c.y() - 4.5 * u, 4.4 * u, 4.4 * u));
        painter.drawArc(QRectF(c.x() - 4.5 * u, c.y() + 0.5 * u, 9 * u, 8 * u), 20 * 16, 140 * 16);
    } else if (name.startsWith(QLatin1String("gearshape"))) {
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            painter.drawLine(QPointF(c.x() + std::cos(a) * 4 * u, c.y() + std::sin(a) * 4 * u),
                             QPointF(c.x() + std::cos(a) * 6.5 * u, c.y() + std::sin(a) * 6.5 * u));
        }
        painter.drawEllipse(c, 4.5 * u, 4.5 * u);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(filled ? QColor(Qt::white) : colour, pen.widthF()));
        painter.drawEllipse(c, 1.8 * u, 1.8 * u);
    } else if (name.startsWith(QLatin1String("folder"))) {
        QPainterPath folder;
        folder.moveTo(c.x() - 6.5 * u, c.y() + 5 * u);
        folder.lineTo(c.x() - 6.5 * u, c.y() - 5 * u);
        folder.lineTo(c.x() - 2 * u, c.y() - 5 * u);
        folder.lineTo(c.x() - 0.5 * u, c.y() - 3 * u);
        folder.lineTo(c.x() + 6.5 * u, c.y() - 3 * u);
        folder.lineTo(c.x() + 6.5 * u, c.y() + 5 * u);
        folder.closeSubpath();
        painter.drawPath(folder);
    } else if (name.startsWith(QLatin1String("archivebox"))) {
        painter.drawRect(QRectF(c.x() - 6.5 * u, c.y() - 5.5 * u, 13 * u, 3.5 * u));
        painter.drawRect(QRectF(c.x() - 5.5 * u, c.y() - 2 * u, 11 * u, 8 * u));
        painter.drawLine(QPointF(c.x() - 2 * u, c.y() + 1 * u), QPointF(c.x() + 2 * u, c.y() + 1 * u));
    } else if (name.startsWith(QLatin1String("square.and.pencil")) || name.startsWith(QLatin1String("pencil"))) {
        if (name.startsWith(QLatin1String("square")))
            painter.drawRoundedRect(QRectF(c.x() - 6 * u, c.y() - 4 * u, 10 * u, 10 * u), 2 * u, 2 * u);
        painter.drawLine(QPointF(c.x() - 1 * u, c.y() + 2 * u), QPointF(c.x() + 6 * u, c.y() - 5 * u));
    } else if (name.startsWith(QLatin1String("trash"))) {
        painter.drawLine(QPointF(c.x() - 6 * u, c.y() - 4.5 * u), QPointF(c.x() + 6 * u, c.y() - 4.5 * u));
        painter.drawRect(QRectF(c.x() - 4.5 * u, c.y() - 4.5 * u, 9 * u, 11 * u));
    } else if (name.startsWith(QLatin1String("pin"))) {
        painter.drawEllipse(QPointF(c.x(), c.y() - 3 * u), 3 * u, 3 * u);
        painter.drawLine(QPointF(c.x(), c.y()), QPointF(c.x(), c.y() + 7 * u));
        if (name.contains(QLatin1String("slash")))
            painter.drawLine(QPointF(c.x() - 6 * u, c.y() - 6 * u), QPointF(c.x() + 6 * u, c.y() + 6 * u));
    } else if (name.startsWith(QLatin1String("envelope"))) {
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(c.x() - 6.5 * u, c.y() - 4.5 * u, 13 * u, 9 * u));
        painter.drawPolyline(QPolygonF({QPointF(c.x() - 6.5 * u, c.y() - 4.5 * u), QPointF(c.x(), c.y() + 0.5 * u),
                                        QPointF(c.x() + 6.5 * u, c.y() - 4.5 * u)}));
        if (name.contains(QLatin1String("badge"))) {
            painter.setBrush(colour);
            painter.drawEllipse(QPointF(c.x() + 6 * u, c.y() - 5 * u), 2 * u, 2 * u);
        }
    } else if (name.startsWith(QLatin1String("plus"))) {
        painter.drawLine(QPointF(c.x() - 5 * u, c.y()), QPointF(c.x() + 5 * u, c.y()));
        painter.drawLine(QPointF(c.x(), c.y() - 5 * u), QPointF(c.x(), c.y() + 5 * u));
    } else if (name.startsWith(QLatin1String("chevron.right"))) {
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(QPolygonF({QPointF(c.x() - 2 * u, c.y() - 4 * u), QPointF(c.x() + 2 * u, c.y()),
                                        QPointF(c.x() - 2 * u, c.y() + 4 * u)}));
    } else if (name.startsWith(QLatin1String("chevron.down"))) {
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(QPolygonF({QPointF(c.x() - 4 * u, c.y() - 2 * u), QPointF(c.x(), c.y() + 2 * u),
                                        QPointF(c.x() + 4 * u, c.y() - 2 * u)}));
    } else if (name.startsWith(QLatin1String("line.3.horizontal.decrease.circle"))) {
        painter.drawEllipse(box.adjusted(u, u, -u, -u));
        painter.setPen(QPen(filled ? QColor(Qt::white) : colour, pen.widthF(), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(c.x() - 4 * u, c.y() - 2.5 * u), QPointF(c.x() + 4 * u, c.y() - 2.5 * u));
        painter.drawLine(QPointF(c.x() - 2.5 * u, c.y()), QPointF(c.x() + 2.5 * u, c.y()));
        painter.drawLine(QPointF(c.x() - 1 * u, c.y() + 2.5 * u), QPointF(c.x() + 1 * u, c.y() + 2.5 * u));
    } else if (name.startsWith(QLatin1String("bubble"))) {
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(c.x() - 7 * u, c.y() - 6 * u, 9 * u, 7 * u), 2 * u, 2 * u);
        painter.drawRoundedRect(QRectF(c.x() - 2 * u, c.y() - 1 * u, 9 * u, 7 * u), 2 * u, 2 * u);
    } else if (name.startsWith(QLatin1String("magnifyingglass"))) {
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(c.x() - 1.5 * u, c.y() - 1.5 * u), 4.5 * u, 4.5 * u);
        painter.drawLine(QPointF(c.x() + 2 * u, c.y() + 2 * u), QPointF(c.x() + 6 * u, c.y() + 6 * u));
    } else {
        painter.restore();
        paintSymbol(painter, rect, name, colour);
        return;
    }
    painter.restore();
}

QIcon sidebarSymbolIcon(const QString &name, const QColor &colour, int size)
{
    const double ratio = std::max<qreal>(1, qGuiApp ? qGuiApp->devicePixelRatio() : 1);
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        paintSidebarSymbol(painter, QRectF(0, 0, size, size), name, colour);
    }
    return QIcon(pixmap);
}

void paintSidebarSpinner(QPainter &painter, const QRectF &rect, int phase, const QColor &colour)
{
    const double side = std::min(rect.width(), rect.height());
    const QPointF c = rect.center();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 12; ++i) {
        const int age = ((phase - i) % 12 + 12) % 12;
        QColor spoke = colour;
        spoke.setAlphaF(std::max(0.15, 1.0 - age / 12.0));
        painter.setPen(QPen(spoke, std::max(1.2, side / 10), Qt::SolidLine, Qt::RoundCap));
        const double a = i * M_PI / 6 - M_PI / 2;
        painter.drawLine(QPointF(c.x() + std::cos(a) * side * 0.22, c.y() + std::sin(a) * side * 0.22),
                         QPointF(c.x() + std::cos(a) * side * 0.45, c.y() + std::sin(a) * side * 0.45));
    }
    painter.restore();
}

} // namespace velko
