// The approvals pane's model against the loopback platform: which agent it
// shows, how its policy loads, and how changes are queued, retried on a
// conflict and reported.
#include "app/settings/ApprovalSettings.h"

#include "sdk/core/JSONReader.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/app/ModelClientTest.h"

#include <gtest/gtest.h>

#include <QtCore/QSet>

using velko::AppError;
using velko::ApprovalSettings;
using velko::AutonomyLevel;
using velko::Identity;
using velko::WorkspaceRole;
using velko::test::RecordedRequest;
using velko::test::ScriptedReply;

namespace {

Identity approvalIdentity(WorkspaceRole role, QSet<QString> scopes,
                          std::optional<QString> head = QStringLiteral("head"))
{
    Identity id;
    id.workspace.id = QStringLiteral("w1");
    id.workspace.headAgentId = std::move(head);
    id.role = role;
    id.scopes = std::move(scopes);
    return id;
}

vrax::JSONValue approvalRequestBody(const RecordedRequest &request)
{
    return vrax::parseJSON(request.body);
}

class ApprovalSettingsTest : public velko::test::ModelClientTest
{
protected:
    std::shared_ptr<ApprovalSettings> make(const Identity &identity)
    {
        model = velko::makeModel<ApprovalSettings>(makeClient(), identity);
        return model;
    }
    std::shared_ptr<ApprovalSettings> makeEditor()
    {
        return make(approvalIdentity(WorkspaceRole::admin(), {QStringLiteral("agents:write")}));
    }
    void serveAgent(const QByteArray &id, const QByteArray &record, int catalogStatus = 404)
    {
        server.on("GET", "/api/v1/agents/" + id, ScriptedReply::json(200, record));
        server.on("GET", "/api/v1/agents/" + id + "/spec-catalog",
                  catalogStatus == 200 ? ScriptedReply::json(200, R"({"tools":{"read":{"spec_id":"@p/core"}}})")
                                       : ScriptedReply::json(catalogStatus, R"({"title":"Not found"})"));
    }
    bool loaded()
    {
        return spin([this] { return model->policy().isLoaded() || model->policy().isFailed(); });
    }
    bool idle()
    {
        return spin([this] { return model->busy().isEmpty(); });
    }
    void onTearDown() override
    {
        if (model)
            model->directory()->tearDown();
        model.reset();
    }

    std::shared_ptr<ApprovalSettings> model;
};

} // namespace

TEST_F(ApprovalSettingsTest, LoadsTheHeadAgentWithItsCatalogOrWithoutIt)
{
    serveAgent("head", R"({"name":"Head","autonomy":{"level":"manual"},"auto_approve_tools":["read","zip"]})", 200);
    makeEditor()->reload();
    ASSERT_TRUE(loaded());
    const velko::ApprovalPolicy *policy = model->policy().loadedValue();
    ASSERT_NE(policy, nullptr);
    EXPECT_EQ(policy->level, AutonomyLevel::manual);
    ASSERT_EQ(policy->groups.size(), 2);
    EXPECT_EQ(policy->groups[0].id, "@p/core");
    EXPECT_EQ(policy->groups[1].rules[0].id, "zip");

    // A catalog that fails only costs the grouping.
    serveAgent("other", R"({"auto_approve_tools":["read"]})", 500);
    model->select(QStringLiteral("other"));
    EXPECT_TRUE(model->policy().isIdle());
    model->reload();
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(model->policy().isLoaded());
    EXPECT_EQ(model->policy().loadedValue()->groups.size(), 1);
    EXPECT_EQ(model->policy().loadedValue()->groups[0].id, "");
}

TEST_F(ApprovalSettingsTest, WithoutHeadAgentNothingIsSelectedOrLoaded)
{
    make(approvalIdentity(WorkspaceRole::owner(), {QStringLiteral("*")}, std::nullopt));
    model->reload();
    model->select(QString());
    EXPECT_EQ(model->agentId(), std::nullopt);
    settle();
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(model->policy().isIdle());
}

