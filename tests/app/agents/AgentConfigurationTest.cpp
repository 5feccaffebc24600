#include "app/agents/AgentConfiguration.h"
#include "app/agents/AgentSkillCatalog.h"
#include "app/agents/MCPServiceConnector.h"

#include "app/auth/Identity.h"
#include "sdk/core/JSONWriter.h"
#include "tests/app/agents/AgentsTestSupport.h"

#include <mutex>

using velko::AgentConfiguration;
using velko::AgentConfigurationWriteGate;
using velko::AppError;
using velko::AutonomyLevel;
using velko::Identity;
using velko::WorkspaceRole;
using velko::test::HeldReply;
using velko::test::RecordedRequest;
using velko::test::ScriptedReply;
using Intent = AgentConfiguration::Intent;
using K = AppError::Kind;

namespace {

Identity identity(WorkspaceRole role, QSet<QString> scopes)
{
    Identity id;
    id.workspace.id = QStringLiteral("w1");
    id.role = role;
    id.scopes = std::move(scopes);
    return id;
}

// The agent as the platform keeps it: reads answer its current record, a
// PATCH changes it. Runs on the server's threads.
struct FakeAgent
{
    std::mutex mutex;
    vrax::JSONObject record;
    QList<ScriptedReply> patchReplies; // served in turn before the change is applied; then 200
    bool applyBeforeFailing = false;   // a failed reply whose change still took effect

    QByteArray text()
    {
        std::lock_guard lock(mutex);
        return vrax::writeJSON(vrax::JSONValue(record));
    }
    ScriptedReply patch(const RecordedRequest &request)
    {
        std::lock_guard lock(mutex);
        const vrax::JSONValue body = vrax::parseJSON(request.body);
        if (!patchReplies.isEmpty()) {
            ScriptedReply reply = patchReplies.takeFirst();
            if (applyBeforeFailing)
                apply(body);
            return reply;
        }
        apply(body);
        return ScriptedReply::json(200, "{}");
    }
    void apply(const vrax::JSONValue &body)
    {
        for (auto it = body.asObject().begin(); it != body.asObject().end(); ++it)
            record.insert(it.key(), it.value());
    }
};

class AgentConfigurationTest : public velko::test::AgentsTest
{
protected:
    void SetUp() override
    {
        agent->record = json(R"({"agent_id":"a1","tenant_id":"w1","name":"Ada",
            "autonomy":{"level":"manual","notes":"keep"},
            "specs":[{"spec_id":"@platform/core"},{"spec_id":"@acme/pdf","enabled":true,"limit":9007199254740993}]})")
                            .asObject();
        server.on("GET", "/api/v1/agents/a1",
                  [fake = agent](const RecordedRequest &) { return ScriptedReply::json(200, fake->text()); });
        server.on("PATCH", "/api/v1/agents/a1", [fake = agent](const RecordedRequest &r) { return fake->patch(r); });
        server.on("GET", "/api/v1/agents/a1/spec-catalog",
                  ScriptedReply::json(200, R"({"specs":[{"spec_id":"@acme/pdf","status":"needs_connection",
                      "requires":{"connector":"drive"},"action":"Connect Drive"},{"status":"ready"}]})"));
        server.on("GET", "/api/v1/integrations",
                  ScriptedReply::json(200, R"({"integrations":[{"id":"i1","name":"Slack","status":"active"},
                      {"id":"i2","name":"Jira","status":"active","assigned_agent_ids":[]}]})"));
        server.on("GET", "/api/v1/agents/a1/integrations", ScriptedReply::json(200, R"({"integrations":[]})"));
        server.on("GET", "/api/v1/agents/a1/mcp-servers",
                  ScriptedReply::json(200, R"({"servers":[{"id":"b","name":"Beta"},{"id":"a","name":"alpha"}]})"));
        server.on("GET", "/api/v1/mcp/servers",
                  ScriptedReply::json(200, R"({"servers":[{"id":"C","name":"Gamma","enabled":true,"status":"ok"}]})"));
    }
    void onTearDown() override
    {
        for (auto &model : models)
            model->close();
    }

    std::shared_ptr<AgentConfiguration> make(WorkspaceRole role = WorkspaceRole::admin(), QSet<QString> scopes = {"*"})
    {
        auto model = velko::makeModel<AgentConfiguration>(makeClient(), identity(role, std::move(scopes)), "a1",
                                                          [this] { return contextCurrent; });
        models.append(model);
        return model;
    }
    std::shared_ptr<AgentConfiguration> make(const vrax::VRAXClient &client)
    {
        auto model = velko::makeModel<AgentConfiguration>(client, identity(WorkspaceRole::admin(), {"*"}), "a1",
                                                          [this] { return contextCurrent; });
        models.append(model);
        return model;
    }
    bool loaded(const std::shared_ptr<AgentConfiguration> &c)
    {
        return spin([&] {
            return !c->configuration().isLoading() && !c->integrations().isLoading() && !c->mcpServers().isLoading()
                   && !c->skillReadiness().isLoading();
        });
    }
    bool idle(const std::shared_ptr<AgentConfiguration> &c)
    {
        return spin([&] { return c->busyIDs().isEmpty() && !c->skillReadiness().isLoading(); });
    }
    QList<RecordedRequest> patches() const { return server.requestsTo("PATCH", "/api/v1/agents/a1"); }

    std::shared_ptr<FakeAgent> agent = std::make_shared<FakeAgent>();
    QList<std::shared_ptr<AgentConfiguration>> models;
    bool contextCurrent = true;
};

