// The e-mail code sheet as a person meets it: which addresses may ask for a
// code, the code field that keeps six digits, the 60-second wait before
// another code, a refused code, and Cancel or "Change Email" dropping what a
// running request brings back.
#include "app/views/signin/EmailCodeSheet.h"

#include "app/integrations/EmailAddress.h"
#include "app/views/components/InlineNote.h"
#include "app/views/signin/SignInErrorLabel.h"
#include "app/views/signin/SignInView.h"
#include "tests/app/views/signin/SignInScreensFixture.h"

#include "sdk/core/async/Clock.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

namespace velko::test {
namespace {

using namespace std::chrono_literals;

class EmailCodeSheetTest : public SignInScreensFixture
{
protected:
    // Opens the sheet from the sign-in screen.
    EmailCodeSheet *open()
    {
        show();
        auto *view = screen<SignInView>();
        if (!view)
            return nullptr;
        click(view->emailButton());
        EmailCodeSheet *sheet = view->emailCodeSheet();
        QApplication::setActiveWindow(sheet);
        EXPECT_TRUE(spin([&] { return sheet->isVisible() && sheet->emailField()->hasFocus(); }));
        return sheet;
    }
    // Types an address and asks for a code; waits for the code step.
    bool sendCode(EmailCodeSheet *sheet, const QString &address)
    {
        QTest::keyClicks(sheet->emailField(), address);
        QTest::keyClick(sheet->emailField(), Qt::Key_Return);
        const bool moved = spin([&] { return sheet->step() == EmailCodeSheet::Step::code && !sheet->isBusy(); });
        if (!moved)
            ADD_FAILURE() << "requests " << server.requestCount() << " busy " << sheet->isBusy() << " error "
                          << (sheet->errorLabel() ? sheet->errorLabel()->messageText().toStdString() : std::string());
        return moved;
    }

    vrax::ManualClock clock;
    vrax::ClockOverride useClock{clock};
};

TEST(EmailAddressRuleTest, OnlyPlausibleAddressesMayAskForACode)
{
    const std::pair<const char *, bool> cases[] = {
        {"ada@example.com", true},     {"  ada@example.com\t", true},
        {"ada@examplecom", false},     {"ada@.example.com", false},
        {"ada@example.com.", false},   {"@example.com", false},
        {"ada@bo@example.com", false}, {"ada lovelace@example.com", false},
        {"ada@example.com\n", false},  {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isPlausibleEmailAddress(QString::fromUtf8(c.first)), c.second) << c.first;
}

TEST_F(EmailCodeSheetTest, ACodeIsAskedForOnceAndAnotherOnlyAfterAMinute)
{
    server.on("POST", "/api/v1/auth/request-code", ScriptedReply::json(200, R"({"ok":true})"));
    EmailCodeSheet *sheet = open();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Sign In with Email Code"));
    EXPECT_FALSE(sheet->primaryButton()->isEnabled());
    QTest::keyClicks(sheet->emailField(), QStringLiteral(" ada@example.com "));
    EXPECT_TRUE(sheet->primaryButton()->isEnabled());
    // Return twice in quick succession: one request.
    QTest::keyClick(sheet->emailField(), Qt::Key_Return);
    QTest::keyClick(sheet->emailField(), Qt::Key_Return);
    ASSERT_TRUE(spin([&] { return sheet->step() == EmailCodeSheet::Step::code && !sheet->isBusy(); }));
    const auto requests = server.requestsTo("POST", "/api/v1/auth/request-code");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests.first().body.contains(R"("email":"ada@example.com")")) << requests.first().body.data();
    EXPECT_EQ(sheet->width(), 440);
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Enter Code"));
    EXPECT_EQ(sheet->helpLabel()->text(),
              QStringLiteral("Sent to  ada@example.com . Check the inbox and spam folder."));
    EXPECT_TRUE(spin([&] { return sheet->codeField()->hasFocus(); }));

    // Only digits, six at most, those of other scripts too; nothing is sent by itself.
    QTest::keyClicks(sheet->codeField(), QStringLiteral("12 ab3"));
    EXPECT_EQ(sheet->codeField()->text(), QStringLiteral("123"));
    EXPECT_FALSE(sheet->primaryButton()->isEnabled());
    for (const QChar digit : QStringLiteral("\u0664\u0665\u0666\u0667")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(digit));
        QApplication::sendEvent(sheet->codeField(), &press);
    }
    EXPECT_EQ(sheet->codeField()->text(), QStringLiteral("123\u0664\u0665\u0666"));
    EXPECT_TRUE(sheet->primaryButton()->isEnabled());
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/auth/verify-code").isEmpty());

