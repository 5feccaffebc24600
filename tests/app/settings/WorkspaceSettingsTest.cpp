// The company settings model against the loopback platform: loads within the
// permissions, the write runner with its failure record and step-up, billing
// sessions, the spending limit, members and invitations, and API keys.

#include "app/settings/WorkspaceSettings.h"
#include "tests/support/app/ModelClientTest.h"

#include "sdk/core/JSONValue.h"
#include "sdk/core/RecordCodec.h"

#include <gtest/gtest.h>

namespace velko::test {
namespace {

const QByteArray tenantBody = R"({"tenant_id":"t1","name":"Acme","slug":"acme","status":"active",)"
                              R"("created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z"})";

ScriptedReply stepUpDemand()
{
    return ScriptedReply::empty(401).header("www-authenticate", "Bearer error=\"mfa_required\"");
}

Identity workspaceIdentity(WorkspaceRole role, QSet<QString> scopes)
{
    Identity identity;
    identity.role = role;
    identity.scopes = std::move(scopes);
    identity.user.emplace();
    identity.user->id = QStringLiteral("u1");
    return identity;
}

vrax::JSONValue bodyOf(const RecordedRequest &request)
{
    return vrax::decodeValue<vrax::JSONValue>(request.body);
}

class WorkspaceSettingsTest : public ModelClientTest
{
protected:
    std::shared_ptr<WorkspaceSettings> make(WorkspaceRole role = WorkspaceRole::owner(), QSet<QString> scopes = {"*"},
                                            const QString &apiKey = QStringLiteral("sk-test-key"))
    {
        vrax::Configuration c = configuration();
        c.timeout = 100000;
        c.maxRetries = 0;
        c.apiKey = apiKey;
        model = makeModel<WorkspaceSettings>(client(c), workspaceIdentity(role, std::move(scopes)));
        model->onSessionEnded = [this] { ++sessionEnded; };
        return model;
    }
    void onTearDown() override { model.reset(); }

    bool idle()
    {
        return spin([&] { return model->busyIds().isEmpty(); });
    }

