#include "app/company/CompanyModel.h"

#include "app/company/CompanyVersion.h"
#include "tests/app/agents/AgentsTestSupport.h"
#include "tests/app/company/ProposalSamples.h"

#include <QtCore/QUrlQuery>

using velko::AppError;
using velko::CompanyModel;
using velko::CompanyPermissions;
using velko::CompanyProfileEdit;
using velko::CompanyStatus;
using velko::ErrorRecovery;
using velko::Identity;
using velko::makeModel;
using velko::UserSummary;
using velko::WorkspaceRole;
using velko::test::RecordedRequest;
using velko::test::ScriptedReply;
using K = AppError::Kind;

using namespace std::chrono_literals;

namespace {

using velkotest::pendingProposalsPath;
using velkotest::proposalJSON;

const QByteArray healthPath = "/api/v1/health";
const QByteArray companyPath = "/api/v1/tenants/me/company";
const QByteArray blueprintPath = "/api/v1/tenants/me/blueprint";

Identity identityOf(WorkspaceRole role, QSet<QString> scopes)
{
    Identity identity;
    identity.role = role;
    identity.scopes = std::move(scopes);
    identity.user = UserSummary{QStringLiteral("u1"), {}, {}, {}};
    return identity;
}

QByteArray health(const QStringList &names)
{
    return R"({"capabilities":[")" + names.join(R"(",")").toUtf8() + R"("]})";
}

QByteArray companyJSON(qint64 version, const QByteArray &status = "draft", const QByteArray &extra = {})
{
    return R"({"company_id":"c1","name":"Acme","status":")" + status + R"(","version":)" + QByteArray::number(version)
           + R"(,"objective":"Sell bread")" + extra + "}";
}

class CompanyModelTest : public velko::test::AgentsTest
{
protected:
    void SetUp() override { make(WorkspaceRole::owner(), {"*"}); }
    void onTearDown() override { company.reset(); }

    void make(WorkspaceRole role, QSet<QString> scopes)
    {
        company = makeModel<CompanyModel>(identityOf(role, std::move(scopes)), makeClient());
        company->setOnSessionEnded([this] { ++sessionEnded; });
    }
    // Refreshes with these capabilities and a draft company of version 4.
    void seed(const QStringList &names)
    {
        server.on("GET", healthPath, ScriptedReply::json(200, health(names)));
        server.on("GET", companyPath, ScriptedReply::json(200, companyJSON(4)));
        server.on("GET", pendingProposalsPath, ScriptedReply::json(200, R"({"items":[]})"));
        ASSERT_TRUE(complete(company->refresh()));
        server.clearRequests();
    }
    QStringList pathsSent() const
    {
        QStringList paths;
        for (const RecordedRequest &r : server.requests())
            paths << QString::fromUtf8(r.method + " " + r.path);
        return paths;
    }
    static QByteArray keyOf(const RecordedRequest &r) { return r.header("idempotency-key").value_or(""); }

    template <class T>
    std::optional<AppError> failureOf(vrax::Task<T> task)
    {
        const auto outcome = drive<AppError>(std::move(task));
        return outcome.error;
    }

