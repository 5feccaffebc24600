#pragma once

// A layout that places its items left to right and wraps them onto new lines
// when the width runs out: one spacing between neighbours and between lines,
// items top-aligned, lines left-aligned. An item wider than the layout gets
// the layout's width. The attachment strip and wrapping error actions use it.
//
//   auto *flow = new velko::FlowLayout(12, container);
//   flow->addWidget(chip);

#include <QtWidgets/QLayout>

#include <QtCore/QList>

namespace velko {

class FlowLayout : public QLayout
{
    Q_OBJECT

public:
    explicit FlowLayout(int spacing, QWidget *parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int spacing() const;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

    // The lines for a width (item indices, in order); a width of 0 or less
    // never wraps.
    QList<QList<int>> lines(int width) const;

private:
    struct Placed
    {
        int index;
        QRect rect;
    };
    QList<Placed> layoutFor(const QRect &rect, int *height) const;

    QList<QLayoutItem *> m_items;
    int m_spacing;
};

} // namespace velko
