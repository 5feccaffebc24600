// The main window's layout for one session, its toolbar and the commands it
// publishes, with sessions of different roles and keys on the loopback
// platform.
#include "app/views/shell/WorkspaceWindow.h"

#include "app/company/CompanyModel.h"
#include "app/company/CompanyPauseScope.h"
#include "app/decisions/DecisionCenter.h"
#include "app/shell/AppModel.h"
#include "app/shell/AppUpdater.h"
#include "app/views/components/NativeSearchField.h"
#include "app/views/shell/WorkspaceMenu.h"
#include "app/views/shell/WorkspaceWindowActivity.h"
#include "tests/app/conversations/WorkspaceSessionFixture.h"
#include "tests/app/shell/AppModelFixture.h"
#include "tests/support/SpinUntil.h"
#include "tests/support/doubles/AccessibilityAnnouncerDouble.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QEnterEvent>
#include <QtGui/QHelpEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QTreeView>

#include <QtGui/QAction>
#include <QtWidgets/QToolBar>

using velko::AgentChoice;
using velko::ConversationSelection;
using velko::SceneEnvironment;
using velko::WorkspaceRole;
using velko::WorkspaceSession;
using velko::WorkspaceWindow;

namespace {

class WorkspaceWindowTest : public sessiontest::WorkspaceSessionTest
{
protected:
    std::unique_ptr<WorkspaceWindow> window(const std::shared_ptr<WorkspaceSession> &session)
    {
        SceneEnvironment scene;
        scene.announcer = &announcer;
        auto made = std::make_unique<WorkspaceWindow>(scene, session);
        made->resize(1200, 800);
        return made;
    }

    static bool shown(const WorkspaceWindow &w, const QString &item) { return w.toolbarItem(item)->isVisible(); }

    static velko::WorkspaceNotice notice(const QString &title, bool transient)
    {
        velko::WorkspaceNotice n;
        n.title = title;
        n.message = QStringLiteral("Details");
        n.isTransient = transient;
        return n;
    }

    static QStringList buttonTexts(const QMessageBox *alert)
    {
        QStringList texts;
        for (const QAbstractButton *button : alert->buttons())
            texts.append(button->text());
        return texts;
    }

    // A root model on the test doubles (its bus routes the find command).
    std::shared_ptr<velko::AppModel> appModel()
    {
        velko::AppModel::Platform platform;
        platform.credentials = std::make_shared<velko::test::CredentialStoreDouble>();
        platform.preferences = preferences;
        platform.appleCredentials = std::make_shared<velko::test::AppleCredentialStateProvidingDouble>();
        platform.notifications = std::make_shared<velko::test::NoDesktopNotifications>();
        platform.updater = velko::makeModel<velko::AppUpdater>(velko::UpdateConfiguration{}, QStringLiteral("1.0"),
                                                               QStringLiteral("1"), preferences.get());
        platform.fileCache = []() { return std::shared_ptr<velko::FileByteCache>(); };
        platform.restoresAtStart = false;
        return velko::makeModel<velko::AppModel>(std::move(platform));
    }