    std::shared_ptr<WorkspaceSettings> model;
    int sessionEnded = 0;
};

// --- Loads ------------------------------------------------------------------------

TEST_F(WorkspaceSettingsTest, LoadsStayWithinTheKeysScopes)
{
    server.on("GET", "/api/v1/tenants/me", ScriptedReply::json(200, tenantBody));
    make(WorkspaceRole::developer(), {"agents:read"});
    model->loadOverview(false);
    model->loadMembers();
    model->loadUsage();
    model->loadKeys();
    ASSERT_TRUE(spin([&] { return model->overview().isLoaded(); }));
    settle();
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(model->overview().loadedValue()->name, QStringLiteral("Acme"));
    EXPECT_TRUE(model->plans().isIdle());
    EXPECT_TRUE(model->members().isIdle() && model->invites().isIdle() && model->usage().isIdle());
    EXPECT_TRUE(model->keys().isIdle());
}

TEST_F(WorkspaceSettingsTest, UsageLoadsPartByPartAndAnEndedSessionIsReported)
{
    server.on("GET", "/api/v1/usage",
              ScriptedReply::json(200, R"({"plan":"pro","period":"2026-01","period_days":31,"input_tokens":1,)"
                                       R"("output_tokens":1,"thinking_tokens":0,"total_tokens":2,"runs_count":3,)"
                                       R"("tool_calls_count":4,"storage_bytes":5,"total_cost":1.5,)"
                                       R"("provider_cost":1,"non_run_cost":0})"));
    server.on("GET", "/api/v1/usage/quota", ScriptedReply::json(401, "{}"));
    server.on("GET", "/api/v1/billing/budget", ScriptedReply::json(200, R"({"configured":false})"));
    server.on("GET", "/api/v1/billing/overage",
              ScriptedReply::json(
                  200, R"({"enabled":true,"requires_cap":false,"cap_configured":false,"metered_to_stripe":true})"));
    make();
    model->loadUsage();
    ASSERT_TRUE(spin([&] {
        return model->usage().isLoaded() && model->quota().isFailed() && model->budget().isLoaded()
               && model->overage().isLoaded();
    }));
    EXPECT_EQ(model->usage().loadedValue()->runs, 3);
    EXPECT_EQ(model->quota().error()->kind, AppError::Kind::sessionEnded);
    EXPECT_EQ(sessionEnded, 1);
    EXPECT_TRUE(model->overage().loadedValue()->isEnabled);
}

// --- The write runner -------------------------------------------------------------------

TEST_F(WorkspaceSettingsTest, RunnerRoutesEachOutcome)
{
    const WorkspaceKey key{QStringLiteral("k/1"), QStringLiteral("CI"), QStringLiteral("abc"), false, true, {}, {}};
    server.on("DELETE", "/api/v1/tenants/me/keys/k%2F1",
              {ScriptedReply::text(200, "<html>oops</html>"), ScriptedReply::json(404, "{}"), stepUpDemand(),
               ScriptedReply::empty(204)});
    make();

    model->revokeKey(key);
    model->revokeKey(key); // busy: nothing
    ASSERT_TRUE(idle());
    ASSERT_TRUE(model->failedAction().has_value());
    EXPECT_EQ(model->failedAction()->error.kind, AppError::Kind::unexpectedResponse);
    EXPECT_EQ(model->failedAction()->error.status, 200);
    EXPECT_EQ(model->failedScope(), WorkspaceScope::keys);

    model->retryFailedAction();
    ASSERT_TRUE(spin([&] { return model->failedAction().has_value(); }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(model->failedAction()->error.kind, AppError::Kind::notFound); // a key gone is a failure

    model->retryFailedAction();
    ASSERT_TRUE(spin([&] { return model->stepUp().has_value(); }));
    ASSERT_TRUE(idle());
    EXPECT_FALSE(model->failedAction().has_value());
    EXPECT_FALSE(model->failedScope().has_value());

    model->stepUp()->retry();
    ASSERT_TRUE(spin([&] { return server.requestCount() == 4; }));
    ASSERT_TRUE(idle());
    EXPECT_FALSE(model->failedAction().has_value());
    const auto sent = server.requestsTo("DELETE", "/api/v1/tenants/me/keys/k%2F1");
    ASSERT_EQ(sent.size(), 4);
    QSet<QByteArray> keys;
    for (const auto &request : sent)
        keys.insert(request.header("idempotency-key").value_or(QByteArray()));
    EXPECT_EQ(keys.size(), 4); // each start is a write of its own
}

TEST_F(WorkspaceSettingsTest, AMemberThatIsGoneReloadsTheListsInsteadOfFailing)
{
    server.on("GET", "/api/v1/users",
              {ScriptedReply::json(200, R"({"items":[{"id":"m1","role":"viewer"},{"id":"m2","role":"admin"}]})"),
               ScriptedReply::json(200, R"({"items":[{"id":"m2","role":"admin"}]})")});
    server.on("GET", "/api/v1/users/invites", ScriptedReply::json(200, R"({"items":[]})"));
    server.on("DELETE", "/api/v1/users/m1", ScriptedReply::json(404, "{}"));
    server.on("PUT", "/api/v1/users/m2/suspend", ScriptedReply::empty(204));
    make();
    model->loadMembers();
    ASSERT_TRUE(spin([&] { return model->members().isLoaded() && model->invites().isLoaded(); }));
    const QList<MemberInfo> members = *model->members().loadedValue();

    model->removeMember(members[1]); // m1, the viewer, sorts second
    ASSERT_TRUE(spin([&] { return server.requestsTo("GET", "/api/v1/users").size() == 2; }));
    ASSERT_TRUE(spin([&] { return model->members().isLoaded() && model->members().loadedValue()->size() == 1; }));
    EXPECT_FALSE(model->failedAction().has_value());

    model->setSuspended(true, members[0]);
    model->setSuspended(true, members[0]);
    ASSERT_TRUE(idle());
    EXPECT_EQ(server.requestsTo("PUT", "/api/v1/users/m2/suspend").size(), 1);
    EXPECT_TRUE(model->members().loadedValue()->at(0).isSuspended);
}

// --- Billing --------------------------------------------------------------------------

TEST_F(WorkspaceSettingsTest, ABillingSessionOpensOnlyAnHttpsAddressWithAHost)
{
    struct Case
    {
        const char *name;
        QByteArray reply;
        bool opens;
    };
    const Case cases[] = {
        {"https", R"({"url":"https://billing.example.com/s/1"})", true},
        {"http", R"({"url":"http://billing.example.com/s/1"})", false},
        {"javascript", R"({"url":"javascript:void"})", false},
        {"no host", R"({"url":"https:///s/1"})", false},
        {"number", R"({"url":5})", false},
        {"no url", R"({})", false},
    };
    const PlanInfo plan{QStringLiteral("pro"), QStringLiteral("Pro"), 1000, QStringLiteral("usd"), {}, false, true};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRoutes();
        server.on("POST", "/api/v1/billing/checkout-session", ScriptedReply::json(200, c.reply));
        make();
        auto outcome = drive(model->billingSessionURL(plan, true));
        ASSERT_TRUE(outcome.value.has_value());
        EXPECT_EQ(outcome.value->has_value(), c.opens);
        EXPECT_TRUE(model->busyIds().isEmpty());
        if (c.opens) {
            EXPECT_FALSE(model->failedAction().has_value());
        } else {
            ASSERT_TRUE(model->failedAction().has_value());
            EXPECT_EQ(model->failedAction()->error.detail, QStringLiteral("billing session without url"));
            EXPECT_EQ(model->failedScope(), WorkspaceScope::overview);
        }
    }
    const auto sent = server.requestsTo("POST", "/api/v1/billing/checkout-session");
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(bodyOf(sent[0])["plan_id"]->stringValue(), QStringLiteral("pro"));
}

TEST_F(WorkspaceSettingsTest, BillingNotOfferedOnTheServerIsNoFailure)
{
    server.on("POST", "/api/v1/billing/portal-session", ScriptedReply::json(501, "{}"));
    make();
    auto outcome = drive(model->billingSessionURL(std::nullopt, false));
    ASSERT_TRUE(outcome.value.has_value());
    EXPECT_FALSE(outcome.value->has_value());
    EXPECT_TRUE(model->billingUnavailable());
    EXPECT_FALSE(model->failedAction().has_value());
    model->loadOverview(true);
    EXPECT_FALSE(model->billingUnavailable());
}

TEST_F(WorkspaceSettingsTest, SpendingLimitCarriesTheKnownThresholdsAndAConflictLooksAtOverage)
{
    server.on("GET", "/api/v1/billing/budget",
              ScriptedReply::json(200, R"({"configured":true,"budget":{"limit_usd":100,"soft_threshold":0.8}})"));
    server.on("GET", "/api/v1/billing/overage",
              ScriptedReply::json(
                  200, R"({"enabled":true,"requires_cap":true,"cap_configured":true,"metered_to_stripe":true})"));
    server.on("PUT", "/api/v1/billing/budget", ScriptedReply::json(200, "{}"));
    server.on("DELETE", "/api/v1/billing/budget", ScriptedReply::json(409, "{}"));
    make();
    drive(model->saveBudget(0, BudgetInfo::Period::weekly));
    EXPECT_TRUE(model->budgetSave().isIdle()); // nothing sent
    drive(model->loadBudget());
    drive(model->saveBudget(250, BudgetInfo::Period::weekly));
    EXPECT_TRUE(model->budgetSave().isDone());
    const auto saved = server.requestsTo("PUT", "/api/v1/billing/budget");
    ASSERT_EQ(saved.size(), 1);
    const vrax::JSONValue body = bodyOf(saved[0]);
    EXPECT_EQ(body["limit_usd"]->doubleValue(), 250);
    EXPECT_EQ(body["soft_threshold"]->doubleValue(), 0.8);
    EXPECT_FALSE(body["hard_threshold"].has_value());
    EXPECT_EQ(body["period"]->stringValue(), QStringLiteral("weekly"));

    drive(model->removeBudget());
    ASSERT_TRUE(model->budgetSave().isFailed());
    EXPECT_EQ(model->budgetSave().error()->kind, AppError::Kind::conflict);
    EXPECT_TRUE(model->overage().isLoaded());
}

TEST_F(WorkspaceSettingsTest, RenameSendsTheTrimmedNameAndASecondFactorDemandIsItsOwnFailure)
{
    server.on("PUT", "/api/v1/tenants/me", {ScriptedReply::json(200, "{}"), stepUpDemand()});
    server.on("GET", "/api/v1/tenants/me", ScriptedReply::json(200, tenantBody));
    make();
    QStringList renamed;
    model->onRenamed = [&](const QString &name) { renamed.append(name); };
    drive(model->rename(QStringLiteral("   ")));
    EXPECT_TRUE(model->renameState().isIdle());
    drive(model->rename(QStringLiteral("  Acme Two\n")));
    EXPECT_TRUE(model->renameState().isDone());
    EXPECT_EQ(renamed, QStringList{QStringLiteral("Acme Two")});
    ASSERT_TRUE(spin([&] { return model->overview().isLoaded(); }));
    EXPECT_EQ(bodyOf(server.requestsTo("PUT", "/api/v1/tenants/me")[0])["name"]->stringValue(),
              QStringLiteral("Acme Two"));

    drive(model->rename(QStringLiteral("Acme Three")));
    ASSERT_TRUE(model->renameState().isFailed());
    EXPECT_EQ(model->renameState().error()->kind, AppError::Kind::mfaRequired);
    EXPECT_FALSE(model->stepUp().has_value());
    EXPECT_FALSE(model->failedAction().has_value());
}

TEST_F(WorkspaceSettingsTest, TurningOverageOffShowsItOffAndThenRemovesTheLimit)
{
    server.on("PUT", "/api/v1/billing/overage", ScriptedReply::json(200, R"({"enabled":false})"));
    server.on("DELETE", "/api/v1/billing/budget", ScriptedReply::json(500, "{}"));
    make();
    drive(model->turnOffOverageAndRemoveBudget());
    ASSERT_TRUE(model->overage().isLoaded());
    EXPECT_FALSE(model->overage().loadedValue()->isEnabled);
    EXPECT_TRUE(model->overageSave().isDone());
    EXPECT_TRUE(model->budgetSave().isFailed());
    EXPECT_EQ(bodyOf(server.requestsTo("PUT", "/api/v1/billing/overage")[0])["enabled"]->boolValue(), false);
    model->dismissSaveErrors();
    EXPECT_TRUE(model->budgetSave().isIdle() && model->overageSave().isIdle());
}

TEST_F(WorkspaceSettingsTest, ARoleChangePatchesAListShownUnderAFailedReload)
{
    server.on("GET", "/api/v1/users",
              {ScriptedReply::json(200, R"({"items":[{"id":"a","name":"Ann","role":"admin"},)"
                                        R"({"id":"b","name":"Bo","role":"viewer"}]})"),
               ScriptedReply::json(500, "{}")});
    server.on("GET", "/api/v1/users/invites", ScriptedReply::json(200, R"({"items":[]})"));
    server.on("PUT", "/api/v1/users/b/role", ScriptedReply::empty(204));
    make();
    model->loadMembers();
    ASSERT_TRUE(spin([&] { return model->members().isLoaded(); }));
    const MemberInfo bo = model->members().loadedValue()->at(1);
    model->loadMembers();
    ASSERT_TRUE(spin([&] { return model->members().isFailed(); }));
    model->setRole(WorkspaceRole::owner(), bo);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(model->members().isLoaded());
    const QList<MemberInfo> members = *model->members().loadedValue();
    ASSERT_EQ(members.size(), 2);
    EXPECT_EQ(members[1].id, QStringLiteral("b")); // keeps its place
    EXPECT_EQ(members[1].role, WorkspaceRole::owner());
    EXPECT_EQ(bodyOf(server.requestsTo("PUT", "/api/v1/users/b/role")[0])["role"]->stringValue(),
              QStringLiteral("owner"));
}

// --- Invitations ----------------------------------------------------------------------

TEST_F(WorkspaceSettingsTest, InvitationRefusalsNameTheirCause)
{
    make(WorkspaceRole::owner());
    auto blank = drive(model->invite(QStringLiteral("  \n"), WorkspaceRole::viewer()));
    ASSERT_TRUE(blank.value.has_value());
    EXPECT_EQ(std::get<AppError>(*blank.value).kind, AppError::Kind::invalidInput);

    make(WorkspaceRole::developer());
    auto refused = drive(model->invite(QStringLiteral("ann@example.com"), WorkspaceRole::viewer()));
    ASSERT_TRUE(refused.value.has_value());
    EXPECT_EQ(std::get<AppError>(*refused.value).kind, AppError::Kind::noPermission);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(WorkspaceSettingsTest, AnInvitationSendsTheTrimmedAddressAndReadsWhetherMailWentOut)
{
    server.on(
        "POST", "/api/v1/users/invites",
        {ScriptedReply::json(201, R"({"email_sent":false})"), ScriptedReply::json(201, R"({"email_sent":"no"})")});
    server.on("GET", "/api/v1/users", ScriptedReply::json(200, R"({"items":[]})"));
    server.on("GET", "/api/v1/users/invites", ScriptedReply::json(200, R"({"items":[]})"));
    make();
    auto first = drive(model->invite(QStringLiteral("  ann@example.com\n"), WorkspaceRole::other("Billing")));
    ASSERT_TRUE(first.value.has_value());
    EXPECT_FALSE(std::get<InviteOutcome>(*first.value).emailSent);
    auto second = drive(model->invite(QStringLiteral("bo@example.com"), WorkspaceRole::admin()));
    EXPECT_TRUE(std::get<InviteOutcome>(*second.value).emailSent);
    const auto sent = server.requestsTo("POST", "/api/v1/users/invites");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(bodyOf(sent[0])["email"]->stringValue(), QStringLiteral("ann@example.com"));
    EXPECT_EQ(bodyOf(sent[0])["role"]->stringValue(), QStringLiteral("Billing"));
}

// --- API keys ---------------------------------------------------------------------------

TEST_F(WorkspaceSettingsTest, KeyListLeavesOutThisAppsSignInKeysAndMarksTheCurrentOne)
{
    server.on("GET", "/api/v1/tenants/me/keys", ScriptedReply::json(200, R"({"keys":[
        {"key_id":"1","name":"old","prefix":"p1","kind":"api_key","status":"active"},
        {"key_id":"2","name":"CI","prefix":"cur","kind":"api_key","status":"active","created_by_email":"a@x.io",
         "created_at":"2026-01-08T00:00:00Z"},
        {"key_id":"3","name":"Velko for Linux · desk","prefix":"p3","kind":"api_key","status":"active"},
        {"key_id":"4","name":"Velko for Mac · laptop","prefix":"p4","kind":"api_key","status":"active"},
        {"key_id":"5","name":"velko for mac · other","prefix":"p5","kind":"api_key","status":"active",
         "created_by_email":"","created_at":"2026-01-05T00:00:00Z"},
        {"key_id":"6","name":"revoked","prefix":"p6","kind":"api_key","status":"revoked"},
        {"key_id":"7","name":"session","prefix":"p7","kind":"session","status":"active"},
        {"key_id":"8","name":"no prefix","prefix":8,"kind":"api_key","status":"active"}
    ]})"));
    make(WorkspaceRole::admin(), {"*"}, QStringLiteral("vk__cur_secret"));
    model->loadKeys();
    ASSERT_TRUE(spin([&] { return model->keys().isLoaded(); }));
    const QList<WorkspaceKey> keys = *model->keys().loadedValue();
    QStringList ids;
    for (const auto &k : keys)
        ids.append(k.id);
    EXPECT_EQ(ids, (QStringList{"2", "5", "1"}));
    EXPECT_TRUE(keys[0].isCurrent && keys[0].isOwned);
    EXPECT_FALSE(keys[1].isCurrent || keys[1].isOwned);
}

TEST_F(WorkspaceSettingsTest, KeyCreationRefusalsNameTheirCause)
{
    make(WorkspaceRole::admin());
    auto blank = drive(model->createKey(QStringLiteral(" \n "), QStringLiteral("k")));
    EXPECT_EQ(std::get<AppError>(*blank.value).kind, AppError::Kind::invalidInput);
    make(WorkspaceRole::developer());
    auto refused = drive(model->createKey(QStringLiteral("CI"), QStringLiteral("k")));
    EXPECT_EQ(std::get<AppError>(*refused.value).kind, AppError::Kind::noPermission);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(WorkspaceSettingsTest, OneSheetMakesOneKeyEvenWhenAnOutcomeWasLost)
{
    server.on("POST", "/api/v1/tenants/me/keys",
              {ScriptedReply::json(502, "{}"),
               ScriptedReply::json(201, R"({"key_id":"k9","raw_key":"vk_abc_SECRET","name":"other",)"
                                        R"("scopes":["runs:read","agents:read"],"warning":"  "})")});
    server.on("GET", "/api/v1/tenants/me/keys", ScriptedReply::json(200, R"({"keys":[]})"));
    make(WorkspaceRole::admin());
    auto sheet = makeModel<KeyCreation>(model);
    auto first = drive(sheet->create(QStringLiteral(" CI ")));
    ASSERT_TRUE(first.value && first.value->has_value());
    auto second = drive(sheet->create(QStringLiteral(" CI ")));
    ASSERT_TRUE(second.value.has_value());
    EXPECT_FALSE(second.value->has_value());
    auto third = drive(sheet->create(QStringLiteral("CI")));
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/tenants/me/keys").size(), 2); // a made key is not made again

    const auto sent = server.requestsTo("POST", "/api/v1/tenants/me/keys");
    EXPECT_EQ(sent[0].header("idempotency-key"), sent[1].header("idempotency-key"));
    EXPECT_EQ(bodyOf(sent[1])["name"]->stringValue(), QStringLiteral("CI"));
    EXPECT_FALSE(bodyOf(sent[1])["scopes"].has_value());

    ASSERT_TRUE(sheet->created().has_value());
    EXPECT_EQ(sheet->created()->secret, QStringLiteral("vk_abc_SECRET"));
    EXPECT_EQ(sheet->created()->name, QStringLiteral("CI"));
    EXPECT_EQ(sheet->created()->narrowedScopes, (QStringList{"agents:read", "runs:read"}));
    EXPECT_FALSE(sheet->created()->warning.has_value());
    ASSERT_TRUE(spin([&] { return model->keys().isLoaded(); }));
    sheet->close();
    EXPECT_FALSE(sheet->created().has_value());

    // A plain refusal proves no key was made: the next sheet attempt is new.
    server.on("POST", "/api/v1/tenants/me/keys", ScriptedReply::json(403, "{}"));
    auto other = makeModel<KeyCreation>(model);
    const QString before = other->idempotencyKey();
    drive(other->create(QStringLiteral("CI")));
    EXPECT_NE(other->idempotencyKey(), before);
}

TEST_F(WorkspaceSettingsTest, AKeyReplyWithoutItsSecretFails)
{
    server.on("POST", "/api/v1/tenants/me/keys", ScriptedReply::json(201, R"({"key_id":"k1","raw_key":""})"));
    make(WorkspaceRole::admin());
    auto outcome = drive(model->createKey(QStringLiteral("CI"), QStringLiteral("key-1")));
    const AppError error = std::get<AppError>(*outcome.value);
    EXPECT_EQ(error.kind, AppError::Kind::unexpectedResponse);
    EXPECT_EQ(error.detail, QStringLiteral("createAPIKey returned no raw_key"));
    settle();
    EXPECT_TRUE(server.requestsTo("GET", "/api/v1/tenants/me/keys").isEmpty());
}

} // namespace
} // namespace velko::test
