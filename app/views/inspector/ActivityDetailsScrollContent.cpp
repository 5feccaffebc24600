#include "app/views/inspector/ActivityDetailsScrollContent.h"

#include <QtWidgets/QFrame>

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
    const int width = viewport()->width() > 0 ? viewport()->width() : content->sizeHint().width();
    const int height = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    return QSize(content->sizeHint().width(), std::min(height, maximumContentHeight));
}

QSize ActivityDetailsScrollContent::minimumSizeHint() const
{
    return QSize(0, std::min(sizeHint().height(), 120));
}

} // namespace velko
