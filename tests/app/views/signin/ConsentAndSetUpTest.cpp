// The AI consent page and the head-agent set-up screen as a person meets
// them: where the consent applies, a Return meant for the screen before that
// must not grant it, declining with its confirmation; the set-up offered to
// the owner only, its failure, and the way out.
#include "app/views/signin/AIConsentView.h"
#include "app/views/signin/WorkspaceProvisioningView.h"

#include "tests/app/views/signin/SignInScreensFixture.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace velko::test {
namespace {

using namespace std::chrono_literals;

QByteArray consentMe(const QByteArray &role = "owner", const QByteArray &scopes = R"(["*"])")
{
    return R"({"tenant":{"tenant_id":"t1","name":"Acme","slug":"acme","plan":"team"},"role":")" + role
           + R"(","scopes":)" + scopes + R"(,"auth_method":"api_key","memberships":[]})";
}

QByteArray consentTenant(const QByteArray &headAgent)
{
    return R"({"tenant_id":"t1","name":"Acme","slug":"acme","status":"active",)"
           R"("created_at":"2025-01-01T00:00:00Z","updated_at":"2025-01-01T00:00:00Z","head_agent_id":)"
           + headAgent + "}";
}

class ConsentAndSetUpTest : public SignInScreensFixture
{
protected:
    // Signs in with a stored company key; the platform answers as scripted.
    void signInWithStoredKey()
    {
        store->keys.insert(CredentialSlot::workspace(QStringLiteral("t1")), QStringLiteral("vk_abc_s3cr3t"));
        preferences->setValue(QStringLiteral("auth.lastTenantId"), QStringLiteral("t1"));
        show();
    }
};

TEST_F(ConsentAndSetUpTest, TheConsentSaysWhereItApplies)
{
    make(false);
    const QString account =
        QStringLiteral("This permission applies to your account in all its companies on this computer.");
    const QString key = QStringLiteral("This permission applies to this key and company on this computer.");
    Identity withUser;
    withUser.user = UserSummary{QStringLiteral("u1"), std::nullopt, std::nullopt, std::nullopt};
    Identity emptyUser;
    emptyUser.user = UserSummary{QString(), std::nullopt, std::nullopt, std::nullopt};
    const std::pair<std::optional<Identity>, QString> cases[] = {
        {std::nullopt, account},
        {withUser, account},
        {Identity{}, key},
        {emptyUser, key},
    };
    for (const auto &c : cases) {
        AIConsentView view(*model, c.first);
        EXPECT_EQ(view.scopeLabel()->text(), c.second);
    }
}

TEST_F(ConsentAndSetUpTest, AReturnMeantForTheScreenBeforeGrantsNoConsent)
{
    server.on("GET", "/api/v1/me", ScriptedReply::json(200, consentMe()));
    server.on("GET", "/api/v1/tenants/me", ScriptedReply::json(200, consentTenant(R"("agent-1")")));
    signInWithStoredKey();
    AIConsentView *page = screen<AIConsentView>();
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->allowButton()->isDefault());
    EXPECT_FALSE(page->allowButton()->autoDefault());

    // The Return that started the sign-in is still held: its repeats and a
    // press right after the page appeared grant nothing.
    QTest::keyClick(root.get(), Qt::Key_Return);
    QTest::sendKeyEvent(QTest::KeyAction::Press, root.get(), Qt::Key_Return, '\r', Qt::NoModifier);
    settle();
    EXPECT_EQ(phase(), AuthPhase::Kind::awaitingAIConsent);
    EXPECT_FALSE(model->auth()->aiConsentRecord());

    // Once the page has been seen for a moment, Return allows.
    velkotest::spinUntil([]() { return false; },
                         std::chrono::milliseconds(AIConsentView::returnGuardMilliseconds + 100));
    QTest::keyClick(root.get(), Qt::Key_Return);
    ASSERT_TRUE(spin([&] { return phase() == AuthPhase::Kind::ready; }));
    EXPECT_TRUE(model->auth()->aiConsentRecord());
}

TEST_F(ConsentAndSetUpTest, DecliningAsksFirstAndSignsOutWithoutRecordingAnything)
{
    server.on("GET", "/api/v1/me", ScriptedReply::json(200, consentMe()));
    server.on("GET", "/api/v1/tenants/me", ScriptedReply::json(200, consentTenant(R"("agent-1")")));
    server.on("POST", "/api/v1/auth/logout", ScriptedReply::json(200, R"({"ok":true})"));
    signInWithStoredKey();
    AIConsentView *page = screen<AIConsentView>();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->declineButton()->text(), QStringLiteral("Decline and Sign Out…"));
    click(page->declineButton());
    ASSERT_TRUE(page->signOutConfirmation());
    QMessageBox *alert = page->signOutConfirmation();
    EXPECT_EQ(alert->text(), QStringLiteral("Sign Out of Velko AI?"));
    QTest::keyClick(alert, Qt::Key_Escape);
    ASSERT_TRUE(spin([&] { return page->signOutConfirmation() == nullptr; }));
    settle();
    EXPECT_EQ(phase(), AuthPhase::Kind::awaitingAIConsent);

    click(page->declineButton());
    ASSERT_TRUE(page->signOutConfirmation());
    for (QAbstractButton *button : page->signOutConfirmation()->buttons())
        if (button->text() == QStringLiteral("Sign Out"))
            click(button);
    ASSERT_TRUE(spin([&] { return phase() == AuthPhase::Kind::signedOut; }));
    EXPECT_EQ(*model->auth()->phase().signOutReason(), SignOutReason::userRequested);
    EXPECT_FALSE(preferences->value(QStringLiteral("privacy.aiConsent")).isValid());
}

