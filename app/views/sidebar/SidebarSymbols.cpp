#include "app/views/sidebar/SidebarSymbols.h"

#include "app/views/components/SymbolIcon.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <algorithm>
#include <cmath>

namespace velko {

void paintSidebarSymbol(QPainter &painter, const QRectF &rect, const QString &name, const QColor &colour)
{
    paintSymbol(painter, rect, name, colour);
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
