// Every endpoint operation the application calls, against the loopback
// platform: the request it sends (method, path, query, body, idempotency) and
// the reply it decodes.
#include "sdk/core/QtHTTPTransport.h"
#include "sdk/core/RecordCodec.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/SyncWait.h"
#include "sdk/endpoints/AgentsAPI.h"
#include "sdk/endpoints/AuthAPI.h"
#include "sdk/endpoints/BillingAPI.h"
#include "sdk/endpoints/FilesAPI.h"
#include "sdk/endpoints/MeAPI.h"
#include "sdk/endpoints/KnowledgeAPI.h"
#include "sdk/endpoints/MemoryAPI.h"
#include "sdk/endpoints/MissionsAPI.h"
#include "sdk/endpoints/NotificationsAPI.h"
#include "sdk/endpoints/ProjectsAPI.h"
#include "sdk/endpoints/RunsAPI.h"
#include "sdk/endpoints/SessionsAPI.h"
#include "sdk/endpoints/TenantsAPI.h"
#include "sdk/endpoints/UsersAPI.h"
#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <QtNetwork/QNetworkAccessManager>

#include <cmath>
#include <functional>

using namespace vrax;
using velko::test::LoopbackServer;
using velko::test::ScriptedReply;

namespace {

// The reply decoded into its record and written back as JSON: equal to the
// reply when every member was read into the right field.
template <class T>
Task<QByteArray> reencoded(Task<T> reply)
{
    T value = co_await std::move(reply);
    co_return encodeValueJSON(value);
}

struct OperationCase
{
    const char *operation;
    QByteArray method;
    QByteArray path; // as sent
    QList<std::pair<QString, QString>> query;
    QByteArray body; // the JSON body sent; empty: none
    QByteArray reply;
    std::function<Task<QByteArray>(const VRAXClient &)> call;
};

const QList<OperationCase> &operationCases()
{
    static const QList<OperationCase> cases{
    {"getAgent", "GET", "/api/v1/agents/a%2Fb%20c%C3%A9", {}, "",
     R"({"agent_id":"agent_id-1","tenant_id":"tenant_id-1","name":"name-1","model":{},"created_at":"created_at-1"})",
     [](const VRAXClient &c) { return reencoded(AgentsAPI{c}.getAgent(QStringLiteral(u"a/b c\u00e9"), {})); }},
    {"getAgent empty identifier", "GET", "/api/v1/agents/", {}, "",
     R"({"agent_id":"agent_id-1","tenant_id":"tenant_id-1","name":"name-1","model":{},"created_at":"created_at-1"})",
     [](const VRAXClient &c) { return reencoded(AgentsAPI{c}.getAgent(QString(), {})); }},
    {"getMe", "GET", "/api/v1/me", {}, "",
     R"({"tenant":{"tenant_id":"tenant_id-1","name":"name-1","slug":"slug-1","plan":"plan-1"},"role":"role-1","scopes":["scopes-1"],"auth_method":"auth_method-value","memberships":[{}]})",
     [](const VRAXClient &c) { return reencoded(AuthAPI{c}.getMe({})); }},
    {"getMfaStatus", "GET", "/api/v1/auth/mfa/status", {}, "",
     R"({"enrolled":true,"recovery_remaining":7})",
     [](const VRAXClient &c) { return reencoded(AuthAPI{c}.getMfaStatus({})); }},
    {"listMySessions", "GET", "/api/v1/me/sessions", {}, "",
     R"({"items":[{"key_id":"key_id-1","name":"name-1","prefix":"prefix-1","scopes":[],"status":"status-value","is_current":true}],"total":7})",
     [](const VRAXClient &c) { return reencoded(AuthAPI{c}.listMySessions({})); }},
    {"logout", "POST", "/api/v1/auth/logout", {}, "",
     R"({"ok":true})",
     [](const VRAXClient &c) { return reencoded(AuthAPI{c}.logout({})); }},
    {"verifyCode", "POST", "/api/v1/auth/verify-code", {}, R"({"email":"a@b.c","code":"123456"})",
     R"({"api_key":"api_key-1"})",
     [](const VRAXClient &c) { return reencoded(AuthAPI{c}.verifyCode(AuthVerifyCodeRequest{"a@b.c", "123456"}, {})); }},
    {"getBudget", "GET", "/api/v1/billing/budget", {}, "",
     R"({"configured":true})",
     [](const VRAXClient &c) { return reencoded(BillingAPI{c}.getBudget({})); }},
    {"getOverage", "GET", "/api/v1/billing/overage", {}, "",
     R"({"enabled":true,"requires_cap":true,"cap_configured":true,"metered_to_stripe":true})",
     [](const VRAXClient &c) { return reencoded(BillingAPI{c}.getOverage({})); }},
    {"listPlans", "GET", "/api/v1/billing/plans", {}, "",
     R"({"plans":[{}]})",
     [](const VRAXClient &c) { return reencoded(BillingAPI{c}.listPlans({})); }},
    {"getFile", "GET", "/api/v1/files/f1", {}, "",
     R"({"file_id":"file_id-1","tenant_id":"tenant_id-1","filename":"filename-1","mime_type":"mime_type-1","size_bytes":7,"sha256":"sha256-1","created_at":"created_at-1"})",
     [](const VRAXClient &c) { return reencoded(FilesAPI{c}.getFile("f1", {})); }},
    {"listFiles", "GET", "/api/v1/files", {{"limit", "50"}, {"cursor", "c 1"}}, "",
     R"({"items":[{"created_at":"created_at-1","file_id":"file_id-1","filename":"filename-1","mime_type":"mime_type-1","sha256":"sha256-1","size_bytes":7,"tenant_id":"tenant_id-1"}],"cursor":"cursor-1","has_more":true})",
     [](const VRAXClient &c) { return reencoded(FilesAPI{c}.listFiles(std::nullopt, 50, "c 1", {})); }},
    {"listFiles only cursor", "GET", "/api/v1/files", {{"cursor", "c2"}}, "",
     R"({"items":[{"created_at":"created_at-1","file_id":"file_id-1","filename":"filename-1","mime_type":"mime_type-1","sha256":"sha256-1","size_bytes":7,"tenant_id":"tenant_id-1"}],"cursor":"cursor-1","has_more":true})",
     [](const VRAXClient &c) { return reencoded(FilesAPI{c}.listFiles(std::nullopt, std::nullopt, "c2", {})); }},
    {"listKnowledgeBases", "GET", "/api/v1/knowledge-bases", {}, "",
     R"({"items":[{"id":"id-1","tenant_id":"tenant_id-1","name":"name-1"}],"total":7})",
     [](const VRAXClient &c) { return reencoded(KnowledgeAPI{c}.listKnowledgeBases({})); }},
    {"getCoreMemoryBlock", "GET", "/api/v1/agents/ag1/memory/core/persona%20x", {}, "",
     R"({"block_id":"block_id-1","agent_id":"agent_id-1","tenant_id":"tenant_id-1","label":"label-1","content":"content-1","max_tokens":7,"updated_at":"updated_at-1"})",
     [](const VRAXClient &c) { return reencoded(MemoryAPI{c}.getCoreMemoryBlock("ag1", "persona x", {})); }},
    {"listCoreMemoryBlocks", "GET", "/api/v1/agents/ag1/memory/core", {}, "",
     R"({"enabled":true,"blocks":[{}],"total":7})",
     [](const VRAXClient &c) { return reencoded(MemoryAPI{c}.listCoreMemoryBlocks("ag1", {})); }},
    {"getMission", "GET", "/api/v1/missions/m1", {}, "",
     R"({"mission_id":"mission_id-1","tenant_id":"tenant_id-1","session_id":"session_id-1","created_by":"created_by-1","goal":"goal-1","classification":"classification-value","status":"status-value","objective_ids":["objective_ids-1"],"checkpoint_ids":["checkpoint_ids-1"],"created_at":"created_at-1","updated_at":"updated_at-1"})",
     [](const VRAXClient &c) { return reencoded(MissionsAPI{c}.getMission("m1", {})); }},
    {"listMissions", "GET", "/api/v1/missions", {{"session_id", "s1"}}, "",
     R"({"items":[{"mission_id":"mission_id-1","tenant_id":"tenant_id-1","session_id":"session_id-1","created_by":"created_by-1","goal":"goal-1","classification":"classification-value","status":"status-value","objective_ids":[],"checkpoint_ids":[],"created_at":"created_at-1","updated_at":"updated_at-1"}],"total":7})",
     [](const VRAXClient &c) { return reencoded(MissionsAPI{c}.listMissions("s1", std::nullopt, {})); }},
    {"listObjectives", "GET", "/api/v1/missions/m1/objectives", {}, "",
     R"({"items":[{"objective_id":"objective_id-1","tenant_id":"tenant_id-1","title":"title-1","description":"description-1","success_criteria":[],"status":"status-value","priority":"priority-value","dependencies":[],"budget":{"max_runs":7,"max_tokens":7,"max_cost_usd":1.5,"spent_runs":7,"spent_tokens":7,"spent_cost_usd":1.5},"progress_notes":[],"created_at":"created_at-1","updated_at":"updated_at-1"}],"total":7})",
     [](const VRAXClient &c) { return reencoded(MissionsAPI{c}.listObjectives("m1", {})); }},
    {"listNotifications", "GET", "/api/v1/notifications", {{"limit", "100"}, {"unread", "true"}}, "",
     R"({"notifications":[{"id":"id-1","tenant_id":"tenant_id-1","type":"type-1","title":"title-1","message":"message-1","read":true,"created_at":"created_at-1"}]})",
     [](const VRAXClient &c) { return reencoded(NotificationsAPI{c}.listNotifications(100, true, {})); }},
    {"listNotifications zero and false", "GET", "/api/v1/notifications", {{"limit", "0"}, {"unread", "false"}}, "",
     R"({"notifications":[{"id":"id-1","tenant_id":"tenant_id-1","type":"type-1","title":"title-1","message":"message-1","read":true,"created_at":"created_at-1"}]})",
     [](const VRAXClient &c) { return reencoded(NotificationsAPI{c}.listNotifications(0, false, {})); }},
    {"listNotifications nothing given", "GET", "/api/v1/notifications", {}, "",
     R"({"notifications":[{"id":"id-1","tenant_id":"tenant_id-1","type":"type-1","title":"title-1","message":"message-1","read":true,"created_at":"created_at-1"}]})",
     [](const VRAXClient &c) { return reencoded(NotificationsAPI{c}.listNotifications(std::nullopt, std::nullopt, {})); }},
    {"markRead", "PUT", "/api/v1/notifications/n1/read", {}, "",
     R"({"ok":true})",
     [](const VRAXClient &c) { return reencoded(NotificationsAPI{c}.markRead("n1", {})); }},
    {"createProject", "POST", "/api/v1/projects", {}, R"({"name":"Q3"})",
     R"({"project_id":"project_id-1","tenant_id":"tenant_id-1","name":"name-1","created_at":"created_at-1","updated_at":"updated_at-1"})",
     [](const VRAXClient &c) { return reencoded(ProjectsAPI{c}.createProject(CreateProjectRequest{.name = "Q3"}, {})); }},
    {"deleteProject", "DELETE", "/api/v1/projects/p1", {}, "",
     R"({"deleted":true,"project_id":"project_id-1","chats_kept":7})",
     [](const VRAXClient &c) { return reencoded(ProjectsAPI{c}.deleteProject("p1", {})); }},
    {"getProject", "GET", "/api/v1/projects/p1", {}, "",
     R"({"project_id":"project_id-1","tenant_id":"tenant_id-1","name":"name-1","created_at":"created_at-1","updated_at":"updated_at-1","sessions":[{"session_id":"session_id-1","agent_id":"agent_id-1"}],"session_count":7,"access":"access-value"})",
     [](const VRAXClient &c) { return reencoded(ProjectsAPI{c}.getProject("p1", {})); }},
    {"listProjects archived", "GET", "/api/v1/projects", {{"archived", "true"}}, "",
     R"({"items":[{"project_id":"project_id-1","tenant_id":"tenant_id-1","name":"name-1","created_at":"created_at-1","updated_at":"updated_at-1"}],"total":7,"archived_count":7})",
     [](const VRAXClient &c) { return reencoded(ProjectsAPI{c}.listProjects("true", {})); }},
    {"listProjects live", "GET", "/api/v1/projects", {}, "",
     R"({"items":[{"project_id":"project_id-1","tenant_id":"tenant_id-1","name":"name-1","created_at":"created_at-1","updated_at":"updated_at-1"}],"total":7,"archived_count":7})",
     [](const VRAXClient &c) { return reencoded(ProjectsAPI{c}.listProjects(std::nullopt, {})); }},
    {"getRun", "GET", "/api/v1/runs/r1", {}, "",
     R"({"run_id":"run_id-1","tenant_id":"tenant_id-1","agent_id":"agent_id-1","status":"status-value","created_at":"created_at-1"})",
     [](const VRAXClient &c) { return reencoded(RunsAPI{c}.getRun("r1", std::nullopt, {})); }},
    {"bulkDeleteSessions", "POST", "/api/v1/sessions/bulk-delete", {}, R"({"session_ids":["s1","s2"]})",
     R"({"deleted":7,"failed":["failed-1"]})",
     [](const VRAXClient &c) { return reencoded(SessionsAPI{c}.bulkDeleteSessions(BulkDeleteSessionsRequest{{"s1", "s2"}}, {})); }},
    {"closeSession", "DELETE", "/api/v1/sessions/s1", {}, "",
     R"({"deleted":true,"session_id":"session_id-1"})",
     [](const VRAXClient &c) { return reencoded(SessionsAPI{c}.closeSession("s1", {})); }},
    {"getSession", "GET", "/api/v1/sessions/s1", {}, "",
     R"({"session_id":"session_id-1","tenant_id":"tenant_id-1","agent_id":"agent_id-1","status":"status-value"})",
     [](const VRAXClient &c) { return reencoded(SessionsAPI{c}.getSession("s1", {})); }},
    {"listTodos", "GET", "/api/v1/sessions/s1/todos", {{"from", "2026-01-01"}, {"to", "2026-02-01"}}, "",
     R"({"items":[{"todo_id":"todo_id-1","session_id":"session_id-1","tenant_id":"tenant_id-1","title":"title-1","status":"status-value","created_at":"created_at-1","updated_at":"updated_at-1"}],"todos":[{"todo_id":"todo_id-1","session_id":"session_id-1","tenant_id":"tenant_id-1","title":"title-1","status":"status-value","created_at":"created_at-1","updated_at":"updated_at-1"}],"total":7})",
     [](const VRAXClient &c) { return reencoded(SessionsAPI{c}.listTodos("s1", "2026-01-01", "2026-02-01", {})); }},
    {"createMyTenant", "POST", "/api/v1/me/tenants/create", {}, R"({"name":"Acme","slug":"acme"})",
     R"({"created":true,"tenant_id":"tenant_id-1","name":"name-1","slug":"slug-1","role":"role-1","user_id":"user_id-1"})",
     [](const VRAXClient &c) { return reencoded(TenantsAPI{c}.createMyTenant(CreateMyTenantRequest{"Acme", "acme"}, {})); }},
    {"listMyTenants", "GET", "/api/v1/me/tenants", {}, "",
     R"({"user_id":"user_id-1","email":"email-1","memberships":[{"tenant_id":"tenant_id-1","user_id":"user_id-1","name":"name-1","role":"role-1","is_sole_owner":true,"member_count":7,"accessible":true}],"pending_invites":[{"invite_id":"invite_id-1","tenant_id":"tenant_id-1","tenant_name":"tenant_name-1","role":"role-1","expires_at":"expires_at-1"}]})",
     [](const VRAXClient &c) { return reencoded(TenantsAPI{c}.listMyTenants({})); }},
    {"listUsers", "GET", "/api/v1/users", {}, "",
     R"({"items":[{}],"users":[{}],"total":7,"has_more":true,"cursor":"cursor-1"})",
     [](const VRAXClient &c) { return reencoded(UsersAPI{c}.listUsers(std::nullopt, std::nullopt, {})); }},
    {"listInvites", "GET", "/api/v1/users/invites", {{"limit", "25"}, {"cursor", "k"}}, "",
     R"({"items":[{}],"invites":[{}],"total":7,"has_more":true,"cursor":"cursor-1"})",
     [](const VRAXClient &c) { return reencoded(UsersAPI{c}.listInvites(25, "k", {})); }},
    {"requestCode", "POST", "/api/v1/auth/request-code", {}, R"({"email":"a@b.c","accept_terms":true})",
     R"({"ok":true,"message":"message-1"})",
     [](const VRAXClient &c) { return reencoded(AuthAPI{c}.requestCode(RequestOtpCodeRequest{"a@b.c", true, std::nullopt, std::nullopt}, {})); }},
    {"getUsageQuota", "GET", "/api/v1/usage/quota", {}, "",
     R"({"plan":"plan-1","allowed":true,"usage":{"input_tokens":1.5,"output_tokens":1.5,"thinking_tokens":1.5,"total_tokens":1.5,"runs_count":1.5,"tool_calls_count":1.5,"storage_bytes":1.5,"total_cost":1.5,"provider_cost":1.5,"non_run_cost":1.5,"period":"period-1"},"daily":{"used":1.5,"limit":1.5,"resets_at":"resets_at-1"},"resets_at":{"day":"day-1","month":"month-1"},"limits":{"max_monthly_tokens":1.5,"max_monthly_runs":1.5,"max_daily_tokens":1.5,"max_agents":1.5,"max_teams":1.5,"max_knowledge_bases":1.5,"max_workspaces":1.5},"resource_usage":{"agents":{"count":1.5,"limit":1.5,"over_by":1.5},"workspaces":{"count":1.5,"limit":1.5,"over_by":1.5},"knowledge_bases":{"count":1.5,"limit":1.5,"over_by":1.5},"teams":{"count":1.5,"limit":1.5,"over_by":1.5},"any_over_tier":true}})",
     [](const VRAXClient &c) { return reencoded(BillingAPI{c}.getUsageQuota({})); }},
    {"getUsage", "GET", "/api/v1/usage", {{"period", "30d"}, {"breakdown", "agent"}}, "",
     R"({"plan":"plan-1","period":"period-1","period_days":7,"input_tokens":7,"output_tokens":7,"thinking_tokens":7,"total_tokens":7,"runs_count":7,"tool_calls_count":7,"storage_bytes":7,"total_cost":1.5,"provider_cost":1.5,"non_run_cost":1.5})",
     [](const VRAXClient &c) { return reencoded(BillingAPI{c}.getUsage("30d", "agent", {})); }},
    {"getUsage only breakdown", "GET", "/api/v1/usage", {{"breakdown", "agent"}}, "",
     R"({"plan":"plan-1","period":"period-1","period_days":7,"input_tokens":7,"output_tokens":7,"thinking_tokens":7,"total_tokens":7,"runs_count":7,"tool_calls_count":7,"storage_bytes":7,"total_cost":1.5,"provider_cost":1.5,"non_run_cost":1.5})",
     [](const VRAXClient &c) { return reencoded(BillingAPI{c}.getUsage(std::nullopt, "agent", {})); }},
    {"getUsage nothing given", "GET", "/api/v1/usage", {}, "",
     R"({"plan":"plan-1","period":"period-1","period_days":7,"input_tokens":7,"output_tokens":7,"thinking_tokens":7,"total_tokens":7,"runs_count":7,"tool_calls_count":7,"storage_bytes":7,"total_cost":1.5,"provider_cost":1.5,"non_run_cost":1.5})",
     [](const VRAXClient &c) { return reencoded(BillingAPI{c}.getUsage(std::nullopt, std::nullopt, {})); }},
    {"getPreferences", "GET", "/api/v1/me/preferences", {}, "",
     R"({"custom_instructions":"custom_instructions-1","enabled":true,"max_chars":7})",
     [](const VRAXClient &c) { return reencoded(MeAPI{c}.getPreferences({})); }},
    {"updateProject", "PATCH", "/api/v1/projects/p1", {}, R"({"name":"Q4"})",
     R"({"project_id":"project_id-1","tenant_id":"tenant_id-1","name":"name-1","created_at":"created_at-1","updated_at":"updated_at-1"})",
     [](const VRAXClient &c) { return reencoded(ProjectsAPI{c}.updateProject("p1", UpdateProjectRequest{.name = "Q4"}, {})); }},
    {"updateSession", "PUT", "/api/v1/sessions/s1", {}, R"({"archived":true})",
     R"({"session_id":"session_id-1","tenant_id":"tenant_id-1","agent_id":"agent_id-1","status":"status-value"})",
     [](const VRAXClient &c) { return reencoded(SessionsAPI{c}.updateSession("s1", UpdateSessionRequest{.archived = true}, {})); }},
    {"getMyTenant", "GET", "/api/v1/tenants/me", {}, "",
     R"({"tenant_id":"tenant_id-1","name":"name-1","slug":"slug-1","status":"status-value","created_at":"created_at-1","updated_at":"updated_at-1"})",
     [](const VRAXClient &c) { return reencoded(TenantsAPI{c}.getMyTenant({})); }},
    {"getFileContent", "GET", "/api/v1/files/f%201/content", {}, "", QByteArray("\x00\xff raw", 6),
     [](const VRAXClient &c) { return FilesAPI{c}.getFileContent("f 1", {}); }},
    };
    return cases;
}

class EndpointOperations : public ::testing::Test
{
protected:
    void TearDown() override
    {
        LoopbackServer::releaseClientConnections(manager);
        server.stop();
    }

