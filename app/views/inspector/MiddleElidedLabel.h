#pragma once

// A one-line label that, when narrower than its text, shows the text's start
// and end with an ellipsis between them. text() keeps the whole text, and the
// label may shrink below it: a long text never widens its column.

#include <QtWidgets/QLabel>

namespace velko {

class MiddleElidedLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

    // The text as drawn at the label's present width.
    QString shownText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace velko