TEST_F(AgentConfigurationTest, PermissionsFromRoleAndScopes)
{
    struct Case
    {
        const char *what;
        WorkspaceRole role;
        QSet<QString> scopes;
        bool read, edit, integrations, mcp;
    };
    const Case cases[] = {
        {"viewer with every scope", WorkspaceRole::viewer(), {"*"}, true, false, false, false},
        {"developer writing without reading", WorkspaceRole::developer(), {"agents:write"}, false, false, false, false},
        {"developer", WorkspaceRole::developer(), {"agents:read", "agents:write"}, true, true, false, true},
        {"admin", WorkspaceRole::admin(), {"agents:read", "agents:write"}, true, true, true, true},
        {"owner", WorkspaceRole::owner(), {"*"}, true, true, true, true},
        {"unknown role", WorkspaceRole::other("guest"), {"*"}, true, false, false, false},
    };
    for (const Case &c : cases) {
        const auto config = make(c.role, c.scopes);
        EXPECT_EQ(config->canRead(), c.read) << c.what;
        EXPECT_EQ(config->canEdit(), c.edit) << c.what;
        EXPECT_EQ(config->canEditIntegrations(), c.integrations) << c.what;
        EXPECT_EQ(config->canReadMCP(), c.mcp) << c.what;
        EXPECT_EQ(config->canReadMCPRegistry(), c.mcp) << c.what;
    }
}

TEST_F(AgentConfigurationTest, OpeningReadsEveryPart)
{
    const auto config = make();
    config->refresh();
    ASSERT_TRUE(loaded(config));
    QStringList paths;
    for (const auto &r : server.requests())
        paths.append(QString::fromUtf8(r.path));
    EXPECT_EQ(
        QSet<QString>(paths.begin(), paths.end()),
        QSet<QString>({"/api/v1/agents/a1", "/api/v1/integrations", "/api/v1/agents/a1/integrations",
                       "/api/v1/agents/a1/mcp-servers", "/api/v1/mcp/servers", "/api/v1/agents/a1/spec-catalog"}));
    // The registry is asked only after the agent's own list has arrived.
    EXPECT_LT(paths.indexOf("/api/v1/agents/a1/mcp-servers"), paths.indexOf("/api/v1/mcp/servers"));

    const auto *snapshot = config->configuration().loadedValue();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->name, "Ada");
    EXPECT_EQ(snapshot->autonomy(), AutonomyLevel::manual);
    const auto *readiness = config->skillReadiness().loadedValue();
    ASSERT_TRUE(readiness);
    EXPECT_EQ(readiness->value("@acme/pdf").connectorID, "drive");
    EXPECT_EQ(readiness->size(), 1); // an entry without "spec_id" is skipped

    const auto *servers = config->mcpServers().loadedValue();
    ASSERT_TRUE(servers);
    ASSERT_EQ(servers->size(), 3);
    EXPECT_EQ((*servers)[0].name, "alpha");
    EXPECT_TRUE((*servers)[0].isConnected);
    EXPECT_EQ((*servers)[2].id, "C");
    EXPECT_FALSE((*servers)[2].isConnected);

    const auto *integrations = config->integrations().loadedValue();
    ASSERT_TRUE(integrations);
    ASSERT_EQ(integrations->size(), 2);
    EXPECT_EQ((*integrations)[0].name, "Jira");
    EXPECT_EQ((*integrations)[0].effectiveAccess, velko::AgentIntegrationChoice::EffectiveAccess::notAssigned);
    EXPECT_EQ((*integrations)[1].effectiveAccess, velko::AgentIntegrationChoice::EffectiveAccess::inherited);

    // What the person's role may change.
    EXPECT_TRUE(config->canToggleSkill("@acme/pdf"));
    EXPECT_FALSE(config->canToggleSkill("@platform/core"));
    EXPECT_TRUE(config->canToggleIntegration("i2"));
    EXPECT_FALSE(config->canToggleIntegration("i1")); // inherited
    const auto developer = make(WorkspaceRole::developer(), {"agents:read", "agents:write"});
    developer->refresh();
    ASSERT_TRUE(loaded(developer));
    EXPECT_FALSE(developer->canToggleIntegration("i2"));
    EXPECT_TRUE(developer->canToggleMCP("a"));
    const auto viewer = make(WorkspaceRole::viewer(), {"*"});
    server.clearRequests();
    viewer->refresh();
    ASSERT_TRUE(loaded(viewer));
    EXPECT_TRUE(viewer->mcpServers().isIdle());
    EXPECT_TRUE(server.requestsTo("GET", "/api/v1/agents/a1/mcp-servers").isEmpty());
    EXPECT_FALSE(viewer->canToggleSkill("@acme/pdf"));
}

