// Loading and saving the personal instructions against the loopback platform:
// one idempotency key per logical save, kept while the outcome is unknown,
// and confirmation by reading back.

#include "app/settings/AccountSettings.h"
#include "sdk/core/JSONReader.h"
#include "tests/support/app/ModelClientTest.h"

#include <gtest/gtest.h>

namespace velko::test {
namespace {

QByteArray preferences(const QByteArray &text, bool enabled = true)
{
    return R"({"custom_instructions":")" + text + R"(","enabled":)" + (enabled ? "true" : "false")
           + R"(,"updated_at":"2026-01-02T03:04:05Z","max_chars":100})";
}

class InstructionsSaveTest : public ModelClientTest
{
protected:
    void SetUp() override
    {
        account = makeModel<AccountSettings>(makeClient(), true);
        account->onSessionEnded = [this] { ++sessionEnded; };
    }
    void onTearDown() override { account.reset(); }

    // Loads "Be brief" (switched on) and clears the recorded requests.
    void loadBaseline()
    {
        server.on("GET", "/api/v1/me/preferences", ScriptedReply::json(200, preferences("Be brief")));
        drive(account->loadInstructions());
        ASSERT_TRUE(account->instructions().isLoaded());
        server.clearRoutes();
        server.clearRequests();
    }
    void save() { drive(account->saveInstructions(isCurrent)); }
    // Runs the Try Again action for the failure shown, if one is offered.
    bool tryAgain()
    {
        const AppError *error = account->instructionsSave().error();
        if (!error)
            return false;
        auto action = account->instructionsRetry(error->id, isCurrent);
        if (!action)
            return false;
        action();
        spin([this] { return !account->instructionsSave().isWorking() && !account->instructionsSave().isFailed(); },
             std::chrono::milliseconds(300));
        settle();
        return true;
    }
    QList<RecordedRequest> puts() const { return server.requestsTo("PUT", "/api/v1/me/preferences"); }
    PersonalInstructionsEditor &editor() { return *account->instructionsEditor(); }

