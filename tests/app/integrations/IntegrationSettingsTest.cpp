// The integrations tab's model against the loopback platform: who may edit,
// the loads, browser authorisation and its wait, credential saves whose
// outcome is unknown, and testing and removing connections.

#include "app/integrations/IntegrationSettings.h"
#include "app/foundation/service/ExternalLinks.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/app/ModelClientTest.h"

#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONValue.h"

#include <gtest/gtest.h>

namespace velko::test {
namespace {

using namespace std::chrono_literals;

const QByteArray integrationsPath = "/api/v1/integrations";

Identity integrationIdentity(WorkspaceRole role, QSet<QString> scopes, std::optional<QString> headAgent = {})
{
    Identity identity;
    identity.workspace.id = QStringLiteral("t1");
    identity.workspace.headAgentId = std::move(headAgent);
    identity.role = std::move(role);
    identity.scopes = std::move(scopes);
    return identity;
}

Connector oauthConnector(const QString &id, const QString &provider)
{
    Connector connector;
    connector.id = id;
    connector.name = QStringLiteral("GitHub");
    connector.auth = Connector::AuthKind::oauth(provider);
    return connector;
}

Connector tokenConnector()
{
    Connector connector;
    connector.id = QStringLiteral("sentry");
    connector.name = QStringLiteral("Sentry");
    connector.auth = Connector::AuthKind::fields();
    Connector::Field token;
    token.id = QStringLiteral("api_token");
    token.isSecret = true;
    connector.fields = {token};
    return connector;
}

QByteArray listOf(std::initializer_list<const char *> entries)
{
    QByteArray body = R"({"integrations":[)";
    bool first = true;
    for (const char *entry : entries) {
        if (!first)
            body += ',';
        body += entry;
        first = false;
    }
    return body + "]}";
}

QByteArray keyOf(const RecordedRequest &request)
{
    return request.header("idempotency-key").value_or(QByteArray());
}

class RecordingLinkOpener : public LinkOpener
{
public:
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

class IntegrationSettingsTest : public ModelClientTest
{
protected:
    std::shared_ptr<IntegrationSettings> make(WorkspaceRole role = WorkspaceRole::owner(), QSet<QString> scopes = {"*"},
                                              std::optional<QString> headAgent = QStringLiteral("head"))
    {
        model = makeModel<IntegrationSettings>(makeClient(), integrationIdentity(role, scopes, headAgent),
                                               [this] { return contextIsCurrent; });
        model->onSessionEnded = [this] { ++sessionEnds; };
        model->setLinkOpener(&opener);
        return model;
    }
    void onTearDown() override { model.reset(); }

    bool reload()
    {
        drive<AppError>(model->reloadConnections());
        return model->connections().isLoaded();
    }
    std::optional<QUrl> start(const Connector &connector)
    {
        auto outcome = drive<AppError>(model->startBrowserAuthorization(connector));
        return outcome.value ? *outcome.value : std::nullopt;
    }
    std::optional<AppError> create(const QString &name = QStringLiteral("Prod"), const QString &token = "s3cret")
    {
        QHash<QString, Connector::FieldValue> values;
        values.insert(QStringLiteral("api_token"), Connector::FieldValue::ofText(token));
        auto outcome = drive<AppError>(model->createConnection(tokenConnector(), name, values));
        return outcome.value ? *outcome.value
                             : std::optional<AppError>(AppError(AppError::Kind::unknown, ErrorRecovery::none()));
    }
    // Runs the held save's retry and waits for it to end.
    void retrySave()
    {
        ASSERT_TRUE(model->credentialSaveError());
        const auto retry = model->credentialRetryAction(model->credentialSaveError()->id);
        ASSERT_TRUE(retry);
        retry();
        ASSERT_TRUE(model->isSavingCredentials());
        // The in-flight waits of the request helper run on the manual clock.
        ASSERT_TRUE(spin([this] {
            if (const auto due = clock.nextDueIn(); due && *due <= 61s)
                clock.advance(*due);
            return !model->isSavingCredentials();
        }));
    }
    QList<RecordedRequest> writes() const { return server.requestsTo("POST", integrationsPath); }
    qsizetype listReads() const { return server.requestsTo("GET", integrationsPath).size(); }

