// The completion lists of the message field, driven by keys and clicks.
#include "tests/app/views/composer/ComposerTesting.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtWidgets/QListWidget>

using namespace composertest;

namespace {

class ComposerCompletionViewTest : public ComposerFixture
{
protected:
    velko::MentionCompletionController &list(velko::ComposerCompletionKind kind) { return field().completion(kind); }
    QStringList shownRows(velko::ComposerCompletionKind kind)
    {
        return list(kind).isShown() ? list(kind).rows() : QStringList();
    }
};

using CompletionKind = velko::ComposerCompletionKind;

TEST_F(ComposerCompletionViewTest, AtListsTheAgentsAndReturnInsertsOneWithTheFocusKept)
{
    auto model = conversation();
    show(model, environment());
    type(QStringLiteral("@"));
    EXPECT_EQ(shownRows(CompletionKind::mention), (QStringList{QStringLiteral("Alice"), QStringLiteral("Alan")}));
    EXPECT_EQ(list(CompletionKind::mention).selectedRow(), 0);
    // The list floats above the field, inside the window.
    const QWidget *popup = list(CompletionKind::mention).popup();
    EXPECT_LE(popup->geometry().bottom(), field().mapTo(host.get(), QPoint()).y());

    press(Qt::Key_Down);
    press(Qt::Key_Down); // held at the last row
    EXPECT_EQ(list(CompletionKind::mention).selectedRow(), 1);
    press(Qt::Key_Return);
    EXPECT_EQ(field().toPlainText(), QStringLiteral("@Alan "));
    EXPECT_EQ(model->draftText(), QStringLiteral("@Alan "));
    EXPECT_FALSE(list(CompletionKind::mention).isShown());
    EXPECT_TRUE(field().hasFocus());
    EXPECT_TRUE(posts("/api/v1/sessions/s1/messages").isEmpty());

    // One undo takes the completion back.
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field().toPlainText(), QStringLiteral("@"));
}

TEST_F(ComposerCompletionViewTest, TypingNarrowsTheNamesAndAWholeNameClosesTheList)
{
    auto model = conversation();
    show(model, environment());
    type(QStringLiteral("@Ali"));
    EXPECT_EQ(shownRows(CompletionKind::mention), QStringList{QStringLiteral("Alice")});
    type(QStringLiteral("ce"));
    EXPECT_FALSE(list(CompletionKind::mention).isShown());
    type(QStringLiteral(" hello"));
    press(Qt::Key_Return);
    // A whole name is no longer completed: Return sends.
    ASSERT_TRUE(spin([&] { return model->draftText().isEmpty(); }));
    // "@" after other text is no mention.
    type(QStringLiteral("hi @"));
    EXPECT_FALSE(list(CompletionKind::mention).isShown());
}

TEST_F(ComposerCompletionViewTest, EscapeKeepsAListClosedUntilTheTextChanges)
{
    auto model = conversation();
    show(model, environment());
    type(QStringLiteral("/"));
    EXPECT_TRUE(list(CompletionKind::command).isShown());
    EXPECT_TRUE(list(CompletionKind::command).rows().contains(QStringLiteral("Schedule Task…")));
    press(Qt::Key_Escape);
    EXPECT_FALSE(list(CompletionKind::command).isShown());
    press(Qt::Key_Left);
    press(Qt::Key_Right);
    EXPECT_FALSE(list(CompletionKind::command).isShown());
    type(QStringLiteral("sch"));
    EXPECT_EQ(shownRows(CompletionKind::command), QStringList{QStringLiteral("Schedule Task…")});
    type(QStringLiteral("xyz"));
    EXPECT_FALSE(list(CompletionKind::command).isShown());

    // After Escape on "@al", Return opens the names again instead of sending.
    field().selectAll();
    type(QStringLiteral("@al"));
    press(Qt::Key_Escape);
    EXPECT_FALSE(list(CompletionKind::mention).isShown());
    press(Qt::Key_Return);
    EXPECT_TRUE(list(CompletionKind::mention).isShown());
    // Tab closes it and moves the focus on; no tab character is typed.
    press(Qt::Key_Tab);
    EXPECT_FALSE(list(CompletionKind::mention).isShown());
    EXPECT_FALSE(field().hasFocus());
    EXPECT_EQ(field().toPlainText(), QStringLiteral("@al"));
}

