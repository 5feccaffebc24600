// Each sign-in screen drawn as it is first seen, at text scale 1.0 and 1.5,
// compared with the pictures under golden/ within a tolerance.
// VELKO_UPDATE_GOLDEN=1 writes new ones.
#include "app/views/components/ScaledFont.h"
#include "app/views/signin/AIConsentView.h"
#include "app/views/signin/CreateWorkspaceSheet.h"
#include "app/views/signin/EmailCodeSheet.h"
#include "app/views/signin/InvitationList.h"
#include "app/views/signin/SignInView.h"
#include "app/views/signin/WorkspacePickerView.h"
#include "app/views/signin/WorkspaceProvisioningView.h"
#include "tests/app/views/signin/SignInScreensFixture.h"
#include "tests/support/app/GoldenImage.h"

#include <QtGui/QFont>
#include <QtGui/QPalette>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

namespace velko::test {
namespace {

WorkspaceSummary goldenCompany(const QString &id, const QString &name, bool accessible, qint64 members)
{
    WorkspaceSummary w;
    w.id = id;
    w.name = name;
    w.plan = QStringLiteral("team");
    w.role = WorkspaceRole::owner();
    w.memberCount = members;
    w.isAccessible = accessible;
    return w;
}

class SignInGoldenImage : public SignInScreensFixture
{
protected:
    void SetUp() override
    {
        SignInScreensFixture::SetUp();
        m_font = QApplication::font();
        m_palette = QApplication::palette();
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        QPalette light;
        light.setColor(QPalette::Window, QColor(0xEC, 0xEC, 0xEC));
        light.setColor(QPalette::WindowText, Qt::black);
        light.setColor(QPalette::Base, Qt::white);
        light.setColor(QPalette::Text, Qt::black);
        light.setColor(QPalette::Button, QColor(0xEC, 0xEC, 0xEC));
        light.setColor(QPalette::ButtonText, Qt::black);
        light.setColor(QPalette::Highlight, QColor(0x00, 0x64, 0xE1));
        light.setColor(QPalette::Link, QColor(0x00, 0x64, 0xE1));
        QApplication::setPalette(light);
        make(false);
    }
    void TearDown() override
    {
        QApplication::setFont(m_font);
        QApplication::setPalette(m_palette);
        SignInScreensFixture::TearDown();
    }

    // Draws the screen at both scales and compares each picture.
    void expectGolden(const std::function<QWidget *()> &makeScreen, const QSize &size, const char *name)
    {
        for (const double scale : {1.0, 1.5}) {
            SCOPED_TRACE(scale);
            std::unique_ptr<QWidget> screen(makeScreen());
            setContentTextScale(screen.get(), scale);
            screen->resize(scale == 1.0 ? size : size * 1.3);
            screen->show();
            settle();
            const QString file = QStringLiteral("%1-%2").arg(QString::fromLatin1(name), scale == 1.0 ? "1.0" : "1.5");
            EXPECT_TRUE(matchesGolden(*screen, goldenPath("app/views/signin", file.toLatin1().constData())));
        }
    }

    QFont m_font;
    QPalette m_palette;
};

TEST_F(SignInGoldenImage, SignInScreen)
{
    expectGolden([this]() { return new SignInView(*model, std::nullopt); }, {560, 620}, "sign-in");
    expectGolden(
        [this]() {
            auto *view = new SignInView(*model, SignOutReason::sessionEnded);
            view->keyDisclosure()->click();
            QTest::keyClicks(view->keyField(), QStringLiteral("vk_abc"));
            view->keySignInButton()->click();
            return view;
        },
        {560, 760}, "sign-in-key-error");
}

TEST_F(SignInGoldenImage, EmailCodeSheet)
{
    expectGolden([this]() { return new EmailCodeSheet(*model); }, {440, 220}, "email-code");
}

TEST_F(SignInGoldenImage, ConsentPage)
{
    Identity identity;
    identity.workspace = goldenCompany(QStringLiteral("t1"), QStringLiteral("Acme"), true, 3);
    identity.user = UserSummary{QStringLiteral("u1"), QStringLiteral("a@example.com"), std::nullopt, std::nullopt};
    expectGolden([this, identity]() { return new AIConsentView(*model, identity); }, {620, 800}, "consent");
}

TEST_F(SignInGoldenImage, HeadAgentSetUp)
{
    WorkspaceProvisioning p;
    p.workspace = goldenCompany(QStringLiteral("t1"), QStringLiteral("Acme"), true, 3);
    p.state = HeadAgentSetupState::missing();
    p.canSetUp = true;
    p.canReturnToWorkspaces = true;
    expectGolden([this, p]() { return new WorkspaceProvisioningView(*model, p); }, {800, 600}, "head-agent-missing");
    p.state = HeadAgentSetupState::offline(AppError(AppError::Kind::offline, ErrorRecovery::retry()));
    expectGolden([this, p]() { return new WorkspaceProvisioningView(*model, p); }, {800, 600}, "head-agent-offline");
}

TEST_F(SignInGoldenImage, CompanyPicker)
{
    WorkspaceSelection selection;
    selection.user = UserSummary{QStringLiteral("u1"), QStringLiteral("a@example.com"), std::nullopt, std::nullopt};
    selection.workspaces = {goldenCompany(QStringLiteral("t1"), QStringLiteral("Acme"), true, 12),
                            goldenCompany(QStringLiteral("t2"), QStringLiteral("Northwind Studio"), true, 1),
                            goldenCompany(QStringLiteral("t3"), QStringLiteral("Old Ventures"), false, 4)};
    WorkspaceInvite invite;
    invite.inviteId = QStringLiteral("i1");
    invite.tenantId = QStringLiteral("t9");
    invite.workspaceName = QStringLiteral("Globex");
    invite.role = WorkspaceRole::developer();
    invite.invitedBy = QStringLiteral("Hank");
    selection.invites = {invite};
    expectGolden([this, selection]() { return new WorkspacePickerView(*model, selection); }, {720, 640}, "picker");
}

TEST_F(SignInGoldenImage, NewCompanySheet)
{
    expectGolden([this]() { return new CreateWorkspaceSheet(*model); }, {440, 200}, "new-company");
}

} // namespace
} // namespace velko::test
