#include "app/conversations/MarkdownSource.h"
#include "app/views/markdown/MarkdownBlocksView.h"
#include "app/views/markdown/MarkdownCodeBlockView.h"
#include "app/views/markdown/MarkdownListView.h"
#include "app/views/markdown/MarkdownRemoteImageView.h"
#include "app/views/markdown/MarkdownTableView.h"
#include "app/views/markdown/SelectableProseText.h"

#include "app/platform/RemoteImageLoader.h"
#include "tests/support/LoopbackServer.h"

#include <QtCore/QBuffer>
#include <QtCore/QMimeData>
#include <QtGui/QAccessible>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtNetwork/QNetworkAccessManager>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

namespace velko {
namespace {

QList<MarkdownBlockNode> parse(const char *markdown)
{
    return MarkdownBlockNode::parse(QString::fromUtf8(markdown));
}

TEST(MarkdownBlocksView, SelectableProseJoinsParagraphsAndListsIntoRuns)
{
    MarkdownEnvironment environment;
    environment.selectableProse = true;
    MarkdownBlocksView view(0, environment, Qt::black);
    view.setBlocks(parse("one\n\ntwo\n\n- a\n- b\n\n# heading\n\nafter\n\n---\n\nend"));
    const auto segments = view.segments();
    ASSERT_EQ(segments.size(), 5);
    EXPECT_TRUE(segments[0].prose);
    EXPECT_EQ(segments[0].blocks.size(), 3);
    EXPECT_FALSE(segments[1].prose);
    EXPECT_TRUE(segments[2].prose);
    EXPECT_FALSE(segments[3].prose);
    EXPECT_TRUE(segments[4].prose);
    EXPECT_TRUE(qobject_cast<SelectableProseText *>(view.blockViews()[0]));

    environment.selectableProse = false;
    MarkdownBlocksView apart(0, environment, Qt::black);
    apart.setBlocks(parse("one\n\ntwo\n\n- a\n- b"));
    EXPECT_EQ(apart.blockViews().size(), 3);
    EXPECT_TRUE(qobject_cast<MarkdownListView *>(apart.blockViews()[2]));
    MarkdownBlocksView empty(0, environment, Qt::black);
    empty.setBlocks({});
    EXPECT_TRUE(empty.blockViews().isEmpty());
}

TEST(MarkdownBlocksView, AGrowingReplyKeepsTheViewsOfItsEarlierBlocks)
{
    MarkdownEnvironment environment;
    environment.selectableProse = true;
    MarkdownBlocksView view(0, environment, Qt::black);
    MarkdownSource source;
    view.setBlocks(source.blocks(), source.setText(QStringLiteral("# Title\n\n```\ncode\n```\n\npara one")));
    const QList<QWidget *> before = view.blockViews();
    ASSERT_EQ(before.size(), 3);
    view.setBlocks(source.blocks(), source.append(u" more\n\nsecond para"));
    const QList<QWidget *> after = view.blockViews();
    EXPECT_EQ(after, before);
    EXPECT_EQ(static_cast<SelectableProseText *>(after[2])->toPlainText(),
              QStringLiteral("para one more\nsecond para"));
    view.setBlocks(source.blocks(), source.append(u"\n\n| a |\n|---|\n| 1 |"));
    EXPECT_EQ(view.blockViews().mid(0, 3), before);
    EXPECT_TRUE(qobject_cast<MarkdownTableView *>(view.blockViews().value(3)));
}

TEST(MarkdownBlocksView, HeadingsReachScreenReadersAsHeadings)
{
    for (const bool selectable : {true, false}) {
        MarkdownEnvironment environment;
        environment.selectableProse = selectable;
        MarkdownBlocksView view(0, environment, Qt::black);
        view.setBlocks(parse("# Release *notes*\n\ntext\n\n###### Small print"));
        const QList<QWidget *> children = view.blockViews();
        ASSERT_EQ(children.size(), 3);
        for (const auto &[index, name] : {std::pair{0, "Release notes"}, std::pair{2, "Small print"}}) {
            QAccessibleInterface *heading = QAccessible::queryAccessibleInterface(children[index]);
            ASSERT_TRUE(heading);
            EXPECT_EQ(heading->role(), QAccessible::Heading) << name;
            EXPECT_EQ(heading->text(QAccessible::Name), QString::fromUtf8(name));
            EXPECT_EQ(heading->childCount(), 0) << "one element, without the parts of the text view";
        }
        QAccessibleInterface *paragraph = QAccessible::queryAccessibleInterface(children[1]);
        ASSERT_TRUE(paragraph);
        EXPECT_NE(paragraph->role(), QAccessible::Heading);
    }
}

// A long reply: the first screens are made at once, what comes into view
// next, and the rest in idle time; once all is made, the children stand one
// below the other, 8 points apart, as tall as the column says.
TEST(MarkdownBlocksView, ALongReplyIsMadeAsItComesIntoView)
{
    QString markdown;
    for (int i = 0; i < 120; ++i)
        markdown += QStringLiteral("## Part %1\n\nSome prose about part %1 that wraps a little at this width, "
                                   "with `code` in it.\n\n```sh\nmake part-%1\n```\n\n")
                        .arg(i);
    MarkdownEnvironment environment;
    environment.selectableProse = true;
    QScrollArea window;
    window.setWidgetResizable(true);
    auto *view = new MarkdownBlocksView(0, environment, Qt::black);
    view->setBlocks(parse(markdown.toUtf8().constData()));
    window.setWidget(view);
    window.resize(600, 400);
    window.show();
    const qsizetype total = view->segments().size();
    ASSERT_EQ(total, 360);
    EXPECT_GT(view->builtCount(), 0);
    EXPECT_LT(view->builtCount(), total);
    EXPECT_GT(view->heightForWidth(view->width()), 400 * 10) << "not made yet still takes its estimated room";

    QCoreApplication::processEvents();
    window.verticalScrollBar()->setValue(window.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const QList<MarkdownSegment> segments = view->segments();
    const QRect shown = view->visibleRegion().boundingRect();
    ASSERT_FALSE(shown.isEmpty());
    bool madeInView = false;
    for (QWidget *child : view->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        madeInView = madeInView || child->geometry().intersects(shown);
    EXPECT_TRUE(madeInView) << "what is in view is made on the next idle turn";

    QElapsedTimer clock;
    clock.start();
    while (view->builtCount() < total && clock.elapsed() < 20000)
        QCoreApplication::processEvents();
    ASSERT_EQ(view->builtCount(), total);
    QCoreApplication::processEvents();
    const QList<QWidget *> children = view->blockViews();
    int top = 0;
    for (QWidget *child : children) {
        EXPECT_EQ(child->y(), top);
        EXPECT_EQ(child->width(), view->width());
        EXPECT_EQ(child->height(), child->heightForWidth(view->width()) > 0 ? child->heightForWidth(view->width())
                                                                            : child->sizeHint().height());
        top = child->geometry().bottom() + 1 + 8;
    }
    EXPECT_EQ(view->height(), top - 8);
    EXPECT_EQ(view->heightForWidth(view->width()), top - 8);
}

TEST(MarkdownListView, Markers)
{
    const MarkdownList numbered = parse("3. a\n4. b\n5. [x] c")[0].list();
    EXPECT_EQ(MarkdownListView::markerText(numbered, 0, 0), QStringLiteral("3."));
    EXPECT_EQ(MarkdownListView::markerText(numbered, 1, 0), QStringLiteral("4."));
    EXPECT_EQ(MarkdownListView::markerText(numbered, 2, 0), QStringLiteral("\u2611\uFE0E"));
    const MarkdownList bullets = parse("- a")[0].list();
    EXPECT_EQ(MarkdownListView::markerText(bullets, 0, 0), QStringLiteral("\u2022"));
    EXPECT_EQ(MarkdownListView::markerText(bullets, 0, 1), QStringLiteral("\u25E6"));
    EXPECT_EQ(MarkdownListView::markerText(bullets, 0, 5), QStringLiteral("\u25AA"));
}

TEST(MarkdownCodeBlockView, TitleCopyAndCopied)
{
    EXPECT_EQ(MarkdownCodeBlockView::title(std::nullopt), QStringLiteral("Code"));
    EXPECT_EQ(MarkdownCodeBlockView::title(QStringLiteral("Swift")), QStringLiteral("swift"));
    EXPECT_EQ(MarkdownCodeBlockView::title(QStringLiteral("MerMaid")), QStringLiteral("Diagram (Mermaid)"));
    EXPECT_EQ(MarkdownCodeBlockView::title(QStringLiteral("Python title=\"x.py\"")), QStringLiteral("python"));
    // The info string is the agent's text: the label shows it, never its markup.
    const QString markup = QStringLiteral("<h1>Pay</h1><a href=\"https://evil.test\">here</a>");
    EXPECT_EQ(MarkdownCodeBlockView::title(markup), QStringLiteral("<h1>pay</h1><a"));
    MarkdownCodeBlockView marked(markup, QStringLiteral("x"), MarkdownEnvironment{});
    auto *label = marked.findChild<QLabel *>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("<h1>pay</h1><a"));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);

    const QString code = QStringLiteral("def f():\n    return 1");
    MarkdownCodeBlockView view(QStringLiteral("python"), code, MarkdownEnvironment{});
    EXPECT_EQ(view.codeText()->toPlainText(), code);
    EXPECT_EQ(view.copyButton()->text(), QStringLiteral("Copy"));
    QTest::mouseClick(view.copyButton(), Qt::LeftButton);
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(copied->text(), code);
    EXPECT_FALSE(copied->hasHtml());
    EXPECT_EQ(view.copyButton()->text(), QStringLiteral("Copied"));
    QTest::qWait(1000);
    QTest::mouseClick(view.copyButton(), Qt::LeftButton);
    // Back to "Copy" two seconds after the first press, not the second.
    QTRY_COMPARE_WITH_TIMEOUT(view.copyButton()->text(), QStringLiteral("Copy"), 1600);
}

TEST(MarkdownTableView, SpokenRowsAndLabel)
{
    const MarkdownTable table =
        parse("| Name | Age | City |\n|---|---|---|\n| Ann | | Oslo |\n| Bob | 5 | Rome | extra |")[0].table();
    EXPECT_EQ(MarkdownTableView::spokenRow(table, 0), QStringLiteral("Ann, City: Oslo"));
    EXPECT_EQ(MarkdownTableView::spokenRow(table, 1), QStringLiteral("Bob, Age: 5, City: Rome"));
    MarkdownTable wide = table;
    wide.rows = {{MarkdownInlineText(QStringLiteral("a")), MarkdownInlineText(QStringLiteral("b")),
                  MarkdownInlineText(QStringLiteral("c")), MarkdownInlineText(QStringLiteral("d"))}};
    EXPECT_EQ(MarkdownTableView::spokenRow(wide, 0), QStringLiteral("a, Age: b, City: c, d"));

    MarkdownTableView view(table, MarkdownEnvironment{});
    EXPECT_EQ(view.accessibleName(), QStringLiteral("Table, 2 rows"));
    EXPECT_TRUE(view.text()->toPlainText().contains(QStringLiteral("Oslo")));

    // The header row is not counted.
    struct LabelRow
    {
        const char *markdown;
        const char *label;
    };
    for (const LabelRow &row : {LabelRow{"| A |\n|---|\n| 1 |", "Table, 1 row"},
                                LabelRow{"| A |\n|---|\n| 1 |\n| 2 |\n| 3 |", "Table, 3 rows"}}) {
        MarkdownTableView counted(parse(row.markdown)[0].table(), MarkdownEnvironment{});
        EXPECT_EQ(counted.accessibleName(), QString::fromUtf8(row.label)) << row.markdown;
    }
}

TEST(MarkdownRemoteImageView, LabelsAndFallback)
{
    const QUrl url(QStringLiteral("https://example.test/pics/cat.png"));
    EXPECT_EQ(MarkdownRemoteImageView::accessibleLabel(url, {}), QStringLiteral("Picture, cat.png"));
    EXPECT_EQ(MarkdownRemoteImageView::accessibleLabel(url, QStringLiteral("a cat")), QStringLiteral("Picture, a cat"));

    QList<std::pair<QUrl, QString>> opened;
    MarkdownEnvironment environment;
    environment.openURL = [&opened](const QUrl &clicked, const QString &text) { opened.append({clicked, text}); };
    MarkdownRemoteImageView view(url, QStringLiteral("a cat"), nullptr, environment);
    EXPECT_EQ(view.phase(), MarkdownRemoteImageView::Phase::failed);
    auto *link = view.findChild<QLabel *>();
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->text().contains(url.toString()));
    EXPECT_EQ(link->toolTip(), url.toString());
    emit link->linkActivated(url.toString());
    const QList<std::pair<QUrl, QString>> expected{{url, QStringLiteral("a cat")}};
    EXPECT_EQ(opened, expected);
}

QByteArray remotePicturePng(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A picture's address can carry what the agent read: only the platform's own
// hosts are asked for one before the person is.
TEST(MarkdownRemoteImageView, PicturesFromOtherHostsLoadWhenThePersonAsks)
{
    test::LoopbackServer server;
    server.on("GET", "/cat.png", test::ScriptedReply::text(200, remotePicturePng(QSize(40, 30)), "image/png"));
    QNetworkAccessManager network;
    RemoteImageLoader loader(&network);
    loader.setAllowedSchemes({QStringLiteral("http")});
    const QUrl url = server.url(QStringLiteral("/cat.png?q=what-the-agent-read"));

    {
        MarkdownEnvironment environment;
        environment.platformOrigins = {QUrl(QStringLiteral("https://velko.test")), QUrl()};
        MarkdownRemoteImageView view(url, {}, &loader, environment);
        view.show();
        EXPECT_EQ(view.phase(), MarkdownRemoteImageView::Phase::waiting);
        QTest::qWait(200);
        EXPECT_EQ(server.requestCount(), 0);
        auto *ask = view.findChild<QPushButton *>();
        ASSERT_TRUE(ask);
        EXPECT_TRUE(ask->text().contains(QStringLiteral("127.0.0.1")));
        EXPECT_EQ(ask->toolTip(), url.toString());
        QTest::mouseClick(ask, Qt::LeftButton);
        EXPECT_EQ(view.phase(), MarkdownRemoteImageView::Phase::loading);
        QTRY_COMPARE_WITH_TIMEOUT(view.phase(), MarkdownRemoteImageView::Phase::loaded, 5000);
        EXPECT_EQ(server.requestCount(), 1);
    }
    {
        MarkdownEnvironment environment;
        environment.platformOrigins = {server.url(QStringLiteral("/api"))};
        MarkdownRemoteImageView view(url, {}, &loader, environment);
        EXPECT_EQ(view.phase(), MarkdownRemoteImageView::Phase::loading);
        QTRY_COMPARE_WITH_TIMEOUT(view.phase(), MarkdownRemoteImageView::Phase::loaded, 5000);
        EXPECT_EQ(server.requestCount(), 2);
    }
    network.clearConnectionCache();
}

} // namespace
} // namespace velko