    // "Send Again" waits a minute, then enables itself.
    EXPECT_FALSE(sheet->sendAgainButton()->isEnabled());
    EXPECT_EQ(sheet->sendAgainButton()->toolTip(), QStringLiteral("You can ask for another code in a moment."));
    clock.advance(59s);
    settle();
    EXPECT_FALSE(sheet->sendAgainButton()->isEnabled());
    clock.advance(1s);
    ASSERT_TRUE(spin([&] { return sheet->sendAgainButton()->isEnabled(); }));
    EXPECT_TRUE(sheet->sendAgainButton()->toolTip().isEmpty());
    click(sheet->sendAgainButton());
    ASSERT_TRUE(spin([&] { return sheet->resentNote() != nullptr; }));
    EXPECT_EQ(sheet->resentNote()->text(), QStringLiteral("New code sent to ada@example.com."));
    EXPECT_TRUE(announcements().contains(QStringLiteral("New code sent to ada@example.com.")));
    EXPECT_EQ(sheet->codeField()->text(), QStringLiteral("123\u0664\u0665\u0666"));
    EXPECT_FALSE(sheet->sendAgainButton()->isEnabled());
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/auth/request-code").size(), 2);
}

TEST_F(EmailCodeSheetTest, ARefusedCodeReadsCodeNotAcceptedAndStaysForEditing)
{
    server.on("POST", "/api/v1/auth/request-code", ScriptedReply::json(200, R"({"ok":true})"));
    server.on("POST", "/api/v1/auth/verify-code", ScriptedReply::json(400, R"({"detail":"Invalid or expired code"})"));
    EmailCodeSheet *sheet = open();
    ASSERT_TRUE(sheet && sendCode(sheet, QStringLiteral("ada@example.com")));
    QTest::keyClicks(sheet->codeField(), QStringLiteral("654321"));
    QTest::keyClick(sheet->codeField(), Qt::Key_Return);
    ASSERT_TRUE(spin([&] { return sheet->errorLabel() != nullptr; }));
    EXPECT_EQ(sheet->errorLabel()->titleText(), QStringLiteral("Code Not Accepted"));
    EXPECT_EQ(sheet->errorLabel()->messageText(),
              QStringLiteral("This code is wrong or has expired. Check it, or ask for a new one."));
    EXPECT_EQ(sheet->codeField()->text(), QStringLiteral("654321"));
    EXPECT_EQ(sheet->step(), EmailCodeSheet::Step::code);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(phase(), AuthPhase::Kind::signedOut);
}

TEST_F(EmailCodeSheetTest, AFirstSendThatFailsShowsItsErrorUnchanged)
{
    server.on("POST", "/api/v1/auth/request-code", ScriptedReply::json(400, R"({"detail":"Bad address"})"));
    EmailCodeSheet *sheet = open();
    ASSERT_TRUE(sheet);
    QTest::keyClicks(sheet->emailField(), QStringLiteral("ada@example.com"));
    QTest::keyClick(sheet->emailField(), Qt::Key_Return);
    ASSERT_TRUE(spin([&] { return sheet->errorLabel() != nullptr; }));
    EXPECT_NE(sheet->errorLabel()->titleText(), QStringLiteral("Code Not Accepted"));
    EXPECT_EQ(sheet->step(), EmailCodeSheet::Step::email);
}

TEST_F(EmailCodeSheetTest, AResendRefusedWithAWaitKeepsSendAgainOffThatLong)
{
    server.on("POST", "/api/v1/auth/request-code",
              {ScriptedReply::json(200, R"({"ok":true})"),
               ScriptedReply::json(429, R"({"detail":"Slow down"})").header("Retry-After", "90")});
    EmailCodeSheet *sheet = open();
    ASSERT_TRUE(sheet && sendCode(sheet, QStringLiteral("ada@example.com")));
    clock.advance(60s);
    ASSERT_TRUE(spin([&] { return sheet->sendAgainButton()->isEnabled(); }));
    click(sheet->sendAgainButton());
    ASSERT_TRUE(spin([&] { return sheet->errorLabel() != nullptr; }));
    EXPECT_FALSE(sheet->sendAgainButton()->isEnabled());
    clock.advance(89s);
    settle();
    EXPECT_FALSE(sheet->sendAgainButton()->isEnabled());
    clock.advance(1s);
    EXPECT_TRUE(spin([&] { return sheet->sendAgainButton()->isEnabled(); }));
}

TEST_F(EmailCodeSheetTest, CancelDropsWhatARunningRequestBringsBack)
{
    server.on("POST", "/api/v1/auth/request-code", ScriptedReply::json(200, R"({"ok":true})"));
    server.on("POST", "/api/v1/auth/verify-code",
              ScriptedReply::json(200, R"({"api_key":"vk_usr_s3cr3t"})").after(300ms));
    EmailCodeSheet *sheet = open();
    ASSERT_TRUE(sheet && sendCode(sheet, QStringLiteral("ada@example.com")));
    QTest::keyClicks(sheet->codeField(), QStringLiteral("123456"));
    QTest::keyClick(sheet->codeField(), Qt::Key_Return);
    // While the code is checked only Cancel is open to the person.
    ASSERT_TRUE(sheet->isBusy());
    EXPECT_FALSE(sheet->codeField()->isEnabled());
    EXPECT_FALSE(sheet->changeEmailButton()->isEnabled());
    EXPECT_FALSE(sheet->primaryButton()->isEnabled());
    EXPECT_TRUE(sheet->cancelButton()->isEnabled());
    EXPECT_EQ(sheet->progress()->accessibleName(), QStringLiteral("Checking the code…"));
    ASSERT_TRUE(spin([&] { return !server.requestsTo("POST", "/api/v1/auth/verify-code").isEmpty(); }));

    // Cancel while the code is checked: the sheet closes and nobody signs in,
    // though the platform accepted the code.
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(spin([&] { return !screen<SignInView>()->emailCodeSheet(); }));
    velkotest::spinUntil([]() { return false; }, 600ms);
    EXPECT_EQ(phase(), AuthPhase::Kind::signedOut);
    EXPECT_FALSE(store->keys.contains(CredentialSlot::userSession()));
    EXPECT_TRUE(server.requestsTo("GET", "/api/v1/me").isEmpty());
}

TEST_F(EmailCodeSheetTest, ChangeEmailGoesBackWithTheAddressKept)
{
    server.on("POST", "/api/v1/auth/request-code", ScriptedReply::json(200, R"({"ok":true})"));
    EmailCodeSheet *sheet = open();
    ASSERT_TRUE(sheet && sendCode(sheet, QStringLiteral("ada@example.com")));
    QTest::keyClicks(sheet->codeField(), QStringLiteral("12"));
    click(sheet->changeEmailButton());
    EXPECT_EQ(sheet->step(), EmailCodeSheet::Step::email);
    EXPECT_EQ(sheet->emailField()->text(), QStringLiteral("ada@example.com"));
    EXPECT_TRUE(sheet->codeField()->text().isEmpty());
    EXPECT_TRUE(sheet->canResend());
    EXPECT_TRUE(spin([&] { return sheet->emailField()->hasFocus(); }));
    // "Send Code" never waits for the cool-down.
    EXPECT_TRUE(sheet->primaryButton()->isEnabled());
}

TEST_F(EmailCodeSheetTest, AnAcceptedCodeClosesTheSheetAndHandsTheKeyToTheSignIn)
{
    server.on("POST", "/api/v1/auth/request-code", ScriptedReply::json(200, R"({"ok":true})"));
    server.on("POST", "/api/v1/auth/verify-code", ScriptedReply::json(200, R"({"api_key":"vk_usr_s3cr3t"})"));
    server.on("GET", "/api/v1/me", ScriptedReply::json(503, R"({"detail":"down"})"));
    EmailCodeSheet *sheet = open();
    ASSERT_TRUE(sheet && sendCode(sheet, QStringLiteral("ada@example.com")));
    QTest::keyClicks(sheet->codeField(), QStringLiteral("123456"));
    click(sheet->primaryButton());
    ASSERT_TRUE(spin([&] { return !server.requestsTo("GET", "/api/v1/me").isEmpty(); }));
    const auto verify = server.requestsTo("POST", "/api/v1/auth/verify-code");
    ASSERT_EQ(verify.size(), 1);
    EXPECT_TRUE(verify.first().body.contains(R"("code":"123456")"));
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/me").first().header("authorization"),
              QByteArray("Bearer vk_usr_s3cr3t"));
    EXPECT_EQ(store->keys.value(CredentialSlot::userSession()), QStringLiteral("vk_usr_s3cr3t"));
}

} // namespace
} // namespace velko::test
