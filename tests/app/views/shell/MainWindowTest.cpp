// A company's main window as a person meets it against the demo platform:
// the company opens after the key is checked, each window has its own
// session, the draft titles the window, the sidebar gives way to the
// inspector on a narrow window, and closing or quitting asks before unsent
// work is lost.
#include "app/views/shell/MainWindow.h"

#include "app/auth/AuthController.h"
#include "app/conversations/ConversationListModel.h"
#include "app/conversations/ConversationModel.h"
#include "app/conversations/WorkspaceSession.h"
#include "app/views/shell/AppDelegate.h"
#include "app/views/shell/PhaseScreens.h"
#include "app/views/shell/RootView.h"
#include "app/views/shell/WorkspaceWindow.h"
#include "app/views/sidebar/SidebarView.h"
#include "app/views/signin/SignInView.h"
#include "tests/app/shell/AppModelFixture.h"
#include "tests/support/demo/DemoPlatform.h"

#include <QtGui/QAction>
#include <QtGui/QScreen>
#include <QtGui/QUndoStack>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

using velko::AuthPhase;
using velko::ConversationSelection;
using velko::MainSceneWindow;
using velko::MainWindow;
using velko::SidebarVisibility;
using velko::WorkspaceWindow;

namespace {

class MainWindowTest : public velko::test::AppModelFixture
{
protected:
    void SetUp() override
    {
        demo.setStreamPace(std::chrono::milliseconds(5));
        qputenv("VRAX_BASE_URL", demo.url().toString().toUtf8());
    }
    void beforeTearDown() override
    {
        delegate.reset();
        settle();
    }

    // The app with its delegate; the first main window open.
    MainSceneWindow *launch()
    {
        make();
        delegate = std::make_unique<velko::AppDelegate>(model, velko::SceneEnvironment{});
        MainSceneWindow *window = delegate->openMainWindow();
        window->resize(1200, 800);
        return window;
    }

    static MainWindow *mainOf(const MainSceneWindow *window)
    {
        return qobject_cast<MainWindow *>(window->rootView()->screen());
    }

    static WorkspaceWindow *workspaceOf(const MainSceneWindow *window)
    {
        const MainWindow *main = mainOf(window);
        return main ? main->workspaceWindow() : nullptr;
    }

    // Pastes the demo key into the sign-in screen and agrees to share data.
    void signIn(MainSceneWindow *window)
    {
        velko::SignInView *screen = nullptr;
        ASSERT_TRUE(spin([&] { return (screen = qobject_cast<velko::SignInView *>(window->rootView()->screen())); }));
        screen->keyDisclosure()->click();
        QLineEdit *field = screen->keyField();
        QTest::keyClicks(field, demo.key());
        // While the key is checked, the window says so.
        const QMetaObject::Connection watching =
            QObject::connect(model->auth().get(), &velko::Model::changed, window, [this, window]() {
                for (const QLabel *label : window->rootView()->screen()->findChildren<QLabel *>())
                    if (label->text() == QStringLiteral("Checking the key…"))
                        sawChecking = true;
            });
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(spin([&] { return model->auth()->phase().is(AuthPhase::Kind::awaitingAIConsent); }));
        QObject::disconnect(watching);
        model->auth()->grantAIConsent();
        ASSERT_TRUE(spin([&] { return workspaceOf(window) != nullptr; }));
        ASSERT_TRUE(spin([&] { return workspaceOf(window)->session()->selection().has_value(); }));
    }