TEST_F(ConsentAndSetUpTest, TheChiefOfStaffIsOfferedToTheOwnerAndOthersAreToldWhy)
{
    make(false);
    WorkspaceProvisioning p;
    p.workspace.id = QStringLiteral("t1");
    p.workspace.name = QStringLiteral("Acme “Labs”");
    struct Case
    {
        bool canSetUp;
        bool canReturn;
        QString ending;
        QString wayOut;
    };
    const Case cases[] = {
        {true, true, QStringLiteral("Set it up now; it takes a moment."), QStringLiteral("Back to Companies")},
        {false, false, QStringLiteral("Only the company's owner can set it up."), QStringLiteral("Sign Out")},
    };
    for (const Case &c : cases) {
        p.canSetUp = c.canSetUp;
        p.canReturnToWorkspaces = c.canReturn;
        WorkspaceProvisioningView view(*model, p);
        EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("The Chief of Staff Wasn't Set Up"));
        EXPECT_EQ(view.messageLabel()->text(),
                  QStringLiteral("“Acme “Labs”” has no Chief of Staff, and conversations start with it. ") + c.ending);
        EXPECT_EQ(view.actionButton() != nullptr, c.canSetUp);
        EXPECT_EQ(view.wayOutButton()->text(), c.wayOut);
    }
}

TEST_F(ConsentAndSetUpTest, AFailedSetUpOffersTryAgainOnlyWhereItCanHelp)
{
    make(false);
    WorkspaceProvisioning p;
    p.workspace.name = QStringLiteral("Acme");
    p.canSetUp = true;
    const std::pair<AppError, bool> cases[] = {
        {AppError(AppError::Kind::offline, ErrorRecovery::retry()), true},
        {AppError(AppError::Kind::rateLimited, ErrorRecovery::retryAfter(30)), true},
        {AppError(AppError::Kind::noPermission, ErrorRecovery::contactOwner()), false},
    };
    for (const auto &c : cases) {
        heard.spoken.clear();
        p.state = c.first.kind == AppError::Kind::offline ? HeadAgentSetupState::offline(c.first)
                                                          : HeadAgentSetupState::failed(c.first);
        WorkspaceProvisioningView view(*model, p);
        EXPECT_EQ(view.titleLabel()->text(), c.first.title());
        EXPECT_EQ(view.actionButton() != nullptr, c.second);
        if (c.second) {
            EXPECT_EQ(view.actionButton()->text(), QStringLiteral("Try Again"));
        }
        EXPECT_EQ(announcements(), QStringList{c.first.title() + QStringLiteral(". ") + c.first.message()});
    }
}

TEST_F(ConsentAndSetUpTest, ReturnSetsUpTheChiefOfStaffAndTheCompanyOpens)
{
    server.on("GET", "/api/v1/me", ScriptedReply::json(200, consentMe()));
    server.on("GET", "/api/v1/tenants/me", ScriptedReply::json(200, consentTenant("null")));
    server.on("POST", "/api/v1/agents", ScriptedReply::json(201, R"({"agent_id":"agent-9"})").after(200ms));
    server.on("PATCH", "/api/v1/tenants/me", ScriptedReply::json(200, R"({"head_agent_id":"agent-9"})"));
    signInWithStoredKey();
    WorkspaceProvisioningView *view = screen<WorkspaceProvisioningView>();
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->actionButton());
    EXPECT_EQ(view->actionButton()->text(), QStringLiteral("Set Up Chief of Staff"));
    EXPECT_EQ(view->wayOutButton()->text(), QStringLiteral("Sign Out"));
    pressReturn();
    ASSERT_TRUE(
        spin([&] { return view->titleLabel() && view->titleLabel()->text() == "Setting Up the Chief of Staff…"; }));
    EXPECT_TRUE(announcements().contains(QStringLiteral("Setting up the Chief of Staff")));
    ASSERT_TRUE(spin([&] { return phase() == AuthPhase::Kind::awaitingAIConsent; })) << int(phase());
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/agents").size(), 1);
}

} // namespace
} // namespace velko::test
