// Real pixels of the code block, a table and a task list, compared with the
// images under golden/ within a tolerance (fonts and antialiasing differ a
// little between offscreen and Xvfb). VELKO_UPDATE_GOLDEN=1 writes new ones.
#include "app/views/markdown/MarkdownBlocksView.h"
#include "app/views/markdown/MarkdownCodeBlockView.h"
#include "app/views/markdown/MarkdownTableView.h"
#include "app/views/markdown/SelectableProseText.h"
#include "tests/support/FixtureFiles.h"
#include "tests/support/app/GoldenImage.h"

#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QPalette>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

namespace velko {
namespace {

QString goldenPath(const QString &name)
{
    return velko::test::testsDirectory() + QStringLiteral("/app/views/markdown/golden/") + name
           + QStringLiteral(".png");
}

// The share of pixels whose channels differ by more than a faint shade.
double differingShare(const QImage &a, const QImage &b)
{
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb *left = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const QRgb *right = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int delta =
                std::max({std::abs(qRed(left[x]) - qRed(right[x])), std::abs(qGreen(left[x]) - qGreen(right[x])),
                          std::abs(qBlue(left[x]) - qBlue(right[x]))});
            if (delta > 48)
                ++differing;
        }
    }
    return double(differing) / double(a.width() * a.height());
}

class MarkdownGoldenImage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_look.emplace([](QPalette &light) {
            light.setColor(QPalette::AlternateBase, QColor(0xF5, 0xF5, 0xF5));
            light.setColor(QPalette::Link, QColor(0x00, 0x64, 0xE1));
        });
    }

    void TearDown() override { m_look.reset(); }

    // Lays the view out at `width` on a window-coloured page and compares it.
    void expectMatchesGolden(QWidget *view, int width, const QString &name)
    {
        QWidget page;
        page.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&page);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->addWidget(view);
        layout->addStretch(1);
        page.setFixedWidth(width);
        page.resize(width, page.heightForWidth(width) > 0 ? page.heightForWidth(width) : page.sizeHint().height());
        page.show();
        QApplication::processEvents();
        page.resize(width, page.heightForWidth(width) > 0 ? page.heightForWidth(width) : page.sizeHint().height());
        QApplication::processEvents();
        const QImage shot = page.grab().toImage().convertToFormat(QImage::Format_RGB32);

        const QString path = goldenPath(name);
        if (qEnvironmentVariableIntValue("VELKO_UPDATE_GOLDEN") == 1) {
            ASSERT_TRUE(shot.save(path));
            return;
        }
        const QImage golden = QImage(path).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(golden.isNull()) << "no golden image " << path.toStdString();
        ASSERT_EQ(shot.size(), golden.size()) << name.toStdString();
        const double share = differingShare(shot, golden);
        if (share > 0.02)
            shot.save(QStringLiteral("%1-actual.png").arg(name));
        EXPECT_LE(share, 0.02) << name.toStdString() << ": " << share * 100 << "% of pixels differ";
    }

private:
    std::optional<velko::test::PinnedLook> m_look;
};

TEST_F(MarkdownGoldenImage, CodeBlock)
{
    auto *view = new MarkdownCodeBlockView(QStringLiteral("python"),
                                           QStringLiteral("def greet(name):\n    # say hello\n"
                                                          "    return f\"Hello, {name}!\" * 3"),
                                           MarkdownEnvironment{});
    expectMatchesGolden(view, 420, QStringLiteral("code-block"));
}

TEST_F(MarkdownGoldenImage, Table)
{
    const MarkdownTable table =
        MarkdownBlockNode::parse(QStringLiteral("| Target | Time | Result |\n|:--|--:|:-:|\n"
                                                "| core | 12 s | **ok** |\n| views | 31 s | `3 warnings` |"))
            .first()
            .table();
    expectMatchesGolden(new MarkdownTableView(table, MarkdownEnvironment{}), 420, QStringLiteral("table"));
}

// The header's tint stays inside the table's rounded corners: the corner
// shows the page, the header's middle its tint.
TEST_F(MarkdownGoldenImage, TableContentStaysInsideItsRoundedBorder)
{
    const MarkdownTable table =
        MarkdownBlockNode::parse(QStringLiteral("| Target | Result |\n|---|---|\n| core | ok |")).first().table();
    QWidget page;
    page.setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(&page);
    layout->setContentsMargins(8, 8, 8, 8);
    auto *view = new MarkdownTableView(table, MarkdownEnvironment{});
    layout->addWidget(view);
    layout->addStretch(1);
    page.resize(300, 200);
    page.show();
    QApplication::processEvents();
    const QImage shot = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint origin = view->text()->mapTo(&page, QPoint(0, 0));
    const QRgb background = shot.pixel(2, 2);
    EXPECT_EQ(shot.pixel(origin), background) << "the corner shows the page";
    EXPECT_NE(shot.pixel(origin + QPoint(view->text()->width() / 2, 3)), background) << "the header is tinted";
}

// Inline code in a cell gets its pill around the code, in that cell; none
// lands at the table's corner, where the first header cell begins.
TEST_F(MarkdownGoldenImage, InlineCodeInATableCellIsTintedWhereItStands)
{
    const MarkdownTable table =
        MarkdownBlockNode::parse(QStringLiteral("| Target | Result |\n|---|---|\n| core | `ok now` |")).first().table();
    QWidget page;
    page.setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(&page);
    layout->setContentsMargins(8, 8, 8, 8);
    auto *view = new MarkdownTableView(table, MarkdownEnvironment{});
    layout->addWidget(view);
    layout->addStretch(1);
    page.resize(300, 200);
    page.show();
    QApplication::processEvents();
    const QImage shot = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QWidget *viewport = view->text()->viewport();
    const auto pixel = [&](QPoint inViewport) { return shot.pixel(viewport->mapTo(&page, inViewport)); };

    QTextCursor code = view->text()->document()->find(QStringLiteral("ok now"));
    ASSERT_FALSE(code.isNull());
    code.setPosition(code.selectionStart());
    const QRect start = view->text()->cursorRect(code);
    const int middle = start.center().y();
    // Just left of the code lies the pill's edge; further left, the cell's padding.
    EXPECT_NE(pixel(QPoint(start.left() - 1, middle)), pixel(QPoint(start.left() - 6, middle)));

    // The corner: the first header cell's padding has the header's plain
    // tint, that of the last header cell's right padding.
    QTextCursor header = view->text()->document()->find(QStringLiteral("Target"));
    header.setPosition(header.selectionStart());
    const QRect headerStart = view->text()->cursorRect(header);
    const int y = headerStart.center().y() - 2;
    const QRgb headerTint = pixel(QPoint(viewport->width() - 4, y));
    for (int x = 3; x < headerStart.left(); ++x)
        EXPECT_EQ(pixel(QPoint(x, y)), headerTint) << "x " << x;
}

TEST_F(MarkdownGoldenImage, TaskList)
{
    MarkdownEnvironment environment;
    environment.selectableProse = true;
    auto *view = new MarkdownBlocksView(0, environment, Qt::black);
    view->setBlocks(MarkdownBlockNode::parse(
        QStringLiteral("- [x] done with `make check`\n- [ ] open item\n  - nested bullet\n1. numbered")));
    expectMatchesGolden(view, 420, QStringLiteral("task-list"));
}

} // namespace
} // namespace velko