    LoopbackServer server;
    QNetworkAccessManager manager;
    VRAXClient client{QStringLiteral("key"), server.url(),
                      std::make_shared<QtHTTPTransport>(&manager)};
};

TEST_F(EndpointOperations, SendTheirRequestAndDecodeTheirReply)
{
    for (const OperationCase &row : operationCases()) {
        SCOPED_TRACE(row.operation);
        server.clearRequests();
        server.on("*", "/api/*", ScriptedReply::json(200, row.reply));

        const QByteArray result = syncWait(row.call(client));

        ASSERT_EQ(server.requestCount(), 1);
        const auto sent = server.requests().first();
        EXPECT_EQ(sent.method, row.method);
        EXPECT_EQ(sent.path, row.path);
        EXPECT_EQ(sent.query, row.query);
        EXPECT_EQ(sent.body, row.body);
        const bool write = row.method != "GET";
        EXPECT_EQ(sent.hasHeader("idempotency-key"), write);
        if (!row.body.isEmpty())
            EXPECT_EQ(sent.header("content-type"), QByteArray("application/json"));
        EXPECT_EQ(result, row.reply);
    }
}

TEST_F(EndpointOperations, EmptyBodiesAndErrorStatusesFail)
{
    for (const OperationCase &row : operationCases()) {
        SCOPED_TRACE(row.operation);
        const bool bytes = QByteArray(row.operation) == "getFileContent";

        // An empty 200 reads as JSON null, which no reply record accepts.
        server.on("*", "/api/*", ScriptedReply::empty(200));
        try {
            const QByteArray result = syncWait(row.call(client));
            EXPECT_TRUE(bytes) << "decoded an empty body";
            EXPECT_TRUE(result.isEmpty());
        } catch (const VRAXError &error) {
            EXPECT_FALSE(bytes);
            EXPECT_EQ(error.kind(), VRAXError::Kind::decoding);
            EXPECT_TRUE(error.body().isEmpty());
        }

        server.on("*", "/api/*", ScriptedReply::json(404, R"({"title":"Not Found","status":404})"));
        try {
            syncWait(row.call(client));
            ADD_FAILURE() << "a 404 succeeded";
        } catch (const VRAXError &error) {
            EXPECT_EQ(error.kind(), VRAXError::Kind::api);
            EXPECT_EQ(error.status(), 404);
        }
    }
}

TEST_F(EndpointOperations, WritesKeepOneIdempotencyKeyAcrossRetries)
{
    const QByteArray created = R"({"created":true,"tenant_id":"t1","name":"Acme","slug":"acme","role":"owner","user_id":"u1"})";
    const CreateMyTenantRequest request{"Acme", std::nullopt};
    for (const std::optional<QString> &given : {std::optional<QString>("K-1"), std::optional<QString>()}) {
        SCOPED_TRACE(given.value_or("fresh key").toStdString());
        server.clearRequests();
        server.on("POST", "/api/v1/me/tenants/create",
                  {ScriptedReply::empty(503).header("retry-after", "0"), ScriptedReply::json(200, created)});
        RequestOptions options;
        options.idempotencyKey = given;

        const CreateMyTenantResponse reply = syncWait(TenantsAPI{client}.createMyTenant(request, options));

        EXPECT_EQ(reply.tenantId, "t1");
        const auto sent = server.requests();
        ASSERT_EQ(sent.size(), 2);
        const auto key = sent[0].header("idempotency-key");
        ASSERT_TRUE(key);
        EXPECT_EQ(sent[1].header("idempotency-key"), key);
        if (given)
            EXPECT_EQ(*key, given->toUtf8());
        else
            EXPECT_EQ(key->size(), 36);
    }
}

TEST_F(EndpointOperations, ABodyThatDoesNotEncodeFailsBeforeAnyRequest)
{
    server.on("*", "/api/*", ScriptedReply::json(200, "{}"));
    UpdateSessionRequest request;
    request.metadata = JSONObject{{QStringLiteral("score"), JSONValue::fromDouble(std::nan(""))}};

    auto task = SessionsAPI{client}.updateSession("s1", request, {});
    try {
        syncWait(std::move(task));
        ADD_FAILURE() << "a body with NaN was sent";
    } catch (const VRAXError &error) {
        EXPECT_EQ(error.kind(), VRAXError::Kind::encoding);
    }
    EXPECT_EQ(server.requestCount(), 0);
}

} // namespace
