#include "app/views/components/WindowToolbarBackdrop.h"

#include "app/views/components/AccessibilityHidden.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>

#include <algorithm>

namespace velko {

WindowToolbarBackdrop::WindowToolbarBackdrop(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hideFromAccessibility(this);
    if (parent)
        parent->installEventFilter(this);
    place();
}

void WindowToolbarBackdrop::setTopInset(int inset)
{
    m_topInset = std::max(0, inset);
    place();
}

bool WindowToolbarBackdrop::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return false;
}

void WindowToolbarBackdrop::place()
{
    const int width = parentWidget() ? parentWidget()->width() : 0;
    setGeometry(0, 0, width, m_topInset);
    setVisible(m_topInset > 0);
    raise();
}

void WindowToolbarBackdrop::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The header material: the window colour, slightly translucent so that
    // scrolled content shows through faintly.
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.94f);
    painter.fillRect(rect(), material);
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette().color(QPalette::Mid));
}

} // namespace velko
