// The root view as a person meets it at launch: the screen of each sign-in
// phase, its buttons and keys, and the quit alert.
#include "app/views/shell/RootView.h"

#include "app/auth/AuthController.h"
#include "app/views/shell/AppDelegate.h"
#include "app/views/shell/PhaseScreens.h"
#include "app/views/signin/SignInView.h"
#include "tests/app/shell/AppModelFixture.h"
#include "tests/support/demo/DemoPlatform.h"

#include <QtCore/QFile>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

using velko::AppDelegate;
using velko::AuthFailureView;
using velko::AuthPhase;
using velko::RootView;
using velko::test::ScriptedReply;

namespace {

QStringList visibleButtons(const QWidget *screen)
{
    QStringList texts;
    for (const QPushButton *button : screen->findChildren<QPushButton *>())
        if (button->isVisibleTo(screen))
            texts.append(button->text());
    return texts;
}

class RootViewTest : public velko::test::AppModelFixture
{
protected:
    void beforeTearDown() override
    {
        delegate.reset();
        root.reset();
    }

    void show()
    {
        root = std::make_unique<RootView>(*model, []() {});
        root->resize(640, 480);
        root->show();
    }

    QByteArray me() const
    {
        return R"({"tenant":{"tenant_id":"t1","name":"Acme","slug":"acme","plan":"team"},"role":"owner",)"
               R"("scopes":["*"],"auth_method":"api_key","memberships":[]})";
    }

    // Opens the sign-in screen's key section and types a key into it.
    QLineEdit *typeKey(const QString &key)
    {
        auto *signIn = qobject_cast<velko::SignInView *>(root->screen());
        if (!signIn->isKeySectionExpanded())
            QTest::mouseClick(signIn->keyDisclosure(), Qt::LeftButton);
        QTest::keyClicks(signIn->keyField(), key);
        return signIn->keyField();
    }