TEST_F(AgentConfigurationTest, ARecordOfAnotherWorkspaceFailsTheLoad)
{
    for (const QByteArray &record :
         {QByteArray(R"({"agent_id":"a1","tenant_id":"w2"})"), QByteArray(R"({"agent_id":"A1","tenant_id":"w1"})"),
          QByteArray(R"({"agent_id":"a1","tenant_id":"w1","specs":[{"spec_id":""}]})")}) {
        server.on("GET", "/api/v1/agents/a1", ScriptedReply::json(200, record));
        const auto config = make();
        config->loadConfiguration();
        ASSERT_TRUE(spin([&] { return !config->configuration().isLoading(); }));
        ASSERT_TRUE(config->configuration().error()) << record.constData();
        EXPECT_EQ(config->configuration().error()->kind, K::unexpectedResponse);
        // Its reload repairs it.
        EXPECT_TRUE(config->reloadAction(config->configuration().error()->id));
    }
}

TEST_F(AgentConfigurationTest, AStaleLoadNeverShows)
{
    HeldReply slow(ScriptedReply::json(200, R"({"agent_id":"a1","tenant_id":"w1","name":"Old"})"));
    server.on("GET", "/api/v1/agents/a1", slow.handler());
    const auto config = make();
    config->loadConfiguration();
    ASSERT_TRUE(spin([&] { return slow.arrived() == 1; }));
    server.on("GET", "/api/v1/agents/a1",
              ScriptedReply::json(200, R"({"agent_id":"a1","tenant_id":"w1","name":"New"})"));
    config->loadConfiguration();
    ASSERT_TRUE(spin([&] { return config->configuration().isLoaded(); }));
    slow.release();
    settle();
    EXPECT_EQ(config->configuration().loadedValue()->name, "New");

    // A context that stopped being current drops what arrives.
    HeldReply late(ScriptedReply::json(200, R"({"agent_id":"a1","tenant_id":"w1","name":"Late"})"));
    server.on("GET", "/api/v1/agents/a1", late.handler());
    config->loadConfiguration();
    ASSERT_TRUE(spin([&] { return late.arrived() == 1; }));
    contextCurrent = false;
    late.release();
    settle();
    EXPECT_TRUE(config->configuration().isLoading());
}

TEST_F(AgentConfigurationTest, SkillSwitchSendsTheWholeListBackExactly)
{
    const auto config = make();
    config->perform(Intent::skill("@acme/pdf", false));
    EXPECT_FALSE(config->displayedSkillEnabled("@acme/pdf", true)); // the pending change shows
    ASSERT_TRUE(idle(config));
    ASSERT_EQ(patches().size(), 1);
    const QByteArray body = patches()[0].body;
    EXPECT_TRUE(body.contains("9007199254740993")) << body.constData(); // above 2^53, unchanged
    EXPECT_EQ(json(body), json(R"({"specs":[{"spec_id":"@platform/core"},
        {"spec_id":"@acme/pdf","enabled":false,"limit":9007199254740993}]})"));
    EXPECT_EQ(patches()[0].header("idempotency-key")->size(), 36);
    EXPECT_FALSE(config->actionError());
    EXPECT_TRUE(config->configuration().isLoaded()); // read back
    EXPECT_TRUE(config->displayedSkillEnabled("@acme/pdf", true));

    // Nothing to change: nothing is sent, the state is read back.
    config->perform(Intent::skill("@acme/pdf", false));
    ASSERT_TRUE(idle(config));
    EXPECT_EQ(patches().size(), 1);
}

TEST_F(AgentConfigurationTest, AutonomyKeepsTheObjectsOtherKeys)
{
    const auto config = make();
    config->perform(Intent::autonomy(AutonomyLevel::fullAuto));
    ASSERT_TRUE(idle(config));
    ASSERT_TRUE(config->actionError());
    EXPECT_EQ(config->actionError()->kind, K::noPermission);
    EXPECT_TRUE(patches().isEmpty());

    config->clearFailure();
    config->perform(Intent::autonomy(AutonomyLevel::approveRisky));
    ASSERT_TRUE(idle(config));
    ASSERT_EQ(patches().size(), 1);
    EXPECT_EQ(json(patches()[0].body), json(R"({"autonomy":{"level":"approve_risky","notes":"keep"}})"));
    EXPECT_FALSE(config->needsAutonomyConfirmation(AutonomyLevel::approveRisky));
}

