#include "app/views/components/SymbolIcon.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

// The drawing state every glyph shares: a square box on a 16-point grid around
// its centre, the outline pen, and the pen and colour of marks set on a filled
// shape (white on ".fill" variants, the ink itself otherwise).
struct SymbolCanvas
{
    QPainter &painter;
    QRectF box;
    QPointF c;
    double u;
    QColor colour;
    bool filled;
    QPen pen;
    QPen markPen;
    QColor markColour;

    QPointF at(double x, double y) const { return QPointF(c.x() + x * u, c.y() + y * u); }
    QRectF area(double x, double y, double w, double h) const { return QRectF(at(x, y), QSizeF(w * u, h * u)); }
    QBrush body() const { return filled ? QBrush(colour) : QBrush(Qt::NoBrush); }
    void line(double x1, double y1, double x2, double y2) const { painter.drawLine(at(x1, y1), at(x2, y2)); }
    void polyline(std::initializer_list<QPointF> grid) const
    {
        QPolygonF points;
        for (const QPointF &point : grid)
            points << at(point.x(), point.y());
        painter.drawPolyline(points);
    }
    void dot(double x, double y, double radius, const QColor &ink) const
    {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawEllipse(at(x, y), radius * u, radius * u);
        painter.restore();
    }
};

// A small disc at the lower right carrying an ×, a ! or a +, for the ".badge.…" variants.
void paintSymbolBadge(const SymbolCanvas &s, const QString &name)
{
    const bool cross = name.contains(QLatin1String("badge.xmark"));
    const bool alert = name.contains(QLatin1String("badge.exclamationmark"));
    const bool plus = name.contains(QLatin1String("badge.plus"));
    if (!cross && !alert && !plus)
        return;
    s.dot(4.5, 4.5, 3.8, s.colour);
    s.painter.setPen(QPen(Qt::white, s.pen.widthF() * 0.8, Qt::SolidLine, Qt::RoundCap));
    if (cross) {
        s.line(3, 3, 6, 6);
        s.line(6, 3, 3, 6);
    } else if (alert) {
        s.line(4.5, 2.6, 4.5, 4.8);
        s.dot(4.5, 6.5, 0.55, Qt::white);
    } else {
        s.line(2.7, 4.5, 6.3, 4.5);
        s.line(4.5, 2.7, 4.5, 6.3);
    }
}

void paintShieldOutline(const SymbolCanvas &s)
{
    QPainterPath shield;
    shield.moveTo(s.at(0, -7));
    shield.lineTo(s.at(6, -4.5));
    shield.lineTo(s.at(6, 0));
    shield.quadTo(s.at(5.5, 5), s.at(0, 7.5));
    shield.quadTo(s.at(-5.5, 5), s.at(-6, 0));
    shield.lineTo(s.at(-6, -4.5));
    shield.closeSubpath();
    s.painter.drawPath(shield);
}