    velko::test::AccessibilityAnnouncerDouble announcer;
};

TEST_F(WorkspaceWindowTest, TheToolbarFollowsTheSelection)
{
    const auto session = make();
    const auto w = window(session);
    QStringList order;
    for (const QAction *action : w->toolbar()->actions())
        if (!action->objectName().isEmpty())
            order.append(action->objectName());
    EXPECT_EQ(order, (QStringList{"sidebar", "newConversation", "permissions", "queuedMessages", "otherDrafts", "share",
                                  "inspector"}));

    // A page: no conversation items, and the inspector cannot be shown.
    session->setSelection(ConversationSelection::company());
    EXPECT_FALSE(shown(*w, "permissions"));
    EXPECT_FALSE(shown(*w, "share"));
    EXPECT_FALSE(shown(*w, "queuedMessages"));
    EXPECT_FALSE(shown(*w, "otherDrafts"));
    EXPECT_FALSE(w->toolbarItem("inspector")->isEnabled());
    EXPECT_EQ(w->toolbarItem("inspector")->text(), "Show Inspector");

    // The draft has a model: permissions and share appear; the inspector toggles.
    session->startNewConversation(std::optional<QString>());
    ASSERT_EQ(session->selection(), ConversationSelection::draft());
    EXPECT_TRUE(shown(*w, "permissions"));
    EXPECT_TRUE(shown(*w, "share"));
    ASSERT_TRUE(w->toolbarItem("inspector")->isEnabled());
    w->toolbarItem("inspector")->trigger();
    EXPECT_TRUE(w->showsInspector());
    EXPECT_EQ(w->toolbarItem("inspector")->text(), "Hide Inspector");

    // A draft set aside is offered under "Other Drafts".
    session->draftModel()->setDraftText(QStringLiteral("  \nPlan the offsite\nmore"));
    session->preserveDraft();
    session->startNewConversation(std::optional<QString>());
    ASSERT_EQ(session->preservedDrafts().size(), 1);
    EXPECT_TRUE(shown(*w, "otherDrafts"));
    // The sidebar button names what it does.
    EXPECT_EQ(w->toolbarItem("sidebar")->text(), "Hide Sidebar");
    w->toolbarItem("sidebar")->trigger();
    EXPECT_EQ(w->toolbarItem("sidebar")->text(), "Show Sidebar");
    EXPECT_FALSE(w->sidebarColumn()->isVisibleTo(w.get()));
}

TEST_F(WorkspaceWindowTest, TheCommandsFollowRoleKeyAndSelection)
{
    struct Case
    {
        const char *name;
        WorkspaceRole role;
        QSet<QString> scopes;
        bool canEdit;
        bool canDelete;
    };
    const QList<Case> cases = {
        {"viewer with every scope", WorkspaceRole::viewer(), {"*"}, false, false},
        {"developer", WorkspaceRole::developer(), {"sessions:write", "runs:create"}, true, false},
        {"owner without runs:create", WorkspaceRole::owner(), {"sessions:write"}, false, true},
        {"admin with every scope", WorkspaceRole::admin(), {"*"}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto session = make(identity(c.role, c.scopes));
        const auto w = window(session);
        const velko::WorkspaceActions actions = *w->workspaceActions();
        EXPECT_EQ(actions.canEdit, c.canEdit);
        EXPECT_EQ(actions.canDelete, c.canDelete);
        EXPECT_EQ(bool(actions.newProject), c.canEdit);
        EXPECT_EQ(actions.workspace, session.get());
    }

    const auto session = make();
    const auto w = window(session);
    session->startNewConversation(std::optional<QString>());
    velko::WorkspaceActions draft = *w->workspaceActions();
    EXPECT_TRUE(draft.canShowInspector && draft.isDraftSelected && draft.scalesContent);
    EXPECT_FALSE(draft.selectedId.has_value());
    EXPECT_FALSE(bool(draft.openSelectionInNewWindow));
    EXPECT_FALSE(bool(draft.showAgents)); // no "agents:read"

    session->setSelection(ConversationSelection::inbox());
    const velko::WorkspaceActions inbox = *w->workspaceActions();
    EXPECT_TRUE(inbox.scalesContent);
    EXPECT_FALSE(inbox.canShowInspector);
    EXPECT_FALSE(inbox == draft);
    session->setSelection(ConversationSelection::company());
    EXPECT_FALSE(w->workspaceActions()->scalesContent);

    // Opening the inspector through the commands picks its tab.
    session->setSelection(ConversationSelection::draft());
    draft.showInspectorPane(velko::InspectorTab::files);
    EXPECT_EQ(w->workspaceActions()->inspectorTab, velko::InspectorTab::files);
}

TEST_F(WorkspaceWindowTest, ATransientNoticeIsABannerThatClosesItselfUnlessThePointerRestsOnIt)
{
    const auto session = make();
    const auto w = window(session);
    w->show();
    session->setNotice(notice(QStringLiteral("Copied"), true));
    ASSERT_NE(w->noticeBanner(), nullptr);
    EXPECT_EQ(w->noticeAlert(), nullptr);
    ASSERT_FALSE(announcer.spoken.isEmpty());
    EXPECT_EQ(announcer.spoken.constLast().first, "Copied. Details");

    clock.advance(std::chrono::seconds(7));
    EXPECT_TRUE(session->notice().has_value());
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(session->notice().has_value());
    EXPECT_EQ(w->noticeBanner(), nullptr);

    // The pointer on the banner holds it; it goes at the next check after leaving.
    session->setNotice(notice(QStringLiteral("Saved"), true));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(w->noticeBanner(), &enter);
    clock.advance(std::chrono::seconds(20));
    EXPECT_TRUE(session->notice().has_value());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(w->noticeBanner(), &leave);
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(session->notice().has_value());

    // A newer notice replaces the banner; the older one's late dismissal keeps it.
    session->setNotice(notice(QStringLiteral("First"), true));
    QPointer<velko::TransientNoticeBanner> first = w->noticeBanner();
    QToolButton *close = first->closeButton();
    session->setNotice(notice(QStringLiteral("Second"), true));
    clock.advance(std::chrono::seconds(5));
    if (first)
        close->click();
    ASSERT_TRUE(session->notice().has_value());
    EXPECT_EQ(session->notice()->title, "Second");
    clock.advance(std::chrono::seconds(3));
    EXPECT_FALSE(session->notice().has_value());
}

TEST_F(WorkspaceWindowTest, ANoticeThatStaysIsAnAlertWithItsAction)
{
    const auto session = make();
    const auto w = window(session);
    w->show();
    int performed = 0;
    velko::WorkspaceNotice withAction = notice(QStringLiteral("Conversation Not Available"), false);
    withAction.action = velko::WorkspaceNotice::Action{QStringLiteral("Review Queued Messages…"), true,
                                                       [&performed]() { ++performed; }};
    session->setNotice(withAction);
    EXPECT_EQ(w->noticeBanner(), nullptr);
    ASSERT_NE(w->noticeAlert(), nullptr);
    EXPECT_EQ(w->noticeAlert()->text(), "Conversation Not Available");
    EXPECT_EQ(buttonTexts(w->noticeAlert()), (QStringList{"Review Queued Messages…", "Cancel"}));
    QTest::keyClick(w->noticeAlert(), Qt::Key_Return);
    EXPECT_EQ(performed, 1);
    EXPECT_FALSE(session->notice().has_value());

    session->setNotice(notice(QStringLiteral("Done"), false));
    ASSERT_NE(w->noticeAlert(), nullptr);
    EXPECT_EQ(buttonTexts(w->noticeAlert()), QStringList{"OK"});
    QTest::keyClick(w->noticeAlert(), Qt::Key_Escape);
    EXPECT_FALSE(session->notice().has_value());
}

TEST_F(WorkspaceWindowTest, TheWindowInFrontIsWhereDecisionsShowAndItRefreshesAfterAMinuteAway)
{
    velko::AppModel::Platform platform;
    platform.credentials = std::make_shared<velko::test::CredentialStoreDouble>();
    platform.preferences = preferences;
    platform.appleCredentials = std::make_shared<velko::test::AppleCredentialStateProvidingDouble>();
    platform.notifications = std::make_shared<velko::test::NoDesktopNotifications>();
    platform.updater = velko::makeModel<velko::AppUpdater>(velko::UpdateConfiguration{}, QStringLiteral("1.0"),
                                                           QStringLiteral("1"), preferences.get());
    platform.fileCache = []() { return std::shared_ptr<velko::FileByteCache>(); };
    platform.restoresAtStart = false;
    const auto app = velko::makeModel<velko::AppModel>(std::move(platform));
    SceneEnvironment scene;
    scene.model = app.get();

    const auto first = make();
    const auto second = make();
    start(first, ConversationSelection::company());
    start(second, ConversationSelection::company());
    auto front = std::make_unique<WorkspaceWindow>(scene, first);
    WorkspaceWindow back(scene, second);
    for (WorkspaceWindow *w : {front.get(), &back}) {
        w->resize(1200, 800);
        w->show();
    }
    const auto activate = [](WorkspaceWindow &w) {
        w.activateWindow();
        return velkotest::spinUntil([&] { return w.activity()->isActive(); }, std::chrono::seconds(5));
    };
    ASSERT_TRUE(activate(*front));
    EXPECT_TRUE(first->isWindowActive);
    app->decisions()->show(velko::Destination::inbox());
    EXPECT_EQ(first->selection(), ConversationSelection::inbox());

    // The most recently activated window wins, and keeps its place when the other goes.
    const qsizetype listsBefore = listRequests();
    ASSERT_TRUE(activate(back));
    EXPECT_FALSE(first->isWindowActive);
    front.reset();
    app->decisions()->show(velko::Destination::inbox());
    EXPECT_EQ(second->selection(), ConversationSelection::inbox());
    // Coming to the front within a minute of opening refreshes nothing.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(listRequests(), listsBefore);

    // After more than a minute away, coming back refreshes the lists once.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(velkotest::spinUntil([&] { return !back.activity()->isActive(); }, std::chrono::seconds(5)));
    clock.advance(std::chrono::seconds(61));
    ASSERT_TRUE(activate(back));
    EXPECT_TRUE(velkotest::spinUntil([&] { return listRequests() > listsBefore; }, std::chrono::seconds(5)));
}

TEST_F(WorkspaceWindowTest, CtrlFCtrlNAndCtrlQWorkFromAnywhereInTheWindowButNotInASheet)
{
    const auto app = appModel();
    SceneEnvironment scene;
    scene.model = app.get();
    scene.announcer = &announcer;
    const auto session = make();
    start(session, ConversationSelection::company());
    WorkspaceWindow w(scene, session);
    w.resize(1200, 800);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(velkotest::spinUntil([&] { return w.activity()->isActive(); }, std::chrono::seconds(5)));

    // Ctrl+F on a page with the sidebar hidden: the sidebar comes back and its search takes the focus.
    w.toggleSidebar();
    ASSERT_FALSE(w.sidebarColumn()->isVisibleTo(&w));
    w.detail()->setFocus();
    QTest::keyClick(w.detail(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(w.sidebarColumn()->isVisibleTo(&w));
    auto *search = w.sidebarColumn()->findChild<velko::NativeSearchField *>();
    ASSERT_NE(search, nullptr);
    EXPECT_TRUE(velkotest::spinUntil([&] { return search->hasFocus(); }, std::chrono::seconds(5)));

    // A sheet over the window keeps its keys: Ctrl+N in its field starts nothing.
    {
        QDialog sheet(&w);
        auto *field = new QLineEdit(&sheet);
        sheet.show();
        sheet.activateWindow();
        field->setFocus();
        ASSERT_TRUE(velkotest::spinUntil([&] { return field->hasFocus(); }, std::chrono::seconds(5)));
        QTest::keyClick(field, Qt::Key_N, Qt::ControlModifier);
        EXPECT_EQ(session->selection(), ConversationSelection::company());
    }
    w.activateWindow();
    ASSERT_TRUE(velkotest::spinUntil([&] { return w.activity()->isActive(); }, std::chrono::seconds(5)));

    // Ctrl+N from the conversation list opens the draft of a new conversation.
    auto *list = w.sidebarColumn()->findChild<QTreeView *>();
    ASSERT_NE(list, nullptr);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(session->selection(), ConversationSelection::draft());

    // Ctrl+Q quits through the one quit path, which asks about the unsent work first.
    app->addUnsentWorkSource([]() { return QStringList{QStringLiteral("Plan the offsite")}; });
    QSignalSpy asked(app.get(), &velko::AppModel::quitConfirmationNeeded);
    QSignalSpy approved(app.get(), &velko::AppModel::quitApproved);
    QTest::keyClick(w.detail(), Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(velkotest::spinUntil([&] { return asked.size() == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(asked.at(0).at(0).toStringList(), QStringList{QStringLiteral("Plan the offsite")});
    EXPECT_TRUE(approved.isEmpty());
    app->answerQuit(false);
}

TEST_F(WorkspaceWindowTest, NewConversationKeyFollowsWhetherThePersonMayStartOne)
{
    const auto session = make(identity(WorkspaceRole::viewer(), {"*"}));
    start(session, ConversationSelection::company());
    const auto w = window(session);
    w->show();
    w->activateWindow();
    ASSERT_TRUE(velkotest::spinUntil([&] { return w->isActiveWindow(); }, std::chrono::seconds(5)));
    w->detail()->setFocus();
    QTest::keyClick(w->detail(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(session->selection(), ConversationSelection::company());
}

TEST_F(WorkspaceWindowTest, APausedCompanyShowsItsBarAboveTheDetail)
{
    server.on("GET", "/api/v1/health",
              sessiontest::ScriptedReply::json(200, R"({"capabilities":["company_profile","company_pause"]})"));
    server.on(
        "GET", "/api/v1/tenants/me/company",
        sessiontest::ScriptedReply::json(200, R"({"company_id":"c1","name":"Acme","status":"paused","version":3})"));
    const auto session = make();
    SceneEnvironment scene;
    scene.views.pausedBar = [](const velko::WorkspaceViewContext &, QWidget *parent) -> QWidget * {
        return new QLabel(QStringLiteral("Paused"), parent);
    };
    WorkspaceWindow w(scene, session);
    w.show();
    session->setSelection(ConversationSelection::inbox());
    EXPECT_FALSE(w.showsPausedBar());
    run(session->company()->refresh());
    EXPECT_TRUE(w.showsPausedBar());
    ASSERT_NE(w.pausedBar(), nullptr);
    // The company page shows it only until its overview has loaded.
    session->setSelection(ConversationSelection::company());
    EXPECT_TRUE(w.showsPausedBar());
    session->startNewConversation(std::optional<QString>());
    EXPECT_TRUE(w.showsPausedBar());
}

TEST_F(WorkspaceWindowTest, TheDisabledPauseItemSaysWhoMayPauseWhenThePointerRestsOnIt)
{
    server.on("GET", "/api/v1/health",
              sessiontest::ScriptedReply::json(200, R"({"capabilities":["company_profile","company_pause"]})"));
    server.on(
        "GET", "/api/v1/tenants/me/company",
        sessiontest::ScriptedReply::json(200, R"({"company_id":"c1","name":"Acme","status":"active","version":3})"));
    const auto app = appModel();
    const auto session = make(); // a developer: may not pause the company
    run(session->company()->refresh());
    velko::WorkspaceMenu menu(*app, session->identity(), session->company(), {});
    QMenu *companyMenu = menu.companyMenu();
    companyMenu->popup(QPoint(0, 0));
    ASSERT_TRUE(velkotest::spinUntil([&] { return companyMenu->isVisible(); }, std::chrono::seconds(5)));
    const auto *pause = companyMenu->findChild<QAction *>(QStringLiteral("pauseCompany"));
    ASSERT_NE(pause, nullptr);
    EXPECT_FALSE(pause->isEnabled());

    const QPoint at = companyMenu->actionGeometry(const_cast<QAction *>(pause)).center();
    QHelpEvent hover(QEvent::ToolTip, at, companyMenu->mapToGlobal(at));
    QCoreApplication::sendEvent(companyMenu, &hover);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "Administrators and the owner pause and resume the company.");
    QToolTip::hideText();
    companyMenu->close();
}

TEST_F(WorkspaceWindowTest, TheQueuedMessagesReviewOpensOverAnyPageAndClosingItEndsTheReview)
{
    const auto session = make();
    SceneEnvironment scene;
    scene.views.queuedRecoveryReview = velko::WorkspaceViews::standard().queuedRecoveryReview;
    WorkspaceWindow w(scene, session);
    w.show();
    session->setSelection(ConversationSelection::company());
    velko::QueuedConversationRecovery recovery;
    recovery.id = QStringLiteral("gone");
    recovery.agentID = QStringLiteral("a1");
    recovery.messages = {velko::QueuedFollowUp::make(QStringLiteral("Send the draft to legal"), {},
                                                     QStringLiteral("a1"), QDateTime::currentDateTimeUtc())};

    // No conversation has been shown in this window: the review still opens.
    session->setQueuedRecoveryReview(recovery);
    ASSERT_NE(w.recoveryReviewSheet(), nullptr);
    EXPECT_TRUE(w.recoveryReviewSheet()->isVisible());
    EXPECT_EQ(w.recoveryReviewSheet()->windowTitle(), "Queued Messages");
    QTest::keyClick(w.recoveryReviewSheet(), Qt::Key_Escape);
    EXPECT_FALSE(session->queuedRecoveryReview().has_value());
    EXPECT_TRUE(velkotest::spinUntil([&] { return w.recoveryReviewSheet() == nullptr; }, std::chrono::seconds(2)));

    // The session ending the review closes the sheet.
    session->setQueuedRecoveryReview(recovery);
    ASSERT_NE(w.recoveryReviewSheet(), nullptr);
    session->setQueuedRecoveryReview(std::nullopt);
    EXPECT_EQ(w.recoveryReviewSheet(), nullptr);
}

TEST_F(WorkspaceWindowTest, APausesResultShowsOnceAfterThePauseSheetHasClosed)
{
    server.on("GET", "/api/v1/health",
              sessiontest::ScriptedReply::json(200, R"({"capabilities":["company_profile","company_pause"]})"));
    server.on("POST", "/api/v1/tenants/me/company/pause",
              sessiontest::ScriptedReply::json(
                  200, R"({"company_id":"c1","name":"Acme","status":"paused","version":4,)"
                       R"("pause_scope":{"items":[],"schedules_held":2,"runs_cancelled":["r1","r2","r3"]}})"));
    const auto session = make(identity(WorkspaceRole::owner(), {QStringLiteral("*")}));
    SceneEnvironment scene;
    scene.views.pauseCompany = [](const velko::WorkspaceViewContext &, QWidget *parent) -> QDialog * {
        auto *sheet = new QDialog(parent);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        return sheet;
    };
    QList<qint64> shownResults;
    scene.views.pauseResult = [&shownResults](const velko::WorkspaceViewContext &,
                                              const velko::CompanyPauseScope &scope, QWidget *parent) -> QDialog * {
        shownResults.append(scope.runsCancelled);
        auto *sheet = new QDialog(parent);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        return sheet;
    };
    WorkspaceWindow w(scene, session);
    w.show();

    w.requestPauseCompany();
    run(session->company()->pause());
    ASSERT_TRUE(session->company()->lastPauseScope().has_value());
    EXPECT_TRUE(shownResults.isEmpty()) << "the result waits for the pause sheet";
    auto *pauseSheet = w.findChild<QDialog *>();
    ASSERT_NE(pauseSheet, nullptr);
    pauseSheet->reject();
    ASSERT_TRUE(velkotest::spinUntil([&] { return w.pauseResultSheet() != nullptr; }, std::chrono::seconds(2)));
    EXPECT_EQ(shownResults, QList<qint64>{3});

    // Closing the result forgets it: it never shows again.
    w.pauseResultSheet()->reject();
    EXPECT_FALSE(session->company()->lastPauseScope().has_value());
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(w.pauseResultSheet(), nullptr);
    EXPECT_EQ(shownResults.size(), 1);
}

TEST(NewConversationTitles, SharedNamesCarryTheAgentsIdentifier)
{
    const QList<AgentChoice> choices = {
        {QStringLiteral("agent-research-1"), QStringLiteral("Research"), false},
        {QStringLiteral("r2"), QStringLiteral("Research"), false},
        {QStringLiteral("agent-quill"), QStringLiteral("Quill"), false},
    };
    EXPECT_EQ(WorkspaceWindow::newConversationTitles(choices),
              (QStringList{"Research · agent-re", "Research · r2", "Quill"}));
}

TEST(NewConversationTitles, OnlyWritersWithBothScopesMayStartConversations)
{
    struct Case
    {
        WorkspaceRole role;
        QSet<QString> scopes;
        bool may;
    };
    const QList<Case> cases = {
        {WorkspaceRole::developer(), {"sessions:write"}, false},
        {WorkspaceRole::developer(), {"sessions:write", "runs:create"}, true},
        {WorkspaceRole::developer(), {"*"}, true},
        {WorkspaceRole::viewer(), {"*"}, false},
    };
    for (const Case &c : cases) {
        velko::Identity identity;
        identity.role = c.role;
        identity.scopes = c.scopes;
        EXPECT_EQ(WorkspaceWindow::mayStartConversations(identity), c.may) << c.scopes.values().join(',').toStdString();
    }
}

} // namespace
