#include "tests/app/auth/AuthControllerFixture.h"

#include "app/auth/SignInExchange.h"

#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONValue.h"
#include "tests/support/SpinUntil.h"

#include <QtCore/QUrlQuery>

using namespace velko;
using namespace velko::test;
using K = AppError::Kind;

namespace {

vrax::Task<std::optional<QString>> answerWith(std::optional<QString> callback)
{
    co_return callback;
}

QString bearer(const RecordedRequest &r)
{
    return QString::fromUtf8(r.header("authorization").value_or(QByteArray()));
}

class AuthControllerTest : public AuthControllerFixture
{
protected:
    // The platform of one company "t1" with a Head Agent, for any key.
    void serveCompany(const QByteArray &headAgent = "\"agent-1\"")
    {
        server.on("GET", "/api/v1/me", ScriptedReply::json(200, meBody("t1")));
        server.on("GET", "/api/v1/tenants/me", ScriptedReply::json(200, tenantBody("t1", headAgent)));
        server.on("GET", "/api/v1/me/tenants", ScriptedReply::json(200, tenantsBody({membership("t1")})));
    }
};

TEST_F(AuthControllerTest, NoStoredKeysSignOutWithoutARequest)
{
    drive(controller->restore());
    ASSERT_EQ(phase(), AuthPhase::Kind::signedOut);
    EXPECT_EQ(*controller->phase().signOutReason(), SignOutReason::noStoredCredentials);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(phases, (QList<AuthPhase::Kind>{AuthPhase::Kind::restoring, AuthPhase::Kind::signedOut}));
}

TEST_F(AuthControllerTest, PastedKeyIsTrimmedCheckedWithoutACompanyAndStoredUnderItsCompany)
{
    serveCompany();
    const QString key = platformKey(QStringLiteral("abc"));
    drive(controller->signInWithKey(QStringLiteral("  ") + key + QStringLiteral("\n")));

    ASSERT_EQ(phase(), AuthPhase::Kind::awaitingAIConsent);
    const auto me = server.requestsTo("GET", "/api/v1/me");
    ASSERT_EQ(me.size(), 1);
    EXPECT_EQ(bearer(me[0]), QStringLiteral("Bearer ") + key);
    EXPECT_FALSE(me[0].hasHeader("x-active-tenant"));
    EXPECT_EQ(store->keys.value(CredentialSlot::workspace(QStringLiteral("t1"))), key);
    EXPECT_EQ(controller->preferences().pastedKeyPrefixes(), QSet<QString>{QStringLiteral("abc")});
    EXPECT_EQ(controller->preferences().lastTenantId(), QStringLiteral("t1"));
    EXPECT_EQ(controller->phase().identity()->authMethod, AuthMethod::apiKey());
    // A pasted key with one membership reads no company list.
    EXPECT_TRUE(server.requestsTo("GET", "/api/v1/me/tenants").isEmpty());
}

TEST_F(AuthControllerTest, TextThatIsNotAKeySendsNothing)
{
    for (const char *text : {"foo", "vk_abc_", "vk__secret", "xx_abc_secret", "vk_a_b_c", "  "}) {
        drive(controller->signInWithKey(QString::fromUtf8(text)));
        ASSERT_TRUE(controller->signInError()) << text;
        EXPECT_EQ(controller->signInError()->method, SignInMethod::apiKey);
        EXPECT_EQ(controller->signInError()->error.kind, K::invalidKeyFormat) << text;
        EXPECT_EQ(phase(), AuthPhase::Kind::signedOut);
    }
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(store->keys.isEmpty());
    EXPECT_TRUE(controller->signInError()->error.message().contains(QStringLiteral("vk_")));
}

TEST_F(AuthControllerTest, RefusedKeyIsNotStored)
{
    server.on("GET", "/api/v1/me", ScriptedReply::json(401, R"({"detail":"bad key"})"));
    drive(controller->signInWithKey(platformKey(QStringLiteral("abc"))));
    ASSERT_TRUE(controller->signInError());
    EXPECT_EQ(controller->signInError()->error.kind, K::keyNotAccepted);
    EXPECT_EQ(phase(), AuthPhase::Kind::signedOut);
    EXPECT_TRUE(store->keys.isEmpty());
}

TEST_F(AuthControllerTest, WebSignInOpensTheStartAddressAndExchangesTheCodeWithItsVerifier)
{
    serveCompany();
    server.on("POST", "/api/v1/auth/oauth/exchange", ScriptedReply::json(200, R"({"api_key":"vk_sess_one"})"));
    QUrl opened;
    const AuthController::Authenticate authenticate = [&opened](QUrl start) {
        opened = start;
        return answerWith(QStringLiteral("velko://auth/callback?code=the-code"));
    };
    drive(controller->startWebSignIn(authenticate));

    EXPECT_EQ(opened.path(), QStringLiteral("/api/v1/auth/oauth/apple/start"));
    const QUrlQuery query(opened);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].first, QStringLiteral("return_to"));
    EXPECT_EQ(items[0].second, QStringLiteral("velko://auth/callback"));
    EXPECT_EQ(items[1].first, QStringLiteral("app_code_challenge"));
    EXPECT_EQ(items[2].first, QStringLiteral("device_label"));
    EXPECT_TRUE(items[2].second.startsWith(QStringLiteral("Velko for Linux \u00B7 ")));

    const auto exchange = server.requestsTo("POST", "/api/v1/auth/oauth/exchange");
    ASSERT_EQ(exchange.size(), 1);
    const vrax::JSONValue body = vrax::parseJSON(exchange[0].body);
    EXPECT_EQ(body[QStringLiteral("code")]->stringValue(), QStringLiteral("the-code"));
    const QString verifier = *body[QStringLiteral("code_verifier")]->stringValue();
    EXPECT_EQ(codeChallenge(verifier), items[1].second);

    EXPECT_EQ(store->keys.value(CredentialSlot::userSession()), QStringLiteral("vk_sess_one"));
    EXPECT_EQ(phase(), AuthPhase::Kind::awaitingAIConsent);
    EXPECT_EQ(controller->phase().identity()->authMethod, AuthMethod::userSession());
}

