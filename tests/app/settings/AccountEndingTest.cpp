// Deleting the account and leaving the company, against the loopback platform.

#include "app/settings/AccountSettings.h"
#include "tests/support/app/ModelClientTest.h"

#include <gtest/gtest.h>

namespace velko::test {
namespace {

const QByteArray deletedBody =
    R"({"deleted":true,"tenants":[{"tenant_id":"t1"},{"tenant_id":"t2"}],"sessions_revoked":3,)"
    R"("erased":{"runs":1,"sessions":1,"memory":1,"core_memory":1,"files":1,"feedback":1},"not_erased":[]})";

class AccountEndingTest : public ModelClientTest
{
protected:
    void SetUp() override
    {
        account = makeModel<AccountSettings>(makeClient(), true);
        account->onSessionEnded = [this] { ++sessionEnded; };
        account->onDeletionStarted = [this] { ++deletionStarted; };
        account->onDeletionFailed = [this] { ++deletionFailed; };
        account->onLeavingStarted = [this] { ++leavingStarted; };
        account->onLeavingFailed = [this] { ++leavingFailed; };
        account->onLeft = [this] { ++left; };
    }
    void onTearDown() override { account.reset(); }

    std::optional<AppError> deleteOnce()
    {
        auto outcome = drive(account->deleteAccount());
        return outcome.value ? *outcome.value : std::nullopt;
    }

    std::shared_ptr<AccountSettings> account;
    int sessionEnded = 0, deletionStarted = 0, deletionFailed = 0;
    int leavingStarted = 0, leavingFailed = 0, left = 0;
};

TEST_F(AccountEndingTest, DeletionEndsDoneOnSuccessOrAnUnreadableSuccessWithAFreshKeyPerAttempt)
{
    server.on("DELETE", "/api/v1/me", {ScriptedReply::json(500, R"({"title":"Broken"})"), ScriptedReply::empty(204)});
    EXPECT_TRUE(deleteOnce().has_value());
    EXPECT_TRUE(account->deletion().isFailed());
    EXPECT_EQ(deletionFailed, 1);
    EXPECT_EQ(deleteOnce(), std::nullopt); // 204 without a body: deleted, the reply did not read
    EXPECT_TRUE(account->deletion().isDone());
    EXPECT_EQ(deletionStarted, 2);
    EXPECT_EQ(account->deletionAttempts(), 2);
    const auto sent = server.requestsTo("DELETE", "/api/v1/me");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0].header("idempotency-key"));
    EXPECT_NE(sent[0].header("idempotency-key"), sent[1].header("idempotency-key"));
    EXPECT_EQ(sessionEnded, 0);
}

TEST_F(AccountEndingTest, ASessionEndedReplyCountsAsDeletedOnlyAfterAnAttemptWhoseOutcomeWasUnknown)
{
    struct Case
    {
        const char *name;
        QList<ScriptedReply> replies;
        bool deleted;
    };
    const QList<Case> cases = {
        {"401 first", {ScriptedReply::json(401, "{}"), ScriptedReply::json(401, "{}")}, false},
        {"403 then 401", {ScriptedReply::json(403, "{}"), ScriptedReply::json(401, "{}")}, false},
        {"503 then 401", {ScriptedReply::json(503, "{}"), ScriptedReply::json(401, "{}")}, true},
        {"dropped then 401",
         {ScriptedReply::json(200, deletedBody).dropAfter(0), ScriptedReply::json(401, "{}")},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        account = makeModel<AccountSettings>(makeClient(), true);
        account->onSessionEnded = [this] { ++sessionEnded; };
        server.clearRoutes();
        server.on("DELETE", "/api/v1/me", c.replies);
        EXPECT_TRUE(deleteOnce().has_value());
        const std::optional<AppError> second = deleteOnce();
        if (c.deleted) {
            EXPECT_EQ(second, std::nullopt);
            EXPECT_TRUE(account->deletion().isDone());
        } else {
            ASSERT_TRUE(second.has_value());
            EXPECT_EQ(second->kind, AppError::Kind::sessionEnded);
            EXPECT_TRUE(account->deletion().isFailed());
        }
    }
    EXPECT_EQ(sessionEnded, 0); // a deletion never ends the sign-in by itself
}

TEST_F(AccountEndingTest, NotFoundAsksWhoTheCallerIs)
{
    server.on("DELETE", "/api/v1/me", ScriptedReply::json(404, "{}"));
    server.on("GET", "/api/v1/me", {ScriptedReply::json(401, "{}"), ScriptedReply::json(200, "{}")});
    EXPECT_EQ(deleteOnce(), std::nullopt); // the key no longer works: the account is gone
    EXPECT_TRUE(account->deletion().isDone());
    const std::optional<AppError> error = deleteOnce();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, AppError::Kind::notFound);
    EXPECT_EQ(deletionFailed, 1);
}

