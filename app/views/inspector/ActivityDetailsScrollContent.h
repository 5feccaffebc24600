#pragma once

// ActivityDetailsScrollContent: the scrolling part under the divider of the
// run and mission popovers: as tall as its content, at most 440 px, scrolling
// beyond that.

#include <QtWidgets/QScrollArea>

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

} // namespace velko