    std::shared_ptr<AccountSettings> account;
    std::function<bool()> isCurrent = [] { return true; };
    int sessionEnded = 0;
};

TEST_F(InstructionsSaveTest, ASavedSwitchSendsOnlyWhatChangedAndTakesTheReply)
{
    loadBaseline();
    server.on("PUT", "/api/v1/me/preferences", ScriptedReply::json(200, preferences("Be brief", false)));
    editor().setEnabled(false);
    save();
    ASSERT_EQ(puts().size(), 1);
    EXPECT_EQ(vrax::parseJSON(puts()[0].body), vrax::parseJSON(R"({"enabled":false})"));
    EXPECT_TRUE(puts()[0].header("idempotency-key"));
    EXPECT_EQ(server.requests().size(), 1); // no read-back
    EXPECT_TRUE(account->instructionsSave().isDone());
    EXPECT_FALSE(account->instructionsNeedConfirmation());
    ASSERT_TRUE(account->instructions().loadedValue());
    EXPECT_FALSE(account->instructions().loadedValue()->isEnabled);
    EXPECT_FALSE(editor().hasChanges());
}

TEST_F(InstructionsSaveTest, AnUnreadableSuccessIsConfirmedByOneReadBack)
{
    loadBaseline();
    server.on("PUT", "/api/v1/me/preferences", ScriptedReply::text(200, "not json"));
    server.on("GET", "/api/v1/me/preferences", ScriptedReply::json(200, preferences("Be kind")));
    editor().setText(QStringLiteral("Be kind"));
    save();
    EXPECT_EQ(puts().size(), 1);
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/me/preferences").size(), 1);
    EXPECT_TRUE(account->instructionsSave().isDone());
    EXPECT_EQ(account->instructions().loadedValue()->text, QStringLiteral("Be kind"));
}

TEST_F(InstructionsSaveTest, AnUnknownOutcomeKeepsTheRequestUntilTryAgainRepeatsItUnchanged)
{
    struct Case
    {
        const char *name;
        ScriptedReply reply;
        std::optional<qint64> status;
    };
    const QList<Case> cases = {
        {"in flight", ScriptedReply::json(202, R"({"error":"Accepted"})"), 202},
        {"reused key", ScriptedReply::json(409, R"({"code":"IDEMPOTENCY_KEY_REUSED"})"), 409},
        {"conflict", ScriptedReply::json(409, R"({"code":"CONFLICT"})"), 409},
        {"not found", ScriptedReply::json(404, "{}"), 404},
        {"rate limited", ScriptedReply::json(429, "{}").header("Retry-After", "1"), 429},
        {"server failure", ScriptedReply::json(503, "{}"), 503},
        {"lost reply", ScriptedReply::json(200, preferences("x")).dropAfter(0), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        account = makeModel<AccountSettings>(makeClient(), true);
        loadBaseline();
        server.on("PUT", "/api/v1/me/preferences", {c.reply, ScriptedReply::json(200, preferences("Be kind"))});
        editor().setText(QStringLiteral("Be kind"));
        save();
        ASSERT_TRUE(account->instructionsSave().error());
        EXPECT_TRUE(account->instructionsNeedConfirmation());
        if (c.status) {
            EXPECT_EQ(account->instructionsSave().error()->status, c.status);
        }
        const auto firstPuts = puts();
        ASSERT_GE(firstPuts.size(), 1);

        // Newer edits wait: neither Save nor a dismissal forgets the write.
        editor().setText(QStringLiteral("Be kind and brief"));
        save();
        account->dismissInstructionsFailure();
        EXPECT_EQ(puts().size(), firstPuts.size());
        EXPECT_TRUE(account->instructionsSave().isFailed());

        ASSERT_TRUE(tryAgain());
        const auto all = puts();
        ASSERT_EQ(all.size(), firstPuts.size() + 1);
        EXPECT_EQ(all.last().header("idempotency-key"), firstPuts[0].header("idempotency-key"));
        EXPECT_EQ(all.last().body, firstPuts[0].body);
        EXPECT_TRUE(account->instructionsSave().isDone());
        EXPECT_EQ(editor().text(), QStringLiteral("Be kind and brief")); // kept, and now a change to save
        EXPECT_TRUE(editor().hasChanges());
    }
}

TEST_F(InstructionsSaveTest, ARefusedSaveIsKnownAndItsRetryIsANewWrite)
{
    loadBaseline();
    server.on("PUT", "/api/v1/me/preferences",
              {ScriptedReply::json(422, R"({"detail":"too long"})"), ScriptedReply::json(422, "{}"),
               ScriptedReply::json(200, preferences("Be kind"))});
    editor().setText(QStringLiteral("Be kind"));
    save();
    ASSERT_TRUE(account->instructionsSave().error());
    EXPECT_FALSE(account->instructionsNeedConfirmation());

    // An edit after the action was given makes it do nothing.
    auto stale = account->instructionsRetry(account->instructionsSave().error()->id, isCurrent);
    ASSERT_TRUE(stale);
    editor().setText(QStringLiteral("Be kind!"));
    stale();
    settle();
    EXPECT_EQ(puts().size(), 1);
    EXPECT_FALSE(account->instructionsRetry(QUuid::createUuid(), isCurrent)); // another error's id

    ASSERT_TRUE(tryAgain());
    ASSERT_EQ(puts().size(), 2);
    EXPECT_NE(puts()[1].header("idempotency-key"), puts()[0].header("idempotency-key"));
    EXPECT_EQ(vrax::parseJSON(puts()[1].body), vrax::parseJSON(R"({"custom_instructions":"Be kind!"})"));

    ASSERT_TRUE(account->instructionsSave().isFailed());
    account->dismissInstructionsFailure();
    EXPECT_TRUE(account->instructionsSave().isIdle());
    EXPECT_FALSE(account->instructionsRetry(QUuid(), isCurrent));
}

TEST_F(InstructionsSaveTest, AnAcceptedWriteIsConfirmedByReadingNotByWritingAgain)
{
    loadBaseline();
    server.on("PUT", "/api/v1/me/preferences", ScriptedReply::empty(204));
    server.on("GET", "/api/v1/me/preferences",
              {ScriptedReply::json(500, "{}"), ScriptedReply::json(200, preferences("Be kind"))});
    editor().setText(QStringLiteral("Be kind"));
    save();
    EXPECT_TRUE(account->instructionsSave().isFailed());
    EXPECT_TRUE(account->instructionsNeedConfirmation());
    ASSERT_TRUE(tryAgain());
    EXPECT_EQ(puts().size(), 1);
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/me/preferences").size(), 2);
    EXPECT_TRUE(account->instructionsSave().isDone());
}

TEST_F(InstructionsSaveTest, ALoadUnderWayWhenAWriteStartsIsDropped)
{
    loadBaseline();
    server.on("GET", "/api/v1/me/preferences",
              ScriptedReply::json(200, preferences("stale")).after(std::chrono::milliseconds(200)));
    server.on("PUT", "/api/v1/me/preferences", ScriptedReply::json(200, preferences("Be kind")));
    auto load = vrax::spawn(account->loadInstructions());
    EXPECT_TRUE(account->instructions().isLoading());
    editor().setText(QStringLiteral("Be kind"));
    save();
    EXPECT_TRUE(account->instructions().isLoaded());
    spin([&load] { return load.isDone(); });
    EXPECT_EQ(account->instructions().loadedValue()->text, QStringLiteral("Be kind"));
    EXPECT_EQ(editor().text(), QStringLiteral("Be kind"));
}

TEST_F(InstructionsSaveTest, NothingIsSentWithoutAPersonOrAfterRetirementOrOutOfContext)
{
    account = makeModel<AccountSettings>(makeClient(), false);
    drive(account->loadInstructions());
    EXPECT_TRUE(account->instructions().isIdle());
    EXPECT_TRUE(server.requests().isEmpty());

    account = makeModel<AccountSettings>(makeClient(), true);
    loadBaseline();
    editor().setText(QStringLiteral("Be kind"));
    drive(account->saveInstructions([] { return false; }));
    EXPECT_TRUE(server.requests().isEmpty());

    server.on("PUT", "/api/v1/me/preferences",
              ScriptedReply::json(200, preferences("Be kind")).after(std::chrono::milliseconds(200)));
    auto running = vrax::spawn(account->saveInstructions(isCurrent));
    spin([this] { return !puts().isEmpty(); });
    account->retireInstructions();
    spin([&running] { return running.isDone(); });
    settle();
    EXPECT_TRUE(account->instructionsSave().isIdle());
    EXPECT_FALSE(account->instructionsNeedConfirmation());
    const qsizetype sent = server.requests().size();
    drive(account->loadInstructions());
    save();
    EXPECT_EQ(server.requests().size(), sent);
}

TEST_F(InstructionsSaveTest, AnEndedSessionIsReportedWhileTheSaveStillBelongs)
{
    loadBaseline();
    server.on("GET", "/api/v1/me/preferences", ScriptedReply::json(401, "{}"));
    drive(account->loadInstructions());
    EXPECT_TRUE(account->instructions().isFailed());
    EXPECT_EQ(account->instructions().carriedValue()->text, QStringLiteral("Be brief"));
    EXPECT_EQ(sessionEnded, 1);

    server.on("PUT", "/api/v1/me/preferences", ScriptedReply::json(401, "{}"));
    editor().setText(QStringLiteral("Be kind"));
    save();
    EXPECT_EQ(sessionEnded, 2);
    EXPECT_FALSE(account->instructionsNeedConfirmation()); // a 401 refuses the write
}

} // namespace
} // namespace velko::test
