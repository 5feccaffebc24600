// The composer as a person uses it: the placeholder, Return and its modified
// forms, the Send, Stop and Queue controls, typed local commands and the
// note row; the draft is never lost on the way.
#include "tests/app/views/composer/ComposerTesting.h"

#include "app/conversations/ConversationFollowUpQueue.h"
#include "app/views/composer/ComposerControlButton.h"

#include <QtGui/QAction>
#include <QtGui/QShortcut>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>

using namespace composertest;

namespace {

using ComposerViewTest = ComposerFixture;

TEST_F(ComposerViewTest, PlaceholderNamesTheAgentAndTurnsToAnswerWhileTheRunAsks)
{
    auto model = conversation();
    const struct
    {
        const char *agent;
        bool asking;
        const char *placeholder;
    } cases[] = {
        {"Scout", false, "Message Scout…"},
        {"Scout", true, "Answer Scout…"},
        {"Chief of Staff", false, "Message the Chief of Staff…"},
        {"Chief of Staff", true, "Answer the Chief of Staff…"},
        {"Chief of Staff 2", false, "Message Chief of Staff 2…"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.agent);
        model->setLive(c.asking
                           ? std::optional(LiveRun::started(QStringLiteral("r1"), RunStatusValue(S::awaitingInput)))
                           : std::nullopt);
        ComposerView &view = show(model, environment(QString::fromUtf8(c.agent)));
        EXPECT_EQ(view.placeholderLabel()->text(), QString::fromUtf8(c.placeholder));
        EXPECT_TRUE(view.placeholderLabel()->isVisible());
        // The placeholder is also the field's accessible name.
        EXPECT_EQ(view.textView()->accessibleName(), QString::fromUtf8(c.placeholder));
    }
}

TEST_F(ComposerViewTest, ReturnSendsShiftReturnBreaksTheLineAndTheFieldEmptiesOnlyOnceTheModelTookTheDraft)
{
    auto model = conversation();
    ComposerView &view = show(model, environment());
    type(QStringLiteral("hello"));
    EXPECT_EQ(model->draftText(), QStringLiteral("hello"));
    EXPECT_FALSE(view.placeholderLabel()->isVisible());

    for (Qt::KeyboardModifier modifier : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
        press(Qt::Key_Return, modifier);
        type(QStringLiteral("x"));
    }
    EXPECT_EQ(model->draftText(), QStringLiteral("hello\nx\nx\nx"));
    EXPECT_TRUE(posts("/api/v1/sessions/s1/messages").isEmpty());

    press(Qt::Key_Return);
    ASSERT_TRUE(spin([&] { return !posts("/api/v1/sessions/s1/messages").isEmpty(); }));
    EXPECT_TRUE(model->draftText().isEmpty());
    EXPECT_TRUE(field().toPlainText().isEmpty());
    EXPECT_TRUE(field().hasFocus());
}

TEST_F(ComposerViewTest, CtrlFInTheFieldAsksTheWindowToFindConversationsAndEditsNothing)
{
    auto model = conversation();
    show(model, environment());
    // A window shortcut on the same keys never sees them while the field has the focus.
    auto *windowFind = new QAction(host.get());
    windowFind->setShortcut(QKeySequence::Find);
    host->addAction(windowFind);
    int windowFinds = 0;
    QObject::connect(windowFind, &QAction::triggered, [&windowFinds] { ++windowFinds; });
    int requests = 0;
    QObject::connect(&bus, &velko::NotificationBus::findConversationsRequested, [&requests] { ++requests; });
    type(QStringLiteral("draft"));
    QTest::keySequence(&field(), QKeySequence(QKeySequence::Find));
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(windowFinds, 0);
    EXPECT_EQ(model->draftText(), QStringLiteral("draft"));
    EXPECT_TRUE(field().hasFocus());
}

TEST_F(ComposerViewTest, ADraftTheModelCannotTakeStaysInTheField)
{
    auto model = conversation();
    ComposerView &view = show(model, environment());
    // An incomplete mention can be neither sent nor queued: Return first offers the names.
    type(QStringLiteral("@Al"));
    press(Qt::Key_Escape);
    press(Qt::Key_Return);
    EXPECT_TRUE(field().isMentionListShown());
    press(Qt::Key_Escape);
    EXPECT_EQ(field().toPlainText(), QStringLiteral("@Al"));
    EXPECT_EQ(model->draftText(), QStringLiteral("@Al"));
    EXPECT_EQ(view.noteLabel()->toolTip(), QStringLiteral("↩ choose the agent to write to"));
    EXPECT_EQ(view.noteLabel()->accessibleName(), QStringLiteral("Return choose the agent to write to"));
    EXPECT_FALSE(view.sendButton()->isEnabled());
    EXPECT_TRUE(posts("/api/v1/sessions/s1/messages").isEmpty());
}

TEST_F(ComposerViewTest, DuringARunStopShowsAndQueueTakesTheSendSlot)
{
    auto model = conversation();
    ComposerView &view = show(model, environment());
    const QPoint sendPlace = view.sendButton()->mapTo(&view, QPoint());
    EXPECT_FALSE(view.stopButton()->isVisible());
    EXPECT_TRUE(view.sendButton()->isVisible());

    const struct
    {
        RunStatusValue status;
        bool queue;
    } cases[] = {
        {RunStatusValue(S::running), true},
        {RunStatusValue::unknown(QStringLiteral("thinking_hard")), true}, // unknown statuses count as active
        {RunStatusValue(S::awaitingInput), false},                        // Send answers the question
        {RunStatusValue(S::completed), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status.kind() == S::unknown ? "unknown" : "named");
        model->setLive(LiveRun::started(QStringLiteral("r1"), c.status));
        settle();
        EXPECT_EQ(view.queueButton()->isVisible(), c.queue);
        EXPECT_EQ(view.sendButton()->isVisible(), !c.queue);
        EXPECT_EQ(view.stopButton()->isVisible(), c.status.kind() != S::completed);
    }
    // The empty Stop slot keeps its width: Send stays where it was.
    EXPECT_EQ(view.sendButton()->mapTo(&view, QPoint()), sendPlace);
}

TEST_F(ComposerViewTest, ReturnDuringARunQueuesTheDraftAsAFollowUp)
{
    auto model = conversation();
    model->setLive(LiveRun::started(QStringLiteral("r1"), RunStatusValue(S::running)));
    ComposerView &view = show(model, environment());
    type(QStringLiteral("and then the figures"));
    EXPECT_TRUE(view.queueButton()->isEnabled());
    EXPECT_EQ(view.queueButton()->accessibleName(), QStringLiteral("Queue Message"));
    press(Qt::Key_Return);
    ASSERT_EQ(model->followUpQueue()->messages().size(), 1);
    EXPECT_EQ(model->followUpQueue()->messages().first().text, QStringLiteral("and then the figures"));
    EXPECT_TRUE(field().toPlainText().isEmpty());
    EXPECT_TRUE(posts("/api/v1/sessions/s1/messages").isEmpty());
}

TEST_F(ComposerViewTest, StopCancelsTheRunAndKeepsTheDraft)
{
    server.on("POST", "/api/v1/runs/r1/cancel", ScriptedReply::json(200, R"({"status":"cancelled"})"));
    auto model = conversation();
    model->setLive(LiveRun::started(QStringLiteral("r1"), RunStatusValue(S::running)));
    ComposerView &view = show(model, environment());
    type(QStringLiteral("half a thought"));
    ASSERT_TRUE(view.stopButton()->isEnabled());
    QTest::mouseClick(view.stopButton(), Qt::LeftButton);
    ASSERT_TRUE(spin([&] { return !posts("/api/v1/runs/r1/cancel").isEmpty(); }));
    settle();
    EXPECT_EQ(field().toPlainText(), QStringLiteral("half a thought"));
    EXPECT_EQ(model->draftText(), QStringLiteral("half a thought"));
}

TEST_F(ComposerViewTest, ATypedLocalCommandRunsInsteadOfSendingOrSaysWhyNot)
{
    auto model = conversation();
    QList<velko::ComposerCommandRequest> requests;
    QObject::connect(&bus, &velko::NotificationBus::composerCommandRequested,
                     [&](const velko::ObjectIdentity &target, const velko::ComposerCommandRequest &request) {
                         if (target.is(model.get()))
                             requests.append(request);
                     });
    ComposerView &view = show(model, environment());
    type(QStringLiteral("/remember buy milk"));
    EXPECT_EQ(view.sendButton()->toolTip(), QStringLiteral("Remember…"));
    EXPECT_EQ(view.sendButton()->accessibleName(), QStringLiteral("Remember…"));
    EXPECT_TRUE(view.sendButton()->isEnabled());
    press(Qt::Key_Escape); // the command list
    press(Qt::Key_Return);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().command, QStringLiteral("remember"));
    EXPECT_EQ(requests.first().invocationDraft, QStringLiteral("/remember buy milk"));
    EXPECT_EQ(field().toPlainText(), QStringLiteral("/remember buy milk"));
    EXPECT_TRUE(posts("/api/v1/sessions/s1/messages").isEmpty());

