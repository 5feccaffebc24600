// The account's two-factor status, set-up and removal, and its e-mail
// letters, against the loopback platform.

#include "app/settings/AccountSettings.h"
#include "sdk/core/JSONReader.h"
#include "tests/support/app/ModelClientTest.h"

#include <gtest/gtest.h>

#include <QtCore/QStringList>

namespace velko::test {
namespace {

QStringList twoFactorLogLines;

void recordTwoFactorLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    twoFactorLogLines.append(message);
}

const QByteArray enrolledStatus = R"({"enrolled":true,"recovery_remaining":8})";
const QByteArray enrolmentBody =
    R"({"otpauth_url":"otpauth://totp/Velko?secret=S3CR3T","secret":"S3CR3T","recovery_codes":["r-1","r-2"]})";

QByteArray emailBody(bool digest, bool tips, const QByteArray &locale = "null")
{
    return R"({"locale":)" + locale + R"(,"weekly_digest":)" + (digest ? "true" : "false") + R"(,"product_tips":)"
           + (tips ? "true" : "false") + "}";
}

class AccountTwoFactorAndEmailTest : public ModelClientTest
{
protected:
    void SetUp() override
    {
        account = makeModel<AccountSettings>(makeClient(), true);
        account->onSessionEnded = [this] { ++sessionEnded; };
    }
    void onTearDown() override { account.reset(); }

