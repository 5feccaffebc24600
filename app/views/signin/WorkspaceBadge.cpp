#include "app/views/signin/WorkspaceBadge.h"

#include "app/views/components/AccessibilityHidden.h"
#include "app/views/components/ScaledFont.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace velko {

QString WorkspaceBadge::initial(const QString &name)
{
    if (name.isEmpty())
        return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = finder.toNextBoundary();
    return name.left(end > 0 ? end : 1).toUpper();
}

WorkspaceBadge::WorkspaceBadge(const QString &name, QWidget *parent) : QWidget(parent), m_initial(initial(name))
{
    setFixedSize(40, 40);
    hideFromAccessibility(this);
    ScaledFont::apply(this, TextStyle::headline);
}

void WorkspaceBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.1);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(shape, fill);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, m_initial);
}

} // namespace velko
