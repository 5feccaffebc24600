#include "app/views/markdown/SelectableProseText.h"

#include "app/foundation/runtime/NotificationBus.h"
#include "app/views/markdown/MarkdownProseText.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QHelpEvent>
#include <QtGui/QTextCursor>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolTip>

#include <gtest/gtest.h>

namespace velko {
namespace {

struct ProseFixture
{
    explicit ProseFixture(const char *markdown, MarkdownEnvironment environment = {}) : view(environment)
    {
        MarkdownProseDocument(view.document(), Qt::black, 0, 13)
            .setBlocks(MarkdownBlockNode::parse(QString::fromUtf8(markdown)));
        view.resize(400, 200);
    }

    void select(int from, int to)
    {
        QTextCursor cursor(view.document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        view.setTextCursor(cursor);
    }

    void selectAll() { view.selectAll(); }

    SelectableProseText view;
};

TEST(SelectableProseText, CopyingAcrossParagraphsAndAListKeepsTheMarkers)
{
    ProseFixture fixture("First *para*  \nline two `run --fast`\n\n1. one\n2. [x] done\n- [ ] open\n\nlast");
    fixture.selectAll();
    EXPECT_EQ(fixture.view.copiedPlainText(),
              QStringLiteral("First para\nline two `run --fast`\n1. one\n\u2611\uFE0E done\n\u2610 open\nlast"));

    fixture.view.copy();
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->text(), fixture.view.copiedPlainText());
    EXPECT_TRUE(copied->hasHtml());
    EXPECT_TRUE(copied->html().contains(QStringLiteral("\u2611")));
    EXPECT_FALSE(copied->html().contains(QStringLiteral("color:")));
}

TEST(SelectableProseText, ASelectionStartingInsideAListLineStaysAsItIs)
{
    ProseFixture fixture("- alpha\tbeta");
    // From inside the marker: the line no longer starts with its first tab.
    fixture.select(1, fixture.view.document()->characterCount() - 1);
    EXPECT_EQ(fixture.view.copiedPlainText(), QStringLiteral("\u2022\talpha\tbeta"));
    EXPECT_EQ(SelectableProseText::copiedListLines(QStringLiteral("\t3.\tx\ty\nplain\t")),
              QStringLiteral("3. x\ty\nplain\t"));
}

TEST(SelectableProseText, ContextMenuHoldsReadingCommandsThenTheMessagesOwn)
{
    int ran = 0;
    MarkdownEnvironment environment;
    environment.messageMenu = MessageMenu{
        QStringLiteral("m1"), [&ran](QObject *parent) {
            return QList<QAction *>{new ClosureMenuItem(
                                        QStringLiteral("Copy Message"), [&ran] { ++ran; }, [] { return true; }, parent),
                                    new ClosureMenuItem(
                                        QStringLiteral("Rate"), [&ran] { ran += 10; }, [] { return false; }, parent)};
        }};
    ProseFixture fixture("some text", environment);
    std::unique_ptr<QMenu> menu(fixture.view.makeContextMenu(QPoint(5, 5)));
    const QList<QAction *> actions = menu->actions();
    ASSERT_GE(actions.size(), 3);
    EXPECT_FALSE(actions.first()->isSeparator());
    EXPECT_EQ(actions[actions.size() - 2]->text(), QStringLiteral("Copy Message"));
    EXPECT_TRUE(actions[actions.size() - 3]->isSeparator());
    for (qsizetype i = 1; i < actions.size(); ++i)
        EXPECT_FALSE(actions[i]->isSeparator() && actions[i - 1]->isSeparator());
    for (QAction *action : actions)
        EXPECT_FALSE(action->objectName() == QLatin1String("edit-cut")
                     || action->objectName() == QLatin1String("edit-paste"));

    QAction *rate = actions.last();
    EXPECT_FALSE(rate->isEnabled());
    static_cast<ClosureMenuItem *>(rate)->run();
    actions[actions.size() - 2]->trigger();
    EXPECT_EQ(ran, 1);

    MarkdownEnvironment none;
    none.messageMenu = MessageMenu{QStringLiteral("m2"), [](QObject *) { return QList<QAction *>{}; }};
    ProseFixture bare("text", none);
    std::unique_ptr<QMenu> bareMenu(bare.view.makeContextMenu(QPoint(5, 5)));
    ASSERT_FALSE(bareMenu->actions().isEmpty());
    EXPECT_FALSE(bareMenu->actions().last()->isSeparator());
}

TEST(SelectableProseText, FindAsksForAConversationSearch)
{
    NotificationBus bus;
    QSignalSpy finds(&bus, &NotificationBus::findConversationsRequested);
    MarkdownEnvironment environment;
    environment.bus = &bus;
    ProseFixture fixture("text", environment);
    QTest::keyClick(&fixture.view, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(finds.count(), 1);
}

TEST(SelectableProseText, LosingTheFocusDropsTheSelection)
{
    QWidget window;
    ProseFixture fixture("some words here");
    fixture.view.setParent(&window);
    window.show();
    fixture.view.setFocus();
    fixture.selectAll();
    ASSERT_TRUE(fixture.view.textCursor().hasSelection());
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(&fixture.view, &out);
    EXPECT_FALSE(fixture.view.textCursor().hasSelection());
}

QPoint pointInsideProse(SelectableProseText &view, const QString &text)
{
    const QTextCursor found = view.document()->find(text);
    EXPECT_FALSE(found.isNull()) << text.toStdString();
    QTextCursor start = found;
    start.setPosition(found.selectionStart() + 1);
    return view.cursorRect(start).center();
}

TEST(SelectableProseText, AClickedLinkGoesToTheEnvironmentWithItsWholeText)
{
    QList<std::pair<QUrl, QString>> opened;
    MarkdownEnvironment environment;
    environment.openURL = [&opened](const QUrl &url, const QString &text) { opened.append({url, text}); };
    ProseFixture fixture("See [the site](https://example.test/a)[**bold** part](https://example.test/b) now.",
                         environment);
    fixture.view.show();
    QTest::mouseClick(fixture.view.viewport(), Qt::LeftButton, {},
                      pointInsideProse(fixture.view, QStringLiteral("site")));
    QTest::mouseClick(fixture.view.viewport(), Qt::LeftButton, {},
                      pointInsideProse(fixture.view, QStringLiteral("part")));
    QTest::mouseClick(fixture.view.viewport(), Qt::LeftButton, {},
                      pointInsideProse(fixture.view, QStringLiteral("now")));
    const QList<std::pair<QUrl, QString>> expected{
        {QUrl(QStringLiteral("https://example.test/a")), QStringLiteral("the site")},
        {QUrl(QStringLiteral("https://example.test/b")), QStringLiteral("bold part")},
    };
    EXPECT_EQ(opened, expected);
}

TEST(SelectableProseText, HoveringALinkShowsItsWholeTarget)
{
    ProseFixture fixture("Read [the docs](https://example.test/docs?page=2) first.");
    fixture.view.show();
    const auto hover = [&fixture](const QString &over) {
        const QPoint at = pointInsideProse(fixture.view, over);
        QHelpEvent help(QEvent::ToolTip, at, fixture.view.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(fixture.view.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(hover(QStringLiteral("first")), QString());
    EXPECT_EQ(hover(QStringLiteral("docs")), QStringLiteral("https://example.test/docs?page=2"));
}

TEST(SelectableProseText, SizeFollowsTheText)
{
    ProseFixture fixture("short");
    EXPECT_EQ(fixture.view.measuredSize(0.5), QSizeF(0, 0));
    const QSizeF natural = fixture.view.measuredSize(std::nullopt);
    EXPECT_GT(natural.width(), 10);
    fixture.view.setHugsContent(true);
    EXPECT_LT(fixture.view.measuredSize(300).width(), 100);
    fixture.view.setHugsContent(false);
    EXPECT_EQ(fixture.view.measuredSize(300), QSizeF(300, natural.height()));
    EXPECT_EQ(fixture.view.measuredSize(0.5), QSizeF(0, natural.height()));
    fixture.view.setMaxNaturalWidth(200);
    EXPECT_EQ(fixture.view.measuredSize(std::numeric_limits<double>::infinity()).width(), 200);
}

} // namespace
} // namespace velko
