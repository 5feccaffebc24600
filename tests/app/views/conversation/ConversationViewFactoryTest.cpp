// The conversation the window opens: it gets the sign-in and settings
// recovery that error banners and rows offer, and shows agent details only
// when the person stored that choice.
#include "app/auth/AuthController.h"
#include "app/conversations/WorkspaceSession.h"
#include "app/views/conversation/ConversationView.h"
#include "app/views/shell/AppDelegate.h"
#include "app/views/shell/MainWindow.h"
#include "app/views/shell/RootView.h"
#include "app/views/shell/WorkspaceWindow.h"
#include "app/views/signin/SignInView.h"
#include "tests/app/shell/AppModelFixture.h"
#include "tests/support/demo/DemoPlatform.h"

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace {

class ConversationViewFactoryTest : public velko::test::AppModelFixture
{
protected:
    void SetUp() override { qputenv("VRAX_BASE_URL", demo.url().toString().toUtf8()); }
    void beforeTearDown() override
    {
        delegate.reset();
        settle();
    }

    // Signs in with the demo key; the company's window.
    velko::WorkspaceWindow *signIn()
    {
        make();
        delegate = std::make_unique<velko::AppDelegate>(model, velko::SceneEnvironment{});
        velko::MainSceneWindow *window = delegate->openMainWindow();
        window->resize(1200, 800);
        velko::SignInView *screen = nullptr;
        if (!spin([&] { return (screen = qobject_cast<velko::SignInView *>(window->rootView()->screen())); }))
            return nullptr;
        screen->keyDisclosure()->click();
        QTest::keyClicks(screen->keyField(), demo.key());
        QTest::keyClick(screen->keyField(), Qt::Key_Return);
        if (!spin([&] { return model->auth()->phase().is(velko::AuthPhase::Kind::awaitingAIConsent); }))
            return nullptr;
        model->auth()->grantAIConsent();
        velko::WorkspaceWindow *workspace = nullptr;
        spin([&] {
            const auto *main = qobject_cast<velko::MainWindow *>(window->rootView()->screen());
            return main && (workspace = main->workspaceWindow()) && workspace->session()->selection();
        });
        return workspace;
    }

    // Opens the draft of a new conversation afresh; its view.
    velko::ConversationView *openDraft(velko::WorkspaceWindow *workspace)
    {
        workspace->session()->setSelection(velko::ConversationSelection::company());
        spin([&] { return !qobject_cast<velko::ConversationView *>(workspace->detail()); });
        workspace->session()->setSelection(velko::ConversationSelection::draft());
        velko::ConversationView *view = nullptr;
        spin([&] { return (view = qobject_cast<velko::ConversationView *>(workspace->detail())) != nullptr; });
        return view;
    }

    velko::test::DemoPlatform demo;
    std::unique_ptr<velko::AppDelegate> delegate;
};

TEST_F(ConversationViewFactoryTest, TheConversationGetsSignInRecoveryAndTheStoredAgentDetailsChoice)
{
    const struct
    {
        QVariant stored;
        bool shows;
    } cases[] = {{QVariant(true), true}, {QVariant(false), false}, {QVariant(), false}};
    velko::WorkspaceWindow *workspace = signIn();
    ASSERT_TRUE(workspace);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        preferences->setValue(QStringLiteral("transcript.showsAgentDetails"), c.stored);
        velko::ConversationView *view = openDraft(workspace);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->environment().showsAgentDetails, c.shows);
        const velko::ErrorViewEnvironment &errors = view->environment().errors;
        EXPECT_TRUE(errors.signedInClient) << "\"Sign In Again\" and \"Enter Code…\" need the signed-in client";
        EXPECT_TRUE(errors.verifyCode);
        EXPECT_TRUE(errors.signOut);
        EXPECT_TRUE(errors.preferences);
    }
}

} // namespace
