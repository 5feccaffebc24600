#include "app/auth/TwoFactorVerification.h"

#include "tests/app/auth/AuthControllerFixture.h"

#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONValue.h"
#include "tests/support/SpinUntil.h"

using namespace velko;
using namespace velko::test;
using Step = TwoFactorVerification::Step;
using K = AppError::Kind;

namespace {

class TwoFactorTest : public AuthControllerFixture
{
protected:
    vrax::VRAXClient client() const
    {
        return APIClientFactory::makeClient(QStringLiteral("vk_k_s"), std::nullopt, transport);
    }

    std::shared_ptr<TwoFactorVerification> entry(bool withRecovery = true)
    {
        TwoFactorVerification::Operations ops;
        ops.contextIsCurrent = [this] { return contextIsCurrent; };
        ops.verifyCode = [c = client()](QString code) { return verifyTwoFactorCode(code, c); };
        if (withRecovery)
            ops.verifyRecoveryCode = [c = client()](QString code) { return verifyTwoFactorRecoveryCode(code, c); };
        ops.onRecoveryUsed = [this](int left) { recoveryReports.append(left); };
        ops.onConfirmed = [this] { ++confirmations; };
        return makeModel<TwoFactorVerification>(ops);
    }

    // Spins until the entry leaves `verifying` (and a recovery note ends).
    void settleEntry(TwoFactorVerification &e)
    {
        const auto left = [&e]() {
            return e.step().kind != Step::Kind::verifying && e.step().kind != Step::Kind::accepted;
        };
        velkotest::spinUntil(left, 10s, [this, &e]() {
            if (const auto due = clock.nextDueIn(); due && *due <= 120s && e.step().kind == Step::Kind::accepted)
                clock.advance(*due);
        });
    }