    bool contextIsCurrent = true;
    int sessionEnds = 0;
    RecordingLinkOpener opener;
    std::shared_ptr<IntegrationSettings> model;
};

TEST_F(IntegrationSettingsTest, OnlyDevelopersAndAboveWithTheWriteScopeEdit)
{
    struct Case
    {
        WorkspaceRole role;
        QSet<QString> scopes;
        bool canEdit;
    };
    const Case cases[] = {
        {WorkspaceRole::developer(), {"agents:read"}, false},
        {WorkspaceRole::owner(), {"*"}, true},
        {WorkspaceRole::viewer(), {"*"}, false},
        {WorkspaceRole::admin(), {"agents:write"}, true},
        {WorkspaceRole::other("x"), {"*"}, false},
        {WorkspaceRole::developer(), {"Agents:Write"}, false},
    };
    for (const Case &c : cases) {
        make(c.role, c.scopes);
        EXPECT_EQ(model->canEdit(), c.canEdit) << c.role.displayName().toStdString();
    }
    // Without the right nothing is sent.
    make(WorkspaceRole::viewer(), {"*"});
    model->testConnection(Connection{QStringLiteral("c1")});
    model->removeConnection(Connection{QStringLiteral("c1")});
    EXPECT_EQ(start(oauthConnector("github", "github")), std::nullopt);
    EXPECT_EQ(create()->kind, AppError::Kind::noPermission);
    settle();
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(IntegrationSettingsTest, LoadsKeepTheirPreviousListsAndReadTheConnectionListLeniently)
{
    make();
    server.on("GET", "/api/v1/integrations/catalog",
              {ScriptedReply::json(200, R"({"connectors":[{"id":"sentry","name":"Sentry"}]})"),
               ScriptedReply::json(503, R"({"title":"Down","status":503})")});
    server.on("GET", integrationsPath,
              {ScriptedReply::json(200, listOf({R"({"id":"c1","connector_id":"sentry","name":"Prod"})"})),
               ScriptedReply::json(200, "{}"), ScriptedReply::json(401, R"({"title":"No","status":401})")});
    model->load();
    ASSERT_TRUE(spin([this] { return model->catalog().isLoaded() && model->connections().isLoaded(); }));
    const QList<Connection> first = *model->connections().loadedValue();
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0].status, Connection::Status::active()); // no status reads as active here
    ASSERT_EQ(model->connector(first[0])->name, QStringLiteral("Sentry"));

    model->load();
    ASSERT_TRUE(spin([this] { return model->catalog().isFailed() && model->connections().isLoaded(); }));
    // A failed catalog keeps what it had; a reply without a list is an empty list.
    EXPECT_EQ(model->connector(first[0])->id, QStringLiteral("sentry"));
    EXPECT_TRUE(model->connections().loadedValue()->isEmpty());

