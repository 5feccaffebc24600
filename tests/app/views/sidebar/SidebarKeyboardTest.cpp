// The sidebar without a mouse: Up and Down reach the rows that act or fold
// (as the current row, keeping the selection), Return and Space act on them,
// the projects header's "+" has a keyboard path, and a conversation opens in
// a new window on a double click or Return, never on one click.
#include "tests/app/views/sidebar/SidebarFixture.h"

#include <QtGui/QAction>
#include <QtGui/QHelpEvent>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolTip>

#include <gtest/gtest.h>

using sidebartest::SidebarTest;

namespace {

QString sidebarCurrentKey(const QTreeView *tree)
{
    return tree->currentIndex().data(velko::SidebarItemModel::KeyRole).toString();
}

} // namespace

TEST_F(SidebarTest, UpAndDownReachRowsThatActOrFoldAndReturnOrSpaceActsOnThem)
{
    using velko::ConversationSelection;
    mainItems = {sidebartest::sidebarItem("t1", "Launch plan", 0), sidebartest::sidebarItem("t2", "Second", 1)};
    projectItems = {sidebartest::sidebarProject("p1", "Offsite")};
    show(identity(), ConversationSelection::company());
    const auto press = [this](Qt::Key key) {
        QTest::keyClick(tree(), key);
        settleSidebar();
        return sidebarCurrentKey(tree());
    };

    // Every row a person can select or act on is reached, in order.
    click(rows()->indexForKey("top:company"));
    tree()->setFocus();
    QStringList reached{sidebarCurrentKey(tree())};
    for (QString key = press(Qt::Key_Down); key != reached.constLast(); key = press(Qt::Key_Down))
        reached.append(key);
    EXPECT_EQ(reached,
              QStringList({"top:company", "top:inbox", "top:chief", "top:settings", "section:projects", "project:p1",
                           "section:today", "conversation:t1", "section:yesterday", "conversation:t2"}));

    // Chief of Staff becomes the current row without taking the selection; Return opens its conversation.
    click(rows()->indexForKey("top:inbox"));
    ASSERT_EQ(press(Qt::Key_Down), "top:chief");
    EXPECT_EQ(session->selection(), ConversationSelection::inbox());
    press(Qt::Key_Return);
    EXPECT_EQ(session->selection(), ConversationSelection::session("t1"));

    // A section header: Space folds it and Return unfolds it; the cursor stays on it and the selection stays.
    click(rowOf("t1"));
    ASSERT_EQ(press(Qt::Key_Down), "section:yesterday");
    EXPECT_EQ(press(Qt::Key_Space), "section:yesterday");
    EXPECT_FALSE(shownRows().contains("Second"));
    EXPECT_EQ(press(Qt::Key_Return), "section:yesterday");
    EXPECT_TRUE(shownRows().contains("Second"));
    EXPECT_EQ(session->selection(), ConversationSelection::session("t1"));

    // A project unfolds with Return; its New Conversation row starts a draft in the project.
    for (int i = 0; i < 10 && sidebarCurrentKey(tree()) != "project:p1"; ++i)
        press(Qt::Key_Up);
    ASSERT_EQ(sidebarCurrentKey(tree()), "project:p1");
    press(Qt::Key_Return);
    ASSERT_EQ(press(Qt::Key_Down), "new:p1");
    press(Qt::Key_Space);
    EXPECT_EQ(session->selection(), ConversationSelection::draft());
    EXPECT_EQ(session->draftProjectId(), std::optional<QString>(QStringLiteral("p1")));
}

TEST_F(SidebarTest, TheProjectsHeadersPlusNamesItselfAndIsInItsMenuForTheKeyboard)
{
    mainItems = {sidebartest::sidebarItem("t1", "Launch plan", 0)};
    projectItems = {sidebartest::sidebarProject("p1", "Offsite")};
    show(identity(), velko::ConversationSelection::company());
    const QModelIndex header = rows()->indexForKey("section:projects");
    ASSERT_TRUE(header.isValid());

    // The pointer resting on the "+" reads what it does.
    const QRect row = tree()->visualRect(header);
    const QPoint plus(row.right() - 28 - 16 + 14, row.center().y());
    QHelpEvent hover(QEvent::ToolTip, plus, tree()->viewport()->mapToGlobal(plus));
    QCoreApplication::sendEvent(tree()->viewport(), &hover);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "New Project…");
    QToolTip::hideText();

    // The keyboard: the header is reached, and its menu (Menu key) holds New Project…, which asks for the name.
    click(rows()->indexForKey("top:settings"));
    tree()->setFocus();
    QTest::keyClick(tree(), Qt::Key_Down);
    ASSERT_EQ(sidebarCurrentKey(tree()), "section:projects");
    QTest::keyClick(tree(), Qt::Key_Menu);
    QMenu *menu = nullptr;
    for (QMenu *shown : tree()->findChildren<QMenu *>())
        if (shown->isVisible())
            menu = shown;
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), "New Project…");
    menu->actions().first()->trigger();
    menu->close();
    QDialog *asked = nullptr;
    for (QDialog *dialog : sidebar->findChildren<QDialog *>())
        if (dialog->isVisible())
            asked = dialog;
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->windowTitle(), "New Project");
    asked->reject();
}

TEST_F(SidebarTest, OneClickNeverOpensANewWindowADoubleClickOrReturnDoes)
{
    mainItems = {sidebartest::sidebarItem("t1", "Launch plan", 0), sidebartest::sidebarItem("t2", "Second", 0)};
    show(identity(), velko::ConversationSelection::company());
    click(rowOf("t2"));
    // What a single-click desktop sends on one click.
    emit tree()->activated(rowOf("t2"));
    settleSidebar();
    EXPECT_TRUE(openedWindows.isEmpty());

    const QRect rect = tree()->visualRect(rowOf("t2"));
    QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    settleSidebar();
    EXPECT_EQ(openedWindows, QList<velko::ConversationSelection>{velko::ConversationSelection::session("t2")});
}