TEST_F(ApprovalSettingsTest, AnAgentThatWentAwayShowsTheHeadAgent)
{
    serveAgent("head", R"({"name":"Head"})");
    server.on("GET", "/api/v1/agents/gone", ScriptedReply::json(404, R"({"title":"Not found","status":404})"));
    server.on("GET", "/api/v1/agents/gone/spec-catalog", ScriptedReply::json(404, R"({"title":"Not found"})"));
    makeEditor()->select(QStringLiteral("gone"));
    model->reload();
    ASSERT_TRUE(spin([this] { return model->policy().isLoaded(); }));
    EXPECT_EQ(model->agentId(), "head");
    EXPECT_EQ(model->policy().loadedValue()->agentName, "Head");

    // The head agent itself missing is a failure to show.
    server.clearRoutes();
    server.on("GET", "/api/v1/agents/head", ScriptedReply::json(404, R"({"title":"Not found","status":404})"));
    model->reload();
    ASSERT_TRUE(spin([this] { return model->policy().isFailed(); }));
    EXPECT_EQ(model->policy().error()->kind, AppError::Kind::notFound);
    EXPECT_EQ(model->policy().carriedValue()->agentName, "Head");
}

TEST_F(ApprovalSettingsTest, AConflictRebuildsTheWriteFromAFreshReadUnderANewKey)
{
    serveAgent("head", R"({"approval_required_tools":["a"]})");
    server.on("PATCH", "/api/v1/agents/head",
              {ScriptedReply::json(409, R"({"title":"Conflict","status":409})"),
               ScriptedReply::json(409, R"({"title":"Conflict","status":409})"), ScriptedReply::json(200, "{}")});
    makeEditor()->setApprovalRequired(true, {QStringLiteral("b")}, QStringLiteral("b"));
    EXPECT_TRUE(model->isBusy(QStringLiteral("b")));
    ASSERT_TRUE(idle());
    const QList<RecordedRequest> patches = server.requestsTo("PATCH", "/api/v1/agents/head");
    ASSERT_EQ(patches.size(), 3);
    QSet<QByteArray> keys;
    for (const RecordedRequest &patch : patches) {
        keys.insert(patch.header("Idempotency-Key").value_or(QByteArray()));
        EXPECT_EQ(approvalRequestBody(patch),
                  vrax::parseJSON(R"({"tool_overrides":[{"tool_name":"b","trust_level":"ask_first"}],
                                                    "approval_required_tools":["a","b"],"auto_approve_tools":[]})"));
    }
    EXPECT_EQ(keys.size(), 3);
    EXPECT_FALSE(keys.contains(QByteArray()));
    // Read before each attempt and once after the write.
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/agents/head").size(), 4);
    EXPECT_TRUE(model->policy().isLoaded());
    EXPECT_FALSE(model->failedAction().has_value());
}

TEST_F(ApprovalSettingsTest, AThirdConflictIsReportedAndItsRetryWritesToTheSameAgent)
{
    serveAgent("head", R"({})");
    serveAgent("other", R"({})");
    const ScriptedReply conflict = ScriptedReply::json(409, R"({"title":"Conflict","status":409})");
    server.on("PATCH", "/api/v1/agents/head", {conflict, conflict, conflict, ScriptedReply::json(200, "{}")});
    makeEditor()->setLevel(AutonomyLevel::fullAuto);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(model->failedAction().has_value());
    EXPECT_EQ(model->failedAction()->error.kind, AppError::Kind::conflict);
    EXPECT_EQ(server.requestsTo("PATCH", "/api/v1/agents/head").size(), 3);

    model->select(QStringLiteral("other"));
    model->retryFailedAction();
    EXPECT_FALSE(model->failedAction().has_value());
    ASSERT_TRUE(idle());
    const QList<RecordedRequest> patches = server.requestsTo("PATCH", "/api/v1/agents/head");
    ASSERT_EQ(patches.size(), 4);
    EXPECT_EQ(approvalRequestBody(patches.last()), vrax::parseJSON(R"({"autonomy":{"level":"full_auto"}})"));
    EXPECT_TRUE(server.requestsTo("PATCH", "/api/v1/agents/other").isEmpty());
    // The write for another agent leaves the shown policy alone.
    EXPECT_TRUE(model->policy().isIdle());
}

