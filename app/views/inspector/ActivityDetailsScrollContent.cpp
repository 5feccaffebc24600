#include "app/views/inspector/ActivityDetailsScrollContent.h"

#include <QtCore/QEvent>
#include <QtWidgets/QFrame>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace velko {

ActivityDetailsScrollContent::ActivityDetailsScrollContent(QWidget *parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMaximumHeight(maximumContentHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ActivityDetailsScrollContent::setContent(QWidget *content)
{
    delete takeWidget();
    setWidget(content);
    updateGeometry();
}

QSize ActivityDetailsScrollContent::sizeHint() const
{
    const QWidget *content = widget();
    if (!content)
        return QScrollArea::sizeHint();
    // The width the content gets: the area's own once it is laid out.
    const int width = std::max(viewport()->width(), this->width() - verticalScrollBar()->sizeHint().width());
    const int height = std::max(content->hasHeightForWidth() ? content->heightForWidth(width) : 0,
                                content->minimumSizeHint().height());
    return QSize(content->sizeHint().width(), std::min(height, maximumContentHeight));
}

QSize ActivityDetailsScrollContent::minimumSizeHint() const
{
    return QSize(0, std::min(sizeHint().height(), 120));
}

void followContentSize(QWidget *popover, const QEvent *event)
{
    if (event->type() != QEvent::LayoutRequest || !popover->isWindow() || !popover->isVisible())
        return;
    popover->adjustSize();
}

} // namespace velko
