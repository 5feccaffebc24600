// Records of billing and usage, administration, sign-in and two-factor,
// uploads, missions, companies and their members: what each one requires, the
// keys it writes, its unusual types and the failures that name where they happened.

#include "sdk/core/RecordCodec.h"
#include "sdk/schema/Admin.h"
#include "sdk/schema/Agents.h"
#include "sdk/schema/Billing.h"
#include "sdk/schema/Files.h"
#include "sdk/schema/Identity.h"
#include "sdk/schema/Inbox.h"
#include "sdk/schema/Missions.h"
#include "sdk/schema/Todos.h"
#include "sdk/schema/Usage.h"
#include "sdk/schema/Workspaces.h"

#include <gtest/gtest.h>

using namespace vrax;
using Kind = DecodingError::Kind;

namespace {

template <class T>
QByteArray roundTrip(const QByteArray &text)
{
    return encodeValueJSON(decodeValue<T>(text));
}

// Decodes `input` as one record and encodes it again: the result is `output`,
// or, when `output` is null, the decode fails with `kind` at `path`.
struct CodingCase {
    const char *what;
    QByteArray (*roundTrip)(const QByteArray &);
    const char *input;
    const char *output;
    Kind kind = Kind::DataCorrupted;
    const char *path = "";
};

void check(const CodingCase &c)
{
    SCOPED_TRACE(c.what);
    if (c.output) {
        try {
            EXPECT_EQ(c.roundTrip(c.input), QByteArray(c.output));
        } catch (const DecodingError &e) {
            ADD_FAILURE() << e.what();
        }
        return;
    }
    try {
        const QByteArray out = c.roundTrip(c.input);
        ADD_FAILURE() << "decodes as " << out.constData();
    } catch (const DecodingError &e) {
        EXPECT_TRUE(e.kind == c.kind) << e.what();
        EXPECT_EQ(e.codingPath.join('.'), QString::fromUtf8(c.path));
    }
}

// The object of a record's required keys alone decodes and encodes back to the
// same text; without any one key it fails with key-not-found at that key, and
// with any one of them null with value-not-found.
template <class T>
void requiredKeysOnly(const char *text)
{
    EXPECT_EQ(roundTrip<T>(text), QByteArray(text));
    const JSONObject object = parseJSON(QByteArray(text)).asObject();
    for (const QString &key : object.keys()) {
        SCOPED_TRACE(key.toStdString());
        JSONObject without = object;
        without.remove(key);
        JSONObject withNull = object;
        withNull.insert(key, JSONValue(nullptr));
        const std::pair<JSONObject, Kind> variants[] = {{without, Kind::KeyNotFound}, {withNull, Kind::ValueNotFound}};
        for (const auto &[changed, kind] : variants) {
            try {
                decodeValue<T>(JSONValue(changed));
                ADD_FAILURE() << "decodes";
            } catch (const DecodingError &e) {
                EXPECT_EQ(e.kind, kind);
                EXPECT_EQ(e.codingPath, QStringList{key});
            }
        }
    }
}

struct RequiredCase {
    const char *record;
    void (*check)(const char *);
    const char *json;
};

#define EFFECTIVE R"("effective":{"enabled":true,"planner_enabled":false,"judge_enabled":false,"auto_classify":true})"
#define QUOTA_LIMITS                                                                                               \
    R"("max_agents":10,"max_teams":2,"max_workers_per_team":5,"max_concurrent_runs":4,)"                         \
    R"("max_concurrent_team_runs":1,"max_active_sessions":50,"max_monthly_tokens":5000000,)"                      \
    R"("max_monthly_tool_calls":20000,"max_monthly_runs":3000,"max_mcp_servers":3,"max_storage_bytes":1073741824,)" \
    R"("max_memory_entries_per_agent":500,"max_memory_storage_bytes":10485760,"max_agent_versions":20,)"          \
    R"("max_knowledge_bases":5,"max_workspaces":3)"
#define QUOTAS "{" QUOTA_LIMITS "}"
#define TENANT R"({"tenant_id":"t1","name":"Acme","slug":"acme","status":"active",)"
#define QUOTA_REPLY                                                                                                \
    R"({"plan":"team","allowed":true,"usage":{"input_tokens":1200,"output_tokens":800,"thinking_tokens":0,)"       \
    R"("total_tokens":2000,"runs_count":3,"tool_calls_count":5,"storage_bytes":1048576,"total_cost":0.42,)"       \
    R"("provider_cost":0.3,"non_run_cost":0,"period":"2026-02"},"daily":{"used":2000,"limit":100000,)"             \
    R"("resets_at":"2026-02-11T00:00:00Z"},"resets_at":{"day":"2026-02-11T00:00:00Z","month":"2026-03-01T00:00:00Z"},)" \
    R"("limits":{"max_monthly_tokens":5000000,"max_monthly_runs":3000,"max_daily_tokens":100000,"max_agents":10,)" \
    R"("max_teams":2,"max_knowledge_bases":5,"max_workspaces":3},"resource_usage":{)"                              \
    R"("agents":{"count":4,"limit":10,"over_by":0},"workspaces":{"count":1,"limit":3,"over_by":0},)"               \
    R"("knowledge_bases":{"count":0,"limit":5,"over_by":0},"teams":{"count":3,"limit":2,"over_by":1},)"           \
    R"("any_over_tier":true})"
#define SUMMARY_HEAD                                                                                               \
    R"({"plan":"team","period":"month","period_days":30,"input_tokens":1200,"output_tokens":800,)"                 \
    R"("thinking_tokens":0,"total_tokens":2000,"runs_count":3,"tool_calls_count":5,)"
#define SUMMARY_COSTS R"("storage_bytes":1048576,"total_cost":0.42,"provider_cost":0.3,"non_run_cost":0)"
#define TENANT_TIMES R"("created_at":"2026-01-02T03:04:05Z","updated_at":"2026-02-03T04:05:06Z"})"
// A company with every member set, written back as read.
#define TENANT_FULL TENANT R"("plan":"pro","plan_id":"plan_pro","quotas":)" QUOTAS R"(,"quota_overrides":{"max_agents":25},)" \
    R"("settings":{"locale":"en","flags":{"beta":true,"x":null}},"billing":{"stripe_customer_id":"cus_1",)" \
    R"("stripe_subscription_id":"sub_1","cancel_at_period_end":false,"current_period_end_ms":1767225600000},)" \
    R"("billing_status":"past_due","trial":{"active":false,"ends_at":"e","days_left":0,"recommended_plan":"team"},)" \
    R"("trial_ends_at":"other","trial_recommended_plan":"pro","trial_resolved":true,"onboarding_completed":true,)" \
    R"("is_super_admin":false,"is_platform_admin":false,"platform_admin_keys_here":false,"head_agent_id":"a1",)" \
    R"("shared_workspace_id":"w1","public":true,"description":"We build","logo_url":"https://acme.com/l.png",)" \
    R"("custom_domain":{"domain":"chat.acme.com","created_at":"c","updated_at":"u","status":"verified",)" \
    R"("verification_method":"txt","verification_value":"v","last_checked_at":"l","verified_at":"w",)" \
    R"("dns":{"records":[{"type":"CNAME"}]},"cert":{}},"branding":{"primary_color":"#112233",)" \
    R"("favicon_url":"f","og_image_url":"o","dark_mode":true},"social_links":{"website":"https://acme.com",)" \
    R"("custom":[{"label":"Blog","url":"https://acme.com/blog"}]},"marketplace_listing":{"anything":[1,"x"]},)" \
    R"("public_agent_id":"a2","published_agent_ids":["a2","a3"],"public_settings":{"max_messages_per_session":20,)" \
    R"("allow_tool_calls":false},"entitled_spec_packages":["legal"],"legal_hold":false,"suspension_reason":"r",)" \
    R"("suspended_at":"s",)" TENANT_TIMES

const RequiredCase kRequired[] = {
    {"PromoCode", &requiredKeysOnly<PromoCode>,
     R"({"code":"LAUNCH","owner_tenant_id":"t","reward_tokens_per_subscription":1000,"uses":0,"active":true,)"
     R"("created_at":"c","updated_at":"u"})"},
    {"TenantMefConfigResponse", &requiredKeysOnly<TenantMefConfigResponse>, R"({"tenant_id":"t1",)" EFFECTIVE "}"},
    {"TenantMefConfigResponseEffective", &requiredKeysOnly<TenantMefConfigResponseEffective>,
     R"({"enabled":true,"planner_enabled":false,"judge_enabled":false,"auto_classify":true})"},
    {"UploadPublicSessionImageResponse", &requiredKeysOnly<UploadPublicSessionImageResponse>,
     R"({"file_id":"f1","mime_type":"image/png","size":1024})"},
    {"RequestOtpCodeResponse", &requiredKeysOnly<RequestOtpCodeResponse>, R"({"ok":false,"message":"Slow down"})"},
    {"VerifyMfaRecoveryResponse", &requiredKeysOnly<VerifyMfaRecoveryResponse>,
     R"({"verified":false,"recovery_remaining":0})"},
    {"UploadFileResponse", &requiredKeysOnly<UploadFileResponse>,
     R"({"file_id":"f","tenant_id":"t","filename":"a.pdf","mime_type":"application/pdf","size_bytes":0,)"
     R"("sha256":"e3b0","created_at":"c","url":"/api/v1/files/f"})"},
    {"Tenant", &requiredKeysOnly<Tenant>, TENANT TENANT_TIMES},
    {"TenantTrial", &requiredKeysOnly<TenantTrial>, R"({"active":true,"days_left":0})"},
    {"TenantCustomDomain", &requiredKeysOnly<TenantCustomDomain>, R"({"domain":"chat.acme.com","created_at":"c"})"},
    {"TenantQuotas", &requiredKeysOnly<TenantQuotas>, QUOTAS},
    {"UserPreferences", &requiredKeysOnly<UserPreferences>,
     R"({"custom_instructions":"","enabled":false,"max_chars":4000})"},
    {"SetBillingBudgetRequest", &requiredKeysOnly<SetBillingBudgetRequest>, R"({"limit_usd":250})"},
    {"SetUserRoleRequest", &requiredKeysOnly<SetUserRoleRequest>, R"({"role":"billing-admin"})"},
    {"UsageQuota", &requiredKeysOnly<UsageQuota>, QUOTA_REPLY "}"},
    {"UsageSummary", &requiredKeysOnly<UsageSummary>, SUMMARY_HEAD SUMMARY_COSTS "}"},
    {"UsageMarginSummary", &requiredKeysOnly<UsageMarginSummary>,
     R"({"platform_markup_percent":20,"provider_cost_usd":1.5,"user_cost_usd":1.8,"margin_usd":0.3,)"
     R"("effective_margin_percent":16.7})"},
    {"UpdateSessionTodoRequestRecurrence", &requiredKeysOnly<UpdateSessionTodoRequestRecurrence>,
     R"({"cron":"0 9 * * 1"})"},
};

const CodingCase kCoding[] = {
    // Spending-limit reply: nothing required, and false is not absent.
    {"empty budget reply", &roundTrip<SetBillingBudgetResponse>, "{}", "{}"},
    {"budget reply false", &roundTrip<SetBillingBudgetResponse>, R"({"configured":false})", R"({"configured":false})"},
    {"budget kept whole", &roundTrip<SetBillingBudgetResponse>,
     R"({"budget":{"limit_usd":250,"alerts":{"soft":null,"levels":[0.5,0.9]}},"configured":true})",
     R"({"configured":true,"budget":{"limit_usd":250,"alerts":{"soft":null,"levels":[0.5,0.9]}}})"},
    {"budget not an object", &roundTrip<SetBillingBudgetResponse>, R"({"budget":[]})", nullptr, Kind::TypeMismatch,
     "budget"},
    {"promotion code in full", &roundTrip<PromoCode>,
     R"({"code":"LAUNCH","program":"partners","owner_tenant_id":"t","reward_tokens_per_subscription":1000,)"
     R"("subscriber_bonus_tokens":50,"discount_percent":12.5,"target_plan_id":"pro","max_uses":100,"uses":7,)"
     R"("active":true,"created_at":"c","updated_at":"u"})",
     R"({"code":"LAUNCH","program":"partners","owner_tenant_id":"t","reward_tokens_per_subscription":1000,)"
     R"("subscriber_bonus_tokens":50,"discount_percent":12.5,"target_plan_id":"pro","max_uses":100,"uses":7,)"
     R"("active":true,"created_at":"c","updated_at":"u"})"},
    {"promotion uses with a fraction", &roundTrip<PromoCode>,
     R"({"code":"X","owner_tenant_id":"t","reward_tokens_per_subscription":1,"uses":2.5,"active":true,)"
     R"("created_at":"c","updated_at":"u"})",
     nullptr, Kind::DataCorrupted, "uses"},

    // Two-factor replies: one field, optional in one reply, required in the other.
    {"code reply without count", &roundTrip<VerifyMfaResponse>, R"({"verified":true})", R"({"verified":true})"},
    {"recovery reply without count", &roundTrip<VerifyMfaRecoveryResponse>, R"({"verified":true})", nullptr,
     Kind::KeyNotFound, "recovery_remaining"},
    {"code reply null count", &roundTrip<VerifyMfaResponse>, R"({"verified":true,"recovery_remaining":null})",
     R"({"verified":true})"},
    {"recovery reply null count", &roundTrip<VerifyMfaRecoveryResponse>,
     R"({"verified":true,"recovery_remaining":null})", nullptr, Kind::ValueNotFound, "recovery_remaining"},
    {"code reply rejected", &roundTrip<VerifyMfaResponse>, R"({"verified":false,"recovery_remaining":0})",
     R"({"verified":false,"recovery_remaining":0})"},
    {"code reply verified as text", &roundTrip<VerifyMfaResponse>, R"({"verified":"true"})", nullptr,
     Kind::TypeMismatch, "verified"},
    {"recovery reply verified as text", &roundTrip<VerifyMfaRecoveryResponse>,
     R"({"verified":"true","recovery_remaining":1})", nullptr, Kind::TypeMismatch, "verified"},
    {"recovery reply extra member", &roundTrip<VerifyMfaRecoveryResponse>,
     R"({"verified":true,"recovery_remaining":7,"extra":1})", R"({"verified":true,"recovery_remaining":7})"},

    // Platform-wide configuration: nothing required; numbers keep their kinds.
    {"runtime nothing set", &roundTrip<UpdateRuntimeConfigRequest>, "{}", "{}"},
    {"runtime one limit", &roundTrip<UpdateRuntimeConfigRequest>, R"({"max_steps":40})", R"({"max_steps":40})"},
    {"runtime integer with fraction", &roundTrip<UpdateRuntimeConfigRequest>, R"({"max_steps":2.5})", nullptr,
     Kind::DataCorrupted, "max_steps"},
    {"runtime switch as number", &roundTrip<UpdateRuntimeConfigRequest>, R"({"tool_gating":1})", nullptr,
     Kind::TypeMismatch, "tool_gating"},
    {"runtime caps null", &roundTrip<UpdateRuntimeConfigRequest>, R"({"model_tool_caps":null})", "{}"},
    {"runtime caps not an object", &roundTrip<UpdateRuntimeConfigRequest>, R"({"model_tool_caps":[1]})", nullptr,
     Kind::TypeMismatch, "model_tool_caps"},
    {"runtime every kind of value", &roundTrip<UpdateRuntimeConfigRequest>,
     R"({"model_tool_caps":{"fast-model":{"max_tools":8,"parallel":false}},"history_token_budget_ratio":0.25,)"
     R"("per_run_token_ceiling_ratio":0.75,"plan_thinking_budget_ratio":0.5,"temperature_with_tools":0.2,)"
     R"("temperature_without_tools":0.7,"max_cost_usd_ceiling":2.5,"cost_per_image_usd":0.04,)"
     R"("cost_per_video_second_usd":0.1,"default_team_budget_usd":12.5,"auxiliary_model":"small",)"
     R"("default_video_model":"video","vision_model":"eyes","media_endpoint":"https://media.example",)"
     R"("fetch_timeout_sec":30,"a2a_fetch_timeout_ms":5000,"conversational_fast_path":true,)"
     R"("spawn_agent_rate_limit_window_ms":60000})",
     R"({"history_token_budget_ratio":0.25,"per_run_token_ceiling_ratio":0.75,"conversational_fast_path":true,)"
     R"("plan_thinking_budget_ratio":0.5,"fetch_timeout_sec":30,"temperature_with_tools":0.2,)"
     R"("temperature_without_tools":0.7,"auxiliary_model":"small","default_video_model":"video",)"
     R"("vision_model":"eyes","max_cost_usd_ceiling":2.5,"cost_per_image_usd":0.04,)"
     R"("cost_per_video_second_usd":0.1,"media_endpoint":"https://media.example","default_team_budget_usd":12.5,)"
     R"("a2a_fetch_timeout_ms":5000,"spawn_agent_rate_limit_window_ms":60000,)"
     R"("model_tool_caps":{"fast-model":{"max_tools":8,"parallel":false}}})"},
    {"platform addresses, one set", &roundTrip<UpdatePlatformURLSRequest>,
     R"({"webhook_base_url":"https://hooks.example/in?x=1"})", R"({"webhook_base_url":"https://hooks.example/in?x=1"})"},
    {"webhook policy false is a value", &roundTrip<UpdateWebhooksPolicyRequest>,
     R"({"delivery_max_window_hours":48,"ssrf_check_at_subscription":false})",
     R"({"ssrf_check_at_subscription":false,"delivery_max_window_hours":48})"},

    // MEF settings: stored switches may be unset, the switches in force may not.
    {"mef stored switches unset", &roundTrip<TenantMefConfigResponse>,
     R"({"tenant_id":"t1","mef_config":{"enabled":null},)" EFFECTIVE "}",
     R"({"tenant_id":"t1","mef_config":{},)" EFFECTIVE "}"},
    {"mef switch in force missing", &roundTrip<TenantMefConfigResponse>,
     R"({"tenant_id":"t1","effective":{"enabled":true,"planner_enabled":false,"judge_enabled":false}})", nullptr,
     Kind::KeyNotFound, "effective.auto_classify"},
    {"mef stored switch mistyped", &roundTrip<TenantMefConfigResponse>,
     R"({"tenant_id":"t1","mef_config":{"judge_enabled":"no"},)" EFFECTIVE "}", nullptr, Kind::TypeMismatch,
     "mef_config.judge_enabled"},
    {"terminate reply empty", &roundTrip<TerminateAgentResponse>, "{}", "{}"},
    {"feedback status unknown kept", &roundTrip<UpdateFeedbackReportStatusRequest>, R"({"status":"archived"})",
     R"({"status":"archived"})"},
    {"feedback status number", &roundTrip<UpdateFeedbackReportStatusRequest>, R"({"status":3})", nullptr,
     Kind::TypeMismatch, "status"},
    {"tool override hidden only", &roundTrip<ToolOverride>, R"({"hidden":true})", R"({"hidden":true})"},
    {"task change order with fraction", &roundTrip<UpdateSessionTodoRequest>, R"({"order_index":1.5})",
     R"({"order_index":1.5})"},
    {"task change status any text", &roundTrip<UpdateSessionTodoRequest>,
     R"({"recurrence":{"cron":"0 9 * * 1"},"status":"someday"})", R"({"status":"someday","recurrence":{"cron":"0 9 * * 1"}})"},
    {"task change recurrence without cron", &roundTrip<UpdateSessionTodoRequest>,
     R"({"recurrence":{"timezone":"UTC"}})", nullptr, Kind::KeyNotFound, "recurrence.cron"},
    {"public image size as text", &roundTrip<UploadPublicSessionImageResponse>,
     R"({"file_id":"f1","mime_type":"image/png","size":"1024"})", nullptr, Kind::TypeMismatch, "size"},
    {"workspace upload body", &roundTrip<UploadWorkspaceFileRequest>,
     R"({"file":{"data":"aGVsbG8=","filename":"notes.txt"}})", R"({"file":{"filename":"notes.txt","data":"aGVsbG8="}})"},
    {"workspace upload with type", &roundTrip<UploadWorkspaceFileRequest>,
     R"({"file":{"filename":"a.png","contentType":"image/png","data":""}})",
     R"({"file":{"filename":"a.png","contentType":"image/png","data":""}})"},
    {"workspace upload without data", &roundTrip<UploadWorkspaceFileRequest>, R"({"file":{"filename":"a"}})",
     nullptr, Kind::KeyNotFound, "file.data"},
    {"workspace upload bad data", &roundTrip<UploadWorkspaceFileRequest>, R"({"file":{"filename":"a","data":"%%"}})",
     nullptr, Kind::DataCorrupted, "file.data"},
    {"workspace upload without file", &roundTrip<UploadWorkspaceFileRequest>, "{}", nullptr, Kind::KeyNotFound,
     "file"},

    // Missions and objectives.
    {"mission in full", &roundTrip<Mission>,
     R"({"mission_id":"m1","tenant_id":"t1","session_id":"s1","created_by":"u1","goal":"Ship the report",)"
     R"("classification":"mission","status":"completed","objective_ids":["o1","o2"],"checkpoint_ids":[],)"
     R"("aar_id":"aar1","metrics":{"total_cost_usd":1.25,"total_tokens":42000,"total_duration_ms":93000,)"
     R"("llm_calls":17,"retries":1},"outcome":"success","result_summary":"Done",)"
     R"("result_code":"all_objectives_verified","result_details":{"notes":["a","b"],"skipped":null,"score":0.9},)"
     R"("failed_objective_ids":[],"deadline":"2026-03-01T00:00:00Z","created_at":"c","updated_at":"u",)"
     R"("started_at":"s","completed_at":"2026-02-01T10:00:00Z"})",
     R"({"mission_id":"m1","tenant_id":"t1","session_id":"s1","created_by":"u1","goal":"Ship the report",)"
     R"("classification":"mission","status":"completed","objective_ids":["o1","o2"],"checkpoint_ids":[],)"
     R"("aar_id":"aar1","metrics":{"total_cost_usd":1.25,"total_tokens":42000,"total_duration_ms":93000,)"
     R"("llm_calls":17,"retries":1},"outcome":"success","result_summary":"Done",)"
     R"("result_code":"all_objectives_verified","result_details":{"notes":["a","b"],"skipped":null,"score":0.9},)"
     R"("failed_objective_ids":[],"deadline":"2026-03-01T00:00:00Z","created_at":"c","updated_at":"u",)"
     R"("started_at":"s","completed_at":"2026-02-01T10:00:00Z"})"},
    {"mission identifier not text", &roundTrip<Mission>,
     R"({"mission_id":"m","tenant_id":"t","session_id":"s","created_by":"u","goal":"g","classification":"x",)"
     R"("status":"draft","objective_ids":["o",1],"checkpoint_ids":[],"created_at":"c","updated_at":"u"})",
     nullptr, Kind::TypeMismatch, "objective_ids.1"},
    {"objective in full", &roundTrip<Objective>,
     R"({"objective_id":"o1","tenant_id":"t1","company_id":"c1","parent_id":"o0","title":"Draft","description":"D",)"
     R"("success_criteria":["reviewed"],"status":"cancelled","priority":"urgent","assigned_agent_id":"a1",)"
     R"("assigned_team_id":"tm","dependencies":["o0"],"budget":{"max_runs":3,"max_tokens":1000,"max_cost_usd":2.5,)"
     R"("spent_runs":1,"spent_tokens":10,"spent_cost_usd":0.25},"result":"r","output_summary":"s",)"
     R"("progress_notes":["started"],"created_at":"c","updated_at":"u","completed_at":"d","commanders_intent":"i",)"
     R"("roe":{"autonomous_actions":["read"],"requires_approval":["send"],"prohibited":["delete"]},)"
     R"("decision_points":[{"condition":"if late","branches":[{"when":"late","objective_id":"o3"}],)"
     R"("fallback_objective_id":"o4"},{"condition":"else","branches":[]}],"deadline":"dl","abort_reason":"none",)"
     R"("strikes_used":2})",
     R"({"objective_id":"o1","tenant_id":"t1","company_id":"c1","parent_id":"o0","title":"Draft","description":"D",)"
     R"("success_criteria":["reviewed"],"status":"cancelled","priority":"urgent","assigned_agent_id":"a1",)"
     R"("assigned_team_id":"tm","dependencies":["o0"],"budget":{"max_runs":3,"max_tokens":1000,"max_cost_usd":2.5,)"
     R"("spent_runs":1,"spent_tokens":10,"spent_cost_usd":0.25},"result":"r","output_summary":"s",)"
     R"("progress_notes":["started"],"created_at":"c","updated_at":"u","completed_at":"d","commanders_intent":"i",)"
     R"("roe":{"autonomous_actions":["read"],"requires_approval":["send"],"prohibited":["delete"]},)"
     R"("decision_points":[{"condition":"if late","branches":[{"when":"late","objective_id":"o3"}],)"
     R"("fallback_objective_id":"o4"},{"condition":"else","branches":[]}],"deadline":"dl","abort_reason":"none",)"
     R"("strikes_used":2})"},
    {"objective rules without prohibited", &roundTrip<ObjectiveRoE>, R"({"autonomous_actions":[],"requires_approval":[]})",
     nullptr, Kind::KeyNotFound, "prohibited"},
    {"objective strikes as text", &roundTrip<Objective>,
     R"({"objective_id":"o","tenant_id":"t","title":"T","description":"D","success_criteria":[],"status":"pending",)"
     R"("priority":"low","dependencies":[],"budget":{"max_runs":0,"max_tokens":0,"max_cost_usd":0,"spent_runs":0,)"
     R"("spent_tokens":0,"spent_cost_usd":0},"progress_notes":[],"created_at":"c","updated_at":"u","strikes_used":"2"})",
     nullptr, Kind::TypeMismatch, "strikes_used"},
    {"decision branch without target", &roundTrip<ObjectiveDecisionPoint>,
     R"({"condition":"c","branches":[{"when":"w"}]})", nullptr, Kind::KeyNotFound, "branches.0.objective_id"},

    // Company patch: declared members typed, the rest kept as they are.
    {"patch with an undeclared switch", &roundTrip<PatchTenantRequest>, R"({"beta":true,"name":"Acme"})",
     R"({"name":"Acme","beta":true})"},
    {"patch public as text", &roundTrip<PatchTenantRequest>, R"({"public":"yes"})", nullptr, Kind::TypeMismatch,
     "public"},
    {"patch domain as text", &roundTrip<PatchTenantRequest>, R"({"custom_domain":"acme.com"})", nullptr,
     Kind::TypeMismatch, "custom_domain"},
    {"patch listing and links", &roundTrip<PatchTenantRequest>,
     R"({"marketplace_listing":{"enabled":true,"tags":[],"featured_agents":["a1"]},"social_links":{"custom":[]},)"
     R"("public_settings":{"require_auth":false},"settings":{"theme":null}})",
     R"({"public_settings":{"require_auth":false},"settings":{"theme":null},)"
     R"("marketplace_listing":{"enabled":true,"tags":[],"featured_agents":["a1"]},"social_links":{"custom":[]}})"},

    // Sign-in code reply.
    {"code reply without message", &roundTrip<RequestOtpCodeResponse>, R"({"ok":true})", nullptr, Kind::KeyNotFound,
     "message"},
    {"code reply ok as text", &roundTrip<RequestOtpCodeResponse>, R"({"ok":"true","message":"m"})", nullptr,
     Kind::TypeMismatch, "ok"},

    // Preferences change and upload reply.
    {"preferences nothing changed", &roundTrip<UpdateMyPreferencesRequest>, "{}", "{}"},
    {"preferences switch off", &roundTrip<UpdateMyPreferencesRequest>, R"({"enabled":false})", R"({"enabled":false})"},
    {"preferences empty text", &roundTrip<UpdateMyPreferencesRequest>, R"({"custom_instructions":""})",
     R"({"custom_instructions":""})"},
    {"upload reply size as text", &roundTrip<UploadFileResponse>,
     R"({"file_id":"f","tenant_id":"t","filename":"a","mime_type":"m","size_bytes":"1","sha256":"s",)"
     R"("created_at":"c","url":"u"})",
     nullptr, Kind::TypeMismatch, "size_bytes"},

    // Company record.
    {"company in full", &roundTrip<Tenant>, TENANT_FULL, TENANT_FULL},
    {"company empty settings kept", &roundTrip<Tenant>, TENANT R"("settings":{},"billing_status":null,)" TENANT_TIMES,
     TENANT R"("settings":{},)" TENANT_TIMES},
    {"company trial without days", &roundTrip<Tenant>, TENANT R"("trial":{"active":true},)" TENANT_TIMES, nullptr,
     Kind::KeyNotFound, "trial.days_left"},
    {"company domain without creation", &roundTrip<Tenant>, TENANT R"("custom_domain":{"domain":"d"},)" TENANT_TIMES,
     nullptr, Kind::KeyNotFound, "custom_domain.created_at"},
    {"company quotas short of one limit", &roundTrip<Tenant>,
     TENANT R"("quotas":{"max_agents":10,"max_teams":2,"max_workers_per_team":5,"max_concurrent_runs":4,)"
     R"("max_concurrent_team_runs":1,"max_active_sessions":50,"max_monthly_tokens":5000000,)"
     R"("max_monthly_tool_calls":20000,"max_monthly_runs":3000,"max_mcp_servers":3,"max_storage_bytes":1,)"
     R"("max_memory_entries_per_agent":500,"max_memory_storage_bytes":10,"max_agent_versions":20,)"
     R"("max_knowledge_bases":5},)" TENANT_TIMES,
     nullptr, Kind::KeyNotFound, "quotas.max_workspaces"},
    {"company period end with fraction", &roundTrip<Tenant>,
     TENANT R"("billing":{"current_period_end_ms":1767225600000.5},)" TENANT_TIMES, nullptr, Kind::DataCorrupted,
     "billing.current_period_end_ms"},
    {"company link without address", &roundTrip<Tenant>,
     TENANT R"("social_links":{"custom":[{"label":"Blog"}]},)" TENANT_TIMES, nullptr, Kind::KeyNotFound,
     "social_links.custom.0.url"},
    {"company branding null switch", &roundTrip<TenantBranding>, R"({"dark_mode":null,"site_title":"Acme"})",
     R"({"site_title":"Acme"})"},

    // Limits.
    {"overrides nothing set", &roundTrip<TenantQuotaOverrides>, "{}", "{}"},
    {"overrides one limit", &roundTrip<TenantQuotaOverrides>, R"({"max_mcp_servers":9})", R"({"max_mcp_servers":9})"},
    {"overrides limit with fraction", &roundTrip<TenantQuotaOverrides>, R"({"max_agents":2.5})", nullptr,
     Kind::DataCorrupted, "max_agents"},
    {"quotas with the optional limits", &roundTrip<TenantQuotas>,
     R"({"max_monthly_videos":4,"max_daily_images":2,)" QUOTA_LIMITS "}",
     R"({"max_agents":10,"max_teams":2,"max_workers_per_team":5,"max_concurrent_runs":4,)"
     R"("max_concurrent_team_runs":1,"max_active_sessions":50,"max_monthly_tokens":5000000,)"
     R"("max_monthly_tool_calls":20000,"max_monthly_runs":3000,"max_mcp_servers":3,"max_storage_bytes":1073741824,)"
     R"("max_memory_entries_per_agent":500,"max_memory_storage_bytes":10485760,"max_agent_versions":20,)"
     R"("max_knowledge_bases":5,"max_workspaces":3,"max_daily_images":2,"max_monthly_videos":4})"},

    // Inbox and members.
    {"inbox counts without failed", &roundTrip<TenantInbox>,
     R"({"generated_at":"g","counts":{"total":1,"approval":1,"input":0,"paused":0},"items":[],"scanned":1})", nullptr,
     Kind::KeyNotFound, "counts.failed"},
    {"inbox counts beside an empty list", &roundTrip<TenantInbox>,
     R"({"generated_at":"g","counts":{"total":4,"approval":1,"input":1,"paused":1,"failed":1},"items":[],)"
     R"("scanned":250,"truncated":true})",
     R"({"generated_at":"g","counts":{"total":4,"approval":1,"input":1,"paused":1,"failed":1},"items":[],)"
     R"("scanned":250,"truncated":true})"},
    {"member role keeps its case", &roundTrip<TenantUser>, R"({"role":"Admin","status":"Suspended","id":"u1"})",
     R"({"id":"u1","role":"Admin","status":"Suspended"})"},

    // Quota: every count a double, counters optional and open.
    {"quota counters null", &roundTrip<UsageQuota>, QUOTA_REPLY R"(,"counters":null})", QUOTA_REPLY "}"},
    {"quota counters", &roundTrip<UsageQuota>,
     QUOTA_REPLY R"(,"reason":"ok","counters":[{"kind":"gpu_minutes","used":2.5,"limit":10.5,"period":"day",)"
     R"("resets_at":"r"},{"used":7,"kind":"runs"}]})",
     R"({"plan":"team","allowed":true,"reason":"ok","usage":{"input_tokens":1200,"output_tokens":800,)"
     R"("thinking_tokens":0,"total_tokens":2000,"runs_count":3,"tool_calls_count":5,"storage_bytes":1048576,)"
     R"("total_cost":0.42,"provider_cost":0.3,"non_run_cost":0,"period":"2026-02"},"daily":{"used":2000,)"
     R"("limit":100000,"resets_at":"2026-02-11T00:00:00Z"},"resets_at":{"day":"2026-02-11T00:00:00Z",)"
     R"("month":"2026-03-01T00:00:00Z"},"limits":{"max_monthly_tokens":5000000,"max_monthly_runs":3000,)"
     R"("max_daily_tokens":100000,"max_agents":10,"max_teams":2,"max_knowledge_bases":5,"max_workspaces":3},)"
     R"("counters":[{"kind":"gpu_minutes","used":2.5,"limit":10.5,"period":"day","resets_at":"r"},)"
     R"({"kind":"runs","used":7}],"resource_usage":{"agents":{"count":4,"limit":10,"over_by":0},)"
     R"("workspaces":{"count":1,"limit":3,"over_by":0},"knowledge_bases":{"count":0,"limit":5,"over_by":0},)"
     R"("teams":{"count":3,"limit":2,"over_by":1},"any_over_tier":true}})"},
    {"quota fractional limits", &roundTrip<UsageQuotaLimits>,
     R"({"max_monthly_tokens":1e6,"max_monthly_runs":0.5,"max_daily_tokens":1,"max_agents":10.5,"max_teams":2,)"
     R"("max_knowledge_bases":5,"max_workspaces":3})",
     R"({"max_monthly_tokens":1000000,"max_monthly_runs":0.5,"max_daily_tokens":1,"max_agents":10.5,"max_teams":2,)"
     R"("max_knowledge_bases":5,"max_workspaces":3})"},
    {"quota day without reset", &roundTrip<UsageQuotaDaily>, R"({"used":1,"limit":2,"remaining":1})", nullptr,
     Kind::KeyNotFound, "resets_at"},
    {"quota resets without month", &roundTrip<UsageQuotaResetsAt>, R"({"day":"d"})", nullptr, Kind::KeyNotFound,
     "month"},
    {"quota resources without teams", &roundTrip<UsageQuotaResourceUsage>,
     R"({"agents":{"count":1,"limit":2,"over_by":0},"workspaces":{"count":1,"limit":2,"over_by":0},)"
     R"("knowledge_bases":{"count":1,"limit":2,"over_by":0},"any_over_tier":false})",
     nullptr, Kind::KeyNotFound, "teams"},
    {"quota usage without its counts", &roundTrip<UsageQuota>,
     R"({"plan":"p","allowed":false,"usage":{},"daily":{},"resets_at":{},"limits":{},"resource_usage":{}})",
     nullptr, Kind::KeyNotFound, "usage.input_tokens"},

    // Usage summary: integer counts, double costs, breakdowns in their own orders.
    {"summary breakdowns", &roundTrip<UsageSummary>,
     SUMMARY_HEAD R"("bridge_tasks":2,)" SUMMARY_COSTS R"(,"margin_summary":{"platform_markup_percent":20,)"
     R"("provider_cost_usd":1.5,"user_cost_usd":1.8,"margin_usd":0.3,"effective_margin_percent":16.7},)"
     R"("by_model":[{"cost":0.4,"tokens":1900,"output_tokens":700,"input_tokens":1200,"model":"large",)"
     R"("margin":{"usd":0.1,"tiers":[1,null,{"x":"y"}]}},{"model":"small","input_tokens":0,"output_tokens":100,)"
     R"("tokens":100,"cost":0.02,"provider_cost":0.01}],"by_source":[{"input_tokens":1200,"output_tokens":800,)"
     R"("tokens":2000,"cost":0.42,"source":"chat"}]})",
     SUMMARY_HEAD R"("bridge_tasks":2,)" SUMMARY_COSTS R"(,"margin_summary":{"platform_markup_percent":20,)"
     R"("provider_cost_usd":1.5,"user_cost_usd":1.8,"margin_usd":0.3,"effective_margin_percent":16.7},)"
     R"("by_model":[{"model":"large","input_tokens":1200,"output_tokens":700,"tokens":1900,"cost":0.4,)"
     R"("margin":{"usd":0.1,"tiers":[1,null,{"x":"y"}]}},{"model":"small","input_tokens":0,"output_tokens":100,)"
     R"("tokens":100,"cost":0.02,"provider_cost":0.01}],"by_source":[{"source":"chat","cost":0.42,"tokens":2000,)"
     R"("input_tokens":1200,"output_tokens":800}]})"},
    {"summary empty breakdown kept", &roundTrip<UsageSummary>, SUMMARY_HEAD SUMMARY_COSTS R"(,"by_model":[]})",
     SUMMARY_HEAD SUMMARY_COSTS R"(,"by_model":[]})"},
    {"summary whole-number cost", &roundTrip<UsageSummary>,
     SUMMARY_HEAD R"("storage_bytes":0,"total_cost":12,"provider_cost":12.0,"non_run_cost":0})",
     SUMMARY_HEAD R"("storage_bytes":0,"total_cost":12,"provider_cost":12,"non_run_cost":0})"},
    {"summary tokens with fraction", &roundTrip<UsageSummaryBySourceItem>,
     R"({"source":"s","cost":1,"tokens":12.5,"input_tokens":1,"output_tokens":1})", nullptr, Kind::DataCorrupted,
     "tokens"},
    {"summary total with fraction", &roundTrip<UsageSummary>,
     R"({"plan":"p","period":"m","period_days":30,"input_tokens":1,"output_tokens":1,"thinking_tokens":0,)"
     R"("total_tokens":12.5,"runs_count":1,"tool_calls_count":0,)" SUMMARY_COSTS "}", nullptr, Kind::DataCorrupted,
     "total_tokens"},
    {"summary margin short of one", &roundTrip<UsageSummary>,
     SUMMARY_HEAD SUMMARY_COSTS R"(,"margin_summary":{"platform_markup_percent":20,"provider_cost_usd":1.5,)"
     R"("user_cost_usd":1.8,"effective_margin_percent":16.7}})",
     nullptr, Kind::KeyNotFound, "margin_summary.margin_usd"},

    // Spending limit and overage.
    {"spending limit weekly", &roundTrip<SetBillingBudgetRequest>,
     R"({"period":"weekly","soft_threshold":0.8,"limit_usd":99.5})",
     R"({"limit_usd":99.5,"soft_threshold":0.8,"period":"weekly"})"},
    {"spending limit null period", &roundTrip<SetBillingBudgetRequest>, R"({"limit_usd":10,"period":null})",
     R"({"limit_usd":10})"},
    {"spending limit unknown period", &roundTrip<SetBillingBudgetRequest>, R"({"limit_usd":10,"period":"yearly"})",
     R"({"limit_usd":10,"period":"yearly"})"},

    // Personal preferences.
    {"preferences without a time", &roundTrip<UserPreferences>,
     R"({"custom_instructions":"Be brief","enabled":true,"updated_at":null,"max_chars":4000})",
     R"({"custom_instructions":"Be brief","enabled":true,"max_chars":4000})"},
    {"preferences limit with fraction", &roundTrip<UserPreferences>,
     R"({"custom_instructions":"","enabled":true,"max_chars":4000.5})", nullptr, Kind::DataCorrupted, "max_chars"},

    // Company update.
    {"company update nothing set", &roundTrip<UpdateTenantRequest>, "{}", "{}"},
    {"company update empty settings", &roundTrip<UpdateTenantRequest>, R"({"settings":{}})", R"({"settings":{}})"},
};

} // namespace

TEST(RecordsB2, RequiredKeysAndTheirOrder)
{
    for (const RequiredCase &c : kRequired) {
        SCOPED_TRACE(c.record);
        c.check(c.json);
    }
}

TEST(RecordsB2, DecodeThenEncode)
{
    for (const CodingCase &c : kCoding)
        check(c);
}

TEST(RecordsB2, ValuesThatLookAlikeAreNotEqual)
{
    // Absent against present-but-empty, false or zero, and kept members.
    EXPECT_NE((VerifyMfaResponse{true, std::nullopt}), (VerifyMfaResponse{true, 0}));
    EXPECT_NE(decodeValue<SetBillingBudgetResponse>(QByteArray("{}")),
              decodeValue<SetBillingBudgetResponse>(QByteArray(R"({"configured":false})")));
    EXPECT_NE(decodeValue<Tenant>(QByteArray(TENANT R"("published_agent_ids":[],)" TENANT_TIMES)),
              decodeValue<Tenant>(QByteArray(TENANT TENANT_TIMES)));
    EXPECT_NE(decodeValue<TenantPublicSettings>(QByteArray(R"({"require_auth":false})")), TenantPublicSettings{});
    EXPECT_NE(decodeValue<TenantUser>(QByteArray(R"({"avatar_url":""})")), TenantUser{});
    EXPECT_NE(decodeValue<PatchTenantRequest>(QByteArray(R"({"name":"n","x":1})")),
              decodeValue<PatchTenantRequest>(QByteArray(R"({"name":"n","x":2})")));

    // Kept members compare and hash whatever order they arrived in.
    const auto xy = decodeValue<PatchTenantRequest>(QByteArray(R"({"x":1,"y":[null]})"));
    const auto yx = decodeValue<PatchTenantRequest>(QByteArray(R"({"y":[null],"x":1})"));
    EXPECT_EQ(xy, yx);
    EXPECT_EQ(qHash(xy), qHash(yx));
}

TEST(RecordsB2, OpenValuesKeepWhatTheyDoNotKnow)
{
    EXPECT_EQ(SearchWorkspaceFilesRegex::allValues(),
              (QList<SearchWorkspaceFilesRegex>{SearchWorkspaceFilesRegex("true"), SearchWorkspaceFilesRegex("1")}));
    EXPECT_EQ(SearchWorkspaceFilesRegex::true_().rawValue(), "true");
    EXPECT_EQ(SearchWorkspaceFilesRegex::_1().rawValue(), "1");
    const SearchWorkspaceFilesRegex yes("yes");
    EXPECT_FALSE(SearchWorkspaceFilesRegex::allValues().contains(yes));
    EXPECT_EQ(yes.rawValue(), "yes");

    EXPECT_EQ(UpdateFeedbackReportStatusRequestStatus::allValues(),
              (QList<UpdateFeedbackReportStatusRequestStatus>{UpdateFeedbackReportStatusRequestStatus::resolved(),
                                                              UpdateFeedbackReportStatusRequestStatus::new_()}));
    EXPECT_EQ(UpdateFeedbackReportStatusRequestStatus::new_().rawValue(), "new");

    const auto tenant = decodeValue<Tenant>(QByteArray(
        R"({"tenant_id":"t","name":"n","slug":"s","status":"archived","billing_status":"past_due",)"
        R"("created_at":"c","updated_at":"u"})"));
    EXPECT_EQ(tenant.status.rawValue(), "archived");
    EXPECT_FALSE(TenantStatus::allValues().contains(tenant.status));
    EXPECT_EQ(tenant.billingStatus, TenantBillingStatus::pastDue());
    EXPECT_EQ(TenantBillingStatus::allValues().last().rawValue(), "cancelled");
    EXPECT_EQ(TenantCustomDomainVerificationMethod::allValues(),
              QList<TenantCustomDomainVerificationMethod>{TenantCustomDomainVerificationMethod::cname()});
}

TEST(RecordsB2, RequestsTheApplicationBuilds)
{
    // Renaming the company, changing a role, the spending limit and overage.
    UpdateTenantRequest rename;
    rename.name = "Acme Labs";
    EXPECT_EQ(encodeValueJSON(rename), R"({"name":"Acme Labs"})");
    EXPECT_EQ(encodeValueJSON(SetUserRoleRequest{"admin"}), R"({"role":"admin"})");
    EXPECT_EQ(encodeValueJSON(SetBillingBudgetRequest{250, std::nullopt, std::nullopt, std::nullopt}),
              R"({"limit_usd":250})");
    EXPECT_EQ(encodeValueJSON(SetBillingBudgetRequest{80, 0.5, std::nullopt,
                                                      GetBillingBudgetResponseBudgetPeriod::weekly()}),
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
    const auto tenant = decodeValue<Tenant>(
        QByteArray(TENANT R"("billing":{"current_period_end_ms":1767225600123},)" TENANT_TIMES));
    EXPECT_EQ(tenant.billing->currentPeriodEndMs, Q_INT64_C(1767225600123));
    EXPECT_EQ(*tenant.billing->currentPeriodEndMs / 1000, Q_INT64_C(1767225600));
}