TEST_F(AgentConfigurationTest, WriteInterleavings)
{
    struct Case
    {
        const char *what;
        QList<ScriptedReply> failures; // the first PATCH replies, before one that succeeds
        bool applied;                  // the failed PATCH took effect anyway
        int patchesBeforeRetry;
        std::optional<K> kind; // recorded error
        bool held;             // exact request kept
    };
    const Case cases[] = {
        {"accepted", {}, false, 1, std::nullopt, false},
        {"reply lost", {ScriptedReply::json(503, R"({"title":"down"})")}, false, 1, K::serverUnavailable, true},
        {"still in flight",
         {ScriptedReply::json(202, R"({"error":"Accepted","retry_after_seconds":5})")},
         false,
         1,
         K::timeout,
         true},
        {"key reused", {ScriptedReply::json(409, R"({"code":"IDEMPOTENCY_KEY_REUSED"})")}, false, 1, K::conflict, true},
        {"conflicts rebuilt twice",
         {ScriptedReply::json(409, "{}"), ScriptedReply::json(409, "{}"), ScriptedReply::json(409, "{}")},
         false,
         3,
         K::conflict,
         false},
        {"step-up asked",
         {ScriptedReply::empty(401).header("www-authenticate", "Bearer error=\"mfa_required\"")},
         false,
         1,
         K::mfaRequired,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.clearRequests();
        {
            std::lock_guard lock(agent->mutex);
            agent->patchReplies = c.failures;
            agent->applyBeforeFailing = c.applied;
            agent->record.insert("autonomy", json(R"({"level":"manual"})"));
        }
        const auto config = make();
        config->perform(Intent::autonomy(AutonomyLevel::approveRisky));
        ASSERT_TRUE(idle(config));
        ASSERT_EQ(patches().size(), c.patchesBeforeRetry);
        if (!c.kind) {
            EXPECT_FALSE(config->actionError());
            continue;
        }
        ASSERT_TRUE(config->actionError());
        EXPECT_EQ(config->actionError()->kind, *c.kind);
        EXPECT_EQ(bool(config->failedRequest()), c.held);
        if (c.held) {
            // A held write refuses every other change until it is settled.
            config->perform(Intent::skill("@acme/pdf", false));
            EXPECT_TRUE(config->busyIDs().isEmpty());
            EXPECT_FALSE(config->canToggleSkill("@acme/pdf"));
        }

        const auto retry = config->retryAction(config->actionError()->id);
        ASSERT_TRUE(retry);
        retry();
        ASSERT_TRUE(idle(config));
        const auto sent = patches();
        ASSERT_EQ(sent.size(), c.patchesBeforeRetry + 1);
        if (c.held) {
            EXPECT_EQ(sent.last().header("idempotency-key"), sent[sent.size() - 2].header("idempotency-key"));
            EXPECT_EQ(sent.last().body, sent[sent.size() - 2].body);
        } else {
            for (int i = 0; i + 1 < sent.size(); ++i)
                EXPECT_NE(sent.last().header("idempotency-key"), sent[i].header("idempotency-key"));
        }
        EXPECT_FALSE(config->actionError());
        EXPECT_EQ(config->configuration().loadedValue()->autonomy(), AutonomyLevel::approveRisky);
        config->close();
    }
}

TEST_F(AgentConfigurationTest, AHeldWriteThatTookEffectIsNotSentAgain)
{
    {
        std::lock_guard lock(agent->mutex);
        agent->patchReplies = {ScriptedReply::json(503, "{}")};
        agent->applyBeforeFailing = true;
    }
    const auto config = make();
    config->perform(Intent::skill("@acme/pdf", false));
    ASSERT_TRUE(idle(config));
    ASSERT_TRUE(config->failedRequest());

    // Refresh finds the change in place: the failure goes, nothing is sent.
    config->refresh();
    ASSERT_TRUE(spin([&] { return !config->actionError() && config->busyIDs().isEmpty(); }));
    ASSERT_TRUE(loaded(config));
    EXPECT_EQ(patches().size(), 1);
}

TEST_F(AgentConfigurationTest, AChangeMeanwhileStopsTheReplay)
{
    {
        std::lock_guard lock(agent->mutex);
        agent->patchReplies = {ScriptedReply::json(503, "{}")};
    }
    const auto config = make();
    config->perform(Intent::skill("@acme/pdf", false));
    ASSERT_TRUE(idle(config));
    ASSERT_TRUE(config->failedRequest());
    {
        // Someone else changes a large number by one: still a change.
        std::lock_guard lock(agent->mutex);
        agent->record.insert("specs", json(R"([{"spec_id":"@platform/core"},
            {"spec_id":"@acme/pdf","enabled":true,"limit":9007199254740992}])"));
    }
    config->retryAction(config->actionError()->id)();
    ASSERT_TRUE(idle(config));
    EXPECT_EQ(patches().size(), 1);
    ASSERT_TRUE(config->actionError());
    EXPECT_EQ(config->actionError()->code, "agent_configuration_replay_changed");
    EXPECT_FALSE(config->failedRequest());
    EXPECT_FALSE(config->retryAction(config->actionError()->id)); // recovery none
}

TEST_F(AgentConfigurationTest, TwoWritesToOneAgentRunOneAfterTheOther)
{
    HeldReply first(ScriptedReply::json(200, "{}"));
    auto count = std::make_shared<std::atomic<int>>(0);
    server.on("PATCH", "/api/v1/agents/a1", [held = first.handler(), fake = agent, count](const RecordedRequest &r) {
        if ((*count)++ == 0) {
            ScriptedReply reply = held(r);
            std::lock_guard lock(fake->mutex);
            fake->apply(vrax::parseJSON(r.body));
            return reply;
        }
        return fake->patch(r);
    });
    const vrax::VRAXClient shared = makeClient();
    const auto one = make(shared);
    const auto two = make(shared); // another window on the same client and agent
    one->perform(Intent::skill("@acme/pdf", false));
    ASSERT_TRUE(spin([&] { return first.arrived() == 1; }));
    two->perform(Intent::autonomy(AutonomyLevel::approveRisky));
    settle();
    EXPECT_EQ(patches().size(), 1); // waits at the gate
    first.release();
    ASSERT_TRUE(idle(one));
    ASSERT_TRUE(idle(two));
    const auto sent = patches();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[1].body.contains("autonomy"));
    // The second was built from what the first left.
    EXPECT_EQ(two->configuration().loadedValue()->skills()[1].raw.value("enabled"), vrax::JSONValue(false));
}