TEST_F(AuthControllerTest, WebSignInCallbacksThatCarryNoCode)
{
    struct Row
    {
        const char *callback;
        K kind;
        ErrorRecovery recovery;
        std::optional<QString> detail;
    };
    const Row rows[] = {
        {"velko://auth/login?waitlisted=1", K::signInWaitlisted, ErrorRecovery::none(), std::nullopt},
        {"velko://auth/login?waitlist=1", K::signInWaitlisted, ErrorRecovery::none(), std::nullopt},
        {"velko://auth/login?locked=1", K::signInClosed, ErrorRecovery::retry(), std::nullopt},
        {"velko://auth/callback?error=denied", K::appleSignInFailed, ErrorRecovery::retry(), QStringLiteral("denied")},
        {"velko://mcp/oauth/callback?code=x", K::appleSignInFailed, ErrorRecovery::retry(),
         QStringLiteral("Unexpected sign-in redirect")},
    };
    for (const Row &row : rows) {
        const QString callback = QString::fromUtf8(row.callback);
        const AuthController::Authenticate authenticate = [callback](QUrl) { return answerWith(callback); };
        drive(controller->startWebSignIn(authenticate));
        ASSERT_TRUE(controller->signInError()) << row.callback;
        EXPECT_EQ(controller->signInError()->error.kind, row.kind) << row.callback;
        EXPECT_EQ(controller->signInError()->error.recovery, row.recovery) << row.callback;
        EXPECT_EQ(controller->signInError()->error.detail, row.detail) << row.callback;
        EXPECT_EQ(phase(), AuthPhase::Kind::signedOut);
    }
    EXPECT_EQ(server.requestCount(), 0);

    // Cancelling the browser session shows no failure.
    const AuthController::Authenticate cancelled = [](QUrl) { return answerWith(std::nullopt); };
    drive(controller->startWebSignIn(cancelled));
    EXPECT_FALSE(controller->signInError());
    EXPECT_EQ(phase(), AuthPhase::Kind::signedOut);
}