    std::shared_ptr<CompanyModel> company;
    int sessionEnded = 0;
};

TEST_F(CompanyModelTest, PermissionsFollowRoleAndScopes)
{
    struct Case
    {
        WorkspaceRole role;
        QSet<QString> scopes;
        CompanyPermissions permissions;
    };
    const Case cases[] = {
        {WorkspaceRole::developer(), {"agents:write"}, {false, false, true, false, false}},
        {WorkspaceRole::admin(), {"*"}, {true, true, true, false, true}},
        {WorkspaceRole::owner(), {"billing:write"}, {false, false, false, true, false}},
        {WorkspaceRole::viewer(), {"users:read", "agents:write"}, {false, false, false, false, true}},
        {WorkspaceRole::other("auditor"), {"*"}, {false, false, false, false, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.role.otherText().toStdString() + std::to_string(int(c.role.kind())));
        EXPECT_EQ(CompanyPermissions::of(identityOf(c.role, c.scopes)), c.permissions);
    }
    EXPECT_EQ(company->ownUserId(), "u1");
}

TEST_F(CompanyModelTest, RefreshReadsWhatTheCapabilitiesAllow)
{
    EXPECT_TRUE(company->capabilities().isIdle());
    EXPECT_FALSE(company->offersProfile());
    EXPECT_FALSE(company->showsOverview());
    ASSERT_TRUE(complete(company->loadBlueprint()));
    EXPECT_TRUE(company->blueprint().isIdle());
    EXPECT_EQ(server.requestCount(), 0);

    struct Case
    {
        const char *name;
        QByteArray health;
        QStringList sent;
        bool profileIdle;
    };
    const Case cases[] = {
        {"no list", R"({"status":"ok"})", {"GET /api/v1/health"}, true},
        {"not JSON", "<html>", {"GET /api/v1/health"}, true},
        {"a text in place of the list", R"({"capabilities":"company_profile"})", {"GET /api/v1/health"}, true},
        {"profile only", health({"company_profile"}), {"GET /api/v1/health", "GET /api/v1/tenants/me/company"}, false},
        {"profile and proposals",
         health({"company_profile", "company_proposals"}),
         {"GET /api/v1/health", "GET /api/v1/tenants/me/company", "GET /api/v1/tenants/me/proposals"},
         false},
        // The blueprint was asked for and none is known: read again, with
        // the proposals inside the blueprint read and not a second time.
        {"profile, blueprint and proposals",
         health({"company_profile", "company_blueprint", "company_proposals"}),
         {"GET /api/v1/health", "GET /api/v1/tenants/me/company", "GET /api/v1/tenants/me/blueprint",
          "GET /api/v1/tenants/me/proposals"},
         false},
    };
    server.on("GET", companyPath, ScriptedReply::json(200, companyJSON(4)));
    server.on("GET", pendingProposalsPath, ScriptedReply::json(200, R"({"items":[]})"));
    server.on("GET", blueprintPath, ScriptedReply::json(200, R"({"version":4})"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        server.on("GET", healthPath, ScriptedReply::text(200, c.health, "application/json"));
        ASSERT_TRUE(complete(company->refresh()));
        EXPECT_TRUE(company->capabilities().isLoaded());
        EXPECT_EQ(pathsSent(), c.sent);
        EXPECT_EQ(company->profile().isIdle(), c.profileIdle);
    }
    EXPECT_EQ(company->profile().loadedValue()->version, 4);

    // A failed capability read keeps answering from the names known before.
    server.on("GET", healthPath, ScriptedReply::json(503, "{}"));
    ASSERT_TRUE(complete(company->refresh()));
    EXPECT_TRUE(company->capabilities().isFailed());
    EXPECT_TRUE(company->offersProposals());
    EXPECT_TRUE(company->profile().isLoaded());
}

TEST_F(CompanyModelTest, ABlueprintReplaysItsProfileAndRefreshesProposals)
{
    seed({"company_profile", "company_blueprint", "company_proposals", "company_overview"});
    EXPECT_FALSE(company->showsOverview()); // a draft
    server.on("GET", blueprintPath,
              ScriptedReply::json(200, R"({"company":)" + companyJSON(5, "active") + R"(,"version":5})"));
    ASSERT_TRUE(complete(company->loadBlueprint()));
    EXPECT_EQ(company->blueprint().loadedValue()->version, 5);
    EXPECT_EQ(company->profile().loadedValue()->version, 5);
    EXPECT_TRUE(company->showsOverview());
    EXPECT_EQ(pathsSent(), QStringList({"GET /api/v1/tenants/me/blueprint", "GET /api/v1/tenants/me/proposals"}));

    server.on("GET", blueprintPath, ScriptedReply::json(200, "[1]"));
    ASSERT_TRUE(complete(company->loadBlueprint()));
    ASSERT_TRUE(company->blueprint().error());
    EXPECT_EQ(company->blueprint().error()->detail, "Blueprint is not a JSON object");
    EXPECT_EQ(company->blueprint().carriedValue()->version, 5);
}

TEST_F(CompanyModelTest, ALoadOvertakenByARefreshDoesNotStayLoading)
{
    seed({"company_profile", "company_blueprint", "company_versions", "company_fit"});
    server.on("GET", blueprintPath, ScriptedReply::json(200, R"({"version":4})").after(250ms));
    server.on("GET", "/api/v1/tenants/me/company/versions", ScriptedReply::json(200, R"({"items":[]})").after(250ms));
    server.on("GET", "/api/v1/tenants/me/fit", ScriptedReply::json(200, "{}").after(250ms));
    auto blueprint = vrax::spawn(company->loadBlueprint());
    auto versions = vrax::spawn(company->loadVersions());
    auto fit = vrax::spawn(company->loadFit());
    ASSERT_TRUE(server.waitForRequests(3));
    EXPECT_TRUE(company->blueprint().isLoading());

    // The refresh that overtakes them cannot read the capabilities.
    server.on("GET", healthPath, ScriptedReply::json(503, "{}"));
    ASSERT_TRUE(complete(company->refresh()));
    ASSERT_TRUE(spin([&] { return blueprint.isDone() && versions.isDone() && fit.isDone(); }));
    EXPECT_TRUE(company->blueprint().isIdle());
    EXPECT_TRUE(company->versions().isIdle());
    EXPECT_TRUE(company->fit().isIdle());
    EXPECT_TRUE(company->profile().isLoaded());

    // Once known, a value overtaken the same way stays as it was shown.
    server.on(
        "GET", healthPath,
        ScriptedReply::json(200, health({"company_profile", "company_blueprint", "company_versions", "company_fit"})));
    server.on("GET", blueprintPath, ScriptedReply::json(200, R"({"version":4})"));
    ASSERT_TRUE(complete(company->loadBlueprint()));
    server.on("GET", blueprintPath, ScriptedReply::json(200, R"({"version":6})").after(250ms));
    server.on("GET", companyPath, ScriptedReply::json(200, companyJSON(4)).after(350ms));
    auto stale = vrax::spawn(company->loadBlueprint());
    ASSERT_TRUE(complete(company->refresh()));
    ASSERT_TRUE(spin([&] { return stale.isDone(); }));
    EXPECT_EQ(company->blueprint().loadedValue()->version, 4);
    EXPECT_TRUE(company->profile().isLoaded());
}

TEST_F(CompanyModelTest, AProfileSetWhileAStaleLoadRanIsKept)
{
    seed({"company_profile", "company_pause"});
    server.on("GET", companyPath, ScriptedReply::json(200, companyJSON(4)).after(300ms));
    auto overtaken = vrax::spawn(company->refresh());
    ASSERT_TRUE(server.waitForRequests(2)); // the health read, then the slow company read

    // A pause lands meanwhile, and a refresh that cannot read the
    // capabilities makes the slow read stale.
    server.on("POST", "/api/v1/tenants/me/company/pause",
              ScriptedReply::json(200, companyJSON(5, "paused", R"(,"pause_scope":{"items":[]})")));
    ASSERT_TRUE(complete(company->pause()));
    server.on("GET", healthPath, ScriptedReply::json(503, "{}"));
    ASSERT_TRUE(complete(company->refresh()));
    ASSERT_TRUE(spin([&] { return overtaken.isDone(); }));

    ASSERT_TRUE(company->profile().loadedValue());
    EXPECT_EQ(company->profile().loadedValue()->version, 5) << "the paused company stays shown";
    EXPECT_TRUE(company->profile().loadedValue()->status.is(CompanyStatus::Kind::paused));
}

TEST_F(CompanyModelTest, ObjectiveEditAndItsVersionConflict)
{
    seed({"company_profile"});
    CompanyProfileEdit edit = CompanyProfileEdit::of(*company->profile().loadedValue());
    edit.objective = "  Sell more bread ";
    server.on("PATCH", companyPath,
              ScriptedReply::json(409, R"({"code":"VERSION_CONFLICT","detail":"The company changed"})"));
    const auto saving = run(company->saveProfile(edit, QStringLiteral("KEY-1")));
    EXPECT_FALSE(saving);
    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest sent = server.requests()[0];
    EXPECT_EQ(sent.body, R"({"objective":"Sell more bread","expected_version":4})");
    EXPECT_EQ(keyOf(sent), "KEY-1");
    ASSERT_TRUE(company->profileSaveFailure());
    EXPECT_EQ(company->profileSaveFailure()->code, "VERSION_CONFLICT");
    EXPECT_EQ(company->profileSaveFailure()->status, 409);
    EXPECT_FALSE(company->isSavingProfile());
    EXPECT_EQ(company->profile().loadedValue()->version, 4);

    // Review the current version: the person's objective stays, the newer
    // version goes with it.
    server.on("GET", companyPath, ScriptedReply::json(200, companyJSON(5)));
    ASSERT_TRUE(complete(company->refresh()));
    const CompanyProfileEdit rebased = edit.rebased(*company->profile().loadedValue());
    server.on(
        "PATCH", companyPath,
        ScriptedReply::json(200, R"({"company_id":"c1","name":"Acme","version":6,"objective":"Sell more bread"})"));
    server.clearRequests();
    EXPECT_TRUE(run(company->saveProfile(rebased, QStringLiteral("KEY-2"))));
    EXPECT_EQ(server.requests()[0].body, R"({"objective":"Sell more bread","expected_version":5})");
    EXPECT_EQ(company->profile().loadedValue()->version, 6);
    EXPECT_FALSE(company->profileSaveFailure());

    // Nothing to send, an invalid time zone, another company's reply.
    server.clearRequests();
    EXPECT_FALSE(run(company->saveProfile(CompanyProfileEdit::of(*company->profile().loadedValue()), "K")));
    CompanyProfileEdit badZone = CompanyProfileEdit::of(*company->profile().loadedValue());
    badZone.timezone = "Mars/Olympus";
    EXPECT_FALSE(run(company->saveProfile(badZone, "K")));
    EXPECT_EQ(server.requestCount(), 0);
    CompanyProfileEdit other = CompanyProfileEdit::of(*company->profile().loadedValue());
    other.description = "x";
    server.on("PATCH", companyPath, ScriptedReply::json(200, R"({"company_id":"c9","name":"Other"})"));
    EXPECT_FALSE(run(company->saveProfile(other, "K")));
    EXPECT_EQ(company->profileSaveFailure()->kind, K::unexpectedResponse);
    EXPECT_EQ(company->profile().loadedValue()->id, "c1");
}

TEST_F(CompanyModelTest, ProfileWritesNeedThePermissionAndGoOneAtATime)
{
    make(WorkspaceRole::developer(), {"*"});
    seed({"company_profile"});
    CompanyProfileEdit edit = CompanyProfileEdit::of(*company->profile().loadedValue());
    edit.objective = "New";
    EXPECT_FALSE(run(company->saveProfile(edit, "K")));
    EXPECT_EQ(server.requestCount(), 0);

    make(WorkspaceRole::admin(), {"tenants:write"});
    seed({"company_profile"});
    server.on("PATCH", companyPath, ScriptedReply::json(200, companyJSON(5)).after(200ms));
    auto first = vrax::spawn(company->saveProfile(edit, "K"));
    ASSERT_TRUE(company->isSavingProfile());
    EXPECT_FALSE(run(company->saveProfile(edit, "K")));
    EXPECT_FALSE(company->profileSaveFailure());
    ASSERT_TRUE(spin([&] { return first.isDone(); }));
    EXPECT_EQ(server.requestsTo("PATCH", companyPath).size(), 1);
    EXPECT_FALSE(company->isSavingProfile());
}

TEST_F(CompanyModelTest, PauseAndResumeKeys)
{
    seed({"company_profile", "company_pause"});
    const QByteArray pausePath = "/api/v1/tenants/me/company/pause";
    const QByteArray resumePath = "/api/v1/tenants/me/company/resume";
    const QByteArray pausedReply =
        companyJSON(5, "paused", R"(,"pause_scope":{"items":[{"code":"editing"}],"runs_cancelled":["r1"]})");

    // A dropped connection keeps the key; the retry of the same pause reuses it.
    server.on("POST", pausePath, ScriptedReply::json(200, pausedReply).dropAfter(3));
    ASSERT_TRUE(complete(company->pause(QStringLiteral("  Holiday\n"))));
    ASSERT_TRUE(company->failedAction());
    EXPECT_EQ(company->failedAction()->kind, K::offline);
    server.on("POST", pausePath, ScriptedReply::json(409, R"({"code":"CONFLICT"})"));
    ASSERT_TRUE(complete(company->pause(QStringLiteral("Holiday"))));
    // A refusal retires it: the next attempt is a new write.
    server.on("POST", pausePath, ScriptedReply::json(200, pausedReply));
    ASSERT_TRUE(complete(company->pause(QStringLiteral("Holiday"))));
    auto sent = server.requestsTo("POST", pausePath);
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].body, R"({"reason":"Holiday"})");
    EXPECT_EQ(keyOf(sent[0]), keyOf(sent[1]));
    EXPECT_NE(keyOf(sent[1]), keyOf(sent[2]));
    EXPECT_FALSE(company->failedAction());
    EXPECT_TRUE(company->profile().loadedValue()->status.is(CompanyStatus::Kind::paused));
    ASSERT_TRUE(company->lastPauseScope());
    EXPECT_EQ(company->lastPauseScope()->runsCancelled, 1);

    // A resume the platform never answered leaves its key; the pause's
    // success retires it too, so a later resume is a new write.
    server.on("POST", resumePath, ScriptedReply::json(503, "{}"));
    ASSERT_TRUE(complete(company->resume()));
    EXPECT_TRUE(company->writeAttempts().storedKey(QString::fromUtf8(resumePath) + "|"));
    server.on("POST", pausePath, ScriptedReply::json(200, pausedReply));
    ASSERT_TRUE(complete(company->pause()));
    EXPECT_TRUE(company->writeAttempts().keys().isEmpty());
    server.on("POST", resumePath, ScriptedReply::json(200, companyJSON(6, "active")));
    ASSERT_TRUE(complete(company->resume()));
    sent = server.requestsTo("POST", resumePath);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_NE(keyOf(sent[0]), keyOf(sent[1]));
    EXPECT_TRUE(sent[1].body.isEmpty());
    EXPECT_FALSE(company->lastPauseScope());
    EXPECT_EQ(server.requestsTo("POST", pausePath).last().body, "{}");

    // A reply that does not read is still an answer under the key.
    server.on("POST", pausePath, ScriptedReply::json(200, R"({"name":"no id"})"));
    ASSERT_TRUE(complete(company->pause(QStringLiteral("Again"))));
    EXPECT_EQ(company->failedAction()->kind, K::unexpectedResponse);
    EXPECT_TRUE(company->writeAttempts().keys().isEmpty());
}

TEST_F(CompanyModelTest, PauseIsOneAtATimeAndNeedsThePermission)
{
    seed({"company_profile", "company_pause"});
    server.on("POST", "/api/v1/tenants/me/company/pause",
              ScriptedReply::json(200, companyJSON(5, "paused")).after(200ms));
    auto first = vrax::spawn(company->pause());
    ASSERT_TRUE(company->isChangingPause());
    ASSERT_TRUE(complete(company->pause()));
    ASSERT_TRUE(spin([&] { return first.isDone(); }));
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_FALSE(company->isChangingPause());

    make(WorkspaceRole::developer(), {"*"});
    server.clearRequests();
    ASSERT_TRUE(complete(company->pause()));
    EXPECT_EQ(company->failedAction()->kind, K::noPermission);
    EXPECT_EQ(company->failedAction()->recovery, ErrorRecovery::contactOwner());
    EXPECT_FALSE(company->isChangingPause());
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(CompanyModelTest, PausePreviewReadsWhatAPauseWouldStop)
{
    const QByteArray path = "/api/v1/tenants/me/company/pause-scope";
    ASSERT_TRUE(complete(company->loadPausePreview()));
    EXPECT_TRUE(company->pausePreview().isIdle());
    EXPECT_EQ(server.requestCount(), 0);
    seed({"company_pause_preview"});
    server.on("GET", path, ScriptedReply::json(200, R"({"pause_scope":{"items":[{"code":"agent_schedules"}]}})"));
    ASSERT_TRUE(complete(company->loadPausePreview()));
    ASSERT_TRUE(company->pausePreview().loadedValue());
    server.on("GET", path, ScriptedReply::json(200, "{}"));
    ASSERT_TRUE(complete(company->loadPausePreview()));
    EXPECT_TRUE(company->pausePreview().isIdle());
    server.on("GET", path, ScriptedReply::json(200, R"({"pause_scope":5})"));
    ASSERT_TRUE(complete(company->loadPausePreview()));
    EXPECT_EQ(company->pausePreview().error()->kind, K::unexpectedResponse);
}

TEST_F(CompanyModelTest, RestoreAndItsRefusals)
{
    seed({"company_profile"});
    const QByteArray path = "/api/v1/tenants/me/company/restore";
    server.on("POST", path, ScriptedReply::json(200, proposalJSON("p1")).dropAfter(3));
    EXPECT_EQ(failureOf(company->restoreVersion(7))->kind, K::offline);
    server.on("POST", path, ScriptedReply::json(422, R"({"code":"VALIDATION_ERROR"})"));
    const auto same = failureOf(company->restoreVersion(7));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->status, 422);
    EXPECT_EQ(velko::CompanyLogText::restoreRefusal(*same, 7),
              "The company already matches version 7 \u2014 there's nothing to roll back.");
    server.on("POST", path, ScriptedReply::json(200, proposalJSON("p1", "applied")));
    EXPECT_EQ(failureOf(company->restoreVersion(7))->detail, "A rollback answered without the proposal it builds");
    server.on("POST", path, ScriptedReply::json(200, proposalJSON("p1")));
    EXPECT_EQ(run(company->restoreVersion(7)).id, "p1");

    const auto sent = server.requestsTo("POST", path);
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[0].body, R"({"version":7})");
    EXPECT_EQ(keyOf(sent[0]), keyOf(sent[1]));
    EXPECT_NE(keyOf(sent[1]), keyOf(sent[2]));
    EXPECT_NE(keyOf(sent[2]), keyOf(sent[3]));
    ASSERT_TRUE(company->proposals()->pending().loadedValue());
    EXPECT_EQ(company->proposals()->pending().loadedValue()->first().id, "p1");