TEST_F(AccountEndingTest, AnIdentityWithoutAPersonDeletesNothing)
{
    account = makeModel<AccountSettings>(makeClient(), false);
    EXPECT_EQ(deleteOnce(), std::nullopt);
    EXPECT_TRUE(account->deletion().isIdle());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AccountEndingTest, LeavingKeepsItsKeyUntilTheOutcomeIsKnown)
{
    server.on("DELETE", "/api/v1/me/memberships/t%201",
              {ScriptedReply::json(500, "{}"), ScriptedReply::json(409, R"({"detail":"sole owner"})"),
               ScriptedReply::json(404, "{}")});
    const QString firstKey = account->leaveKey();
    drive(account->leave(QStringLiteral("t 1")));
    EXPECT_TRUE(account->leaving().isFailed());
    EXPECT_EQ(account->leaveKey(), firstKey); // a server failure repeats the same request
    drive(account->leave(QStringLiteral("t 1")));
    ASSERT_TRUE(account->leaving().error());
    EXPECT_EQ(account->leaving().error()->status, 409);
    EXPECT_EQ(LeaveRefusal(*account->leaving().error()).kind(), LeaveRefusal::Kind::soleOwner);
    const QString afterRefusal = account->leaveKey();
    EXPECT_NE(afterRefusal, firstKey);
    drive(account->leave(QStringLiteral("t 1"))); // already gone: left
    EXPECT_TRUE(account->leaving().isDone());
    EXPECT_NE(account->leaveKey(), afterRefusal);
    EXPECT_EQ(leavingStarted, 3);
    EXPECT_EQ(leavingFailed, 2);
    EXPECT_EQ(left, 1);

    const auto sent = server.requestsTo("DELETE", "/api/v1/me/memberships/t%201");
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].header("idempotency-key"), firstKey.toUtf8());
    EXPECT_EQ(sent[1].header("idempotency-key"), firstKey.toUtf8());
    EXPECT_EQ(sent[2].header("idempotency-key"), afterRefusal.toUtf8());
}

TEST_F(AccountEndingTest, ALeaveThatFindsTheSessionEndedReportsIt)
{
    server.on("DELETE", "/api/v1/me/memberships/t1", ScriptedReply::json(401, "{}"));
    drive(account->leave(QStringLiteral("t1")));
    EXPECT_EQ(sessionEnded, 1);
    EXPECT_EQ(leavingFailed, 1);
    EXPECT_EQ(left, 0);
}

TEST(LeaveRefusalTest, ReadsTheDetail)
{
    const auto refusal = [](std::optional<QString> detail) {
        return LeaveRefusal(AppError(AppError::Kind::conflict, ErrorRecovery::none(), detail));
    };
    EXPECT_EQ(refusal(QStringLiteral("The OWNER and the Ambassador")).kind(), LeaveRefusal::Kind::soleAmbassador);
    EXPECT_EQ(refusal(QStringLiteral("sole owner")).kind(), LeaveRefusal::Kind::soleOwner);
    EXPECT_EQ(refusal(QStringLiteral("   ")).detail(), std::nullopt);
    EXPECT_EQ(refusal(std::nullopt).kind(), LeaveRefusal::Kind::other);
    EXPECT_EQ(refusal(QStringLiteral("  busy\n")).detail(), QStringLiteral("busy"));
}

} // namespace
} // namespace velko::test