TEST_F(AgentConfigurationTest, ClosingWhileAWriteIsInFlightRecordsNothing)
{
    HeldReply held(ScriptedReply::json(503, "{}"));
    server.on("PATCH", "/api/v1/agents/a1", held.handler());
    const auto config = make();
    config->perform(Intent::skill("@acme/pdf", false));
    ASSERT_TRUE(spin([&] { return held.arrived() == 1; }));
    config->close();
    EXPECT_TRUE(config->busyIDs().isEmpty());
    held.release();
    settle(50);
    EXPECT_FALSE(config->actionError());
    // The gate is free again for the next writer of the agent.
    server.on("PATCH", "/api/v1/agents/a1", [fake = agent](const RecordedRequest &r) { return fake->patch(r); });
    const auto next = make();
    next->perform(Intent::autonomy(AutonomyLevel::approveRisky));
    ASSERT_TRUE(idle(next));
    EXPECT_FALSE(next->actionError());
}

TEST_F(AgentConfigurationTest, ServiceAndIntegrationWrites)
{
    server.on("PUT", "/api/v1/agents/a1/mcp-servers", ScriptedReply::json(200, "{}"));
    server.on("PUT", "/api/v1/agents/a1/integrations", ScriptedReply::json(200, R"({"diff":{"unknown":["x"]}})"));
    const auto config = make();
    config->perform(Intent::mcp("C", true));
    ASSERT_TRUE(idle(config));
    const auto puts = server.requestsTo("PUT", "/api/v1/agents/a1/mcp-servers");
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(json(puts[0].body), json(R"({"server_ids":["C","a","b"]})"));
    // The platform's list did not change: the read-back says so.
    ASSERT_TRUE(config->actionError());
    EXPECT_EQ(config->actionError()->code, "agent_configuration_changed_elsewhere");
    EXPECT_TRUE(config->failedReadbackOnly());

    config->clearFailure();
    config->perform(Intent::integration("i2", true));
    ASSERT_TRUE(idle(config));
    const auto assigned = server.requestsTo("PUT", "/api/v1/agents/a1/integrations");
    ASSERT_EQ(assigned.size(), 1);
    EXPECT_EQ(json(assigned[0].body), json(R"({"integration_ids":["i2"]})"));
    ASSERT_TRUE(config->actionError());
    EXPECT_EQ(config->actionError()->detail, "The platform did not assign an unknown integration.");

    config->clearFailure();
    config->perform(Intent::integration("i1", false)); // inherited access
    ASSERT_TRUE(idle(config));
    EXPECT_EQ(config->actionError()->detail, "Inherited workspace access cannot be changed from an agent shortcut.");
}

TEST_F(AgentConfigurationTest, ACancelledWaiterNeverHoldsTheGate)
{
    auto &gate = AgentConfigurationWriteGate::shared();
    const AgentConfigurationWriteGate::Key key{this, "w", "gate-agent"};
    ASSERT_TRUE(complete(gate.acquire(key)));
    auto cancelled = vrax::spawn(gate.acquire(key));
    auto waiting = vrax::spawn(gate.acquire(key));
    EXPECT_EQ(gate.waiterCount(key), 2);
    cancelled.cancel();
    ASSERT_TRUE(spin([&] { return cancelled.isDone(); }));
    gate.release(key);
    ASSERT_TRUE(spin([&] { return waiting.isDone(); }));
    EXPECT_FALSE(waiting.isFailed());
    gate.release(key);
    EXPECT_FALSE(gate.isLocked(key));
}

TEST_F(AgentConfigurationTest, WhatTheViewsShowAroundAWrite)
{
    const auto config = make();
    EXPECT_TRUE(config->needsAutonomyConfirmation(AutonomyLevel::approveRisky)); // nothing loaded yet
    EXPECT_FALSE(config->needsAutonomyConfirmation(AutonomyLevel::manual));
    config->refresh();
    ASSERT_TRUE(loaded(config));
    EXPECT_TRUE(config->needsAutonomyConfirmation(AutonomyLevel::approveRisky)); // from manual

    HeldReply held(ScriptedReply::json(200, "{}"));
    server.on("PATCH", "/api/v1/agents/a1", held.handler());
    config->perform(Intent::autonomy(AutonomyLevel::approveRisky));
    ASSERT_TRUE(spin([&] { return held.arrived() == 1; }));
    EXPECT_EQ(config->displayedAutonomy(AutonomyLevel::manual), AutonomyLevel::approveRisky);
    // Any write in progress disables every toggle, and a refresh starts nothing.
    EXPECT_FALSE(config->canToggleSkill("@acme/pdf"));
    EXPECT_FALSE(config->canToggleMCP("a"));
    server.clearRequests();
    config->refresh();
    settle();
    EXPECT_EQ(server.requestCount(), 0);
    config->perform(Intent::autonomy(AutonomyLevel::approveRisky)); // same busy key: nothing
    held.release();
    ASSERT_TRUE(idle(config));
    EXPECT_EQ(config->displayedAutonomy(AutonomyLevel::manual), AutonomyLevel::manual);
    EXPECT_TRUE(config->canToggleSkill("@acme/pdf"));
}