    bool contextIsCurrent = true;
    QList<int> recoveryReports;
    int confirmations = 0;
};

TEST_F(TwoFactorTest, SixDigitModeKeepsTheFirstSixNumeralsAndSendsThem)
{
    server.on("POST", "/api/v1/auth/mfa/verify", ScriptedReply::json(200, R"({"verified":true})"));
    auto e = entry();
    e->setCode(QStringLiteral("12a3456"));
    EXPECT_EQ(e->code(), QStringLiteral("123456"));
    ASSERT_TRUE(e->canSubmit());
    e->submit();
    EXPECT_FALSE(e->canSubmit()); // no second check while one runs
    settleEntry(*e);

    ASSERT_EQ(server.requestsTo("POST", "/api/v1/auth/mfa/verify").size(), 1);
    const auto request = server.requestsTo("POST", "/api/v1/auth/mfa/verify").first();
    EXPECT_EQ(vrax::parseJSON(request.body), vrax::parseJSON(R"({"code":"123456"})"));
    EXPECT_TRUE(request.hasHeader("idempotency-key"));
    EXPECT_EQ(e->step(), Step::confirmed());
    EXPECT_EQ(confirmations, 1);
    EXPECT_TRUE(e->code().isEmpty());
}

TEST_F(TwoFactorTest, FilteringAndWhenSubmittingIsAllowed)
{
    auto e = entry();
    e->setCode(QStringLiteral(" 1-2 3 4 5 "));
    EXPECT_EQ(e->code(), QStringLiteral("12345"));
    EXPECT_FALSE(e->canSubmit());
    e->setCode(QStringLiteral("12345678"));
    EXPECT_EQ(e->code(), QStringLiteral("123456"));
    EXPECT_TRUE(e->canSubmit());
    e->setCode(QStringLiteral("\u0661\u0662\u0663\u0664\u0665\u0666")); // Arabic-Indic digits are numerals too
    EXPECT_EQ(e->code().size(), 6);

    e->switchMode();
    EXPECT_TRUE(e->usesRecoveryCode());
    EXPECT_TRUE(e->code().isEmpty());
    e->setCode(QStringLiteral("  "));
    EXPECT_FALSE(e->canSubmit());
    e->setCode(QStringLiteral(" abcd-efgh "));
    EXPECT_EQ(e->code(), QStringLiteral(" abcd-efgh "));
    EXPECT_TRUE(e->canSubmit());
    contextIsCurrent = false;
    EXPECT_FALSE(e->canSubmit());

    auto noRecovery = entry(false);
    noRecovery->switchMode();
    EXPECT_FALSE(noRecovery->usesRecoveryCode());
}

TEST_F(TwoFactorTest, RefusedCodesFailAsInvalidInputAndStayUsable)
{
    struct Row
    {
        int status;
        QByteArray body;
    };
    const Row rows[] = {
        {200, R"({"verified":false})"},
        {401, R"({"code":"unauthorized","detail":"bad code"})"}, // never a signed-out state
    };
    for (const Row &row : rows) {
        server.on("POST", "/api/v1/auth/mfa/verify", ScriptedReply::json(row.status, row.body));
        auto e = entry();
        const QUuid focus = e->focusRequest();
        e->setCode(QStringLiteral("123456"));
        e->submit();
        settleEntry(*e);
        ASSERT_EQ(e->step().kind, Step::Kind::failed) << row.status;
        EXPECT_EQ(e->step().error->kind, K::invalidInput) << row.status;
        EXPECT_NE(e->focusRequest(), focus);
        EXPECT_EQ(confirmations, 0);
        e->setCode(QStringLiteral("654321"));
        EXPECT_TRUE(e->canSubmit());
    }
}

TEST_F(TwoFactorTest, AcceptedRecoveryCodeReportsWhatIsLeftThenConfirms)
{
    server.on("POST", "/api/v1/auth/mfa/recovery",
              ScriptedReply::json(200, R"({"verified":true,"recovery_remaining":3})"));
    auto e = entry();
    e->switchMode();
    e->setCode(QStringLiteral("  abcd-efgh "));
    e->submit();
    velkotest::spinUntil([&e]() { return e->step().kind != Step::Kind::verifying; }, 10s);
    EXPECT_EQ(e->step(), Step::accepted(3));
    EXPECT_EQ(recoveryReports, QList<int>{3});
    EXPECT_EQ(confirmations, 0);
    const auto request = server.requestsTo("POST", "/api/v1/auth/mfa/recovery").first();
    EXPECT_EQ(vrax::parseJSON(request.body), vrax::parseJSON(R"({"code":"abcd-efgh"})"));

    // Closing during the note confirms at once, and only once.
    e->close();
    EXPECT_EQ(e->step(), Step::confirmed());
    EXPECT_EQ(confirmations, 1);
    clock.advance(2s);
    QCoreApplication::processEvents();
    EXPECT_EQ(confirmations, 1);
}

TEST_F(TwoFactorTest, RecoveryCodeOnAnAccountWithoutTwoFactorPointsToTheAccountSettings)
{
    server.on("POST", "/api/v1/auth/mfa/recovery", ScriptedReply::json(404, R"({"code":"not_found"})"));
    auto e = entry();
    e->switchMode();
    e->setCode(QStringLiteral("abcd"));
    e->submit();
    settleEntry(*e);
    ASSERT_EQ(e->step().kind, Step::Kind::failed);
    EXPECT_EQ(e->step().error->kind, K::mfaNotEnrolled);
    EXPECT_EQ(e->step().error->recovery, ErrorRecovery::openSettings(SettingsPane::account));
}

TEST_F(TwoFactorTest, AResultAfterCloseChangesNothing)
{
    server.on("POST", "/api/v1/auth/mfa/verify", ScriptedReply::json(200, R"({"verified":true})").after(200ms));
    auto e = entry();
    e->setCode(QStringLiteral("123456"));
    e->submit();
    e->close();
    QElapsedTimer real;
    real.start();
    while (real.elapsed() < 400)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(e->step(), Step::verifying());
    EXPECT_EQ(confirmations, 0);
}

} // namespace
