// Connecting a service from a conversation against the loopback platform:
// loading and choosing, the browser start and its wait, credential writes
// whose outcome is unknown, verification for the agent, resuming the run
// once, and a closed model that changes nothing.

#include "app/integrations/ContextualConnectionModel.h"
#include "app/agents/AgentConfiguration.h"
#include "app/auth/TwoFactorVerification.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/app/ModelClientTest.h"

#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONValue.h"

#include <gtest/gtest.h>

#include <atomic>

namespace velko::test {
namespace {

using namespace std::chrono_literals;

const QByteArray contextualCatalog =
    R"({"connectors":[{"id":"github","name":"GitHub","auth_type":"oauth2","oauth_provider":"gh"},)"
    R"({"id":"sentry","name":"Sentry","auth_type":"api_key","config_schema":{"api_token":{"type":"string"}}}]})";

// A workspace connection of the agent's company; "assigned_agent_ids": []
// means the agent does not get it unless assigned.
QByteArray contextualList(const QList<QByteArray> &entries)
{
    return R"({"integrations":[)" + entries.join(',') + "]}";
}

const QByteArray prodEntry = R"({"id":"c1","connector_id":"sentry","name":"Prod","status":"active",)"
                             R"("assigned_agent_ids":[]})";

QByteArray contextualKey(const RecordedRequest &request)
{
    return request.header("idempotency-key").value_or(QByteArray());
}

class ContextualConnectionModelTest : public ModelClientTest
{
protected:
    void SetUp() override
    {
        server.on("GET", "/api/v1/integrations/catalog", ScriptedReply::json(200, contextualCatalog));
        server.on("GET", "/api/v1/integrations", ScriptedReply::json(200, contextualList({prodEntry})));
        const auto assigned = agentAssigned;
        server.on("GET", "/api/v1/agents/a1/integrations", [assigned](const RecordedRequest &) {
            return ScriptedReply::json(200, *assigned
                                                ? R"({"integrations":[{"integration_id":"c1","status":"active"}]})"
                                                : R"({"integrations":[]})");
        });
        server.on("PUT", "/api/v1/agents/a1/integrations", [assigned](const RecordedRequest &) {
            *assigned = true;
            return ScriptedReply::empty(204);
        });
    }
    void onTearDown() override
    {
        if (model)
            model->close();
        model.reset();
    }

    std::shared_ptr<ContextualConnectionModel> make(WorkspaceRole role = WorkspaceRole::admin(),
                                                    QSet<QString> scopes = {"*"},
                                                    std::optional<QString> runID = QStringLiteral("r1"))
    {
        Identity identity;
        identity.workspace.id = QStringLiteral("w1");
        identity.role = std::move(role);
        identity.scopes = std::move(scopes);
        std::function<void()> resume;
        if (runID)
            resume = [this] { ++resumes; };
        model = ContextualConnectionModel::make(
            makeClient(), identity,
            ContextualConnectionSource::make(QStringLiteral("w1"), QStringLiteral("a1"), QStringLiteral("s1"), runID),
            [this] { return current; }, resume, [this] { return online; });
        model->onSessionEnded = [this] { ++sessionEnds; };
        return model;
    }
    // Loads and chooses `connector`.
    void open(const QString &connector = QStringLiteral("sentry"))
    {
        model->load();
        ASSERT_TRUE(spin([this] { return model->catalog().isLoaded() && model->connections().isLoaded(); }));
        model->selectConnector(connector);
        ASSERT_EQ(model->selectedConnectorID(), connector);
    }
    // Waits for the running action, moving the clock over the request
    // helper's in-flight waits.
    bool settled()
    {
        return spin([this] {
            if (const auto due = clock.nextDueIn(); due && *due <= 61s && model->isWorking())
                clock.advance(*due);
            return !model->isWorking();
        });
    }
    void save(const QString &name = QStringLiteral("  Prod \n"), const std::optional<Connection> &existing = {})
    {
        QHash<QString, Connector::FieldValue> values;
        if (existing)
            values.insert(QStringLiteral("api_token"), Connector::FieldValue::ofText(QStringLiteral("s3cret")));
        model->saveConnection(model->catalog().loadedValue()->at(1), existing, name, values);
    }
    void retry()
    {
        ASSERT_TRUE(model->actionError());
        const auto action = model->retryAction(model->actionError()->id);
        ASSERT_TRUE(action);
        action();
        ASSERT_TRUE(settled());
    }
    // The wait is asleep until its next look at the list.
    bool pollSleeps() const
    {
        const auto due = clock.nextDueIn();
        return due && *due <= 5s;
    }
    QList<RecordedRequest> creates() const { return server.requestsTo("POST", "/api/v1/integrations"); }