TEST_F(AuthControllerTest, AKeyThatArrivesAfterACancelIsRevokedAndNotKept)
{
    server.on("POST", "/api/v1/auth/oauth/exchange",
              ScriptedReply::json(200, R"({"api_key":"vk_late_one"})").after(300ms));
    server.on("POST", "/api/v1/auth/logout", ScriptedReply::json(200, R"({"ok":true})"));
    const AuthController::Authenticate authenticate = [](QUrl) {
        return answerWith(QStringLiteral("velko://auth/callback?code=c"));
    };
    auto handle = vrax::spawn(controller->startWebSignIn(authenticate));
    ASSERT_TRUE(server.waitForRequests(1));
    controller->cancelSignIn();
    ASSERT_TRUE(velkotest::spinUntil([&handle]() { return handle.isDone(); }, 10s));
    ASSERT_TRUE(server.waitForRequests(2));
    const auto logout = server.requestsTo("POST", "/api/v1/auth/logout");
    ASSERT_EQ(logout.size(), 1);
    EXPECT_EQ(bearer(logout[0]), QStringLiteral("Bearer vk_late_one"));
    EXPECT_TRUE(store->keys.isEmpty());
    EXPECT_FALSE(controller->signInError());
    EXPECT_EQ(phase(), AuthPhase::Kind::signedOut);
}

TEST_F(AuthControllerTest, ConsentIsStoredAndARestartGoesStraightToReady)
{
    serveCompany();
    drive(controller->signInWithKey(platformKey(QStringLiteral("abc"))));
    ASSERT_EQ(phase(), AuthPhase::Kind::awaitingAIConsent);
    EXPECT_FALSE(controller->aiConsentRecord());
    controller->grantAIConsent();
    ASSERT_EQ(phase(), AuthPhase::Kind::ready);
    ASSERT_TRUE(controller->aiConsentRecord());

    make(); // a new process over the same keyring and preferences
    server.clearRequests();
    drive(controller->restore());
    EXPECT_EQ(phase(), AuthPhase::Kind::ready);
    ASSERT_TRUE(controller->aiConsentRecord());
    EXPECT_EQ(controller->aiConsentRecord()->version, AIConsent::currentVersion);
    // The remembered company opens with its own key, naming the company.
    const auto me = server.requestsTo("GET", "/api/v1/me");
    ASSERT_FALSE(me.isEmpty());
    EXPECT_EQ(me[0].header("x-active-tenant"), QByteArray("t1"));
}

TEST_F(AuthControllerTest, SignOutRevokesOnlyTheKeysSignInMadeAndLeavesNothingStored)
{
    server.on("POST", "/api/v1/auth/logout", ScriptedReply::json(200, R"({"ok":true})"));
    store->keys.insert(CredentialSlot::userSession(), platformKey(QStringLiteral("sess")));
    store->keys.insert(CredentialSlot::workspace(QStringLiteral("t1")), platformKey(QStringLiteral("pasted")));
    store->keys.insert(CredentialSlot::workspace(QStringLiteral("t2")), platformKey(QStringLiteral("made")));
    controller->preferences().setPastedKeyPrefixes({QStringLiteral("pasted")});
    controller->preferences().setLastTenantId(QStringLiteral("t1"));
    controller->preferences().setOpensLastWorkspaceAutomatically(false);

    drive(controller->signOut(SignOutReason::userRequested));

    const auto logout = server.requestsTo("POST", "/api/v1/auth/logout");
    QSet<QString> revoked;
    for (const auto &r : logout) {
        revoked.insert(bearer(r));
        EXPECT_FALSE(r.hasHeader("x-active-tenant"));
    }
    EXPECT_EQ(logout.size(), 2);
    EXPECT_EQ(revoked, (QSet<QString>{QStringLiteral("Bearer ") + platformKey(QStringLiteral("sess")),
                                      QStringLiteral("Bearer ") + platformKey(QStringLiteral("made"))}));
    EXPECT_TRUE(store->keys.isEmpty());
    EXPECT_TRUE(controller->preferences().pastedKeyPrefixes().isEmpty());
    EXPECT_FALSE(controller->preferences().lastTenantId());
    EXPECT_TRUE(controller->preferences().opensLastWorkspaceAutomatically());
    ASSERT_EQ(phase(), AuthPhase::Kind::signedOut);
    EXPECT_EQ(*controller->phase().signOutReason(), SignOutReason::userRequested);
}

