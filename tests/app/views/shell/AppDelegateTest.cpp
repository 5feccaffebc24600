// What the application delegate does for every window: Ctrl+Backspace in
// editable text, and the desktop session's save requests and end.
#include "app/views/shell/AppDelegate.h"

#include "tests/app/shell/AppModelFixture.h"

#include <QtCore/QEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

using velko::AppDelegate;

namespace {

class AppDelegateTest : public velko::test::AppModelFixture
{
protected:
    void beforeTearDown() override { delegate.reset(); }

    void makeDelegate()
    {
        make(false);
        delegate = std::make_unique<AppDelegate>(model, velko::SceneEnvironment{});
    }

    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTest, CtrlBackspaceDeletesToTheBeginningOfTheLineInEditableTextOnly)
{
    makeDelegate();
    struct Case
    {
        const char *name;
        Qt::KeyboardModifiers modifiers;
        bool readOnly;
        QString plainAfter; // what a two-line text keeps with the caret after "two"
    };
    const Case cases[] = {
        {"Ctrl", Qt::ControlModifier, false, "one\n words"},
        {"Ctrl with the keypad flag", Qt::ControlModifier | Qt::KeypadModifier, false, "one\n words"},
        // Ctrl+Shift+Backspace is another key: the editor's own (it deletes nothing here).
        {"Ctrl+Shift", Qt::ControlModifier | Qt::ShiftModifier, false, "one\ntwo two words"},
        {"read-only", Qt::ControlModifier, true, "one\ntwo two words"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPlainTextEdit editor;
        editor.setPlainText(QStringLiteral("one\ntwo two words"));
        editor.setReadOnly(c.readOnly);
        editor.show();
        editor.activateWindow();
        editor.setFocus();
        ASSERT_TRUE(spin([&] { return QApplication::focusWidget() == &editor; }));
        QTextCursor cursor = editor.textCursor();
        cursor.setPosition(11); // after "one\ntwo two"
        editor.setTextCursor(cursor);
        QTest::keyClick(&editor, Qt::Key_Backspace, c.modifiers);
        EXPECT_EQ(editor.toPlainText(), c.plainAfter);
    }

    // A selection goes as it is; a rich text editor and a field do the same.
    QTextEdit rich;
    rich.setPlainText(QStringLiteral("keep this"));
    rich.show();
    rich.activateWindow();
    rich.setFocus();
    ASSERT_TRUE(spin([&] { return QApplication::focusWidget() == &rich; }));
    QTextCursor selected = rich.textCursor();
    selected.setPosition(4);
    selected.setPosition(9, QTextCursor::KeepAnchor);
    rich.setTextCursor(selected);
    QTest::keyClick(&rich, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(rich.toPlainText(), "keep");

    QLineEdit field;
    field.setText(QStringLiteral("a search"));
    field.show();
    field.activateWindow();
    field.setFocus();
    ASSERT_TRUE(spin([&] { return QApplication::focusWidget() == &field; }));
    field.setCursorPosition(2);
    QTest::keyClick(&field, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(field.text(), "search");

    // Once the delegate is gone the key is the editor's again (the word before the caret).
    delegate.reset();
    field.setText(QStringLiteral("a search"));
    field.setCursorPosition(8);
    QTest::keyClick(&field, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(field.text(), "a ");
}

TEST_F(AppDelegateTest, ASessionSaveStoresWithoutQuittingAndOnlyTheSessionsEndQuits)
{
    auto state = std::make_shared<velko::test::PreferencesStorageDouble::State>();
    preferences = std::make_shared<velko::Preferences>(std::make_unique<velko::test::PreferencesStorageDouble>(state));
    makeDelegate();
    delegate->watchSession();
    QSignalSpy ready(delegate.get(), &AppDelegate::readyToQuit);

    // A checkpoint: what is kept is written; the application goes on.
    preferences->setValue(QStringLiteral("sidebar.showsPreviews"), false);
    delegate->saveSessionState();
    ASSERT_TRUE(state->current());
    EXPECT_TRUE(state->current()->contains("sidebar.showsPreviews"));
    settle();
    EXPECT_FALSE(model->isWaitingForQuit());
    EXPECT_TRUE(ready.isEmpty());

    // The session ends: Qt's quit request goes through the quit path first.
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
    EXPECT_TRUE(model->isWaitingForQuit());
    ASSERT_TRUE(spin([&] { return !ready.isEmpty(); }));
}

} // namespace
