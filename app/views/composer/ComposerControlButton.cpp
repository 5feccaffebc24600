#include "app/views/composer/ComposerControlButton.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace velko {

ComposerControlButton::ComposerControlButton(Look look, QWidget *parent) : QToolButton(parent), m_look(look)
{
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ComposerControlButton::sizeHint() const
{
    switch (m_look) {
    case Look::add:
        return {28, 36};
    case Look::queue:
        return {64, 36};
    default:
        return {28, 28};
    }
}

void ComposerControlButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colours = palette();
    const bool enabled = isEnabled();
    const bool down = isDown();
    QColor text = colours.color(QPalette::WindowText);
    QColor accent = colours.color(QPalette::Highlight);
    if (down)
        accent = accent.darker(115);
    QColor faint = text;
    faint.setAlphaF(0.25);

    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPointF centre = bounds.center();
    QPen pen;
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);

    switch (m_look) {
    case Look::add: {
        QColor ink = enabled ? text : faint;
        ink.setAlphaF(ink.alphaF() * (down ? 1.0 : 0.75));
        pen.setColor(ink);
        pen.setWidthF(1.8);
        painter.setPen(pen);
        const qreal arm = 7;
        painter.drawLine(QPointF(centre.x() - arm, centre.y()), QPointF(centre.x() + arm, centre.y()));
        painter.drawLine(QPointF(centre.x(), centre.y() - arm), QPointF(centre.x(), centre.y() + arm));
        break;
    }
    case Look::stop: {
        const QRectF circle(centre.x() - 13.5, centre.y() - 13.5, 27, 27);
        QColor fill = text;
        fill.setAlphaF(down ? 0.16 : 0.08);
        painter.setBrush(fill);
        QColor border = text;
        border.setAlphaF(0.2);
        painter.setPen(QPen(border, 1));
        painter.drawEllipse(circle);
        painter.setPen(Qt::NoPen);
        painter.setBrush(enabled ? text : faint);
        painter.drawRoundedRect(QRectF(centre.x() - 4.5, centre.y() - 4.5, 9, 9), 1.5, 1.5);
        break;
    }
    case Look::send: {
        const QRectF circle(centre.x() - 13.5, centre.y() - 13.5, 27, 27);
        painter.setPen(Qt::NoPen);
        QColor fill = enabled ? accent : text;
        if (!enabled)
            fill.setAlphaF(0.18);
        painter.setBrush(fill);
        painter.drawEllipse(circle);
        pen.setColor(enabled ? colours.color(QPalette::HighlightedText) : faint);
        pen.setWidthF(2.2);
        painter.setPen(pen);
        painter.drawLine(QPointF(centre.x(), centre.y() + 6), QPointF(centre.x(), centre.y() - 6));
        painter.drawLine(QPointF(centre.x() - 5, centre.y() - 1), QPointF(centre.x(), centre.y() - 6));
        painter.drawLine(QPointF(centre.x() + 5, centre.y() - 1), QPointF(centre.x(), centre.y() - 6));
        break;
    }
    case Look::queue: {
        const QRectF capsule = bounds.adjusted(1, 4, -1, -4);
        painter.setPen(Qt::NoPen);
        QColor fill = enabled ? accent : text;
        if (!enabled)
            fill.setAlphaF(0.18);
        painter.setBrush(fill);
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        const QColor ink = enabled ? colours.color(QPalette::HighlightedText) : faint;
        pen.setColor(ink);
        pen.setWidthF(1.8);
        painter.setPen(pen);
        // Lines of text and a plus: a message added after the run.
        const qreal left = capsule.left() + 12;
        const qreal middle = capsule.center().y();
        painter.drawLine(QPointF(left, middle - 5), QPointF(left + 12, middle - 5));
        painter.drawLine(QPointF(left, middle), QPointF(left + 8, middle));
        painter.drawLine(QPointF(left, middle + 5), QPointF(left + 6, middle + 5));
        painter.drawLine(QPointF(left + 12, middle + 1), QPointF(left + 12, middle + 9));
        painter.drawLine(QPointF(left + 8, middle + 5), QPointF(left + 16, middle + 5));
        // The menu indicator.
        const qreal arrowX = capsule.right() - 14;
        QPainterPath arrow;
        arrow.moveTo(arrowX - 3.5, middle - 1.5);
        arrow.lineTo(arrowX, middle + 2);
        arrow.lineTo(arrowX + 3.5, middle - 1.5);
        pen.setWidthF(1.5);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(arrow);
        break;
    }
    }
    if (hasFocus()) {
        QColor ring = accent;
        ring.setAlphaF(0.6);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        if (m_look == Look::queue)
            painter.drawRoundedRect(bounds.adjusted(1, 4, -1, -4), 14, 14);
        else
            painter.drawEllipse(QRectF(centre.x() - 14, centre.y() - 14, 28, 28));
    }
}

} // namespace velko