TEST_F(ApprovalSettingsTest, ABusyControlDropsASecondChangeAndOtherControlsQueue)
{
    serveAgent("head", R"({"autonomy":{"level":"manual"}})");
    server.on("PATCH", "/api/v1/agents/head", ScriptedReply::json(200, "{}"));
    makeEditor()->setLevel(AutonomyLevel::fullAuto);
    model->setLevel(AutonomyLevel::approveRisky);
    model->setApprovalRequired(true, {QStringLiteral("t")}, QStringLiteral("t"));
    model->setApprovalRequired(true, {QStringLiteral("t")}, QStringLiteral("group:"));
    model->setApprovalRequired(true, {}, QStringLiteral("none"));
    ASSERT_TRUE(idle());
    const QList<RecordedRequest> patches = server.requestsTo("PATCH", "/api/v1/agents/head");
    ASSERT_EQ(patches.size(), 3);
    EXPECT_EQ(approvalRequestBody(patches[0])["autonomy"], vrax::parseJSON(R"({"level":"full_auto"})"));
    EXPECT_TRUE(approvalRequestBody(patches[1])["tool_overrides"].has_value());
    EXPECT_TRUE(approvalRequestBody(patches[2])["tool_overrides"].has_value());
}

TEST_F(ApprovalSettingsTest, OnlyDevelopersAndAboveWithTheScopeMayWrite)
{
    serveAgent("head", R"({})");
    const struct
    {
        WorkspaceRole role;
        QSet<QString> scopes;
    } refused[] = {
        {WorkspaceRole::viewer(), {QStringLiteral("*")}},
        {WorkspaceRole::other(QStringLiteral("Guest")), {QStringLiteral("*")}},
        {WorkspaceRole::owner(), {QStringLiteral("agents:read")}},
    };
    for (const auto &c : refused) {
        make(approvalIdentity(c.role, c.scopes));
        EXPECT_FALSE(model->canEdit());
        model->setLevel(AutonomyLevel::manual);
        EXPECT_TRUE(model->busy().isEmpty());
    }
    settle();
    EXPECT_EQ(server.requestCount(), 0);
}

// The platform may hold overrides with trust levels this client does not
// know; a rule change must send them back rather than delete them.
TEST_F(ApprovalSettingsTest, ARuleChangeKeepsOverridesOfUnknownTrustLevels)
{
    serveAgent("head", R"({"tool_overrides":[{"tool_name":"deploy","trust_level":"ask_twice","note":1}]})");
    server.on("PATCH", "/api/v1/agents/head", ScriptedReply::json(204, ""));
    makeEditor()->setApprovalRequired(false, {QStringLiteral("deploy"), QStringLiteral("read")},
                                      QStringLiteral("group:"));
    ASSERT_TRUE(idle());
    const QList<RecordedRequest> patches = server.requestsTo("PATCH", "/api/v1/agents/head");
    ASSERT_EQ(patches.size(), 1);
    EXPECT_EQ(approvalRequestBody(patches[0]), vrax::parseJSON(R"({
        "tool_overrides":[{"tool_name":"deploy","trust_level":"ask_twice","note":1}],
        "approval_required_tools":[],"auto_approve_tools":[]})"));
}

TEST_F(ApprovalSettingsTest, AgentChoicesPutTheHeadAgentFirstAndKeepTheSelectedOne)
{
    server.on("GET", "/api/v1/agents", ScriptedReply::json(200, R"({"items":[
        {"agent_id":"b","name":"agent 10","status":"active"},
        {"agent_id":"head","name":"Zed","status":"active"},
        {"agent_id":"c","name":"Agent 9","status":"active"},
        {"agent_id":"m","name":"Machine","status":"active","execution_mode":"bridge"}],"has_more":false})"));
    serveAgent("hired", R"({"name":"Hired one"})");
    makeEditor();
    auto refresh = vrax::spawn(model->directory()->refreshRoster());
    ASSERT_TRUE(spin([&refresh] { return refresh.isDone(); }));
    model->select(QStringLiteral("hired"));
    model->reload();
    ASSERT_TRUE(loaded());
    QStringList names;
    for (const ApprovalSettings::AgentChoice &choice : model->agentChoices())
        names.append(choice.name);
    EXPECT_EQ(names.first(), "Zed");
    EXPECT_TRUE(names.contains("Hired one"));
    EXPECT_LT(names.indexOf("Agent 9"), names.indexOf("agent 10"));
    EXPECT_FALSE(names.contains("Machine"));
}