TEST_F(AgentConfigurationTest, ARefusedRegistryKeepsTheAgentsOwnServices)
{
    server.on("GET", "/api/v1/mcp/servers", ScriptedReply::json(403, R"({"title":"no"})"));
    const auto config = make();
    config->loadMCP();
    ASSERT_TRUE(spin([&] { return config->mcpServers().isLoaded(); }));
    const auto *servers = config->mcpServers().loadedValue();
    ASSERT_EQ(servers->size(), 2);
    EXPECT_TRUE(std::all_of(servers->begin(), servers->end(), [](const auto &c) { return c.isConnected; }));
    ASSERT_TRUE(config->mcpRegistryError());
    EXPECT_EQ(config->mcpRegistryError()->kind, K::noPermission);
    const auto reload = config->reloadAction(config->mcpRegistryError()->id);
    ASSERT_TRUE(reload);
    server.on("GET", "/api/v1/mcp/servers", ScriptedReply::json(200, R"({"servers":[]})"));
    reload();
    ASSERT_TRUE(spin([&] { return config->mcpServers().isLoaded() && !config->mcpRegistryError(); }));

    // A malformed element fails the whole read, the registry's too.
    server.on("GET", "/api/v1/mcp/servers", ScriptedReply::json(200, R"({"servers":[{"name":"no id"}]})"));
    config->loadMCP();
    ASSERT_TRUE(spin([&] { return config->mcpServers().isFailed(); }));
    EXPECT_EQ(config->mcpServers().error()->kind, K::unexpectedResponse);
    EXPECT_EQ(config->mcpServers().carriedValue()->size(), 2);
}

TEST_F(AgentConfigurationTest, IntegrationAssignmentAndItsCheck)
{
    server.on("GET", "/api/v1/integrations",
              ScriptedReply::json(200, R"({"integrations":[{"id":"i1","name":"Slack","status":"active"},
                  {"id":"i2","name":"Jira","status":"pending","assigned_agent_ids":[]}]})"));
    auto assigned = std::make_shared<std::atomic<bool>>(false);
    server.on("GET", "/api/v1/agents/a1/integrations", [assigned](const RecordedRequest &) {
        return ScriptedReply::json(
            200, *assigned ? R"({"integrations":[{"integration_id":"i2","name":"Jira","status":"pending"}]})"
                           : R"({"integrations":[]})");
    });
    server.on("PUT", "/api/v1/agents/a1/integrations", [assigned](const RecordedRequest &) {
        *assigned = true;
        return ScriptedReply::empty(204);
    });
    const auto config = make();
    auto verifyInherited = vrax::spawn(config->verifyIntegration("i1"));
    ASSERT_TRUE(spin([&] { return verifyInherited.isDone(); }));
    EXPECT_TRUE(verifyInherited.takeResult()); // inherited and active

    auto assign = vrax::spawn(config->assignIntegration("i2"));
    ASSERT_TRUE(spin([&] { return assign.isDone(); }));
    EXPECT_FALSE(assign.takeResult()); // assigned, but not active
    EXPECT_FALSE(config->actionError());
    EXPECT_TRUE(config->integrations().loadedValue()->at(0).isExplicitlyAssigned);

    auto verifyPending = vrax::spawn(config->verifyIntegration("i2"));
    ASSERT_TRUE(spin([&] { return verifyPending.isDone(); }));
    EXPECT_FALSE(verifyPending.takeResult());
}

TEST_F(AgentConfigurationTest, ARefreshLeavesAHeldWriteThatDidNotLand)
{
    {
        std::lock_guard lock(agent->mutex);
        agent->patchReplies = {ScriptedReply::json(500, "{}")};
    }
    const auto config = make();
    config->perform(Intent::skill("@acme/pdf", false));
    ASSERT_TRUE(idle(config));
    const QUuid errorID = config->actionError()->id;
    config->refresh();
    ASSERT_TRUE(loaded(config));
    ASSERT_TRUE(idle(config));
    EXPECT_EQ(patches().size(), 1);
    ASSERT_TRUE(config->actionError());
    EXPECT_EQ(config->actionError()->id, errorID);
    EXPECT_TRUE(config->failedRequest());
    EXPECT_TRUE(config->retryAction(errorID));
}

TEST_F(AgentConfigurationTest, AClosedModelDoesNothing)
{
    const auto config = make();
    config->close();
    config->close();
    config->refresh();
    config->loadConfiguration();
    config->perform(Intent::autonomy(AutonomyLevel::approveRisky));
    settle();
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(config->configuration().isIdle());
    EXPECT_FALSE(config->canToggleSkill("@acme/pdf"));
}

// The registry's spec of @acme/sheets 2.0.0 as the install review reads it.
const QByteArray sheetsSpec = R"({"scope":"acme","name":"sheets","version":"2.0.0","manifest":{"runtime_scope":"cloud",
    "permissions":{"required":[{"cap":"read_files","scope":"/in","reason":"inputs"}],"optional":[{"cap":"write_files"}]}}})";

