#pragma once

// Paints the toolbar area of a window (the band above the content's top
// inset) with the header material and a divider under it, for content that
// scrolls beneath the toolbar. It spans its parent's full width, is exactly
// as tall as the inset, lets every click through to what lies under it and
// is hidden from assistive technologies.
//
//   auto *backdrop = new velko::WindowToolbarBackdrop(content);
//   backdrop->setTopInset(toolbar->height());

#include <QtWidgets/QWidget>

namespace velko {

class WindowToolbarBackdrop : public QWidget
{
    Q_OBJECT

public:
    explicit WindowToolbarBackdrop(QWidget *parent);

    int topInset() const { return m_topInset; }
    void setTopInset(int inset);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    int m_topInset = 0;
};

} // namespace velko
