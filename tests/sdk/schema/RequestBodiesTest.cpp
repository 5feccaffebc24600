// The request bodies the application builds in code: each writes only the
// members it names, in declaration order, and reads back the same.

#include "sdk/core/RecordCodec.h"
#include "sdk/schema/A2a.h"
#include "sdk/schema/Admin.h"
#include "sdk/schema/Agents.h"
#include "sdk/schema/Billing.h"
#include "sdk/schema/Conversations.h"
#include "sdk/schema/Files.h"
#include "sdk/schema/Identity.h"
#include "sdk/schema/Inbox.h"
#include "sdk/schema/Missions.h"
#include "sdk/schema/Projects.h"
#include "sdk/schema/Runs.h"
#include "sdk/schema/Search.h"
#include "sdk/schema/Todos.h"
#include "sdk/schema/Workspaces.h"

#include "tests/sdk/schema/CompanySamples.h"
#include "tests/support/Decoding.h"

#include <gtest/gtest.h>

using namespace vrax;

namespace {

using velkotest::decodes;
using velkotest::json;

} // namespace

TEST(RequestBodies, WriteOnlyWhatTheyName)
{
    EXPECT_EQ(encodeValueJSON(SendSessionMessageRequest{"Hi", std::nullopt, std::nullopt, std::nullopt}),
              R"({"content":"Hi"})");
    const SendSessionMessageRequest withFiles{"See attached", std::nullopt, QStringList{"f1", "f2"}, std::nullopt};
    EXPECT_EQ(decodeValue<SendSessionMessageRequest>(encodeValue(withFiles)), withFiles);

    UpdateSessionRequest rename;
    rename.metadata = JSONObject{{"title", JSONValue(nullptr)}};
    EXPECT_EQ(encodeValueJSON(rename), R"({"metadata":{"title":null}})");
    EXPECT_EQ(encodeValueJSON(UpdateSessionRequest{}), "{}");
    UpdateSessionRequest model;
    model.modelOverride = UpdateSessionRequestModelOverride{"anthropic", "claude", std::nullopt, std::nullopt};
    EXPECT_EQ(encodeValueJSON(model), R"({"model_override":{"provider":"anthropic","model_ref":"claude"}})");

    UpdateProjectRequest project;
    project.name = "Launch";
    EXPECT_EQ(encodeValueJSON(project), R"({"name":"Launch"})");
    UpdateProjectRequest files;
    files.fileIds = QStringList{};
    EXPECT_EQ(encodeValueJSON(files), R"({"file_ids":[]})");
    UpdateProjectRequest sharing;
    sharing.visibility = ProjectVisibility::private_();
    sharing.sharedWith = QList<ProjectGrant>{{"u1", ProjectGrantAccess::edit()}};
    EXPECT_EQ(encodeValueJSON(sharing), R"({"visibility":"private","shared_with":[{"user_id":"u1","access":"edit"}]})");

    ResumeRunRequest resume;
    resume.response = JSONValue(nullptr); // present, holding null
    EXPECT_EQ(encodeValueJSON(resume), R"({"response":null})");
    resume.response.reset();
    resume.input = ResumeRunRequestInput{};
    EXPECT_EQ(encodeValueJSON(resume), R"({"input":{}})");
    EXPECT_EQ(encodeValueJSON(RejectRunRequest{"Too risky", std::nullopt}), R"({"reason":"Too risky"})");

    NotificationPreferencesInput prefs;
    prefs.mutedTypes = QList<NotificationType>{NotificationType::budgetWarning(), NotificationType("run.paused")};
    EXPECT_EQ(encodeValueJSON(prefs), R"({"muted_types":["budget.warning","run.paused"]})");

    EXPECT_EQ(
        encodeValueJSON(RunPlaygroundRequest{JSONObject{}, std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
        R"({"input":{}})");
}

TEST(RequestBodies, TheApplicationBuilds)
{
    // Renaming the company, changing a role, the spending limit and overage.
    UpdateTenantRequest rename;
    rename.name = "Acme Labs";
    EXPECT_EQ(encodeValueJSON(rename), R"({"name":"Acme Labs"})");
    EXPECT_EQ(encodeValueJSON(SetUserRoleRequest{"admin"}), R"({"role":"admin"})");
    EXPECT_EQ(encodeValueJSON(SetBillingBudgetRequest{250, std::nullopt, std::nullopt, std::nullopt}),
              R"({"limit_usd":250})");
    EXPECT_EQ(
        encodeValueJSON(SetBillingBudgetRequest{80, 0.5, std::nullopt, GetBillingBudgetResponseBudgetPeriod::weekly()}),
        R"({"limit_usd":80,"soft_threshold":0.5,"period":"weekly"})");
    EXPECT_EQ(encodeValueJSON(SetBillingOverageRequest{false}), R"({"enabled":false})");

    // Codes go out exactly as typed.
    EXPECT_EQ(encodeValueJSON(VerifyMfaRequest{""}), R"({"code":""})");
    EXPECT_EQ(encodeValueJSON(VerifyMfaRecoveryRequest{" ab12-cd34 "}), R"({"code":" ab12-cd34 "})");

    // A file of a workspace upload goes out in Base64 and comes back the same.
    const UploadWorkspaceFileRequest upload{FilePart{"blob.bin", std::nullopt, QByteArray("\x00\xFF", 2)}};
    const QByteArray body = encodeValueJSON(upload);
    EXPECT_EQ(body, R"({"file":{"filename":"blob.bin","data":"AP8="}})");
    EXPECT_EQ(decodeValue<UploadWorkspaceFileRequest>(body), upload);

    // A time in milliseconds of this century fits without loss.
    const auto tenant =
        decodeValue<Tenant>(QByteArray(TENANT R"("billing":{"current_period_end_ms":1767225600123},)" TENANT_TIMES));
    EXPECT_EQ(tenant.billing->currentPeriodEndMs, Q_INT64_C(1767225600123));
    EXPECT_EQ(*tenant.billing->currentPeriodEndMs / 1000, Q_INT64_C(1767225600));
}

TEST(RequestBodies, TheApplicationSends)
{
    EXPECT_EQ(encodeValueJSON(CreateSessionRequest{"a1", std::nullopt, JSONObject{{"project_id", JSONValue("p1")}}}),
              R"({"agent_id":"a1","metadata":{"project_id":"p1"}})");
    EXPECT_EQ(encodeValueJSON(AgentToolOverrideUpdate{"shell", AgentToolOverrideTrustLevel::alwaysAllow()}),
              R"({"tool_name":"shell","trust_level":"always_allow"})");
    CreateAgentRequest head;
    head.name = "Chief of Staff";
    EXPECT_EQ(encodeValueJSON(head), R"({"name":"Chief of Staff"})");
    EXPECT_EQ(encodeValueJSON(UpdateCoreMemoryBlockRequest{"text", 2000}), R"({"content":"text","max_tokens":2000})");
    EXPECT_EQ(encodeValueJSON(CreateCheckoutSessionRequest{"pro", "s", "c"}),
              R"({"plan_id":"pro","success_url":"s","cancel_url":"c"})");
    EXPECT_EQ(encodeValueJSON(InviteUserRequest{"a@b.c", "owner"}), R"({"email":"a@b.c","role":"owner"})");
    EXPECT_EQ(encodeValueJSON(RunApproveRequest{std::nullopt, RunApproveRequestOptionId::allowAlways()}),
              R"({"option_id":"allow_always"})");
    EXPECT_EQ(encodeValueJSON(CreateAPIKeyRequest{"ci", QStringList{}}), R"({"name":"ci","scopes":[]})");
}

TEST(RequestBodies, WorkspacePatchSendsExtraMembersAfterItsFields)
{
    PatchTenantRequest headAgent;
    headAgent.additionalProperties.insert("head_agent_id", JSONValue("agent-1"));
    EXPECT_EQ(encodeValueJSON(headAgent), R"({"head_agent_id":"agent-1"})");
    const auto decoded = decodeValue<PatchTenantRequest>(json(R"({"head_agent_id":"agent-1"})"));
    EXPECT_EQ(decoded.headAgentId, "agent-1");
    EXPECT_TRUE(decoded.additionalProperties.isEmpty());

    const auto patch = decodeValue<PatchTenantRequest>(json(
        R"({"slug":null,"custom_domain":{},"x":{"y":[1,null]},"branding":{"og_image_url":"o","dark_mode":null}})"));
    EXPECT_FALSE(patch.slug);
    ASSERT_TRUE(patch.customDomain);
    EXPECT_FALSE(patch.customDomain->domain);
    EXPECT_EQ(patch.branding->ogImageURL, "o");
    EXPECT_EQ(encodeValueJSON(patch), R"({"branding":{"og_image_url":"o"},"custom_domain":{},"x":{"y":[1,null]}})");
    EXPECT_FALSE(decodes<PatchTenantRequest>(R"({"social_links":{"custom":[{"label":"l"}]}})"));
}

TEST(RequestBodies, AgentToAgentRequestsWriteWhatTheyHold)
{
    A2ajsonRpcRequest request{"2.0", A2ajsonRpcRequestMethod::tasksGet(), std::nullopt, std::nullopt};
    EXPECT_EQ(encodeValueJSON(request), R"({"jsonrpc":"2.0","method":"tasks/get"})");
    request.id = JSONValue(nullptr); // present, holding null
    EXPECT_EQ(encodeValueJSON(request), R"({"jsonrpc":"2.0","method":"tasks/get","id":null})");

    A2APart part{A2APartType::data(), std::nullopt, std::nullopt, JSONObject{}};
    EXPECT_EQ(encodeValueJSON(part), R"({"type":"data","data":{}})");
    const A2ATask task{"t",          std::nullopt, std::nullopt, A2ATaskStatus::submitted(), {}, {},
                       JSONObject{}, std::nullopt, std::nullopt};
    EXPECT_EQ(encodeValueJSON(task), R"({"id":"t","status":"submitted","messages":[],"artifacts":[],"metadata":{}})");
    EXPECT_EQ(encodeValueJSON(A2AAgentCardCapabilities{false, false, false}),
              R"({"streaming":false,"push_notifications":false,"state_transition_history":false})");
}
