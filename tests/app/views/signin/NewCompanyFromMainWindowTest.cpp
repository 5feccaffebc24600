// The main window's "New Company…" and "Invitations" against the demo
// platform: each opens its sheet over the window, the new-company sheet with
// the window's company, so the demo's templates are offered.
#include "app/auth/AuthController.h"
#include "app/company/CompanyModel.h"
#include "app/conversations/WorkspaceSession.h"
#include "app/views/shell/AppDelegate.h"
#include "app/views/shell/MainSceneWindow.h"
#include "app/views/shell/MainWindow.h"
#include "app/views/shell/RootView.h"
#include "app/views/shell/WorkspaceWindow.h"
#include "app/views/signin/CreateWorkspaceSheet.h"
#include "app/views/signin/InvitationList.h"
#include "app/views/signin/SignInView.h"
#include "tests/app/shell/AppModelFixture.h"
#include "tests/support/demo/DemoPlatform.h"

#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace velko::test {
namespace {

class NewCompanyFromMainWindowTest : public AppModelFixture
{
protected:
    void SetUp() override { qputenv("VRAX_BASE_URL", demo.url().toString().toUtf8()); }
    void beforeTearDown() override
    {
        delegate.reset();
        settle();
    }

    // The demo company open in a main window, signed in with the demo key.
    WorkspaceWindow *openCompany()
    {
        make();
        delegate = std::make_unique<AppDelegate>(model, SceneEnvironment{});
        MainSceneWindow *window = delegate->openMainWindow();
        window->resize(1200, 800);
        SignInView *screen = nullptr;
        if (!spin([&] { return (screen = qobject_cast<SignInView *>(window->rootView()->screen())); }))
            return nullptr;
        screen->keyDisclosure()->click();
        QTest::keyClicks(screen->keyField(), demo.key());
        QTest::keyClick(screen->keyField(), Qt::Key_Return);
        if (!spin([&] { return model->auth()->phase().is(AuthPhase::Kind::awaitingAIConsent); }))
            return nullptr;
        model->auth()->grantAIConsent();
        WorkspaceWindow *workspace = nullptr;
        spin([&] {
            const auto *main = qobject_cast<MainWindow *>(window->rootView()->screen());
            workspace = main ? main->workspaceWindow() : nullptr;
            return workspace != nullptr;
        });
        return workspace;
    }

    DemoPlatform demo;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(NewCompanyFromMainWindowTest, TheWindowOpensTheNewCompanySheetWithItsCompanysTemplates)
{
    WorkspaceWindow *workspace = openCompany();
    ASSERT_TRUE(workspace);
    ASSERT_TRUE(spin([&] { return workspace->session()->company()->offersTemplates(); }));
    workspace->showNewCompany();
    CreateWorkspaceSheet *sheet = nullptr;
    ASSERT_TRUE(spin([&] {
        sheet = workspace->findChild<CreateWorkspaceSheet *>();
        return sheet && sheet->isVisible();
    }));
    EXPECT_TRUE(sheet->isModal() || sheet->windowModality() == Qt::WindowModal);
    ASSERT_TRUE(spin([&] { return sheet->templatePicker()->count() == 3; }));
    EXPECT_EQ(sheet->templatePicker()->itemText(1), QStringLiteral("Local Newsroom"));
    sheet->cancelButton()->click();
    ASSERT_TRUE(spin([&] { return workspace->findChild<CreateWorkspaceSheet *>() == nullptr; }))
        << "the sheet is deleted once it closes";

    workspace->showInvitations();
    InvitationsSheet *invitations = nullptr;
    ASSERT_TRUE(spin([&] {
        invitations = workspace->findChild<InvitationsSheet *>();
        return invitations && invitations->isVisible();
    }));
    EXPECT_EQ(invitations->emptyLabel()->text(), QStringLiteral("No invitations are waiting for you."));
}

} // namespace
} // namespace velko::test