    // A viewer may not: the note says why, Send says it too, and nothing goes.
    ComposerEnvironment viewer = environment();
    viewer.workspace->identity = composerIdentity(velko::WorkspaceRole::viewer(), {QStringLiteral("*")});
    view.setEnvironment(viewer);
    settle();
    const QString note = QStringLiteral("Remember isn’t available: Changing memory needs the Developer role or "
                                        "higher. Your text stays here and isn’t sent.");
    EXPECT_EQ(view.statusNote(), note);
    EXPECT_EQ(view.noteLabel()->toolTip(), note);
    EXPECT_EQ(view.sendButton()->toolTip(), note);
    EXPECT_FALSE(view.sendButton()->isEnabled());
    press(Qt::Key_Return);
    EXPECT_EQ(requests.size(), 1);
    EXPECT_EQ(field().toPlainText(), QStringLiteral("/remember buy milk"));
    EXPECT_TRUE(posts("/api/v1/sessions/s1/messages").isEmpty());
}

TEST_F(ComposerViewTest, WindowShortcutsNeverTakeTheFieldsEditingKeys)
{
    auto model = conversation();
    show(model, environment());
    int fired = 0;
    for (const QKeySequence &keys :
         {QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_A),
          QKeySequence(QKeySequence::Undo), QKeySequence(Qt::Key_Escape)}) {
        auto *shortcut = new QShortcut(keys, host.get());
        QObject::connect(shortcut, &QShortcut::activated, [&fired]() { ++fired; });
    }
    type(QStringLiteral("ab"));
    press(Qt::Key_Backspace);
    EXPECT_EQ(field().toPlainText(), QStringLiteral("a"));
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field().toPlainText(), QStringLiteral("ab"));
    press(Qt::Key_Escape);
    press(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(fired, 0);
}