    bool current = true;
    bool online = true;
    int resumes = 0;
    int sessionEnds = 0;
    std::shared_ptr<std::atomic<bool>> agentAssigned = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<ContextualConnectionModel> model;
};

TEST_F(ContextualConnectionModelTest, LoadsOffersTheChosenConnectorsConnectionsInListOrder)
{
    make();
    online = false;
    model->load();
    EXPECT_EQ(model->connections().error()->kind, AppError::Kind::offline);
    EXPECT_TRUE(model->catalog().isIdle());
    settle();
    EXPECT_EQ(server.requestCount(), 0);

    online = true;
    server.on("GET", "/api/v1/integrations",
              ScriptedReply::json(200, contextualList({R"({"id":"b","connector_id":"sentry","name":"beta"})",
                                                       R"({"id":"g","connector_id":"github","name":"Gamma"})",
                                                       R"({"id":"a","connector_id":"sentry","name":"Alpha",)"
                                                       R"("status":"inactive"})"})));
    EXPECT_TRUE(model->connectionsForSelectedConnector().isEmpty());
    open();
    QStringList offered;
    for (const Connection &connection : model->connectionsForSelectedConnector())
        offered.append(connection.id);
    EXPECT_EQ(offered, (QStringList{"a", "b"}));

    // Unknown connectors and the chosen one change nothing.
    model->selectConnector(QStringLiteral("jira"));
    model->selectConnector(QStringLiteral("sentry"));
    EXPECT_EQ(model->selectedConnectorID(), QStringLiteral("sentry"));

    // Without the read scope nothing loads.
    make(WorkspaceRole::admin(), {"memory:read"});
    model->load();
    EXPECT_TRUE(model->catalog().isIdle());
    EXPECT_FALSE(model->canConnect());
}

TEST_F(ContextualConnectionModelTest, ABrowserStartNeedsASecurePageAndAStateThenWaits)
{
    make();
    open(QStringLiteral("github"));
    for (const QByteArray body :
         {R"({"auth_url":"http://gh.example/a","state":"s"})", R"({"auth_url":"https:///a","state":"s"})",
          R"({"auth_url":"https://gh.example/a","state":""})", R"({"auth_url":"https://gh.example/a"})",
          R"({"auth_url":1,"state":"s"})", "[]"}) {
        server.on("POST", "/api/v1/integrations/gh/oauth/start", ScriptedReply::json(200, body));
        model->connectInBrowser();
        ASSERT_TRUE(settled());
        ASSERT_TRUE(model->actionError()) << body.constData();
        EXPECT_EQ(model->actionError()->detail, QStringLiteral("OAuth start missing secure URL or state"));
        EXPECT_FALSE(model->isWaiting());
        EXPECT_FALSE(model->browserURL());
    }
    const auto starts = server.requestsTo("POST", "/api/v1/integrations/gh/oauth/start");
    EXPECT_EQ(vrax::parseJSON(starts[0].body),
              vrax::parseJSON(R"({"connector_id":"github","name":"GitHub","agent_id":"a1"})"));

    server.on("POST", "/api/v1/integrations/gh/oauth/start",
              ScriptedReply::json(200, R"({"auth_url":"HTTPS://gh.example/a","state":"s"})"));
    const qsizetype reads = server.requestsTo("GET", "/api/v1/integrations").size();
    model->connectInBrowser();
    ASSERT_TRUE(settled());
    EXPECT_EQ(model->browserURL(), QUrl(QStringLiteral("HTTPS://gh.example/a")));
    EXPECT_TRUE(model->isWaiting());
    // The first look at the list comes at once, then every 5 seconds.
    ASSERT_TRUE(
        spin([&] { return server.requestsTo("GET", "/api/v1/integrations").size() == reads + 1 && pollSleeps(); }));
    clock.advance(5s);
    ASSERT_TRUE(spin([&] { return server.requestsTo("GET", "/api/v1/integrations").size() == reads + 2; }));

    // Offline, the wait pauses; a load continues it.
    ASSERT_TRUE(spin([&] { return pollSleeps(); }));
    online = false;
    clock.advance(5s);
    ASSERT_TRUE(spin([this] { return model->pollingPaused(); }));
    EXPECT_TRUE(model->isWaiting());
    online = true;
    model->load();
    ASSERT_TRUE(spin([this] { return !model->pollingPaused() && model->connections().isLoaded(); }));
    for (int pass = 0; pass < 125 && !model->waitingTimedOut(); ++pass) {
        ASSERT_TRUE(spin([this] { return pollSleeps() || model->waitingTimedOut(); }));
        clock.advance(5s);
        spin([this] { return (model->connections().isLoaded() && pollSleeps()) || model->waitingTimedOut(); });
    }
    EXPECT_TRUE(model->waitingTimedOut());
    EXPECT_TRUE(model->isWaiting());
    model->stopWaiting();
    EXPECT_FALSE(model->isWaiting());
    EXPECT_FALSE(model->browserURL());
}

// A create whose outcome is unknown is repeated only as the same request,
// after a look at the list found it missing; one the platform already holds
// is not sent again.
TEST_F(ContextualConnectionModelTest, ACreateWithAnUnknownOutcomeIsRepeatedUnderItsKeyOrNotAtAll)
{
    struct Case
    {
        const char *name;
        QList<ScriptedReply> failure;
        bool platformHoldsIt;
    };
    const QByteArray created = R"({"id":"c2","connector_id":"sentry","name":"Prod"})";
    const QList<Case> cases = {
        {"dropped", {ScriptedReply::json(201, created + "                ").dropAfter(0)}, false},
        {"in flight", QList<ScriptedReply>(4, ScriptedReply::json(202, R"({"error":"Accepted"})")), false},
        {"server error", {ScriptedReply::json(503, R"({"title":"Down","status":503})")}, false},
        {"server error, yet made", {ScriptedReply::json(500, R"({"title":"Oops","status":500})")}, true},
    };
    const QByteArray newEntry = R"({"id":"c2","connector_id":"sentry","name":"Prod","status":"active"})";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        server.on("GET", "/api/v1/integrations", ScriptedReply::json(200, contextualList({prodEntry})));
        make();
        open();
        QList<ScriptedReply> replies = c.failure;
        replies.append(ScriptedReply::json(201, created));
        server.on("POST", "/api/v1/integrations", replies);
        save();
        ASSERT_TRUE(settled());
        ASSERT_TRUE(model->actionError());
        EXPECT_FALSE(model->savedConnectionID());
        const qsizetype sent = creates().size();

        server.on("GET", "/api/v1/integrations",
                  ScriptedReply::json(200, c.platformHoldsIt ? contextualList({prodEntry, newEntry})
                                                             : contextualList({prodEntry})));
        if (!c.platformHoldsIt)
            server.on("GET", "/api/v1/integrations",
                      {ScriptedReply::json(200, contextualList({prodEntry})),
                       ScriptedReply::json(200, contextualList({prodEntry, newEntry}))});
        retry();
        EXPECT_EQ(model->savedConnectionID(), QStringLiteral("c2"));
        EXPECT_EQ(model->verifiedConnectionID(), QStringLiteral("c2")); // new connections are inherited
        const QList<RecordedRequest> all = creates();
        EXPECT_EQ(all.size(), sent + (c.platformHoldsIt ? 0 : 1));
        for (const RecordedRequest &request : all) {
            EXPECT_EQ(contextualKey(request), contextualKey(all.first()));
            EXPECT_EQ(request.body, all.first().body);
        }
        EXPECT_EQ(vrax::parseJSON(all.first().body),
                  vrax::parseJSON(R"({"name":"Prod","config":{},"connector_id":"sentry","agent_id":"a1"})"));
    }
}

TEST_F(ContextualConnectionModelTest, RepliesAndRefusalsDecideWhetherTheRetryKeepsItsKey)
{
    make();
    open();
    // A name of only white space sends nothing.
    save(QStringLiteral(" \n\t"));
    settle();
    EXPECT_TRUE(creates().isEmpty());
    EXPECT_FALSE(model->actionError());

    server.on("POST", "/api/v1/integrations",
              {ScriptedReply::json(201, R"({"id":"c9","connector_id":"github"})"),
               ScriptedReply::json(409, R"({"title":"Conflict","status":409})"),
               ScriptedReply::json(409, R"({"title":"Reused","status":409,"code":"IDEMPOTENCY_KEY_REUSED"})"),
               ScriptedReply::json(201, R"({"id":"c2","connector_id":"sentry","name":"Prod"})")});
    server.on("GET", "/api/v1/integrations",
              ScriptedReply::json(
                  200, contextualList({prodEntry, R"({"id":"c2","connector_id":"sentry","status":"active"})"})));
    save();
    ASSERT_TRUE(settled());
    EXPECT_EQ(model->actionError()->detail, QStringLiteral("Connection response does not match the submitted form"));
    EXPECT_FALSE(model->savedConnectionID());
    retry(); // the same request: a conflict that asks for a new key
    retry(); // a new key: refused as reused, which keeps it
    retry();
    EXPECT_EQ(model->savedConnectionID(), QStringLiteral("c2"));
    const auto all = creates();
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(contextualKey(all[0]), contextualKey(all[1]));
    EXPECT_NE(contextualKey(all[1]), contextualKey(all[2]));
    EXPECT_EQ(contextualKey(all[2]), contextualKey(all[3]));

    // An update sends only the name and, when filled in, the configuration.
    const Connection existing{QStringLiteral("c1"), QStringLiteral("sentry"), QStringLiteral("Prod")};
    server.on("PATCH", "/api/v1/integrations/c1",
              ScriptedReply::json(200, R"({"id":"c1","connector_id":"sentry","name":"Prod 2"})"));
    save(QStringLiteral("Prod 2"), existing);
    ASSERT_TRUE(settled());
    EXPECT_EQ(vrax::parseJSON(server.requestsTo("PATCH", "/api/v1/integrations/c1")[0].body),
              vrax::parseJSON(R"({"name":"Prod 2","config":{"api_token":"s3cret"}})"));
}

TEST_F(ContextualConnectionModelTest, VerificationAssignsWhenItMayAndResumesTheRunOnce)
{
    // A developer may connect but not assign: the person is told whom to ask.
    make(WorkspaceRole::developer());
    open();
    const Connection prod{QStringLiteral("c1"), QStringLiteral("sentry"), QStringLiteral("Prod")};
    model->useConnection(prod);
    ASSERT_TRUE(settled());
    EXPECT_EQ(model->notice(), QStringLiteral("Ask an administrator to assign this connection to the agent."));
    EXPECT_EQ(model->actionError()->kind, AppError::Kind::noPermission);
    EXPECT_FALSE(model->retryAction(model->actionError()->id));
    EXPECT_TRUE(server.requestsTo("PUT", "/api/v1/agents/a1/integrations").isEmpty());

    // An inactive connection never passes.
    make();
    server.on("GET", "/api/v1/integrations",
              ScriptedReply::json(200, contextualList({R"({"id":"c1","connector_id":"sentry","status":"error"})"})));
    open();
    model->useConnection(prod);
    ASSERT_TRUE(settled());
    EXPECT_EQ(model->notice(), QStringLiteral("The selected connection must be active before continuing."));

    // An administrator's choice is assigned, then the run resumes once.
    server.on("GET", "/api/v1/integrations", ScriptedReply::json(200, contextualList({prodEntry})));
    model->useConnection(prod);
    ASSERT_TRUE(settled());
    EXPECT_EQ(model->verifiedConnectionID(), QStringLiteral("c1"));
    EXPECT_EQ(model->notice(), std::nullopt);
    EXPECT_EQ(server.requestsTo("PUT", "/api/v1/agents/a1/integrations").size(), 1);
    ASSERT_TRUE(model->canResume());
    model->resumeRun(QStringLiteral("c1"), QStringLiteral("sentry"));
    ASSERT_TRUE(settled());
    model->resumeRun(QStringLiteral("c1"), QStringLiteral("sentry"));
    settle();
    EXPECT_EQ(resumes, 1);
    EXPECT_TRUE(model->hasResumed());
    EXPECT_FALSE(model->canResume());
}

TEST_F(ContextualConnectionModelTest, AResumeNeverRestoresAnAssignmentThatChanged)
{
    make();
    open();
    const Connection prod{QStringLiteral("c1"), QStringLiteral("sentry"), QStringLiteral("Prod")};
    model->useConnection(prod);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(model->canResume());
    *agentAssigned = false; // unassigned meanwhile
    model->resumeRun(QStringLiteral("c1"), QStringLiteral("sentry"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(model->notice(),
              QStringLiteral("The agent's access changed. Choose a connection again before resuming."));
    EXPECT_FALSE(model->verifiedConnectionID());
    EXPECT_EQ(resumes, 0);
    EXPECT_EQ(server.requestsTo("PUT", "/api/v1/agents/a1/integrations").size(), 1);
    EXPECT_TRUE(model->retryAction(model->actionError()->id));

    // Without a waiting run there is nothing to resume.
    make(WorkspaceRole::admin(), {"*"}, std::nullopt);
    open();
    model->useConnection(prod);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(model->verifiedConnectionID());
    EXPECT_FALSE(model->canResume());
}

TEST_F(ContextualConnectionModelTest, AClosedModelChangesNothingMore)
{
    make();
    open();
    server.on("POST", "/api/v1/integrations",
              ScriptedReply::json(201, R"({"id":"c2","connector_id":"sentry","name":"Prod"})").after(200ms));
    save();
    ASSERT_TRUE(spin([this] { return creates().size() == 1; }));
    model->close();
    model->close();
    EXPECT_FALSE(model->isWorking());
    settle(40, 10ms);
    EXPECT_FALSE(model->savedConnectionID());
    EXPECT_TRUE(model->configuration()->isClosed());
    const qsizetype requests = server.requestCount();
    model->load();
    model->useConnection(Connection{QStringLiteral("c1"), QStringLiteral("sentry")});
    settle();
    EXPECT_EQ(server.requestCount(), requests);

    // A context that moved on ignores every call.
    make();
    current = false;
    model->load();
    EXPECT_TRUE(model->catalog().isIdle());
}

// A write the platform holds until the person proves a second factor goes
// out again under a new key once the code is confirmed.
TEST_F(ContextualConnectionModelTest, AStepUpReRunsTheWriteUnderANewKey)
{
    make();
    open();
    server.on("POST", "/api/v1/integrations",
              {ScriptedReply::empty(401).header("www-authenticate", "Bearer error=\"mfa_required\""),
               ScriptedReply::json(201, R"({"id":"c2","connector_id":"sentry","name":"Prod"})")});
    server.on("GET", "/api/v1/integrations",
              ScriptedReply::json(
                  200, contextualList({prodEntry, R"({"id":"c2","connector_id":"sentry","status":"active"})"})));
    save();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(model->actionError());
    ASSERT_EQ(model->actionError()->kind, AppError::Kind::mfaRequired);
    const QUuid errorID = model->actionError()->id;
    EXPECT_FALSE(model->authorization(QUuid::createUuid(), {}, {})) << "another error asks for nothing";

    std::shared_ptr<ContextualConnectionAuthorization> authorization;
    authorization = model->authorization(errorID, {}, [this, &authorization, errorID]() {
        authorization->verification->close();
        if (const auto rerun = model->retryAction(errorID))
            rerun();
    });
    ASSERT_TRUE(authorization);
    EXPECT_EQ(authorization->errorID, errorID);
    server.on("POST", "/api/v1/auth/mfa/verify", ScriptedReply::json(200, R"({"verified":true})"));
    authorization->verification->setCode(QStringLiteral("123456"));
    authorization->verification->submit();
    // The accepted code's note stays a moment, then the write runs again.
    ASSERT_TRUE(spin([this] {
        if (const auto due = clock.nextDueIn(); due && *due <= 61s)
            clock.advance(*due);
        return creates().size() == 2 && !model->isWorking();
    }));
    EXPECT_EQ(model->savedConnectionID(), QStringLiteral("c2"));
    const auto all = creates();
    ASSERT_EQ(all.size(), 2);
    EXPECT_NE(contextualKey(all[0]), contextualKey(all[1]));
    EXPECT_EQ(all[0].body, all[1].body);
}

} // namespace
} // namespace velko::test
