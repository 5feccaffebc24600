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

#include <gtest/gtest.h>

using namespace vrax;

namespace {

JSONValue json(const char *text)
{
    return parseJSON(QByteArray(text));
}

template <class T>
bool decodes(const char *text)
{
    try {
        decodeValue<T>(json(text));
        return true;
    } catch (const DecodingError &) {
        return false;
    }
}

#define EFFECTIVE R"("effective":{"enabled":true,"planner_enabled":false,"judge_enabled":false,"auto_classify":true})"
#define QUOTA_LIMITS                                                                                                   \
    R"("max_agents":10,"max_teams":2,"max_workers_per_team":5,"max_concurrent_runs":4,)"                               \
    R"("max_concurrent_team_runs":1,"max_active_sessions":50,"max_monthly_tokens":5000000,)"                           \
    R"("max_monthly_tool_calls":20000,"max_monthly_runs":3000,"max_mcp_servers":3,"max_storage_bytes":1073741824,)"    \
    R"("max_memory_entries_per_agent":500,"max_memory_storage_bytes":10485760,"max_agent_versions":20,)"               \
    R"("max_knowledge_bases":5,"max_workspaces":3)"
#define QUOTAS "{" QUOTA_LIMITS "}"
#define TENANT R"({"tenant_id":"t1","name":"Acme","slug":"acme","status":"active",)"
#define QUOTA_REPLY                                                                                                     \
    R"({"plan":"team","allowed":true,"usage":{"input_tokens":1200,"output_tokens":800,"thinking_tokens":0,)"            \
    R"("total_tokens":2000,"runs_count":3,"tool_calls_count":5,"storage_bytes":1048576,"total_cost":0.42,)"             \
    R"("provider_cost":0.3,"non_run_cost":0,"period":"2026-02"},"daily":{"used":2000,"limit":100000,)"                  \
    R"("resets_at":"2026-02-11T00:00:00Z"},"resets_at":{"day":"2026-02-11T00:00:00Z","month":"2026-03-01T00:00:00Z"},)" \
    R"("limits":{"max_monthly_tokens":5000000,"max_monthly_runs":3000,"max_daily_tokens":100000,"max_agents":10,)"      \
    R"("max_teams":2,"max_knowledge_bases":5,"max_workspaces":3},"resource_usage":{)"                                   \
    R"("agents":{"count":4,"limit":10,"over_by":0},"workspaces":{"count":1,"limit":3,"over_by":0},)"                    \
    R"("knowledge_bases":{"count":0,"limit":5,"over_by":0},"teams":{"count":3,"limit":2,"over_by":1},)"                 \
    R"("any_over_tier":true})"
#define SUMMARY_HEAD                                                                                                   \
    R"({"plan":"team","period":"month","period_days":30,"input_tokens":1200,"output_tokens":800,)"                     \
    R"("thinking_tokens":0,"total_tokens":2000,"runs_count":3,"tool_calls_count":5,)"
#define SUMMARY_COSTS R"("storage_bytes":1048576,"total_cost":0.42,"provider_cost":0.3,"non_run_cost":0)"
#define TENANT_TIMES R"("created_at":"2026-01-02T03:04:05Z","updated_at":"2026-02-03T04:05:06Z"})"
// A company with every member set, written back as read.
#define TENANT_FULL                                                                                                      \
    TENANT                                                                                                               \
        R"("plan":"pro","plan_id":"plan_pro","quotas":)" QUOTAS R"(,"quota_overrides":{"max_agents":25},)"               \
        R"("settings":{"locale":"en","flags":{"beta":true,"x":null}},"billing":{"stripe_customer_id":"cus_1",)"          \
        R"("stripe_subscription_id":"sub_1","cancel_at_period_end":false,"current_period_end_ms":1767225600000},)"       \
        R"("billing_status":"past_due","trial":{"active":false,"ends_at":"e","days_left":0,"recommended_plan":"team"},)" \
        R"("trial_ends_at":"other","trial_recommended_plan":"pro","trial_resolved":true,"onboarding_completed":true,)"   \
        R"("is_super_admin":false,"is_platform_admin":false,"platform_admin_keys_here":false,"head_agent_id":"a1",)"     \
        R"("shared_workspace_id":"w1","public":true,"description":"We build","logo_url":"https://acme.com/l.png",)"      \
        R"("custom_domain":{"domain":"chat.acme.com","created_at":"c","updated_at":"u","status":"verified",)"            \
        R"("verification_method":"txt","verification_value":"v","last_checked_at":"l","verified_at":"w",)"               \
        R"("dns":{"records":[{"type":"CNAME"}]},"cert":{}},"branding":{"primary_color":"#112233",)"                      \
        R"("favicon_url":"f","og_image_url":"o","dark_mode":true},"social_links":{"website":"https://acme.com",)"        \
        R"("custom":[{"label":"Blog","url":"https://acme.com/blog"}]},"marketplace_listing":{"anything":[1,"x"]},)"      \
        R"("public_agent_id":"a2","published_agent_ids":["a2","a3"],"public_settings":{"max_messages_per_session":20,)"  \
        R"("allow_tool_calls":false},"entitled_spec_packages":["legal"],"legal_hold":false,"suspension_reason":"r",)"    \
        R"("suspended_at":"s",)" TENANT_TIMES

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