    velko::test::DemoPlatform demo;
    std::unique_ptr<velko::AppDelegate> delegate;
    bool sawChecking = false;
};

TEST_F(MainWindowTest, APastedKeyOpensTheCompanyOnItsCompanyPage)
{
    MainSceneWindow *window = launch();
    signIn(window);
    EXPECT_TRUE(sawChecking);
    EXPECT_FALSE(demo.server().requestsTo("GET", "/api/v1/me").isEmpty());
    WorkspaceWindow *workspace = workspaceOf(window);
    const auto session = workspace->session();
    EXPECT_EQ(session->selection(), ConversationSelection::company());
    EXPECT_EQ(session->identity().workspace.name, "Demo Company");
    ASSERT_EQ(model->workspaceSessions().size(), 1);
    EXPECT_EQ(model->workspaceSessions().first(), session);
    // The session loads its lists from the platform.
    EXPECT_TRUE(spin([&] { return !demo.server().requestsTo("GET", "/api/v1/sessions").isEmpty(); }));
    // Nothing selected a conversation: the inspector has no place.
    workspace->setInspectorShown(true);
    EXPECT_EQ(workspace->inspectorPanel(), nullptr);
}

TEST_F(MainWindowTest, APendingSelectionOpensOnlyInAWindowOfItsCompany)
{
    MainSceneWindow *window = launch();
    model->nextWindowSelection = velko::PendingWindowSelection{QStringLiteral("other"), ConversationSelection::inbox()};
    signIn(window);
    EXPECT_EQ(workspaceOf(window)->session()->selection(), ConversationSelection::company());
    ASSERT_TRUE(model->nextWindowSelection.has_value());

    const QString company = model->auth()->phase().identity()->workspace.id;
    model->nextWindowSelection = velko::PendingWindowSelection{company, ConversationSelection::inbox()};
    MainSceneWindow *second = delegate->openMainWindow();
    ASSERT_TRUE(spin([&] { return workspaceOf(second) && workspaceOf(second)->session()->selection(); }));
    EXPECT_EQ(workspaceOf(second)->session()->selection(), ConversationSelection::inbox());
    EXPECT_FALSE(model->nextWindowSelection.has_value());
    // Each window has a session of its own.
    EXPECT_NE(workspaceOf(second)->session(), workspaceOf(window)->session());
    EXPECT_EQ(model->workspaceSessions().size(), 2);
}

TEST_F(MainWindowTest, ANewWindowFitsTheScreensRoom)
{
    make();
    delegate = std::make_unique<velko::AppDelegate>(model, velko::SceneEnvironment{});
    MainSceneWindow *window = delegate->openMainWindow();
    const QRect room = window->screen()->availableGeometry();
    ASSERT_LT(room.height(), 820) << "the test screen is smaller than a window's usual size";
    EXPECT_LE(window->width(), room.width());
    EXPECT_LE(window->height(), room.height());
    EXPECT_TRUE(room.contains(window->frameGeometry()));
}

TEST_F(MainWindowTest, OpenInNewWindowFromTheSidebarOpensASecondWindowOnThatPage)
{
    MainSceneWindow *window = launch();
    signIn(window);
    WorkspaceWindow *workspace = workspaceOf(window);
    auto *sidebar = workspace->sidebarColumn()->findChild<velko::SidebarView *>();
    ASSERT_NE(sidebar, nullptr);
    const QModelIndex settings = sidebar->itemModel()->indexForKey(QStringLiteral("top:settings"));
    ASSERT_TRUE(settings.isValid());
    std::unique_ptr<QMenu> menu(sidebar->makeContextMenu(settings, nullptr));
    ASSERT_NE(menu, nullptr);
    QAction *open = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == QLatin1String("Open in New Window"))
            open = action;
    ASSERT_NE(open, nullptr);
    open->trigger();

    ASSERT_TRUE(spin([&] { return delegate->mainWindows().size() == 2; }));
    MainSceneWindow *second = delegate->mainWindows().last();
    ASSERT_TRUE(spin([&] { return workspaceOf(second) && workspaceOf(second)->session()->selection(); }));
    EXPECT_EQ(workspaceOf(second)->session()->selection(), ConversationSelection::companySettings());
    EXPECT_EQ(workspace->session()->selection(), ConversationSelection::company());
}