    EXPECT_FALSE(reload());
    EXPECT_EQ(model->connections().error()->kind, AppError::Kind::sessionEnded);
    EXPECT_EQ(sessionEnds, 1);
}

TEST_F(IntegrationSettingsTest, ABrowserStartPostsToTheProviderAndWaitsForANewConnection)
{
    make();
    server.on("GET", integrationsPath, ScriptedReply::json(200, listOf({R"({"id":"old","connector_id":"github"})"})));
    server.on("POST", "/api/v1/integrations/gh%20app/oauth/start",
              ScriptedReply::json(200, R"({"auth_url":"HTTPS://github.example/authorize?state=x","state":"x"})"));
    const auto address = start(oauthConnector("github", "gh app"));
    ASSERT_EQ(address, QUrl(QStringLiteral("HTTPS://github.example/authorize?state=x")));
    const auto posts = server.requestsTo("POST", "/api/v1/integrations/gh%20app/oauth/start");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(vrax::parseJSON(posts[0].body),
              vrax::parseJSON(R"({"connector_id":"github","name":"GitHub","agent_id":"head"})"));
    EXPECT_FALSE(keyOf(posts[0]).isEmpty());
    // The list was idle: it was read first, and what it held is known.
    ASSERT_TRUE(model->pending());
    EXPECT_EQ(model->pending()->knownIds, QSet<QString>{QStringLiteral("old")});
    EXPECT_TRUE(model->busyIds().isEmpty());

    // Every 5 seconds the list is read; an old connection or another
    // connector's never completes the wait, a new one of this connector does.
    server.on("GET", integrationsPath,
              {ScriptedReply::json(
                   200, listOf({R"({"id":"old","connector_id":"github"})", R"({"id":"n1","connector_id":"slack"})"})),
               ScriptedReply::json(200, listOf({R"({"id":"old","connector_id":"github"})",
                                                R"({"id":"new","connector_id":"github"})"}))});
    const qsizetype before = listReads();
    clock.advance(5s);
    ASSERT_TRUE(spin([&] { return listReads() == before + 1 && model->connections().isLoaded(); }));
    EXPECT_TRUE(model->pending());
    clock.advance(5s);
    ASSERT_TRUE(spin([&] { return !model->pending(); }));
    EXPECT_FALSE(model->pendingTimedOut());
    clock.advance(5s);
    settle();
    EXPECT_EQ(listReads(), before + 2);
}

// A sign-in page that is not https with a host would open nothing while the
// model waited ten minutes: such replies fail the start.
TEST_F(IntegrationSettingsTest, AStartWhosePageIsNotSecureFailsWithoutWaiting)
{
    make(WorkspaceRole::owner(), {"*"}, std::nullopt);
    server.on("GET", integrationsPath, ScriptedReply::json(200, listOf({})));
    for (const QByteArray body :
         {R"({"auth_url":"http://github.example/authorize"})", R"({"auth_url":"https:///authorize"})",
          R"({"auth_url":"https:authorize"})", R"({"auth_url":""})", R"({"auth_url":7})", "{}", "[]"}) {
        server.on("POST", "/api/v1/integrations/github/oauth/start", ScriptedReply::json(200, body));
        EXPECT_EQ(start(oauthConnector("github", "github")), std::nullopt) << body.constData();
        ASSERT_TRUE(model->failedAction()) << body.constData();
        EXPECT_EQ(model->failedAction()->error.detail, QStringLiteral("oauth start without auth_url"));
        EXPECT_FALSE(model->pending());
        EXPECT_TRUE(model->busyIds().isEmpty());
    }
    // Without a head agent the body names none.
    EXPECT_EQ(vrax::parseJSON(server.requestsTo("POST", "/api/v1/integrations/github/oauth/start")[0].body),
              vrax::parseJSON(R"({"connector_id":"github","name":"GitHub"})"));

    // The retry starts again and opens the page itself, through the link guard.
    server.on("POST", "/api/v1/integrations/github/oauth/start",
              ScriptedReply::json(200, R"({"auth_url":"https://github.example/a"})"));
    model->retryFailedAction();
    EXPECT_FALSE(model->failedAction());
    ASSERT_TRUE(spin([this] { return !opener.opened.isEmpty(); }));
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl(QStringLiteral("https://github.example/a"))});
    EXPECT_TRUE(model->pending());
}

// When no list can be read as the wait begins, a connection that already
// existed must not end the wait before the person has signed in: the first
// list that arrives is what existed.
TEST_F(IntegrationSettingsTest, WithoutABaselineTheFirstListReadBecomesIt)
{
    make();
    server.on("POST", "/api/v1/integrations/github/oauth/start",
              ScriptedReply::json(200, R"({"auth_url":"https://github.example/a"})"));
    server.on("GET", integrationsPath,
              {ScriptedReply::json(503, R"({"title":"Down","status":503})"),
               ScriptedReply::json(200, listOf({R"({"id":"old","connector_id":"github"})"})),
               ScriptedReply::json(200, listOf({R"({"id":"old","connector_id":"github"})",
                                                R"({"id":"new","connector_id":"github"})"}))});
    ASSERT_TRUE(start(oauthConnector("github", "github")));
    ASSERT_TRUE(model->pending());
    EXPECT_FALSE(model->pending()->hasBaseline);

    clock.advance(5s);
    ASSERT_TRUE(spin([this] { return model->connections().isLoaded(); }));
    ASSERT_TRUE(model->pending());
    EXPECT_TRUE(model->pending()->hasBaseline);
    EXPECT_EQ(model->pending()->knownIds, QSet<QString>{QStringLiteral("old")});

    clock.advance(5s);
    ASSERT_TRUE(spin([this] { return !model->pending(); }));
}

TEST_F(IntegrationSettingsTest, AWaitRunsOutAfterTenMinutesAndActivationStillCompletesIt)
{
    make();
    server.on("GET", integrationsPath, ScriptedReply::json(200, listOf({})));
    server.on("POST", "/api/v1/integrations/github/oauth/start",
              ScriptedReply::json(200, R"({"auth_url":"https://github.example/a"})"));
    ASSERT_TRUE(start(oauthConnector("github", "github")));
    for (int pass = 0; pass < 120; ++pass) {
        const qsizetype before = listReads();
        clock.advance(5s);
        ASSERT_TRUE(spin([&] { return listReads() > before || model->pendingTimedOut(); })) << pass;
        ASSERT_TRUE(spin([&] { return model->connections().isLoaded(); }));
    }
    ASSERT_TRUE(spin([this] { return model->pendingTimedOut(); }));
    EXPECT_TRUE(model->pending());
    const qsizetype reads = listReads();
    clock.advance(5s);
    settle();
    EXPECT_EQ(listReads(), reads);

    server.on("GET", integrationsPath, ScriptedReply::json(200, listOf({R"({"id":"n","connector_id":"github"})"})));
    model->applicationDidBecomeActive();
    ASSERT_TRUE(spin([this] { return !model->pending(); }));
    EXPECT_FALSE(model->pendingTimedOut());

    // Once stopped, neither the wait nor activation reads the list.
    ASSERT_TRUE(start(oauthConnector("github", "github")));
    model->stopWaitingForConnection();
    const qsizetype stopped = listReads();
    clock.advance(5s);
    model->applicationDidBecomeActive();
    settle();
    EXPECT_EQ(listReads(), stopped);
}

// A save whose outcome is unknown (no reply, still in flight, a 5xx) is
// repeated only as the very same write, after a look at the list found that
// it had not taken effect.
TEST_F(IntegrationSettingsTest, ASaveWithAnUnknownOutcomeIsRepeatedUnderItsKey)
{
    struct Case
    {
        const char *name;
        QList<ScriptedReply> failure;
    };
    const QByteArray created = R"({"id":"new","connector_id":"sentry","name":"Prod"})";
    const QList<Case> cases = {
        {"dropped", {ScriptedReply::json(201, created + "                    ").dropAfter(0)}},
        {"in flight",
         QList<ScriptedReply>(4, ScriptedReply::json(202, R"({"error":"Accepted","retry_after_seconds":1})"))},
        {"server error", {ScriptedReply::json(503, R"({"title":"Down","status":503})")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        make();
        server.on("GET", integrationsPath, ScriptedReply::json(200, listOf({})));
        ASSERT_TRUE(reload());
        QList<ScriptedReply> replies = c.failure;
        replies.append(ScriptedReply::json(201, created));
        server.on("POST", integrationsPath, replies);

        const auto failure = create();
        ASSERT_TRUE(failure);
        EXPECT_TRUE(model->hasUnsettledCredentialSave());
        EXPECT_FALSE(model->canDiscardCredentialSave());
        EXPECT_EQ(model->credentialSaveError()->id, failure->id);
        EXPECT_TRUE(model->busyIds().isEmpty());
        const qsizetype firstWrites = writes().size();

        const qsizetype readsBefore = listReads();
        server.on("GET", integrationsPath,
                  {ScriptedReply::json(200, listOf({})), ScriptedReply::json(200, listOf({created.constData()}))});
        retrySave();
        EXPECT_EQ(model->credentialSaveError(), std::nullopt);
        EXPECT_FALSE(model->credentialSave());
        EXPECT_TRUE(model->completedCredentialSaveID());
        EXPECT_EQ(model->connections().loadedValue()->size(), 1);
        // Looked first, then sent the same bytes under the same key, then read back.
        EXPECT_EQ(listReads(), readsBefore + 2);
        const QList<RecordedRequest> all = writes();
        ASSERT_EQ(all.size(), firstWrites + 1);
        for (const RecordedRequest &request : all) {
            EXPECT_EQ(keyOf(request), keyOf(all.first()));
            EXPECT_EQ(request.body, all.first().body);
        }
        EXPECT_EQ(vrax::parseJSON(all.first().body),
                  vrax::parseJSON(R"({"connector_id":"sentry","name":"Prod","config":{"api_token":"s3cret"}})"));
    }
}

TEST_F(IntegrationSettingsTest, AWriteThatTookEffectIsNotSentAgain)
{
    make();
    server.on("GET", integrationsPath, ScriptedReply::json(200, listOf({R"({"id":"c1","connector_id":"sentry"})"})));
    ASSERT_TRUE(reload());
    server.on("POST", integrationsPath, ScriptedReply::json(503, R"({"title":"Down","status":503})"));
    ASSERT_TRUE(create());
    // The platform made it after all: the look at the list finds it.
    server.on("GET", integrationsPath,
              ScriptedReply::json(200, listOf({R"({"id":"c1","connector_id":"sentry"})",
                                               R"({"id":"c2","connector_id":"sentry","name":"Prod"})"})));
    const qsizetype reads = listReads();
    retrySave();
    EXPECT_EQ(writes().size(), 1);
    EXPECT_EQ(listReads(), reads + 1);
    EXPECT_FALSE(model->credentialSave());
    EXPECT_EQ(model->connections().loadedValue()->size(), 2);

    // A connection of the same name that was listed before proves nothing.
    server.on("POST", integrationsPath,
              {ScriptedReply::json(500, R"({"title":"Oops","status":500})"),
               ScriptedReply::json(201, R"({"id":"c3","connector_id":"sentry","name":"Prod"})")});
    ASSERT_TRUE(create());
    retrySave();
    EXPECT_EQ(writes().size(), 3);
    EXPECT_EQ(keyOf(writes()[1]), keyOf(writes()[2]));
    EXPECT_NE(keyOf(writes()[0]), keyOf(writes()[1]));
}

TEST_F(IntegrationSettingsTest, RefusalsDecideTheKeyAndWhetherTheFormDropsTheSave)
{
    struct Case
    {
        const char *name;
        ScriptedReply reply;
        bool keyRenewed;
        bool canDiscard;
        bool knownRejection;
        bool retryOffered;
    };
    const Case cases[] = {
        {"conflict without code", ScriptedReply::json(409, R"({"title":"Conflict","status":409})"), true, true, true,
         true},
        {"key reused", ScriptedReply::json(409, R"({"title":"Reused","status":409,"code":"IDEMPOTENCY_KEY_REUSED"})"),
         false, true, false, true},
        {"step-up", ScriptedReply::empty(401).header("www-authenticate", "Bearer error=\"mfa_required\""), true, true,
         false, true},
        {"rate limit", ScriptedReply::json(429, R"({"title":"Slow","status":429})").header("retry-after", "1"), false,
         true, false, true},
        {"invalid", ScriptedReply::json(422, R"({"title":"Bad","status":422})"), false, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        make();
        server.on("POST", integrationsPath, {c.reply, ScriptedReply::json(500, "{}")});
        ASSERT_TRUE(create());
        EXPECT_EQ(model->canDiscardCredentialSave(), c.canDiscard);
        EXPECT_EQ(model->isKnownCredentialRejection(), c.knownRejection);
        EXPECT_EQ(model->hasUnsettledCredentialSave(), !c.canDiscard);
        EXPECT_EQ(bool(model->credentialRetryAction(model->credentialSaveError()->id)), c.retryOffered);
        // A new save waits until this one is retried or dropped.
        EXPECT_EQ(create()->kind, AppError::Kind::conflict);
        EXPECT_EQ(writes().size(), 1);
        if (c.retryOffered) {
            retrySave();
            ASSERT_EQ(writes().size(), 2);
            EXPECT_EQ(keyOf(writes()[1]) != keyOf(writes()[0]), c.keyRenewed);
            EXPECT_EQ(writes()[1].body, writes()[0].body);
        }
        // Dropped after a refusal, the next save goes out under a key of its own.
        model->discardCredentialSave(model->credentialSaveError()->id);
        if (!c.retryOffered) {
            EXPECT_FALSE(model->credentialSave());
            server.on("POST", integrationsPath, ScriptedReply::json(500, "{}"));
            ASSERT_TRUE(create(QStringLiteral("Prod"), QStringLiteral("other")));
            EXPECT_NE(keyOf(writes().last()), keyOf(writes().first()));
        }
    }
}

TEST_F(IntegrationSettingsTest, AnAcceptedWriteWhoseReadBackFailedOnlyReadsAgain)
{
    make();
    Connection existing{QStringLiteral("c 1"), QStringLiteral("sentry"), QStringLiteral("Old")};
    server.on("POST", "/api/v1/integrations/c%201/test", ScriptedReply::json(200, R"({"success":true})"));
    model->testConnection(existing);
    ASSERT_TRUE(spin([this] { return model->testResults().contains(QStringLiteral("c 1")); }));

    server.on("PATCH", "/api/v1/integrations/c%201", ScriptedReply::json(200, "{}"));
    server.on("GET", integrationsPath,
              {ScriptedReply::json(200, R"({"items":[]})"),
               ScriptedReply::json(200, listOf({R"({"id":"c 1","connector_id":"sentry","name":"New"})"}))});
    auto outcome = drive<AppError>(model->updateConnection(existing, tokenConnector(), QStringLiteral("New"), {}));
    ASSERT_TRUE(outcome.value && *outcome.value);
    EXPECT_EQ((*outcome.value)->detail, QStringLiteral("Missing integration list"));
    // The write was accepted: its verdict is stale, and it cannot be dropped.
    EXPECT_FALSE(model->testResults().contains(QStringLiteral("c 1")));
    EXPECT_FALSE(model->hasUnsettledCredentialSave());
    EXPECT_FALSE(model->canDiscardCredentialSave());
    const auto patches = server.requestsTo("PATCH", "/api/v1/integrations/c%201");
    ASSERT_EQ(patches.size(), 1);
    // Left blank, the form keeps the stored values: only the name goes out.
    EXPECT_EQ(vrax::parseJSON(patches[0].body), vrax::parseJSON(R"({"name":"New"})"));

    retrySave();
    EXPECT_EQ(server.requestsTo("PATCH", "/api/v1/integrations/c%201").size(), 1);
    EXPECT_FALSE(model->credentialSave());
    EXPECT_EQ(model->connections().loadedValue()->at(0).name, QStringLiteral("New"));
}

TEST_F(IntegrationSettingsTest, TestsKeepTheirVerdictAndRemovalsDropTheConnection)
{
    make();
    struct Case
    {
        ScriptedReply reply;
        bool success;
        QString message;
    };
    const Case tests[] = {
        {ScriptedReply::json(200, R"({"success":true})"), true, QString()},
        {ScriptedReply::json(200, R"({"success":"true","message":"Nope"})"), false, QStringLiteral("Nope")},
        {ScriptedReply::json(200, "[true]"), false, QString()},
        // A reply must be JSON: an empty one fails like any unreadable reply.
        {ScriptedReply::empty(200), false,
         AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry()).title()},
    };
    const Connection one{QStringLiteral("c1"), QStringLiteral("sentry"), QStringLiteral("One")};
    for (const Case &c : tests) {
        server.on("POST", "/api/v1/integrations/c1/test", c.reply);
        model->testConnection(one);
        EXPECT_FALSE(model->testResults().contains(QStringLiteral("c1"))); // no stale verdict meanwhile
        model->testConnection(one);                                        // busy: nothing more
        ASSERT_TRUE(spin([this] { return model->busyIds().isEmpty(); }));
        const ConnectionTestResult result = model->testResults().value(QStringLiteral("c1"));
        EXPECT_EQ(result.success, c.success);
        EXPECT_EQ(result.message, c.message);
    }
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/integrations/c1/test").size(), 4);

    // A failed list keeps its previous one: a removal leaves it loaded without the connection.
    server.on("GET", integrationsPath,
              {ScriptedReply::json(200, listOf({R"({"id":"c1","name":"One"})", R"({"id":"c2","name":"Two"})"})),
               ScriptedReply::json(503, "{}")});
    ASSERT_TRUE(reload());
    EXPECT_FALSE(reload());
    server.on("DELETE", "/api/v1/integrations/c1",
              {ScriptedReply::json(500, R"({"title":"Oops","status":500})"), ScriptedReply::empty(204)});
    model->removeConnection(one);
    ASSERT_TRUE(spin([this] { return model->busyIds().isEmpty(); }));
    ASSERT_TRUE(model->failedAction());
    model->retryFailedAction();
    EXPECT_FALSE(model->failedAction());
    ASSERT_TRUE(spin([this] { return model->busyIds().isEmpty() && model->connections().isLoaded(); }));
    ASSERT_EQ(model->connections().loadedValue()->size(), 1);
    EXPECT_EQ(model->connections().loadedValue()->at(0).id, QStringLiteral("c2"));
    const auto deletes = server.requestsTo("DELETE", "/api/v1/integrations/c1");
    ASSERT_EQ(deletes.size(), 2);
    EXPECT_NE(keyOf(deletes[0]), keyOf(deletes[1]));

    // Already gone: the list is read again, and nothing failed.
    server.on("DELETE", "/api/v1/integrations/c2", ScriptedReply::json(404, R"({"title":"Gone","status":404})"));
    server.on("GET", integrationsPath, ScriptedReply::json(200, listOf({})));
    model->removeConnection(Connection{QStringLiteral("c2")});
    ASSERT_TRUE(spin([this] { return model->busyIds().isEmpty(); }));
    EXPECT_FALSE(model->failedAction());
    EXPECT_TRUE(model->connections().loadedValue()->isEmpty());
}

} // namespace
} // namespace velko::test