TEST_F(ComposerCompletionViewTest, ChoosingACommandKeepsItsArgumentAndRunsItOnTheNextTurn)
{
    auto model = conversation();
    QStringList commands;
    QList<std::optional<QString>> drafts;
    QObject::connect(&bus, &velko::NotificationBus::composerCommandRequested,
                     [&](const velko::ObjectIdentity &, const velko::ComposerCommandRequest &request) {
                         commands.append(request.command.value_or(QString()));
                         drafts.append(request.invocationDraft);
                     });
    show(model, environment());
    type(QStringLiteral("/remember buy milk"));
    // The caret at the end of an invocation: the list offers its command.
    field().setFocus();
    press(Qt::Key_Space, Qt::ControlModifier);
    ASSERT_EQ(shownRows(CompletionKind::command), QStringList{QStringLiteral("Remember…")});
    press(Qt::Key_Return);
    EXPECT_EQ(field().toPlainText(), QStringLiteral("buy milk"));
    EXPECT_EQ(commands, QStringList{QStringLiteral("remember")});
    EXPECT_EQ(drafts, QList<std::optional<QString>>{std::nullopt}); // chosen, not typed
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field().toPlainText(), QStringLiteral("/remember buy milk"));

    // A click on a row chooses it; "/rem" alone leaves an empty field.
    field().selectAll();
    type(QStringLiteral("/rem"));
    auto *rows = list(CompletionKind::command).popup()->findChild<QListWidget *>();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->count(), 1);
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(rows->item(0)).center());
    settle();
    EXPECT_TRUE(field().toPlainText().isEmpty());
    EXPECT_EQ(commands.size(), 2);
    EXPECT_TRUE(field().hasFocus());
}

TEST_F(ComposerCompletionViewTest, ACommandChosenJustBeforeTheConversationChangesDoesNotRun)
{
    auto model = conversation();
    auto other = conversation();
    int requests = 0;
    QObject::connect(&bus, &velko::NotificationBus::composerCommandRequested,
                     [&](const velko::ObjectIdentity &, const velko::ComposerCommandRequest &) { ++requests; });
    show(model, environment());
    type(QStringLiteral("/sch"));
    ASSERT_TRUE(list(CompletionKind::command).isShown());
    field().chooseCommand(QStringLiteral("Schedule Task…"));
    field().setCommandContext(other.get());
    settle();
    EXPECT_EQ(requests, 0);
}

TEST_F(ComposerCompletionViewTest, TextFromAPasteOrFromTheModelOpensNoList)
{
    auto model = conversation();
    show(model, environment());
    QApplication::clipboard()->setText(QStringLiteral("/rem"));
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field().toPlainText(), QStringLiteral("/rem"));
    EXPECT_FALSE(list(CompletionKind::command).isShown());

    model->setDraftText(QStringLiteral("/schedule"));
    settle();
    EXPECT_EQ(field().toPlainText(), QStringLiteral("/schedule"));
    EXPECT_FALSE(list(CompletionKind::command).isShown());
    // The next character typed opens it.
    type(QStringLiteral(" "));
    EXPECT_TRUE(list(CompletionKind::command).isShown());
}

} // namespace

namespace {

TEST_F(ComposerCompletionViewTest, WhileAnInputMethodComposesNoListOpens)
{
    auto model = conversation();
    show(model, environment());
    type(QStringLiteral("/"));
    ASSERT_TRUE(list(CompletionKind::command).isShown());
    QInputMethodEvent composing(QStringLiteral("sch"), {});
    QApplication::sendEvent(&field(), &composing);
    settle();
    EXPECT_FALSE(list(CompletionKind::command).isShown());
    EXPECT_FALSE(field().commandText().has_value());
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("sch"));
    QApplication::sendEvent(&field(), &committed);
    settle();
    EXPECT_EQ(field().toPlainText(), QStringLiteral("/sch"));
    EXPECT_EQ(shownRows(CompletionKind::command), QStringList{QStringLiteral("Schedule Task…")});
}

} // namespace

namespace {

TEST_F(ComposerCompletionViewTest, TheListFollowsTheComposerWhenTheWindowChangesSize)
{
    auto model = conversation();
    ComposerView &view = show(model, environment());
    type(QStringLiteral("/"));
    ASSERT_TRUE(list(CompletionKind::command).isShown());
    host->resize(host->width(), host->height() + 150);
    settle();
    const QWidget *popup = list(CompletionKind::command).popup();
    const int panelTop = view.panel()->mapTo(host.get(), QPoint()).y();
    EXPECT_LE(popup->geometry().bottom(), panelTop);
    EXPECT_GE(popup->geometry().bottom(), panelTop - 12);
}

} // namespace