TEST_F(ComposerViewTest, TheFieldGrowsToTenLinesAndThenScrolls)
{
    auto model = conversation();
    show(model, environment());
    QList<int> heights{field().height()};
    type(QStringLiteral("line"));
    EXPECT_EQ(field().height(), heights.first()); // one line, empty or not
    for (int line = 2; line <= 14; ++line) {
        press(Qt::Key_Return, Qt::ShiftModifier);
        type(QStringLiteral("line"));
        heights.append(field().height());
    }
    // Lines 2 to 10 each add height; from the eleventh on it stays and scrolls.
    for (int i = 1; i <= 9; ++i)
        EXPECT_GT(heights.at(i), heights.at(i - 1)) << "line " << i + 1;
    for (int i = 10; i < heights.size(); ++i)
        EXPECT_EQ(heights.at(i), heights.at(9)) << "line " << i + 1;
    EXPECT_GT(field().verticalScrollBar()->maximum(), 0);
}

TEST_F(ComposerViewTest, ClosingTheWindowKeepsTheDraftAndItsFilesForTheNextComposer)
{
    auto model = conversation();
    model->attachmentStore().setDraftAttachments({velko::DraftAttachment::uploadedFile(
        {QStringLiteral("f1"), QStringLiteral("one.txt"), QStringLiteral("text/plain"), 3})});
    show(model, environment());
    type(QStringLiteral("half written"));
    host.reset();
    EXPECT_EQ(model->draftText(), QStringLiteral("half written"));
    EXPECT_EQ(model->attachmentStore().draftAttachments().size(), 1);
    ComposerView &again = show(model, environment());
    EXPECT_EQ(again.textView()->toPlainText(), QStringLiteral("half written"));
    EXPECT_EQ(again.chips().size(), 1);
    EXPECT_FALSE(again.placeholderLabel()->isVisible());
}

} // namespace