    std::shared_ptr<AccountSettings> account;
    int sessionEnded = 0;
};

TEST_F(AccountTwoFactorAndEmailTest, TheStatusLoadKeepsWhatItShowedAndTellsUnavailableFromEnded)
{
    server.on("GET", "/api/v1/auth/mfa/status",
              {ScriptedReply::json(200, enrolledStatus), ScriptedReply::json(501, R"({"code":"FEATURE_DISABLED"})"),
               ScriptedReply::json(401, "{}"), ScriptedReply::json(200, enrolledStatus)});
    drive(account->loadTwoFactor());
    ASSERT_TRUE(account->twoFactor().loadedValue());
    EXPECT_EQ(*account->twoFactor().loadedValue(), (TwoFactorStatus{true, 8}));

    drive(account->loadTwoFactor());
    EXPECT_TRUE(account->twoFactorUnavailable());
    EXPECT_EQ(sessionEnded, 0);
    ASSERT_TRUE(account->twoFactor().isFailed());
    EXPECT_EQ(account->twoFactor().carriedValue(), (TwoFactorStatus{true, 8}));
    drive(account->loadTwoFactor());
    EXPECT_EQ(sessionEnded, 1);
    EXPECT_TRUE(account->twoFactorUnavailable()); // an ended sign-in says nothing of the feature
    drive(account->loadTwoFactor());
    EXPECT_FALSE(account->twoFactorUnavailable());
}

TEST_F(AccountTwoFactorAndEmailTest, EnrolmentRepeatsItsKeyAndRemovalMakesANewOne)
{
    server.on("POST", "/api/v1/auth/mfa/enrol",
              {ScriptedReply::json(200, enrolmentBody), ScriptedReply::json(200, enrolmentBody),
               ScriptedReply::json(409, "{}")});
    server.on("GET", "/api/v1/auth/mfa/status", ScriptedReply::json(200, enrolledStatus));
    server.on("POST", "/api/v1/auth/mfa/disable", ScriptedReply::json(200, R"({"disabled":true})"));

    auto first = drive(account->enrolTwoFactor(QStringLiteral("sheet-key")));
    ASSERT_TRUE(first.value);
    ASSERT_TRUE(std::holds_alternative<TwoFactorEnrolment>(*first.value));
    EXPECT_EQ(std::get<TwoFactorEnrolment>(*first.value).recoveryCodes,
              QStringList({QStringLiteral("r-1"), QStringLiteral("r-2")}));
    drive(account->enrolTwoFactor(QStringLiteral("sheet-key")));
    const auto enrols = server.requestsTo("POST", "/api/v1/auth/mfa/enrol");
    ASSERT_EQ(enrols.size(), 2);
    EXPECT_EQ(enrols[0].header("idempotency-key"), QByteArray("sheet-key"));
    EXPECT_EQ(enrols[1].header("idempotency-key"), QByteArray("sheet-key"));

    // A conflict reloads the status before it returns.
    auto conflict = drive(account->enrolTwoFactor(QStringLiteral("sheet-key")));
    ASSERT_TRUE(std::holds_alternative<AppError>(*conflict.value));
    EXPECT_EQ(std::get<AppError>(*conflict.value).kind, AppError::Kind::conflict);
    EXPECT_TRUE(account->twoFactor().isLoaded());

    drive(account->disableTwoFactor(QStringLiteral("123456"), false));
    drive(account->disableTwoFactor(QStringLiteral("r-9"), true));
    const auto disables = server.requestsTo("POST", "/api/v1/auth/mfa/disable");
    ASSERT_EQ(disables.size(), 2);
    EXPECT_EQ(vrax::parseJSON(disables[0].body), vrax::parseJSON(R"({"code":"123456"})"));
    EXPECT_EQ(vrax::parseJSON(disables[1].body), vrax::parseJSON(R"({"recovery_code":"r-9"})"));
    EXPECT_NE(disables[0].header("idempotency-key"), disables[1].header("idempotency-key"));
}

TEST_F(AccountTwoFactorAndEmailTest, RemovalReadsAWrongCodeAsACodeAndAMissingEnrolmentAsDone)
{
    server.on("POST", "/api/v1/auth/mfa/disable",
              {ScriptedReply::json(401, R"({"detail":"bad code"})"), ScriptedReply::json(404, "{}"),
               ScriptedReply::json(503, "{}")});
    server.on("GET", "/api/v1/auth/mfa/status",
              ScriptedReply::json(200, R"({"enrolled":false,"recovery_remaining":0})"));
    auto wrong = drive(account->disableTwoFactor(QStringLiteral("000000"), false));
    ASSERT_TRUE(wrong.value && *wrong.value);
    EXPECT_EQ((*wrong.value)->kind, AppError::Kind::invalidInput);
    EXPECT_EQ((*wrong.value)->detail, QStringLiteral("bad code"));
    EXPECT_EQ(sessionEnded, 0);

    auto gone = drive(account->disableTwoFactor(QStringLiteral("000000"), false));
    EXPECT_EQ(*gone.value, std::nullopt);
    EXPECT_TRUE(account->twoFactor().isLoaded());

    // Undoing an abandoned set-up uses only its first code, and none without codes.
    EXPECT_EQ(*drive(account->undoAbandonedTwoFactorSetup({})).value, std::nullopt);
    twoFactorLogLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordTwoFactorLog);
    auto undo = drive(account->undoAbandonedTwoFactorSetup({QStringLiteral("r-1"), QStringLiteral("r-2")}));
    qInstallMessageHandler(previous);
    ASSERT_TRUE(*undo.value);
    // The log names the kind of failure and never a code.
    EXPECT_TRUE(twoFactorLogLines.contains(QStringLiteral("Undoing abandoned two-factor setup failed: ")
                                           + AppError::kindName((*undo.value)->kind)));
    EXPECT_FALSE(twoFactorLogLines.join(u'\n').contains(QStringLiteral("r-1")));
    const auto disables = server.requestsTo("POST", "/api/v1/auth/mfa/disable");
    ASSERT_EQ(disables.size(), 3);
    EXPECT_EQ(vrax::parseJSON(disables[2].body), vrax::parseJSON(R"({"recovery_code":"r-1"})"));
}

TEST_F(AccountTwoFactorAndEmailTest, AConfirmedCodeReloadsTheStatus)
{
    server.on("POST", "/api/v1/auth/mfa/verify",
              {ScriptedReply::json(200, R"({"verified":false})"), ScriptedReply::json(200, R"({"verified":true})")});
    server.on("GET", "/api/v1/auth/mfa/status", ScriptedReply::json(200, enrolledStatus));
    auto refused = drive(account->confirmTwoFactor(QStringLiteral("111111")));
    ASSERT_TRUE(*refused.value);
    EXPECT_TRUE(account->twoFactor().isIdle());
    auto accepted = drive(account->confirmTwoFactor(QStringLiteral("222222")));
    EXPECT_EQ(*accepted.value, std::nullopt);
    EXPECT_TRUE(account->twoFactor().isLoaded());
}