TEST_F(AgentConfigurationTest, InstallingASkillWritesTheReviewedVersionWithItsGrants)
{
    server.on("GET", "/api/v1/registry/spec/acme/sheets/2.0.0", ScriptedReply::json(200, sheetsSpec));
    velko::AgentCatalogSkill skill;
    skill.scope = QStringLiteral("acme");
    skill.name = QStringLiteral("sheets");
    skill.version = QStringLiteral("2.0.0");
    const auto review = velko::AgentSkillInstallReview::fromReply(skill, json(sheetsSpec));
    const QString read = QStringLiteral("read_files") + QChar(0x1F) + QStringLiteral("/in");

    const auto config = make();
    config->perform(Intent::installSkill(review, {read}));
    ASSERT_TRUE(idle(config));
    ASSERT_FALSE(config->actionError()) << config->actionError()->detail.value_or(QString()).toStdString();
    ASSERT_EQ(patches().size(), 1);
    const vrax::JSONValue body = json(patches()[0].body);
    const auto specs = body.asObject().find(QStringLiteral("specs"))->asArray();
    ASSERT_EQ(specs.size(), 3);
    const vrax::JSONObject installed = specs.last().asObject();
    EXPECT_EQ(installed.find(QStringLiteral("spec_id"))->asString(), QStringLiteral("@acme/sheets"));
    EXPECT_EQ(installed.find(QStringLiteral("version"))->asString(), QStringLiteral("2.0.0"));
    EXPECT_EQ(*installed.find(QStringLiteral("enabled"))->boolValue(), true);
    const auto grants = installed.find(QStringLiteral("permissions_granted"))->asArray();
    ASSERT_EQ(grants.size(), 1);
    const vrax::JSONObject grant = grants.first().asObject();
    EXPECT_EQ(grant.find(QStringLiteral("cap"))->asString(), QStringLiteral("read_files"));
    EXPECT_EQ(grant.find(QStringLiteral("scope"))->asString(), QStringLiteral("/in"));
    EXPECT_EQ(grant.find(QStringLiteral("reason"))->asString(), QStringLiteral("inputs"));
    EXPECT_EQ(grant.find(QStringLiteral("granted_by"))->asString(), QStringLiteral("wizard"));
    EXPECT_TRUE(grant.find(QStringLiteral("granted_at")));
    EXPECT_TRUE(patches()[0].body.contains("9007199254740993")) << "the other skills travel back exactly";
}

TEST_F(AgentConfigurationTest, AnInstallIsRefusedWhenTheReviewChangedOrTheAgentIsFull)
{
    velko::AgentCatalogSkill skill;
    skill.scope = QStringLiteral("acme");
    skill.name = QStringLiteral("sheets");
    skill.version = QStringLiteral("2.0.0");
    const auto review = velko::AgentSkillInstallReview::fromReply(skill, json(sheetsSpec));
    const QString read = QStringLiteral("read_files") + QChar(0x1F) + QStringLiteral("/in");

    // The publisher added a permission since the person reviewed the version.
    QByteArray changed = sheetsSpec;
    changed.replace(R"({"cap":"write_files"})", R"({"cap":"write_files"},{"cap":"http_request"})");
    server.on("GET", "/api/v1/registry/spec/acme/sheets/2.0.0", ScriptedReply::json(200, changed));
    const auto config = make();
    config->perform(Intent::installSkill(review, {read}));
    ASSERT_TRUE(idle(config));
    ASSERT_TRUE(config->actionError());
    EXPECT_EQ(config->actionError()->kind, K::conflict);
    EXPECT_EQ(config->actionError()->code, QStringLiteral("skill_review_changed"));

    // Fifty skills already: nothing is written.
    server.on("GET", "/api/v1/registry/spec/acme/sheets/2.0.0", ScriptedReply::json(200, sheetsSpec));
    vrax::JSONValue::Array full;
    for (int i = 0; i < AgentConfiguration::maxSkills; ++i)
        full.append(vrax::JSONValue(
            vrax::JSONObject{{QStringLiteral("spec_id"), vrax::JSONValue(QStringLiteral("@s/%1").arg(i))}}));
    {
        std::lock_guard lock(agent->mutex);
        agent->record.insert(QStringLiteral("specs"), vrax::JSONValue(full));
    }
    config->clearFailure();
    config->perform(Intent::installSkill(review, {read}));
    ASSERT_TRUE(idle(config));
    ASSERT_TRUE(config->actionError());
    EXPECT_EQ(config->actionError()->detail, QStringLiteral("The agent already has 50 skills."));

    // A choice that leaves a required permission out is refused before any read.
    config->clearFailure();
    config->perform(Intent::installSkill(review, {}));
    ASSERT_TRUE(idle(config));
    ASSERT_TRUE(config->actionError());
    EXPECT_EQ(config->actionError()->kind, K::invalidInput);
    EXPECT_TRUE(patches().isEmpty());
}

velko::AgentSkillInstallReview sheetsReview()
{
    velko::AgentCatalogSkill skill;
    skill.scope = QStringLiteral("acme");
    skill.name = QStringLiteral("sheets");
    skill.version = QStringLiteral("2.0.0");
    return velko::AgentSkillInstallReview::fromReply(skill, vrax::parseJSON(sheetsSpec));
}

