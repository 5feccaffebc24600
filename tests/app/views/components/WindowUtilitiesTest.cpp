// Learning the hosting window, and the toolbar backdrop.
#include "app/views/components/FlowLayout.h"
#include "app/views/components/WindowReader.h"
#include "app/views/components/WindowToolbarBackdrop.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace velko;

namespace {

// A child that would like a size but can be given less, as a chip can.
class Sized : public QWidget
{
public:
    Sized(QSize size, QWidget *parent) : QWidget(parent), m_size(size) {}
    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return QSize(0, m_size.height()); }

private:
    QSize m_size;
};

} // namespace

TEST(WindowReader, ReportsEachMoveBetweenWindows)
{
    QList<QWidget *> reports;
    QWidget first, second;
    auto *content = new QWidget(&first);
    auto *reader = new WindowReader([&reports](QWidget *w) { reports.append(w); }, content);
    EXPECT_EQ(reports, QList<QWidget *>{&first});

    content->setParent(&second);
    EXPECT_EQ(reports, (QList<QWidget *>{&first, &second}));

    // A new action is not told until the next move.
    QList<QWidget *> later;
    reader->setFound([&later](QWidget *w) { later.append(w); });
    EXPECT_TRUE(later.isEmpty());
    reader->setParent(nullptr);
    EXPECT_EQ(later, QList<QWidget *>{nullptr});
    reader->setParent(&first);
    EXPECT_EQ(later, (QList<QWidget *>{nullptr, &first}));

    // Closing the window reports none.
    first.show();
    first.close();
    EXPECT_EQ(later, (QList<QWidget *>{nullptr, &first, nullptr}));
}

TEST(WindowToolbarBackdrop, CoversTheInsetAndLetsClicksThrough)
{
    QWidget window;
    window.resize(300, 200);
    auto *button = new QPushButton(QStringLiteral("Under"), &window);
    button->setGeometry(10, 5, 80, 20);
    auto *backdrop = new WindowToolbarBackdrop(&window);
    backdrop->setTopInset(38);
    window.show();
    EXPECT_EQ(backdrop->geometry(), QRect(0, 0, 300, 38));
    window.resize(420, 200);
    QApplication::processEvents();
    EXPECT_EQ(backdrop->geometry(), QRect(0, 0, 420, 38));
    backdrop->setTopInset(52);
    EXPECT_EQ(backdrop->height(), 52);

    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(30, 12));
    QWidget *hit = window.childAt(QPoint(30, 12));
    EXPECT_EQ(hit, button);
    EXPECT_TRUE(backdrop->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(FlowLayout, WrapsWhenTheWidthRunsOut)
{
    QWidget host;
    auto *flow = new FlowLayout(12, &host);
    QList<QWidget *> children;
    for (int width : {100, 100, 260}) {
        auto *child = new Sized(QSize(width, 20), &host);
        flow->addWidget(child);
        children.append(child);
    }
    EXPECT_EQ(flow->lines(0), (QList<QList<int>>{{0, 1, 2}})) << "no width proposed never wraps";
    EXPECT_EQ(flow->lines(211), (QList<QList<int>>{{0}, {1}, {2}})) << "the spacing counts";
    EXPECT_EQ(flow->lines(212), (QList<QList<int>>{{0, 1}, {2}}));
    EXPECT_EQ(flow->heightForWidth(212), 20 + 12 + 20);

    // A child wider than the layout gets the layout's width.
    host.resize(200, flow->heightForWidth(200));
    host.show();
    QApplication::processEvents();
    EXPECT_LE(children[2]->width(), 200);

    FlowLayout empty(12);
    EXPECT_EQ(empty.heightForWidth(300), 0);
}