    make(WorkspaceRole::developer(), {"*"});
    server.clearRequests();
    EXPECT_EQ(failureOf(company->restoreVersion(7))->kind, K::noPermission);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(CompanyModelTest, ChangeLogVersionsAndMemberNames)
{
    server.on("GET", "/api/v1/tenants/me/company/changes",
              ScriptedReply::json(200, R"({"items":[{"version":2,"actor":"u2"}],"total":9})"));
    ASSERT_TRUE(complete(company->loadChanges()));
    EXPECT_EQ(company->changes().loadedValue()->total, 9);
    EXPECT_EQ(server.requests()[0].query, (QList<std::pair<QString, QString>>{{"limit", "100"}}));

    server.clearRequests();
    ASSERT_TRUE(complete(company->loadVersions()));
    EXPECT_TRUE(company->versions().isIdle());
    EXPECT_EQ(server.requestCount(), 0);

    server.on("GET", "/api/v1/users",
              {ScriptedReply::json(403, "{}"),
               ScriptedReply::json(200, R"({"items":[{"id":"u2","name":"Ada"},{"name":"No id"}],
                                           "users":[{"id":"u3","name":"Bo"}]})")
                   .after(100ms)});
    ASSERT_TRUE(complete(company->loadMemberNames()));
    EXPECT_TRUE(company->memberNames().isEmpty());
    auto first = vrax::spawn(company->loadMemberNames());
    ASSERT_TRUE(complete(company->loadMemberNames()));
    ASSERT_TRUE(spin([&] { return first.isDone(); }));
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/users").size(), 2);
    EXPECT_EQ(company->memberNames(), (QHash<QString, QString>{{"u2", "Ada"}}));
}

