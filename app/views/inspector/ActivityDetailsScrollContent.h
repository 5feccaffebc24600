#pragma once

// ActivityDetailsScrollContent: the scrolling part under the divider of the
// run and mission popovers: as tall as its content, at most 440 px, scrolling
// beyond that.

#include <QtWidgets/QScrollArea>

class QEvent;

namespace velko {

class ActivityDetailsScrollContent : public QScrollArea
{
    Q_OBJECT

public:
    static constexpr int maximumContentHeight = 440;

    explicit ActivityDetailsScrollContent(QWidget *parent = nullptr);
    // Replaces the content (the old one is deleted).
    void setContent(QWidget *content);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

// Called from a shown popover's event(): whenever its layout changes (its
// content loaded, a row rewrapped) the popover takes the size the content
// asks for, within its own limits.
void followContentSize(QWidget *popover, const QEvent *event);

} // namespace velko