TEST_F(AuthControllerTest, SignOutDoesNotWaitForADeadNetwork)
{
    // The platform never answers: the revocations are given up after the
    // wait limit and the local state is cleared all the same.
    server.on("POST", "/api/v1/auth/logout", ScriptedReply::json(200, R"({"ok":true})").after(600s));
    logoutWaitLimit = 10s;
    make();
    store->keys.insert(CredentialSlot::userSession(), platformKey(QStringLiteral("sess")));
    QElapsedTimer real;
    real.start();
    drive(controller->signOut(SignOutReason::userRequested));
    EXPECT_LT(real.elapsed(), 10000);
    EXPECT_TRUE(store->keys.isEmpty());
    EXPECT_EQ(phase(), AuthPhase::Kind::signedOut);
}

TEST_F(AuthControllerTest, HeadAgentUpdateThatTimesOutIsRetriedAloneUnderItsKey)
{
    serveCompany("null");
    server.on("POST", "/api/v1/agents", ScriptedReply::json(201, R"({"agent_id":"a9"})"));
    // Clients time out after 100 s, a wait drive() leaves to real time.
    clientTimeout = 100;
    advanceLimit = 10s;
    drive(controller->signInWithKey(platformKey(QStringLiteral("abc"))));
    ASSERT_EQ(phase(), AuthPhase::Kind::provisioningWorkspace);
    ASSERT_TRUE(controller->phase().provisioning()->canSetUp);

    // The update hangs, every attempt: each one's time-out passes only once
    // the platform has it; the short back-offs between attempts pass at once.
    server.on("PATCH", "/api/v1/tenants/me", ScriptedReply::json(200, R"({"head_agent_id":"a9"})").after(600s));
    auto attempt = vrax::spawn(controller->setUpHeadAgent());
    qsizetype timedOut = 0;
    const auto passWaits = [this, &timedOut]() {
        const auto due = clock.nextDueIn();
        if (!due)
            return;
        if (*due < 50s) {
            clock.advance(*due);
        } else if (server.requestsTo("PATCH", "/api/v1/tenants/me").size() > timedOut) {
            ++timedOut;
            clock.advance(*due);
        }
    };
    ASSERT_TRUE(velkotest::spinUntil([&attempt]() { return attempt.isDone(); }, 15s, passWaits));
    ASSERT_EQ(phase(), AuthPhase::Kind::provisioningWorkspace);
    EXPECT_EQ(controller->phase().provisioning()->state.kind, HeadAgentSetupState::Kind::offline);
    EXPECT_EQ(controller->phase().provisioning()->state.error->kind, K::timeout);

    server.on("PATCH", "/api/v1/tenants/me", ScriptedReply::json(200, R"({"head_agent_id":"a9"})"));
    advanceLimit = 10s;
    drive(controller->setUpHeadAgent());
    ASSERT_EQ(phase(), AuthPhase::Kind::awaitingAIConsent);
    EXPECT_EQ(controller->phase().identity()->workspace.headAgentId, QStringLiteral("a9"));

    EXPECT_EQ(server.requestsTo("POST", "/api/v1/agents").size(), 1);
    const auto patches = server.requestsTo("PATCH", "/api/v1/tenants/me");
    ASSERT_GE(patches.size(), 2);
    const auto key = patches.first().header("idempotency-key");
    ASSERT_TRUE(key);
    for (const auto &p : patches) {
        EXPECT_EQ(p.header("idempotency-key"), key);
        EXPECT_EQ(vrax::parseJSON(p.body), vrax::parseJSON(R"({"head_agent_id":"a9"})"));
    }
}