TEST_F(CompanyModelTest, CheckoutBodiesAndTheAddressesItRefuses)
{
    const QByteArray path = "/api/v1/billing/checkout-session";
    server.on("POST", path, ScriptedReply::json(200, R"({"url":"https://pay.example.com/c/1?s=2"})"));
    EXPECT_EQ(run(company->startCheckout("pro")), QUrl("https://pay.example.com/c/1?s=2"));
    EXPECT_EQ(server.requests()[0].body, R"({"plan_id":"pro","success_url":"velko://billing/checkout?result=success",)"
                                         R"("cancel_url":"velko://billing/checkout?result=cancelled"})");

    for (const QByteArray &reply :
         {QByteArray(R"({"url":"file:///etc/passwd"})"), QByteArray(R"({"url":"http://pay.example.com"})"),
          QByteArray(R"({"url":"https://"})"), QByteArray(R"x({"url":"javascript:alert(1)"})x"),
          QByteArray(R"({"url":""})"), QByteArray(R"({"url":5})"), QByteArray("{}"), QByteArray("[]")}) {
        SCOPED_TRACE(reply.constData());
        server.on("POST", path, ScriptedReply::json(200, reply));
        const auto refused = failureOf(company->startCheckout("pro"));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->kind, K::unexpectedResponse);
        EXPECT_EQ(refused->detail, "A checkout without its url");
    }
    const auto sent = server.requestsTo("POST", path);
    EXPECT_NE(keyOf(sent[0]), keyOf(sent[1]));

    make(WorkspaceRole::admin(), {"*"});
    server.clearRequests();
    EXPECT_EQ(failureOf(company->startCheckout("pro"))->kind, K::noPermission);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(CompanyModelTest, ExportAndImport)
{
    EXPECT_EQ(failureOf(company->exportCompany())->kind, K::featureUnavailable);
    EXPECT_EQ(failureOf(company->importCompany("{}"))->kind, K::featureUnavailable);
    seed({"company_export", "company_import"});
    const QByteArray file = "{\"schema_version\":\"1\",  \"company\":{}}\n";
    server.on("GET", "/api/v1/tenants/me/company/export", ScriptedReply::text(200, file, "application/json"));
    EXPECT_EQ(run(company->exportCompany()), file);

    server.clearRequests();
    for (const QByteArray &refused : {QByteArray(R"({"schema_version":"2"})"), QByteArray("{}"), QByteArray("[]"),
                                      QByteArray(R"({"schema_version":1})")}) {
        const auto failure = failureOf(company->importCompany(refused));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->detail, "Not a company manifest this app can send");
    }
    EXPECT_EQ(server.requestCount(), 0);

    const QByteArray path = "/api/v1/tenants/me/company/import";
    server.on("POST", path,
              {ScriptedReply::json(200, proposalJSON("p1")), ScriptedReply::json(200, proposalJSON("p2"))});
    EXPECT_EQ(run(company->importCompany(file)).id, "p1");
    EXPECT_EQ(run(company->importCompany(file)).id, "p2");
    const auto sent = server.requestsTo("POST", path);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].body, file);
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    EXPECT_NE(keyOf(sent[0]), keyOf(sent[1]));
    QStringList pending;
    const auto *listed = company->proposals()->pending().loadedValue();
    ASSERT_TRUE(listed);
    for (const auto &p : *listed)
        pending << p.id;
    EXPECT_EQ(pending, QStringList({"p2", "p1"}));
}

TEST_F(CompanyModelTest, TemplatesAndFit)
{
    ASSERT_TRUE(complete(company->loadTemplates()));
    EXPECT_TRUE(company->templates().isIdle());
    EXPECT_EQ(failureOf(company->readTemplate("t"))->kind, K::featureUnavailable);
    EXPECT_EQ(failureOf(company->checkTemplateFit("t", {}, true))->kind, K::featureUnavailable);
    EXPECT_EQ(failureOf(company->applyTemplate("t", {}))->kind, K::featureUnavailable);
    EXPECT_EQ(server.requestCount(), 0);

    seed({"company_templates", "company_fit"});
    const QByteArray fitPath = "/api/v1/company-templates/sales%2Fteam%20a/fit";
    // Lost replies: a retry of the same answers repeats the key; changed
    // answers are a new body under a new key, and a success settles it. (Qt
    // may resend a lost request itself: each check is judged by its last.)
    auto losing = std::make_shared<std::atomic<bool>>(true);
    server.on("POST", fitPath, [losing](const RecordedRequest &) {
        return *losing ? ScriptedReply::json(200, R"({"plan":"starter"})").dropAfter(3)
                       : ScriptedReply::json(200, "{}");
    });
    struct Check
    {
        int size;
        bool current;
        QByteArray key;
        QByteArray body;
    };
    QList<Check> checks{{1, true}, {1, true}, {2, true}, {1, true}, {1, true}, {1, true}, {1, false}};
    for (qsizetype i = 0; i < checks.size(); ++i) {
        Check &check = checks[i];
        *losing = i < 4;
        const qsizetype before = server.requestsTo("POST", fitPath).size();
        const auto failure =
            failureOf(company->checkTemplateFit("sales/team a", {{"size", check.size}}, check.current));
        EXPECT_EQ(failure.has_value(), i < 4) << i;
        if (failure) {
            EXPECT_EQ(failure->kind, K::offline);
        }
        const auto fits = server.requestsTo("POST", fitPath);
        ASSERT_GT(fits.size(), before) << i;
        check.key = keyOf(fits.last());
        check.body = fits.last().body;
    }
    EXPECT_EQ(checks[0].body, R"({"inputs":{"size":1},"target":"current"})");
    EXPECT_EQ(checks[0].key, checks[1].key) << "the same body again";
    EXPECT_EQ(checks[2].body, R"({"inputs":{"size":2},"target":"current"})");
    EXPECT_NE(checks[1].key, checks[2].key) << "new answers, new key";
    EXPECT_NE(checks[2].key, checks[3].key) << "back to the first answers: not the key of the second";
    EXPECT_NE(checks[0].key, checks[3].key) << "the first key was given up when the answers changed";
    EXPECT_EQ(checks[3].key, checks[4].key) << "the retry that succeeds repeats its key";
    EXPECT_NE(checks[4].key, checks[5].key) << "after a success the next check gets a new key";
    EXPECT_NE(checks[5].key, checks[6].key);
    EXPECT_EQ(checks[6].body, R"({"inputs":{"size":1},"target":"new"})");

    const QByteArray applyPath = "/api/v1/tenants/me/company/apply-template";
    server.on("POST", applyPath,
              {ScriptedReply::json(200, proposalJSON("p1")), ScriptedReply::json(200, proposalJSON("p2", "rejected"))});
    EXPECT_EQ(run(company->applyTemplate("sales", {{"size", 2}})).id, "p1");
    EXPECT_EQ(failureOf(company->applyTemplate("sales", {{"size", 2}}))->detail,
              "A write answered without the proposal it builds");
    const auto applies = server.requestsTo("POST", applyPath);
    ASSERT_EQ(applies.size(), 2);
    EXPECT_EQ(applies[0].body, R"({"template_id":"sales","inputs":{"size":2}})");
    EXPECT_NE(keyOf(applies[0]), keyOf(applies[1]));
    EXPECT_EQ(company->proposals()->pending().loadedValue()->size(), 1);

    server.on("GET", "/api/v1/tenants/me/fit", {ScriptedReply::json(200, "{}"), ScriptedReply::json(200, "[]")});
    ASSERT_TRUE(complete(company->loadFit()));
    ASSERT_TRUE(company->fit().isLoaded());
    ASSERT_TRUE(complete(company->loadFit()));
    ASSERT_TRUE(company->fit().error());
    EXPECT_EQ(company->fit().error()->detail, "A fit reply is not a fit");
    EXPECT_TRUE(company->fit().carriedValue());
}

TEST_F(CompanyModelTest, LaunchReviewChecksVersionsAndPolicy)
{
    seed({"company_profile", "company_blueprint"});
    const QByteArray readinessPath = "/api/v1/tenants/me/readiness";
    const QByteArray goodBlueprint =
        R"({"version":4,"budget":{"limit_usd":100},"governance":{"external_action_code":"approval_required"}})";
    struct Case
    {
        const char *name;
        QByteArray blueprint;
        QByteArray readiness;
        std::optional<K> failure;
        std::optional<QString> codeOrDetail;
    };
    const Case cases[] = {
        {"ready", goodBlueprint, R"({"ready":true,"status":"draft","version":4})", std::nullopt, std::nullopt},
        {"one version behind", goodBlueprint, R"({"ready":true,"status":"draft","version":3})", K::conflict,
         "VERSION_CONFLICT"},
        {"already active", goodBlueprint, R"({"ready":true,"status":"active","version":4})", K::conflict,
         "VERSION_CONFLICT"},
        {"no limit", R"({"version":4,"budget":{},"governance":{"external_action_code":"approval_required"}})",
         R"({"ready":true,"status":"draft","version":4})", K::unexpectedResponse,
         "Launch preview lacks budget or outward-action policy"},
        {"policy text only", R"({"version":4,"budget":{"limit_usd":5},"governance":{"external_action_policy":"Ask"}})",
         R"({"ready":true,"status":"draft","version":4})", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.on("GET", blueprintPath, ScriptedReply::json(200, c.blueprint));
        server.on("GET", readinessPath, ScriptedReply::json(200, c.readiness));
        const auto outcome = drive<AppError>(company->prepareLaunchReview());
        ASSERT_EQ(bool(outcome.error), bool(c.failure));
        if (outcome.error) {
            EXPECT_EQ(AppError::kindName(outcome.error->kind), AppError::kindName(*c.failure));
            EXPECT_TRUE(outcome.error->code == c.codeOrDetail || outcome.error->detail == c.codeOrDetail);
        } else {
            EXPECT_EQ(outcome.value->blueprint.version, 4);
        }
    }
    server.on("GET", blueprintPath, ScriptedReply::json(200, goodBlueprint));
    server.on("GET", readinessPath, ScriptedReply::json(200, R"({"ready":true,"status":"draft","version":4})"));
    EXPECT_NE(run(company->prepareLaunchReview()).id, run(company->prepareLaunchReview()).id);

    server.on("GET", blueprintPath, ScriptedReply::json(503, "{}"));
    server.on("GET", readinessPath, ScriptedReply::json(404, "{}"));
    EXPECT_EQ(failureOf(company->prepareLaunchReview())->kind, K::serverUnavailable);
}

TEST_F(CompanyModelTest, ASessionThatEndsIsReportedOnce)
{
    server.on("GET", healthPath, ScriptedReply::json(401, "{}"));
    ASSERT_TRUE(complete(company->refresh()));
    EXPECT_EQ(sessionEnded, 1);
    EXPECT_EQ(company->capabilities().error()->kind, K::sessionEnded);
}

} // namespace