    std::unique_ptr<RootView> root;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(RootViewTest, AnEmptyKeyringShowsTheSignInScreenWithoutARequest)
{
    make();
    show();
    ASSERT_TRUE(spin([&] { return qobject_cast<velko::SignInView *>(root->screen()) != nullptr; }));
    settle();
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(model->openWindowCount(), 1);
    EXPECT_TRUE(model->hasOpenMainWindowAction());
    root->hide();
    EXPECT_EQ(model->openWindowCount(), 0);
}

TEST_F(RootViewTest, APlatformThatCannotAnswerOffersTryAgainAndSignOut)
{
    store->keys.insert(velko::CredentialSlot::workspace(QStringLiteral("t1")), QStringLiteral("vk_abc_s3cr3t"));
    preferences->setValue(QStringLiteral("auth.lastTenantId"), QStringLiteral("t1"));
    server.on("GET", "/api/v1/me", ScriptedReply::empty(503));
    make();
    show();
    ASSERT_TRUE(spin([&] { return qobject_cast<AuthFailureView *>(root->screen()) != nullptr; }))
        << int(model->auth()->phase().kind());
    settle();
    QStringList buttons = visibleButtons(root->screen());
    ASSERT_GE(buttons.size(), 3);
    EXPECT_EQ(buttons[0], "Try Again");
    EXPECT_EQ(buttons[1], "Sign Out");
    // Only company keys are stored: no way back to a company list.
    EXPECT_FALSE(buttons.contains("Back to Companies"));

    // Try Again asks once more; now the platform answers.
    server.on("GET", "/api/v1/me", ScriptedReply::json(200, me()));
    server.on("GET", "/api/v1/tenants/me",
              ScriptedReply::json(200, R"({"tenant_id":"t1","name":"Acme","slug":"acme","status":"active",)"
                                       R"("created_at":"2025-01-01T00:00:00Z","updated_at":"2025-01-01T00:00:00Z",)"
                                       R"("head_agent_id":"agent-1"})"));
    const qsizetype before = server.requestsTo("GET", "/api/v1/me").size();
    QTest::mouseClick(root->screen()->findChildren<QPushButton *>().first(), Qt::LeftButton);
    ASSERT_TRUE(spin([&] { return model->auth()->phase().is(AuthPhase::Kind::awaitingAIConsent); }));
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/me").size(), before + 1);
}

TEST_F(RootViewTest, SignOutOnTheFailureScreenReturnsToTheSignInScreen)
{
    store->keys.insert(velko::CredentialSlot::workspace(QStringLiteral("t1")), QStringLiteral("vk_abc_s3cr3t"));
    preferences->setValue(QStringLiteral("auth.lastTenantId"), QStringLiteral("t1"));
    server.on("GET", "/api/v1/me", ScriptedReply::empty(503));
    make();
    show();
    ASSERT_TRUE(spin([&] { return qobject_cast<AuthFailureView *>(root->screen()) != nullptr; }));
    QPushButton *signOut = nullptr;
    for (QPushButton *button : root->screen()->findChildren<QPushButton *>())
        if (button->text() == QLatin1String("Sign Out"))
            signOut = button;
    ASSERT_NE(signOut, nullptr);
    QTest::mouseClick(signOut, Qt::LeftButton);
    ASSERT_TRUE(spin([&] { return qobject_cast<velko::SignInView *>(root->screen()) != nullptr; }));
    EXPECT_TRUE(model->auth()->phase().is(AuthPhase::Kind::signedOut));
    // Signing out forgot the company's key.
    EXPECT_TRUE(store->keys.isEmpty());
}

TEST_F(RootViewTest, AFailedCompanySwitchIsAnAlertWhoseOKEndsTheFailure)
{
    make(false);
    show();
    const velko::AppError refused = velko::AppError::classify(403);
    model->auth()->setWorkspaceSwitch(velko::WorkspaceSwitchState::failed(refused));
    auto alert = [&]() -> QMessageBox * {
        for (QMessageBox *box : root->findChildren<QMessageBox *>())
            if (box->isVisible())
                return box;
        return nullptr;
    };
    ASSERT_TRUE(spin([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->text(), refused.title());
    EXPECT_EQ(alert()->informativeText(), refused.message());
    ASSERT_EQ(alert()->buttons().size(), 1);
    EXPECT_EQ(alert()->buttons().first()->text(), "OK");
    QTest::mouseClick(alert()->buttons().first(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(spin([&] { return alert() == nullptr; }));
    EXPECT_EQ(model->auth()->workspaceSwitch().kind, velko::WorkspaceSwitchState::Kind::idle);

    // A switch that started meanwhile keeps its state when the old alert closes.
    model->auth()->setWorkspaceSwitch(velko::WorkspaceSwitchState::failed(refused));
    ASSERT_TRUE(spin([&] { return alert() != nullptr; }));
    QMessageBox *shown = alert();
    model->auth()->setWorkspaceSwitch(velko::WorkspaceSwitchState::switching(QStringLiteral("t2")));
    QTest::keyClick(shown, Qt::Key_Escape);
    ASSERT_TRUE(spin([&] { return alert() == nullptr; }));
    EXPECT_EQ(model->auth()->workspaceSwitch().kind, velko::WorkspaceSwitchState::Kind::switching);
}

TEST_F(RootViewTest, TheDemoPlatformsKeySignsInThroughConsentToTheCompany)
{
    velko::test::DemoPlatform demo;
    qputenv("VRAX_BASE_URL", demo.url().toString().toUtf8());
    make();
    show();
    ASSERT_TRUE(spin([&] { return qobject_cast<velko::SignInView *>(root->screen()) != nullptr; }));
    QLineEdit *field = typeKey(demo.key());
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(spin([&] { return model->auth()->phase().is(AuthPhase::Kind::awaitingAIConsent); }));
    ASSERT_TRUE(spin([&] { return visibleButtons(root->screen()).contains("Allow"); }));
    for (QPushButton *button : root->screen()->findChildren<QPushButton *>())
        if (button->text() == QLatin1String("Allow"))
            QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(model->auth()->phase().is(AuthPhase::Kind::ready));
    EXPECT_EQ(model->auth()->phase().identity()->workspace.name, "Demo Company");
    EXPECT_EQ(model->auth()->phase().identity()->workspace.headAgentId, "agent-ada");
    root.reset();
    model.reset();
    settle();
    velko::test::LoopbackServer::releaseClientConnections(*transport->networkAccessManager());
}

TEST_F(RootViewTest, MainWindowsAreNamedInOrderAndShareTheRoutersOfTheApplication)
{
    make(false);
    delegate = std::make_unique<AppDelegate>(model, velko::SceneEnvironment{});
    velko::MainSceneWindow *first = delegate->openMainWindow();
    ASSERT_TRUE(spin([&] { return model->openWindowCount() == 1; }));
    // A window is open: asking for one brings it forward instead of opening another.
    model->showMainWindow();
    EXPECT_EQ(delegate->mainWindows().size(), 1);
    velko::MainSceneWindow *second = delegate->openMainWindow();
    EXPECT_EQ(first->objectName(), "main");
    EXPECT_EQ(second->objectName(), "main-2");
    EXPECT_EQ(second->environment().callbacks, &model->callbacks());
    EXPECT_EQ(second->environment().model, model.get());
    ASSERT_TRUE(spin([&] { return model->openWindowCount() == 2; }));
    second->close();
    ASSERT_TRUE(spin([&] { return model->openWindowCount() == 1; }));
}

TEST_F(RootViewTest, EscapeCancelsASignInUnderWay)
{
    server.on("GET", "/api/v1/me", ScriptedReply::json(200, me()).after(std::chrono::seconds(1)));
    make();
    show();
    ASSERT_TRUE(spin([&] { return qobject_cast<velko::SignInView *>(root->screen()) != nullptr; }));
    QLineEdit *field = typeKey(QStringLiteral("vk_abc_s3cr3t"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(spin([&] { return qobject_cast<velko::AuthenticatingView *>(root->screen()) != nullptr; }));
    EXPECT_TRUE(visibleButtons(root->screen()).contains("Cancel"));
    QTest::keyClick(root->screen(), Qt::Key_Escape);
    ASSERT_TRUE(spin([&] { return model->auth()->phase().is(AuthPhase::Kind::signedOut); }));
    ASSERT_TRUE(spin([&] { return qobject_cast<velko::SignInView *>(root->screen()) != nullptr; }));
}

TEST_F(RootViewTest, QueuedMessagesThatCannotBeSavedAskBeforeQuittingAndEscapeKeepsTheApplication)
{
    // The queue folder lies under a file: nothing can be written there.
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    velko::ConversationFollowUpQueues blocked{nullptr, dir.filePath(QStringLiteral("blocked/FollowUpQueues"))};
    auto queue = blocked.queue(QStringLiteral("p1"), QStringLiteral("w1"), QStringLiteral("s1"),
                               vrax::VRAXClient(vrax::Configuration{}, transport));
    ASSERT_TRUE(spin([&] { return queue->storageTaskCount() == 0; }));
    queue->enqueue(QStringLiteral("Send the quarterly report"), {}, std::nullopt);
    ASSERT_TRUE(spin([&] { return queue->storageTaskCount() == 0; }));

    velko::AppModel::Platform p;
    p.credentials = store;
    p.preferences = preferences;
    p.appleCredentials = std::make_shared<velko::test::AppleCredentialStateProvidingDouble>();
    p.notifications = std::make_shared<velko::test::NoDesktopNotifications>();
    p.followUpQueues = &blocked;
    p.staging = &staging;
    p.fileCache = []() { return std::shared_ptr<velko::FileByteCache>(); };
    p.restoresAtStart = false;
    model = velko::makeModel<velko::AppModel>(std::move(p));
    delegate = std::make_unique<AppDelegate>(model, velko::SceneEnvironment{});
    delegate->openMainWindow();
    QSignalSpy ready(delegate.get(), &AppDelegate::readyToQuit);

    model->requestQuit();
    ASSERT_TRUE(spin([&] { return delegate->quitAlert() != nullptr && delegate->quitAlert()->isVisible(); }));
    QMessageBox *alert = delegate->quitAlert();
    EXPECT_EQ(alert->text(), "Couldn't Save Queued Messages");
    EXPECT_TRUE(alert->informativeText().contains("“Send the quarterly report”"));
    QStringList buttons;
    for (const QAbstractButton *button : alert->buttons())
        buttons.append(button->text());
    EXPECT_TRUE(buttons.contains("Cancel") && buttons.contains("Quit Anyway"));

    QTest::keyClick(alert, Qt::Key_Escape);
    ASSERT_TRUE(spin([&] { return !model->isWaitingForQuit(); }));
    settle();
    EXPECT_TRUE(ready.isEmpty());
    EXPECT_FALSE(queue->isWaitingForQuit());

    // Asked again, "Quit Anyway" lets the application end.
    model->requestQuit();
    ASSERT_TRUE(spin([&] { return delegate->quitAlert() != nullptr && delegate->quitAlert()->isVisible(); }));
    for (QAbstractButton *button : delegate->quitAlert()->buttons())
        if (button->text() == QLatin1String("Quit Anyway"))
            QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(spin([&] { return !ready.isEmpty(); }));
}

} // namespace