TEST_F(AccountTwoFactorAndEmailTest, AFailedEmailChangeIsRepeatedUnderItsKey)
{
    server.on("GET", "/api/v1/me/email-preferences", ScriptedReply::json(200, emailBody(true, true)));
    drive(account->loadEmail());
    ASSERT_EQ(account->emailPreferences(), (EmailPreferences{std::nullopt, true, true}));

    server.on("PUT", "/api/v1/me/email-preferences",
              {ScriptedReply::json(500, "{}").after(std::chrono::milliseconds(100)), ScriptedReply::json(500, "{}"),
               ScriptedReply::json(500, "{}"), ScriptedReply::json(200, emailBody(false, true, "\"uk\""))});
    const auto digestOff = EmailPreferenceChange::ofWeeklyDigest(false);
    auto running = vrax::spawn(account->changeEmailPreference(digestOff));
    EXPECT_FALSE(account->emailPreferences()->weeklyDigest);                            // shown at once
    drive(account->changeEmailPreference(EmailPreferenceChange::ofProductTips(false))); // dropped while saving
    spin([&running] { return running.isDone(); });
    EXPECT_TRUE(account->emailSave().isFailed());
    EXPECT_TRUE(account->emailPreferences()->weeklyDigest); // back to what the platform holds
    EXPECT_EQ(account->emailRetryChange(), digestOff);

    drive(account->changeEmailPreference(digestOff)); // Try Again
    drive(account->changeEmailPreference(EmailPreferenceChange::ofLocale(QStringLiteral("uk"))));
    drive(account->changeEmailPreference(digestOff)); // after another change: a new write
    const auto puts = server.requestsTo("PUT", "/api/v1/me/email-preferences");
    ASSERT_EQ(puts.size(), 4);
    EXPECT_EQ(vrax::parseJSON(puts[0].body), vrax::parseJSON(R"({"weekly_digest":false})"));
    EXPECT_EQ(vrax::parseJSON(puts[2].body), vrax::parseJSON(R"({"locale":"uk"})"));
    EXPECT_EQ(puts[1].header("idempotency-key"), puts[0].header("idempotency-key"));
    EXPECT_NE(puts[2].header("idempotency-key"), puts[0].header("idempotency-key"));
    EXPECT_NE(puts[3].header("idempotency-key"), puts[0].header("idempotency-key"));
    EXPECT_TRUE(account->emailSave().isDone());
    EXPECT_EQ(account->emailPreferences(), (EmailPreferences{QStringLiteral("uk"), false, true}));
    EXPECT_FALSE(account->emailRetryChange());
}

TEST_F(AccountTwoFactorAndEmailTest, EmailChangesThatChangeNothingOrHaveNoBaseSendNothing)
{
    drive(account->changeEmailPreference(EmailPreferenceChange::ofWeeklyDigest(false))); // nothing loaded
    server.on("GET", "/api/v1/me/email-preferences",
              {ScriptedReply::json(200, R"({"weekly_digest":true,"product_tips":false})"),
               ScriptedReply::json(200, R"({"locale":"en","weekly_digest":true})")});
    drive(account->loadEmail());
    EXPECT_EQ(account->emailPreferences(), (EmailPreferences{std::nullopt, true, false}));
    drive(account->changeEmailPreference(EmailPreferenceChange::ofWeeklyDigest(true)));
    EXPECT_TRUE(account->emailSave().isIdle());
    EXPECT_TRUE(server.requestsTo("PUT", "/api/v1/me/email-preferences").isEmpty());

    drive(account->loadEmail()); // no "product_tips": the reply does not read
    ASSERT_TRUE(account->email().error());
    EXPECT_EQ(account->email().error()->kind, AppError::Kind::unexpectedResponse);

    account = makeModel<AccountSettings>(makeClient(), false);
    drive(account->loadEmail());
    EXPECT_TRUE(account->email().isIdle());
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/me/email-preferences").size(), 2);
}

} // namespace
} // namespace velko::test