TEST_F(AuthControllerTest, OnlyALostMembershipForgetsTheRememberedCompanysKey)
{
    struct Row
    {
        QByteArray reply; // the reason comes in WWW-Authenticate
        bool keyKept;
        K kind;
    };
    const Row rows[] = {
        // A refusal that says nothing of membership keeps the key: it may be
        // the only copy of a pasted key.
        {"", true, K::noPermission},
        {"Bearer error=\"forbidden\", reason=\"scope_missing\"", true, K::noPermission},
        {"Bearer error=\"forbidden\", reason=\"not_a_member\"", false, K::companyAccessLost},
        {"Bearer error=\"forbidden\", reason=\"membership_suspended\"", false, K::companyAccessLost},
    };
    for (const Row &row : rows) {
        store->keys = {{CredentialSlot::workspace(QStringLiteral("t1")), platformKey(QStringLiteral("abc"))}};
        controller->preferences().setLastTenantId(QStringLiteral("t1"));
        ScriptedReply refusal = ScriptedReply::json(403, R"({"detail":"refused"})");
        if (!row.reply.isEmpty())
            refusal.header("www-authenticate", row.reply);
        server.on("GET", "/api/v1/me", refusal);
        drive(controller->restore());
        ASSERT_EQ(phase(), AuthPhase::Kind::failed) << row.reply.constData();
        EXPECT_EQ(controller->phase().error()->kind, row.kind) << row.reply.constData();
        EXPECT_EQ(store->keys.contains(CredentialSlot::workspace(QStringLiteral("t1"))), row.keyKept)
            << row.reply.constData();
    }
}

TEST_F(AuthControllerTest, EachSignInMethodWordsARefusedSessionInItsOwnTerms)
{
    const AppError ended = AppError::classify(401, QStringLiteral("unauthorized"), QStringLiteral("expired"));
    ASSERT_EQ(ended.kind, K::sessionEnded);
    const std::pair<SignInMethod, K> rows[] = {
        {SignInMethod::apiKey, K::keyNotAccepted},
        {SignInMethod::emailCode, K::codeNotAccepted},
        {SignInMethod::apple, K::appleSignInFailed},
    };
    for (const auto &[method, kind] : rows) {
        controller->recordSignInFailure(method, ended);
        ASSERT_TRUE(controller->signInError());
        EXPECT_EQ(controller->signInError()->error.kind, kind);
        EXPECT_EQ(controller->signInError()->error.status, 401);
    }
    controller->recordSignInFailure(SignInMethod::emailCode, ended);
    EXPECT_FALSE(controller->signInError()->error.title().contains(QStringLiteral("Apple")));
}

TEST_F(AuthControllerTest, UserSessionWithOneCompanyOpensItAndRemembersIt)
{
    store->keys.insert(CredentialSlot::userSession(), platformKey(QStringLiteral("sess")));
    serveCompany();
    drive(controller->restore());
    EXPECT_EQ(phase(), AuthPhase::Kind::awaitingAIConsent);
    EXPECT_EQ(controller->preferences().lastTenantId(), QStringLiteral("t1"));
    // The session key is copied to the company's slot before it opens.
    EXPECT_EQ(store->keys.value(CredentialSlot::workspace(QStringLiteral("t1"))), platformKey(QStringLiteral("sess")));
}

TEST_F(AuthControllerTest, TwoCompaniesWithoutARememberedOneShowThePicker)
{
    store->keys.insert(CredentialSlot::userSession(), platformKey(QStringLiteral("sess")));
    serveCompany();
    server.on("GET", "/api/v1/me/tenants",
              ScriptedReply::json(200, tenantsBody({membership("t1"), membership("t2", false)})));
    drive(controller->restore());
    ASSERT_EQ(phase(), AuthPhase::Kind::choosingWorkspace);
    const WorkspaceSelection &selection = *controller->phase().selection();
    EXPECT_EQ(selection.workspaces.size(), 2);
    EXPECT_EQ(selection.user->email, QStringLiteral("a@example.com"));
    EXPECT_FALSE(selection.lostAccess);
}

} // namespace