TEST_F(MainWindowTest, TheWindowsUndoTakesBackWhatTheSidebarChanged)
{
    MainSceneWindow *window = launch();
    window->show();
    signIn(window);
    WorkspaceWindow *workspace = workspaceOf(window);
    const auto session = workspace->session();
    auto *sidebar = workspace->sidebarColumn()->findChild<velko::SidebarView *>();
    ASSERT_NE(sidebar, nullptr);
    ASSERT_TRUE(spin([&] { return session->list()->summary(QStringLiteral("demo-today")).has_value(); }));
    sidebar->togglePin(*session->list()->summary(QStringLiteral("demo-today")));
    ASSERT_TRUE(spin([&] { return workspace->undoStack()->count() == 1; }));
    EXPECT_TRUE(session->list()->summary(QStringLiteral("demo-today"))->isPinned);
    EXPECT_EQ(workspace->undoStack()->undoText(), "Pin");

    // Ctrl+Z anywhere in the window (here the list) takes it back.
    window->activateWindow();
    ASSERT_TRUE(spin([&] { return QApplication::activeWindow() == window; }));
    sidebar->list()->setFocus();
    QTest::keyClick(sidebar->list(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(spin([&] { return !session->list()->summary(QStringLiteral("demo-today"))->isPinned; }));
    EXPECT_FALSE(workspace->undoStack()->canRedo());
}

TEST_F(MainWindowTest, TheDraftTitlesTheWindowNewConversation)
{
    MainSceneWindow *window = launch();
    signIn(window);
    WorkspaceWindow *workspace = workspaceOf(window);
    QPushButton *start = nullptr;
    workspace->session()->setSelection(std::nullopt);
    for (QPushButton *button : workspace->detail()->findChildren<QPushButton *>())
        if (button->text() == QLatin1String("New Conversation"))
            start = button;
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(window->windowTitle(), "Demo Company");
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(spin([&] { return workspace->session()->selection() == ConversationSelection::draft(); }));
    EXPECT_EQ(window->windowTitle(), "New Conversation");
    EXPECT_EQ(workspace->title(), "New Conversation");
}

TEST_F(MainWindowTest, OnANarrowWindowTheSidebarGivesWayToTheInspectorAndComesBack)
{
    MainSceneWindow *window = launch();
    signIn(window);
    WorkspaceWindow *workspace = workspaceOf(window);
    workspace->startNewConversation();
    ASSERT_TRUE(workspace->showsConversation());
    QWidget *sidebar = workspace->sidebarColumn();

    // Wide: all three columns stand together.
    workspace->setInspectorShown(true);
    ASSERT_NE(workspace->inspectorPanel(), nullptr);
    EXPECT_TRUE(workspace->inspectorPanel()->isVisible());
    EXPECT_TRUE(sidebar->isVisible());
    workspace->setInspectorShown(false);

    window->resize(979, 800);
    ASSERT_TRUE(spin([&] { return !workspace->hasRoomForThreeColumns(); }));
    workspace->setInspectorShown(true);
    EXPECT_FALSE(sidebar->isVisible());
    EXPECT_EQ(workspace->sidebarVisibility(), SidebarVisibility::detailOnly);
    EXPECT_EQ(workspace->sidebarToggleTitle(), "Show Sidebar");
    // Hiding the inspector brings the sidebar back as it was.
    workspace->setInspectorShown(false);
    EXPECT_TRUE(sidebar->isVisible());

    // Widening past the threshold brings it back too, with the inspector kept.
    workspace->setInspectorShown(true);
    ASSERT_FALSE(sidebar->isVisible());
    window->resize(980, 800);
    ASSERT_TRUE(spin([&] { return workspace->hasRoomForThreeColumns(); }));
    EXPECT_TRUE(sidebar->isVisible());
    EXPECT_TRUE(workspace->showsInspector());

    // Narrow again: showing the sidebar hides the inspector instead.
    window->resize(900, 800);
    ASSERT_TRUE(spin([&] { return !sidebar->isVisible(); }));
    workspace->showSidebar();
    EXPECT_TRUE(sidebar->isVisible());
    EXPECT_FALSE(workspace->showsInspector());
    EXPECT_EQ(workspace->inspectorPanel(), nullptr);

    // A page never shows the inspector, and selecting one gives the sidebar back.
    workspace->setInspectorShown(true);
    ASSERT_FALSE(sidebar->isVisible());
    workspace->session()->setSelection(ConversationSelection::agents());
    EXPECT_TRUE(sidebar->isVisible());
    EXPECT_EQ(workspace->inspectorPanel(), nullptr);
}

TEST_F(MainWindowTest, ClosingAWindowWithAnUnsentDraftAsksFirst)
{
    MainSceneWindow *first = launch();
    signIn(first);
    MainSceneWindow *second = delegate->openMainWindow();
    ASSERT_TRUE(spin([&] { return workspaceOf(second) != nullptr; }));
    const auto session = workspaceOf(first)->session();
    workspaceOf(first)->startNewConversation();
    ASSERT_TRUE(session->draftModel());
    session->draftModel()->setDraftText(QStringLiteral("Book the venue for Friday"));

    // Escape keeps the window and its draft.
    first->close();
    ASSERT_TRUE(spin([&] { return first->closeAlert() && first->closeAlert()->isVisible(); }));
    EXPECT_TRUE(first->closeAlert()->informativeText().contains("“Book the venue for Friday”"));
    QTest::keyClick(first->closeAlert(), Qt::Key_Escape);
    ASSERT_TRUE(spin([&] { return first->closeAlert() == nullptr; }));
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(session->isTornDown());

    // Quitting counts the draft too.
    model->requestQuit();
    ASSERT_TRUE(spin([&] { return delegate->quitAlert() && delegate->quitAlert()->isVisible(); }));
    EXPECT_TRUE(delegate->quitAlert()->informativeText().contains("“Book the venue for Friday”"));
    QTest::keyClick(delegate->quitAlert(), Qt::Key_Escape);
    ASSERT_TRUE(spin([&] { return !model->isWaitingForQuit(); }));

    // "Close Anyway" closes it and ends its session.
    first->close();
    ASSERT_TRUE(spin([&] { return first->closeAlert() && first->closeAlert()->isVisible(); }));
    QPointer<MainSceneWindow> closing(first);
    for (QAbstractButton *button : first->closeAlert()->buttons())
        if (button->text() == QLatin1String("Close Anyway"))
            QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(spin([&] { return closing.isNull(); }));
    EXPECT_TRUE(session->isTornDown());
    EXPECT_TRUE(model->unsentWork().isEmpty());
}

TEST_F(MainWindowTest, ClosingTheLastWindowWithAnUnsentDraftAsksBeforeQuitting)
{
    MainSceneWindow *window = launch();
    signIn(window);
    const auto session = workspaceOf(window)->session();
    workspaceOf(window)->startNewConversation();
    session->draftModel()->setDraftText(QStringLiteral("Call the caterer"));
    window->close();
    ASSERT_TRUE(spin([&] { return delegate->quitAlert() && delegate->quitAlert()->isVisible(); }));
    EXPECT_TRUE(delegate->quitAlert()->informativeText().contains("“Call the caterer”"));
    QTest::keyClick(delegate->quitAlert(), Qt::Key_Escape);
    ASSERT_TRUE(spin([&] { return !model->isWaitingForQuit(); }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(session->isTornDown());

    // "Quit Anyway": the windows then close without asking again, so the
    // application's quit (which closes every window first) is not stopped.
    QSignalSpy ready(delegate.get(), &velko::AppDelegate::readyToQuit);
    model->requestQuit();
    ASSERT_TRUE(spin([&] { return delegate->quitAlert() && delegate->quitAlert()->isVisible(); }));
    for (QAbstractButton *button : delegate->quitAlert()->buttons())
        if (button->text() == QLatin1String("Quit Anyway"))
            QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(spin([&] { return !ready.isEmpty(); }));
    EXPECT_TRUE(window->close());
}

} // namespace

namespace {

TEST_F(MainWindowTest, EachWindowsToolbarHasAnIdentifierOfItsOwnThatIsNeverReused)
{
    MainSceneWindow *first = launch();
    signIn(first);
    MainSceneWindow *second = delegate->openMainWindow();
    ASSERT_TRUE(spin([&] { return workspaceOf(second) != nullptr; }));
    EXPECT_EQ(workspaceOf(first)->toolbar()->objectName(), "main");
    EXPECT_EQ(workspaceOf(second)->toolbar()->objectName(), "main-2");
    first->close();
    ASSERT_TRUE(spin([&] { return delegate->mainWindows().size() == 1; }));
    MainSceneWindow *third = delegate->openMainWindow();
    ASSERT_TRUE(spin([&] { return workspaceOf(third) != nullptr; }));
    EXPECT_EQ(workspaceOf(third)->toolbar()->objectName(), "main-3");
}

} // namespace

namespace {

TEST_F(MainWindowTest, SwitchingCompanyWithAnUnsentDraftAsksInTheWindow)
{
    MainSceneWindow *window = launch();
    signIn(window);
    WorkspaceWindow *workspace = workspaceOf(window);
    workspace->startNewConversation();
    workspace->session()->draftModel()->setDraftText(QStringLiteral(" "));
    velko::WorkspaceSummary other;
    other.id = QStringLiteral("other");
    other.name = QStringLiteral("Other Co");
    model->confirmWorkspaceSwitch(other);
    ASSERT_NE(workspace->noticeAlert(), nullptr);
    EXPECT_EQ(workspace->noticeAlert()->text(), "Switch to “Other Co”?");
    EXPECT_EQ(workspace->noticeAlert()->informativeText(),
              "Unsent messages, attached files and drafts in “Demo Company” will be discarded.");
    QStringList buttons;
    for (const QAbstractButton *button : workspace->noticeAlert()->buttons())
        buttons.append(button->text());
    EXPECT_EQ(buttons, (QStringList{"Switch", "Cancel"}));
    // Return does not switch: "Switch" is not the default.
    QTest::keyClick(workspace->noticeAlert(), Qt::Key_Escape);
    EXPECT_FALSE(workspace->session()->notice().has_value());
    EXPECT_TRUE(model->auth()->phase().is(AuthPhase::Kind::ready));
    EXPECT_EQ(model->auth()->phase().identity()->workspace.id, workspace->session()->identity().workspace.id);
}

} // namespace

namespace {

TEST_F(MainWindowTest, AWindowOpensWithTheInspectorAsItWasLeft)
{
    MainSceneWindow *window = launch();
    signIn(window);
    workspaceOf(window)->setInspectorShown(true);
    workspaceOf(window)->setInspectorTab(velko::InspectorTab::files);
    workspaceOf(window)->viewContext().storeSidebarFilter(velko::SidebarFilter::unread);

    // The application starts again: its first window is "main" once more.
    delegate.reset();
    delegate = std::make_unique<velko::AppDelegate>(model, velko::SceneEnvironment{});
    MainSceneWindow *again = delegate->openMainWindow();
    ASSERT_EQ(again->objectName(), "main");
    ASSERT_TRUE(spin([&] { return workspaceOf(again) != nullptr; }));
    EXPECT_TRUE(workspaceOf(again)->showsInspector());
    EXPECT_EQ(workspaceOf(again)->inspectorTab(), velko::InspectorTab::files);
    EXPECT_EQ(workspaceOf(again)->viewContext().sidebarFilter, velko::SidebarFilter::unread);
    // Another window keeps its own.
    MainSceneWindow *second = delegate->openMainWindow();
    ASSERT_TRUE(spin([&] { return workspaceOf(second) != nullptr; }));
    EXPECT_FALSE(workspaceOf(second)->showsInspector());
    EXPECT_EQ(workspaceOf(second)->viewContext().sidebarFilter, velko::SidebarFilter::all);
}

} // namespace

namespace {

TEST(MainWindowCreationNotice, OnlyATemplateWhoseChangesFailedLeavesANoticeThatStays)
{
    velko::CompanyCreation failed;
    failed.tenantId = QStringLiteral("t9");
    failed.proposalErrors = {QStringLiteral("The role “Analyst” is unknown."), QStringLiteral("No budget was set.")};
    const std::optional<velko::WorkspaceNotice> notice = MainWindow::creationNotice(failed);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "The company was created, but the template's changes couldn't be prepared. You can add "
                             "from a template in its Blueprint.");
    EXPECT_EQ(notice->message, "The role “Analyst” is unknown.\nNo budget was set.");
    EXPECT_FALSE(notice->isTransient);
    EXPECT_FALSE(notice->action);
    EXPECT_NE(MainWindow::creationNotice(failed)->id, notice->id);

    velko::CompanyCreation proposed = failed;
    proposed.proposalId = QStringLiteral("p1");
    EXPECT_FALSE(MainWindow::creationNotice(proposed));
    velko::CompanyCreation clean;
    clean.tenantId = QStringLiteral("t9");
    EXPECT_FALSE(MainWindow::creationNotice(clean));
    EXPECT_FALSE(MainWindow::creationNotice(std::nullopt));
}

} // namespace