TEST_F(AgentConfigurationTest, ASkillTheAgentHasAlreadyIsLeftAsItIs)
{
    server.on("GET", "/api/v1/registry/spec/acme/sheets/2.0.0", ScriptedReply::json(200, sheetsSpec));
    const QString read = QStringLiteral("read_files") + QChar(0x1F) + QStringLiteral("/in");
    const vrax::JSONValue installed = json(R"({"spec_id":"@acme/sheets","version":"1.0.0","enabled":false,
        "permissions_granted":[]})");
    vrax::JSONValue::Array full{installed};
    for (int i = 1; i < AgentConfiguration::maxSkills; ++i)
        full.append(vrax::JSONValue(
            vrax::JSONObject{{QStringLiteral("spec_id"), vrax::JSONValue(QStringLiteral("@s/%1").arg(i))}}));
    const struct
    {
        const char *name;
        vrax::JSONValue::Array specs;
    } cases[] = {
        {"an older version, switched off", {json(R"({"spec_id":"@platform/core"})"), installed}},
        {"fifty skills, this one among them", full},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        {
            std::lock_guard lock(agent->mutex);
            agent->record.insert(QStringLiteral("specs"), vrax::JSONValue(c.specs));
        }
        const QByteArray before = agent->text();
        const auto config = make();
        config->perform(Intent::installSkill(sheetsReview(), {read}));
        ASSERT_TRUE(idle(config));
        EXPECT_FALSE(config->actionError());
        EXPECT_TRUE(patches().isEmpty()) << "nothing to send: no new version, grants or switch";
        EXPECT_EQ(agent->text(), before);
        ASSERT_TRUE(config->configuration().loadedValue()) << "the state is read back";
        config->close();
    }
}

TEST_F(AgentConfigurationTest, AReplayedInstallCountsAsDoneOnlyWithItsVersionStateAndGrants)
{
    server.on("GET", "/api/v1/registry/spec/acme/sheets/2.0.0", ScriptedReply::json(200, sheetsSpec));
    const QString read = QStringLiteral("read_files") + QChar(0x1F) + QStringLiteral("/in");
    const QString write = QStringLiteral("write_files") + QChar(0x1F);
    const vrax::JSONValue::Array base = agent->record.find(QStringLiteral("specs"))->asArray();
    const struct
    {
        const char *name;
        QByteArray entry; // what the platform holds for the skill when Try Again looks
        bool done;
    } cases[] = {
        {"as asked", R"({"spec_id":"@acme/sheets","version":"2.0.0",
            "permissions_granted":[{"cap":"read_files","scope":"/in"},{"cap":"write_files"}]})",
         true},
        {"switched off", R"({"spec_id":"@acme/sheets","version":"2.0.0","enabled":false,
            "permissions_granted":[{"cap":"read_files","scope":"/in"},{"cap":"write_files"}]})",
         false},
        {"without its grants", R"({"spec_id":"@acme/sheets","version":"2.0.0","permissions_granted":[]})", false},
        {"a grant of another scope", R"({"spec_id":"@acme/sheets","version":"2.0.0",
            "permissions_granted":[{"cap":"read_files","scope":"/out"},{"cap":"write_files"}]})",
         false},
        {"a scope where none was asked", R"({"spec_id":"@acme/sheets","version":"2.0.0",
            "permissions_granted":[{"cap":"read_files","scope":"/in"},{"cap":"write_files","scope":"/"}]})",
         false},
        {"another version", R"({"spec_id":"@acme/sheets","version":"1.0.0",
            "permissions_granted":[{"cap":"read_files","scope":"/in"},{"cap":"write_files"}]})",
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        {
            std::lock_guard lock(agent->mutex);
            agent->record.insert(QStringLiteral("specs"), vrax::JSONValue(base));
            agent->patchReplies = {ScriptedReply::json(503, "{}")};
        }
        const auto config = make();
        config->perform(Intent::installSkill(sheetsReview(), {read, write}));
        ASSERT_TRUE(idle(config));
        ASSERT_TRUE(config->failedRequest()) << "the interrupted install is held";
        {
            // Someone else installed the skill meanwhile.
            std::lock_guard lock(agent->mutex);
            vrax::JSONValue::Array specs = base;
            specs.append(json(c.entry));
            agent->record.insert(QStringLiteral("specs"), vrax::JSONValue(specs));
        }
        config->retryAction(config->actionError()->id)();
        ASSERT_TRUE(idle(config));
        EXPECT_EQ(patches().size(), 1) << "the held install is never sent over a changed skill list";
        if (c.done) {
            EXPECT_FALSE(config->actionError());
        } else {
            ASSERT_TRUE(config->actionError());
            EXPECT_EQ(config->actionError()->code, "agent_configuration_replay_changed");
        }
        config->close();
    }
}

TEST_F(AgentConfigurationTest, TheSkillCatalogAndServiceConnectorFollowTheConfiguration)
{
    server.on("GET", "/api/v1/registry/search", ScriptedReply::json(200, R"({"hits":[]})"));
    server.on("GET", "/api/v1/mcp/catalog", ScriptedReply::json(200, R"({"items":[]})"));
    auto config = make();
    const auto catalog = config->makeSkillCatalog();
    const auto connector = config->makeServiceConnector();
    catalog->search(QString());
    connector->loadCatalog();
    ASSERT_TRUE(spin([&] { return catalog->items().isLoaded() && connector->catalog().isLoaded(); }));
    EXPECT_TRUE(connector->canStartAttempt());

    // A viewer may browse services but connect none.
    EXPECT_FALSE(make(WorkspaceRole::viewer())->makeServiceConnector()->canStartAttempt());

    config->close();
    catalog->search(QStringLiteral("pdf"));
    connector->loadCatalog();
    EXPECT_EQ(catalog->query(), QString()) << "a closed configuration's catalog takes no search";
    EXPECT_TRUE(connector->catalog().isLoaded());
    EXPECT_FALSE(connector->canStartAttempt());
}

} // namespace