// Glyphs that stand on their own. Returns false for names drawn in a ring.
bool paintFreeSymbol(const SymbolCanvas &s, const QString &name)
{
    QPainter &painter = s.painter;
    const double u = s.u;
    const auto starts = [&name](const char *prefix) { return name.startsWith(QLatin1String(prefix)); };
    painter.setPen(s.pen);
    painter.setBrush(s.body());

    if (starts("exclamationmark.triangle")) {
        QPainterPath triangle;
        triangle.moveTo(s.c.x(), s.box.top() + 1.5 * u);
        triangle.lineTo(s.box.right() - 1 * u, s.box.bottom() - 2 * u);
        triangle.lineTo(s.box.left() + 1 * u, s.box.bottom() - 2 * u);
        triangle.closeSubpath();
        painter.drawPath(triangle);
        painter.setPen(s.markPen);
        s.line(0, -2.5, 0, 1.5);
        painter.drawPoint(s.at(0, 4));
    } else if (starts("building")) {
        painter.drawRect(s.area(-6, -3, 5, 9));
        painter.drawRect(s.area(-1, -6, 7, 12));
    } else if (starts("hand")) {
        QPainterPath hand;
        hand.addRoundedRect(s.area(-4.5, -1, 9, 7), 2.5 * u, 2.5 * u);
        for (int i = 0; i < 4; ++i)
            hand.addRoundedRect(s.area(-4.5 + i * 2.3, -6.5 + (i == 0 || i == 3 ? 1 : 0), 2, 7), u, u);
        painter.drawPath(hand.simplified());
    } else if (starts("person")) {
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(s.box.adjusted(u, u, -u, -u));
        painter.setBrush(s.body());
        painter.drawEllipse(s.area(-2.2, -4.5, 4.4, 4.4));
        painter.drawArc(s.area(-4.5, 0.5, 9, 8), 20 * 16, 140 * 16);
    } else if (starts("gearshape")) {
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            s.line(std::cos(a) * 4, std::sin(a) * 4, std::cos(a) * 6.5, std::sin(a) * 6.5);
        }
        painter.drawEllipse(s.c, 4.5 * u, 4.5 * u);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(s.markColour, s.pen.widthF()));
        painter.drawEllipse(s.c, 1.8 * u, 1.8 * u);
    } else if (starts("folder")) {
        QPainterPath folder;
        folder.moveTo(s.at(-6.5, 5));
        folder.lineTo(s.at(-6.5, -5));
        folder.lineTo(s.at(-2, -5));
        folder.lineTo(s.at(-0.5, -3));
        folder.lineTo(s.at(6.5, -3));
        folder.lineTo(s.at(6.5, 5));
        folder.closeSubpath();
        painter.drawPath(folder);
    } else if (starts("archivebox")) {
        painter.drawRect(s.area(-6.5, -5.5, 13, 3.5));
        painter.drawRect(s.area(-5.5, -2, 11, 8));
        s.line(-2, 1, 2, 1);
    } else if (starts("square.and.pencil") || starts("pencil")) {
        if (starts("square"))
            painter.drawRoundedRect(s.area(-6, -4, 10, 10), 2 * u, 2 * u);
        s.line(-1, 2, 6, -5);
    } else if (starts("trash")) {
        s.line(-6, -4.5, 6, -4.5);
        painter.drawRect(s.area(-4.5, -4.5, 9, 11));
    } else if (starts("pin")) {
        painter.drawEllipse(s.at(0, -3), 3 * u, 3 * u);
        s.line(0, 0, 0, 7);
        if (name.contains(QLatin1String("slash")))
            s.line(-6, -6, 6, 6);
    } else if (starts("envelope")) {
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(s.area(-6.5, -4.5, 13, 9));
        s.polyline({{-6.5, -4.5}, {0, 0.5}, {6.5, -4.5}});
        if (name.contains(QLatin1String("badge"))) {
            painter.setBrush(s.colour);
            painter.drawEllipse(s.at(6, -5), 2 * u, 2 * u);
        }
    } else if (starts("plus")) {
        s.line(-5, 0, 5, 0);
        s.line(0, -5, 0, 5);
    } else if (starts("chevron.right")) {
        painter.setBrush(Qt::NoBrush);
        s.polyline({{-2, -4}, {2, 0}, {-2, 4}});
    } else if (starts("chevron.down")) {
        painter.setBrush(Qt::NoBrush);
        s.polyline({{-4, -2}, {0, 2}, {4, -2}});
    } else if (starts("line.3.horizontal.decrease.circle")) {
        painter.drawEllipse(s.box.adjusted(u, u, -u, -u));
        painter.setPen(QPen(s.markColour, s.pen.widthF(), Qt::SolidLine, Qt::RoundCap));
        s.line(-4, -2.5, 4, -2.5);
        s.line(-2.5, 0, 2.5, 0);
        s.line(-1, 2.5, 1, 2.5);
    } else if (starts("bubble")) {
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(s.area(-7, -6, 9, 7), 2 * u, 2 * u);
        painter.drawRoundedRect(s.area(-2, -1, 9, 7), 2 * u, 2 * u);
    } else if (starts("magnifyingglass")) {
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(s.at(-1.5, -1.5), 4.5 * u, 4.5 * u);
        s.line(2, 2, 6, 6);
    } else if (starts("text.bubble") || starts("questionmark.bubble")) {
        QPainterPath bubble;
        bubble.addRoundedRect(s.area(-7, -6.5, 14, 10.5), 3 * u, 3 * u);
        QPainterPath tail;
        tail.moveTo(s.at(-4, 3));
        tail.lineTo(s.at(-5, 7));
        tail.lineTo(s.at(0, 3.5));
        painter.drawPath(bubble.united(tail));
        painter.setPen(s.markPen);
        if (starts("text")) {
            s.line(-4, -3, 4, -3);
            s.line(-4, 0, 2, 0);
        } else {
            painter.setBrush(Qt::NoBrush);
            painter.drawArc(s.area(-2, -5, 4, 3.5), -90 * 16, 270 * 16);
            s.line(0, -1.5, 0, -0.5);
            painter.drawPoint(s.at(0, 1.5));
        }
    } else if (starts("text.badge")) {
        s.line(-7, -5, 6, -5);
        s.line(-7, -1.5, 6, -1.5);
        s.line(-7, 2, 0, 2);
        s.line(-7, 5.5, -1, 5.5);
    } else if (starts("flag")) {
        s.line(-5, -6.5, -5, 7);
        QPainterPath pennant;
        pennant.moveTo(s.at(-5, -6));
        pennant.lineTo(s.at(5.5, -6));
        pennant.lineTo(s.at(3, -3.25));
        pennant.lineTo(s.at(5.5, -0.5));
        pennant.lineTo(s.at(-5, -0.5));
        pennant.closeSubpath();
        painter.drawPath(pennant);
    } else if (starts("doc")) {
        QPainterPath page;
        page.moveTo(s.at(-5, -7));
        page.lineTo(s.at(1.5, -7));
        page.lineTo(s.at(5.5, -3));
        page.lineTo(s.at(5.5, 7));
        page.lineTo(s.at(-5, 7));
        page.closeSubpath();
        painter.drawPath(page);
        painter.setPen(s.markPen);
        painter.setBrush(Qt::NoBrush);
        s.polyline({{1.5, -7}, {1.5, -3}, {5.5, -3}});
        if (name.contains(QLatin1String("magnifyingglass"))) {
            painter.drawEllipse(s.at(-0.5, 1.5), 2.2 * u, 2.2 * u);
            s.line(1.2, 3.2, 3, 5);
        } else if (name.contains(QLatin1String("text"))) {
            s.line(-2.5, 0, 2.5, 0);
            s.line(-2.5, 3, 2.5, 3);
        }
    } else if (starts("lock.shield")) {
        paintShieldOutline(s);
        painter.setPen(QPen(s.markColour, s.pen.widthF() * 0.8, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(s.area(-1.8, -3.5, 3.6, 4), 0, 180 * 16);
        painter.setBrush(s.markColour);
        painter.drawRect(s.area(-2.5, -1.5, 5, 4));
    } else if (starts("lock")) {
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(s.area(-3.5, -7, 7, 8), 0, 180 * 16);
        s.line(-3.5, -3, -3.5, -1);
        s.line(3.5, -3, 3.5, -1);
        painter.setBrush(s.body());
        painter.drawRoundedRect(s.area(-5.5, -1, 11, 8), 1.5 * u, 1.5 * u);
    } else if (starts("checkmark.shield") || starts("shield")) {
        if (name.contains(QLatin1String("lefthalf"))) {
            painter.save();
            painter.setClipRect(QRectF(s.box.topLeft(), QPointF(s.c.x(), s.box.bottom())));
            painter.setBrush(s.colour);
            paintShieldOutline(s);
            painter.restore();
            painter.setBrush(Qt::NoBrush);
        }
        paintShieldOutline(s);
        if (starts("checkmark")) {
            painter.setPen(s.markPen);
            s.polyline({{-2.5, 0}, {-0.5, 2.5}, {3, -2.5}});
        }
    } else if (starts("key")) {
        painter.drawEllipse(s.at(-3.5, 0), 3 * u, 3 * u);
        s.line(-0.5, 0, 7, 0);
        s.line(4.5, 0, 4.5, 2.5);
        s.line(6.5, 0, 6.5, 2);
    } else if (starts("calendar")) {
        painter.drawRoundedRect(s.area(-6.5, -5, 13, 12), 1.5 * u, 1.5 * u);
        painter.setPen(QPen(s.markColour, s.pen.widthF(), Qt::SolidLine, Qt::RoundCap));
        s.line(-6.5, -1.5, 6.5, -1.5);
        painter.setPen(s.pen);
        s.line(-3, -7, -3, -4);
        s.line(3, -7, 3, -4);
    } else if (starts("repeat")) {
        s.polyline({{-6, 1}, {-6, -3}, {5, -3}});
        s.polyline({{3, -5}, {5, -3}, {3, -1}});
        s.polyline({{6, -1}, {6, 3}, {-5, 3}});
        s.polyline({{-3, 1}, {-5, 3}, {-3, 5}});
    } else if (starts("hourglass")) {
        QPainterPath glass;
        glass.moveTo(s.at(-5, -7));
        glass.lineTo(s.at(5, -7));
        glass.lineTo(s.at(0, 0));
        glass.lineTo(s.at(5, 7));
        glass.lineTo(s.at(-5, 7));
        glass.lineTo(s.at(0, 0));
        glass.closeSubpath();
        painter.drawPath(glass);
    } else if (starts("checklist")) {
        for (const double y : {-4.5, 0.0, 4.5}) {
            s.polyline({{-7, y}, {-5.5, y + 1.5}, {-3, y - 1.5}});
            s.line(-0.5, y, 7, y);
        }
    } else if (starts("desktopcomputer")) {
        painter.drawRoundedRect(s.area(-7, -6, 14, 9.5), 1.5 * u, 1.5 * u);
        s.line(0, 3.5, 0, 6.5);
        s.line(-3, 6.5, 3, 6.5);
    } else if (starts("creditcard")) {
        painter.drawRoundedRect(s.area(-7, -5, 14, 10), 1.5 * u, 1.5 * u);
        painter.setPen(QPen(s.markColour, s.pen.widthF() * 1.4));
        s.line(-7, -1.5, 7, -1.5);
        painter.setPen(QPen(s.markColour, s.pen.widthF(), Qt::SolidLine, Qt::RoundCap));
        s.line(-4.5, 2.5, -1.5, 2.5);
    } else if (starts("eye")) {
        QPainterPath eye;
        eye.moveTo(s.at(-7, 0));
        eye.quadTo(s.at(0, -8), s.at(7, 0));
        eye.quadTo(s.at(0, 8), s.at(-7, 0));
        painter.drawPath(eye);
        s.dot(0, 0, 2.3, s.markColour);
    } else if (starts("link")) {
        painter.setBrush(Qt::NoBrush);
        painter.translate(s.c);
        painter.rotate(-45);
        painter.drawRoundedRect(QRectF(-7 * u, -2.5 * u, 8 * u, 5 * u), 2.5 * u, 2.5 * u);
        painter.drawRoundedRect(QRectF(-1 * u, -2.5 * u, 8 * u, 5 * u), 2.5 * u, 2.5 * u);
    } else if (starts("server.rack")) {
        for (const double y : {-6.5, -2.0, 2.5}) {
            painter.drawRoundedRect(s.area(-6.5, y, 13, 4), u, u);
            s.dot(-4, y + 2, 0.8, s.filled ? s.markColour : s.colour);
        }
    } else if (starts("gauge")) {
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(s.area(-6.5, -6.5, 13, 13), -30 * 16, 240 * 16);
        s.line(0, 0, 3, -3.5);
        s.dot(0, 0, 1.3, s.colour);
    } else if (starts("wifi")) {
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(s.area(-3.5, 1.5, 7, 7), 45 * 16, 90 * 16);
        painter.drawArc(s.area(-7, -2, 14, 14), 45 * 16, 90 * 16);
        s.dot(0, 5, 1.1, s.colour);
        if (name.contains(QLatin1String("slash")))
            s.line(-6, -6, 6, 6);
    } else if (starts("moon")) {
        QPainterPath moon;
        moon.addEllipse(s.at(-1, 1), 6 * u, 6 * u);
        QPainterPath bite;
        bite.addEllipse(s.at(2.5, -2.5), 5 * u, 5 * u);
        painter.drawPath(moon.subtracted(bite));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(s.colour, s.pen.widthF() * 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        s.polyline({{3.5, -7}, {6.5, -7}, {3.5, -4}, {6.5, -4}});
    } else if (starts("macwindow")) {
        painter.drawRoundedRect(s.area(-7, -6, 14, 12), 2 * u, 2 * u);
        painter.setPen(QPen(s.markColour, s.pen.widthF()));
        s.line(-7, -3, 7, -3);
    } else if (starts("tray")) {
        painter.setBrush(Qt::NoBrush);
        s.polyline({{-7, 1}, {-7, 6}, {7, 6}, {7, 1}});
        s.polyline({{-7, 1}, {-3, 1}, {-2, 3}, {2, 3}, {3, 1}, {7, 1}});
        if (name.contains(QLatin1String("arrow.up"))) {
            s.line(0, -1, 0, -7.5);
            s.polyline({{-2.5, -5}, {0, -7.5}, {2.5, -5}});
        }
    } else if (starts("circle.dotted")) {
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 12; ++i) {
            const double a = i * M_PI / 6;
            s.dot(std::cos(a) * 6, std::sin(a) * 6, 0.75, s.colour);
        }
    } else {
        return false;
    }
    paintSymbolBadge(s, name);
    return true;
}

// Marks set inside a ring ("info.circle", "clock", "stop.circle"…). Returns
// false when the name has no mark, leaving the plain ring.
bool paintRingedMark(const SymbolCanvas &s, const QString &name)
{
    QPainter &painter = s.painter;
    const auto starts = [&name](const char *prefix) { return name.startsWith(QLatin1String(prefix)); };
    if (starts("exclamationmark")) {
        s.line(0, -4, 0, 1);
        painter.drawPoint(s.at(0, 4));
    } else if (starts("info")) {
        s.line(0, -1, 0, 4);
        painter.drawPoint(s.at(0, -4));
    } else if (starts("checkmark")) {
        s.polyline({{-3.5, 0}, {-1, 3}, {4, -3}});
    } else if (starts("minus")) {
        s.line(-4, 0, 4, 0);
    } else if (starts("pause")) {
        s.line(-2, -3.5, -2, 3.5);
        s.line(2, -3.5, 2, 3.5);
    } else if (starts("xmark")) {
        s.line(-3, -3, 3, 3);
        s.line(3, -3, -3, 3);
    } else if (starts("arrow")) {
        painter.drawArc(s.area(-4, -4, 8, 8), 30 * 16, 150 * 16);
        painter.drawArc(s.area(-4, -4, 8, 8), 210 * 16, 150 * 16);
        s.line(3.5, -2, 3.5, -4.5);
        s.line(-3.5, 2, -3.5, 4.5);
    } else if (starts("clock")) {
        s.polyline({{0, -4.5}, {0, 0}, {3, 1.5}});
    } else if (starts("stop")) {
        painter.setBrush(s.markColour);
        painter.drawRoundedRect(s.area(-2.75, -2.75, 5.5, 5.5), 0.5 * s.u, 0.5 * s.u);
    } else if (starts("ellipsis")) {
        for (const double x : {-3.5, 0.0, 3.5})
            s.dot(x, 0, 1.0, s.markColour);
    } else if (starts("number")) {
        s.line(-1, -4, -2, 4);
        s.line(2, -4, 1, 4);
        s.line(-3.5, -1.5, 3.5, -1.5);
        s.line(-4, 1.5, 3, 1.5);
    } else if (starts("bolt")) {
        s.polyline({{-4.5, 1}, {-1, -2}, {1, 2}, {4.5, -1}});
    } else {
        return false;
    }
    return true;
}

} // namespace

void paintSymbol(QPainter &painter, const QRectF &rect, const QString &name, const QColor &colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(rect.width(), rect.height());
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    const double stroke = std::max(1.0, side / 11);
    const bool filled = name.endsWith(QLatin1String(".fill"));
    const QColor markColour = filled ? QColor(Qt::white) : colour;
    const QPen pen(colour, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QPen markPen(markColour, stroke * (filled ? 1.3 : 1), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const SymbolCanvas canvas{painter, box, box.center(), side / 16, colour, filled, pen, markPen, markColour};

    if (!paintFreeSymbol(canvas, name)) {
        // Everything else sits in a ring; an unknown name draws the ring alone.
        const QRectF inner = box.adjusted(stroke / 2 + 0.5, stroke / 2 + 0.5, -stroke / 2 - 0.5, -stroke / 2 - 0.5);
        painter.setPen(pen);
        painter.setBrush(canvas.body());
        painter.drawEllipse(inner);
        painter.setPen(markPen);
        painter.setBrush(Qt::NoBrush);
        if (paintRingedMark(canvas, name))
            paintSymbolBadge(canvas, name);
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
