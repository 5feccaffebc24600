// What is particular to individual platform records: which keys they require
// and in which order they write them, the records defined after another one,
// unusual keys and types, and the records that keep unknown members.

#include "sdk/core/RecordCodec.h"
#include "sdk/schema/Agents.h"
#include "sdk/schema/Billing.h"
#include "sdk/schema/Conversations.h"
#include "sdk/schema/Files.h"
#include "sdk/schema/Identity.h"
#include "sdk/schema/Inbox.h"
#include "sdk/schema/Knowledge.h"
#include "sdk/schema/Lists.h"
#include "sdk/schema/Missions.h"
#include "sdk/schema/Projects.h"
#include "sdk/schema/Runs.h"
#include "sdk/schema/Todos.h"
#include "sdk/schema/Workspaces.h"

#include <gtest/gtest.h>

using namespace vrax;

namespace {

JSONValue json(const char *text)
{
    return parseJSON(QByteArray(text));
}

JSONValue json(const QByteArray &text)
{
    return parseJSON(text);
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

// The object of a record's required keys alone, in declaration order: it must
// decode, encode back to the same text, and fail without any one of its keys
// (key not found) or with any one of them null (value not found).
template <class T>
void checkRequiredKeys(const char *text)
{
    const QByteArray original(text);
    EXPECT_EQ(encodeValueJSON(decodeValue<T>(json(text))), original);
    const JSONObject object = json(text).asObject();
    for (const QString &key : object.keys()) {
        SCOPED_TRACE(key.toStdString());
        JSONObject without = object;
        without.remove(key);
        try {
            decodeValue<T>(JSONValue(without));
            ADD_FAILURE() << "decodes without its required key";
        } catch (const DecodingError &e) {
            EXPECT_EQ(e.kind, DecodingError::Kind::KeyNotFound);
            EXPECT_EQ(e.codingPath, QStringList{key});
        }
        JSONObject withNull = object;
        withNull.insert(key, JSONValue(nullptr));
        try {
            decodeValue<T>(JSONValue(withNull));
            ADD_FAILURE() << "decodes with null for a required key";
        } catch (const DecodingError &e) {
            EXPECT_EQ(e.kind, DecodingError::Kind::ValueNotFound);
        }
    }
}

// A record with every field present, in declaration order (open strings
// hold texts they do not know, records of other areas empty lists): it must
// decode and encode back to the same text, so every key is known and spelled
// as given; and each top-level whole number must sit in an Int field, so
// given a fraction it fails the decode at its key. Fields that take any
// number hold fractions in these texts.
template <class T>
void checkComplete(const char *text)
{
    const QByteArray original(text);
    EXPECT_EQ(encodeValueJSON(decodeValue<T>(json(text))), original);
    const JSONObject object = json(text).asObject();
    for (const auto &member : object) {
        const auto whole = member.value.kind() == JSONValue::Kind::Number ? member.value.exactInteger() : std::nullopt;
        if (!whole)
            continue;
        SCOPED_TRACE(member.key.toStdString());
        JSONObject changed = object;
        changed.insert(member.key, JSONValue::fromDouble(double(*whole) + 0.5));
        try {
            decodeValue<T>(JSONValue(changed));
            ADD_FAILURE() << "a fraction read as an Int";
        } catch (const DecodingError &e) {
            EXPECT_EQ(e.codingPath, QStringList{member.key});
        }
    }
}

struct RequiredCase {
    const char *record;
    void (*check)(const char *);
    const char *json;
};

// One message with every member set, as a conversation reply lists it.
#define SESSION_MESSAGE R"({"message_id":"s","role":"x-open","content":{"any":[1,null]},"run_id":"s","timestamp":"s",)" \
    R"("compacted":true,"tool_calls":[{"id":"s","name":"s","status":"x-done","input":"s","output":"s",)" \
    R"("duration_ms":7,"error":"s"}],"thinking":"s","importance":"x-high","attachments":[{"file_id":"s",)" \
    R"("filename":"s","mime_type":"s","size_bytes":7}],"run_metrics":{"pricing_confidence":"s",)" \
    R"("duration_ms":0.5,"steps_count":7,"input_tokens":7,"output_tokens":7,"thinking_tokens":7,)" \
    R"("tool_calls_count":7,"llm_calls_count":7,"guardrail_checks":7,"guardrail_violations":7,)" \
    R"("memory_retrievals":7,"memory_extractions":7,"total_cost_usd":0.5},"cost_usd":0.5,"from_todo":true,)" \
    R"("output_truncated":true})"

const RequiredCase kRequired[] = {
    {"Session", &checkRequiredKeys<Session>,
     R"({"session_id":"s","tenant_id":"t","agent_id":"a","status":"active"})"},
    {"ListSessionsResponseItem", &checkRequiredKeys<ListSessionsResponseItem>,
     R"({"session_id":"s","tenant_id":"t","agent_id":"a","status":"paused"})"},
    {"SessionBranch", &checkRequiredKeys<SessionBranch>,
     R"({"branch_id":"b","name":"n","fork_point_run_id":"r","fork_point_step_seq":3,"runs":[],)"
     R"("status":"active","created_at":"c"})"},
    {"Run", &checkRequiredKeys<vrax::Run>,
     R"({"run_id":"r","tenant_id":"t","agent_id":"a","status":"queued","created_at":"c"})"},
    {"GetRunResponse", &checkRequiredKeys<GetRunResponse>,
     R"({"run_id":"r","tenant_id":"t","agent_id":"a","status":"x-new","created_at":"c"})"},
    {"GetRunResponseApproval", &checkRequiredKeys<GetRunResponseApproval>,
     R"({"decision":"approved","tools":[],"decided_at":"d"})"},
    {"PendingApproval", &checkRequiredKeys<PendingApproval>, R"({"id":"i","name":"n","args":{}})"},
    {"FileEntry", &checkRequiredKeys<FileEntry>,
     R"({"created_at":"c","file_id":"f","filename":"a.txt","mime_type":"text/plain","sha256":"",)"
     R"("size_bytes":0,"tenant_id":"t"})"},
    {"FileRecord", &checkRequiredKeys<FileRecord>,
     R"({"file_id":"f","tenant_id":"t","filename":"a.txt","mime_type":"text/plain","size_bytes":0,)"
     R"("sha256":"","created_at":"c"})"},
    {"Artifact", &checkRequiredKeys<Artifact>,
     R"({"artifact_id":"x","run_id":"r","name":"n","mime_type":"m","size_bytes":1,"created_at":"c"})"},
    {"InboxItem", &checkRequiredKeys<InboxItem>,
     R"({"id":"i","kind":"approval","run_id":"r","agent_id":"a","agent_name":"A","status":"s",)"
     R"("summary":"s","detail":"d","options":[]})"},
    {"TenantInbox", &checkRequiredKeys<TenantInbox>,
     R"({"generated_at":"g","counts":{"total":3,"approval":1,"input":0,"paused":0,"failed":2},)"
     R"("items":[],"scanned":9})"},
    {"Notification", &checkRequiredKeys<Notification>,
     R"({"id":"n","tenant_id":"t","type":"run.done","title":"T","message":"M","read":false,)"
     R"("created_at":"c"})"},
    {"Project", &checkRequiredKeys<Project>,
     R"({"project_id":"p","tenant_id":"t","name":"n","created_at":"c","updated_at":"u"})"},
    {"ProjectDetail", &checkRequiredKeys<ProjectDetail>,
     R"({"project_id":"p","tenant_id":"t","name":"n","created_at":"c","updated_at":"u","sessions":[],)"
     R"("session_count":0,"access":"edit"})"},
    {"DeleteProjectResponse", &checkRequiredKeys<DeleteProjectResponse>,
     R"({"deleted":true,"project_id":"p","chats_kept":0})"},
    {"DropGenome", &checkRequiredKeys<DropGenome>,
     R"({"v":1,"archetype":"blob","silhouette":{},"motion":{},"affect":{},"signature_pose":"wave"})"},
    {"AgentPublicConfig", &checkRequiredKeys<AgentPublicConfig>, R"({"enabled":false})"},
    {"AgentSpecPermissionsGrantedItem", &checkRequiredKeys<AgentSpecPermissionsGrantedItem>,
     R"({"cap":"fs.read","granted_by":"wizard","granted_at":"g"})"},
    {"Agent", &checkRequiredKeys<Agent>,
     R"({"agent_id":"a","tenant_id":"t","name":"Ada","model":{},"created_at":"c"})"},
    {"AgentBridgeState", &checkRequiredKeys<AgentBridgeState>,
     R"({"online_machines":1,"total_machines":2,"platforms":[],"working_directories":[],)"
     R"("machine_names":[],"latest_heartbeat":"h","installed_specs":[]})"},
    {"GetMeResponse", &checkRequiredKeys<GetMeResponse>,
     R"({"tenant":{"tenant_id":"t","name":"n","slug":"s","plan":"p"},"role":"owner","scopes":[],)"
     R"("auth_method":"jwt","memberships":[]})"},
    {"DeleteMeResponse", &checkRequiredKeys<DeleteMeResponse>,
     R"({"deleted":true,"tenants":[],"sessions_revoked":2,"erased":{"runs":1,"sessions":2,"memory":3,)"
     R"("core_memory":4,"files":5,"feedback":6},"not_erased":[]})"},
    {"AccountExport", &checkRequiredKeys<AccountExport>,
     R"({"format":"velko.export.v1","exported_at":"e","counts":{"chats":1,"projects":2,"memories":3},)"
     R"("complete":true,"omitted":[],"files":{}})"},
    {"ActiveSession", &checkRequiredKeys<ActiveSession>,
     R"({"key_id":"k","name":"n","prefix":"vx_","scopes":[],"status":"active","is_current":true})"},
    {"CreateMyTenantResponse", &checkRequiredKeys<CreateMyTenantResponse>,
     R"({"created":false,"tenant_id":"t","name":"n","slug":"s","role":"owner","user_id":"u"})"},
    {"KnowledgeBase", &checkRequiredKeys<KnowledgeBase>, R"({"id":"k","tenant_id":"t","name":"n"})"},
    {"EmbeddingsResponseDataItem", &checkRequiredKeys<EmbeddingsResponseDataItem>,
     R"({"object":"embedding","embedding":[1,0.5],"index":0,"input_tokens":3,"truncated":false})"},
    {"GetBillingOverageResponse", &checkRequiredKeys<GetBillingOverageResponse>,
     R"({"enabled":true,"requires_cap":true,"cap_configured":false,"metered_to_stripe":false})"},
    {"Mission", &checkRequiredKeys<Mission>,
     R"({"mission_id":"m","tenant_id":"t","session_id":"s","created_by":"u","goal":"g",)"
     R"("classification":"mission","status":"archived","objective_ids":[],"checkpoint_ids":[],)"
     R"("created_at":"c","updated_at":"u"})"},
    {"MissionMetrics", &checkRequiredKeys<MissionMetrics>,
     R"({"total_cost_usd":0.5,"total_tokens":1,"total_duration_ms":2,"llm_calls":3,"retries":0})"},
    {"Objective", &checkRequiredKeys<Objective>,
     R"({"objective_id":"o","tenant_id":"t","title":"T","description":"D","success_criteria":[],)"
     R"("status":"pending","priority":"urgent","dependencies":[],"budget":{"max_runs":0,"max_tokens":0,)"
     R"("max_cost_usd":0,"spent_runs":0,"spent_tokens":0,"spent_cost_usd":0},"progress_notes":[],)"
     R"("created_at":"c","updated_at":"u"})"},
    {"ObjectiveRoE", &checkRequiredKeys<ObjectiveRoE>,
     R"({"autonomous_actions":[],"requires_approval":[],"prohibited":[]})"},
    {"Todo", &checkRequiredKeys<Todo>,
     R"({"todo_id":"d","session_id":"s","tenant_id":"t","title":"T","status":"pending","created_at":"c",)"
     R"("updated_at":"u"})"},
    {"TodoDelivery", &checkRequiredKeys<TodoDelivery>, R"({"channels":["email","pigeon"]})"},
    {"ListMissionsResponse", &checkRequiredKeys<ListMissionsResponse>, R"({"items":[],"total":0})"},
    {"ListProjectsResponse", &checkRequiredKeys<ListProjectsResponse>,
     R"({"items":[],"total":0,"archived_count":0})"},
    {"ListKnowledgeBasesResponse", &checkRequiredKeys<ListKnowledgeBasesResponse>, R"({"items":[],"total":0})"},
    {"ListNotificationsResponse", &checkRequiredKeys<ListNotificationsResponse>, R"({"notifications":[]})"},
    {"ListMyTenantsResponse", &checkRequiredKeys<ListMyTenantsResponse>,
     R"({"user_id":"u","email":"e","memberships":[],"pending_invites":[]})"},
    {"ListMyTenantsResponseMembership", &checkRequiredKeys<ListMyTenantsResponseMembership>,
     R"({"tenant_id":"t","user_id":"u","name":"n","role":"Owner","is_sole_owner":true,"member_count":1,)"
     R"("accessible":true})"},
    {"ListMyTenantsResponsePendingInvite", &checkRequiredKeys<ListMyTenantsResponsePendingInvite>,
     R"({"invite_id":"i","tenant_id":"t","tenant_name":"n","role":"viewer","expires_at":"e"})"},
    {"AcceptInviteFromPickerResponse", &checkRequiredKeys<AcceptInviteFromPickerResponse>,
     R"({"accepted":true,"tenant_id":"s","user_id":"s","role":"s"})"},
    {"AccountExportCounts", &checkRequiredKeys<AccountExportCounts>,
     R"({"chats":7,"projects":7,"memories":7})"},
    {"AgentAccessControl", &checkRequiredKeys<AgentAccessControl>,
     R"({"clearance":7})"},
    {"AgentAutonomy", &checkRequiredKeys<AgentAutonomy>,
     R"({"level":"x-manual"})"},
    {"AgentCoreMemoryBlock", &checkRequiredKeys<AgentCoreMemoryBlock>,
     R"({"label":"s"})"},
    {"AgentSpec", &checkRequiredKeys<AgentSpec>,
     R"({"spec_id":"s"})"},
    {"AgentToolOverride", &checkRequiredKeys<AgentToolOverride>,
     R"({"tool_name":"s","trust_level":"x-always_allow"})"},
    {"AgentToolOverrideUpdate", &checkRequiredKeys<AgentToolOverrideUpdate>,
     R"({"tool_name":"s","trust_level":"x-always_allow"})"},
    {"AuthVerifyCodeResponse", &checkRequiredKeys<AuthVerifyCodeResponse>,
     R"({"api_key":"s"})"},
    {"BridgeInstalledSpec", &checkRequiredKeys<BridgeInstalledSpec>,
     R"({"spec_id":"s","status":"x-installed"})"},
    {"BulkDeleteSessionsResponse", &checkRequiredKeys<BulkDeleteSessionsResponse>,
     R"({"deleted":7,"failed":["s"]})"},
    {"CloseSessionResponse", &checkRequiredKeys<CloseSessionResponse>,
     R"({"deleted":true,"session_id":"s"})"},
    {"ConversationEntryAttachment", &checkRequiredKeys<ConversationEntryAttachment>,
     R"({"file_id":"s","filename":"s","mime_type":"s"})"},
    {"ConversationEntryToolCall", &checkRequiredKeys<ConversationEntryToolCall>,
     R"({"id":"s","name":"s","status":"x-done"})"},
    {"CreateAPIKeyRequest", &checkRequiredKeys<CreateAPIKeyRequest>,
     R"({"name":"s"})"},
    {"CreateAgentRequest", &checkRequiredKeys<CreateAgentRequest>,
     R"({"name":"s"})"},
    {"CreateCheckoutSessionRequest", &checkRequiredKeys<CreateCheckoutSessionRequest>,
     R"({"plan_id":"s"})"},
    {"CreateProjectRequest", &checkRequiredKeys<CreateProjectRequest>,
     R"({"name":"s"})"},
    {"CreateSessionRequest", &checkRequiredKeys<CreateSessionRequest>,
     R"({"agent_id":"s"})"},
    {"DeleteMeResponseErased", &checkRequiredKeys<DeleteMeResponseErased>,
     R"({"runs":7,"sessions":7,"memory":7,"core_memory":7,"files":7,"feedback":7})"},
    {"DeleteMeResponseTenant", &checkRequiredKeys<DeleteMeResponseTenant>,
     R"({"tenant_id":"s"})"},
    {"EmbeddingsResponse", &checkRequiredKeys<EmbeddingsResponse>,
     R"({"object":"s","data":[{"object":"s","embedding":[0.5],"index":7,"input_tokens":7,"truncated":true,)"
     R"("error":{"code":"s","message":"s"}}],"model":"s"})"},
    {"EmbeddingsResponseDataItemError", &checkRequiredKeys<EmbeddingsResponseDataItemError>,
     R"({"code":"s","message":"s"})"},
    {"GetBillingBudgetResponse", &checkRequiredKeys<GetBillingBudgetResponse>,
     R"({"configured":true})"},
    {"GetMeResponseTenant", &checkRequiredKeys<GetMeResponseTenant>,
     R"({"tenant_id":"s","name":"s","slug":"s","plan":"s"})"},
    {"GetMfaStatusResponse", &checkRequiredKeys<GetMfaStatusResponse>,
     R"({"enrolled":true,"recovery_remaining":7})"},
    {"GetSessionMessagesResponse", &checkRequiredKeys<GetSessionMessagesResponse>,
     R"({"messages":[)" SESSION_MESSAGE R"(],"items":[)" SESSION_MESSAGE R"(],"total":7})"},
    {"InboxItemTool", &checkRequiredKeys<InboxItemTool>,
     R"({"name":"s","count":7})"},
    {"InviteUserRequest", &checkRequiredKeys<InviteUserRequest>,
     R"({"email":"s","role":"x-admin"})"},
    {"KnowledgeBaseAttachedAgent", &checkRequiredKeys<KnowledgeBaseAttachedAgent>,
     R"({"agent_id":"s"})"},
    {"ListCoreMemoryBlocksResponse", &checkRequiredKeys<ListCoreMemoryBlocksResponse>,
     R"({"enabled":true,"blocks":[{"block_id":"s","agent_id":"s","tenant_id":"s","label":"s","content":"s",)"
     R"("max_tokens":7,"updated_at":"s"}],"total":7})"},
    {"ListMeSessionsResponse", &checkRequiredKeys<ListMeSessionsResponse>,
     R"({"items":[{"key_id":"s","name":"s","prefix":"s","scopes":["s"],"status":"x-active",)"
     R"("is_current":true,"created_at":"s","expires_at":"s","last_used_at":"s"}],"total":7})"},
    {"ListMissionObjectivesResponse", &checkRequiredKeys<ListMissionObjectivesResponse>,
     R"({"items":[],"total":7})"},
    {"ListSessionsResponseItemModelOverride", &checkRequiredKeys<ListSessionsResponseItemModelOverride>,
     R"({"provider":"s","model_ref":"s"})"},
    {"LogoutResponse", &checkRequiredKeys<LogoutResponse>,
     R"({"ok":true})"},
};

// Every record of conversations, runs, files, the inbox, projects, agents,
// identity, invitations, keys, knowledge, billing and the list replies.
const RequiredCase kComplete[] = {
    {"APIKeyResponse", &checkComplete<APIKeyResponse>,
     R"({"key_id":"s","prefix":"s","raw_key":"s","name":"s","scopes":["s"],"created_at":"s",)"
     R"("platform_admin":true,"warning":"s"})"},
    {"AcceptInviteFromPickerRequest", &checkComplete<AcceptInviteFromPickerRequest>,
     R"({"token":"s","name":"s"})"},
    {"AcceptInviteFromPickerResponse", &checkComplete<AcceptInviteFromPickerResponse>,
     R"({"accepted":true,"tenant_id":"s","user_id":"s","role":"s"})"},
    {"AccountExport", &checkComplete<AccountExport>,
     R"({"format":"x-velko.export.v1","exported_at":"s","counts":{"chats":7,"projects":7,"memories":7},)"
     R"("complete":true,"omitted":["s"],"files":{"k":[1,null],"n":null}})"},
    {"AccountExportCounts", &checkComplete<AccountExportCounts>,
     R"({"chats":7,"projects":7,"memories":7})"},
    {"ActiveSession", &checkComplete<ActiveSession>,
     R"({"key_id":"s","name":"s","prefix":"s","scopes":["s"],"status":"x-active","is_current":true,)"
     R"("created_at":"s","expires_at":"s","last_used_at":"s"})"},
    {"Agent", &checkComplete<Agent>,
     R"({"specs":[{"spec_id":"s","version":"s","enabled":true,"permissions_granted":[{"cap":"s","scope":"s",)"
     R"("reason":"s","granted_by":"x-wizard","granted_at":"s"}],"tool_allowlist":["s"]}],)"
     R"("core_memory":{"enabled":true,"blocks":[{"label":"s","initial_content":"s","content":"s",)"
     R"("max_tokens":7}]},"auto_approve_tools":["s"],"command_relationships":{"opcon":"s",)"
     R"("coordinates_with":["s"]},"access_control":{"clearance":7,"compartments":["s"],"caveats":["s"]},)"
     R"("metadata":{"ui":{"avatar":{"protocol":"s","variant":7,"hue":0.5},"drop_genome":{"v":7,)"
     R"("archetype":"s","silhouette":{"height":0.5,"width":0.5,"tip":0.5,"weight":0.5},)"
     R"("motion":{"tempo":0.5,"springiness":0.5,"amplitude":0.5,"jitter":0.5,"settle_bias":0.5},)"
     R"("affect":{"expressiveness":0.5,"baseline_valence":0.5,"reactivity":0.5},"signature_pose":"s"},)"
     R"("drop_genome_source":"x-llm"}},"agent_id":"s","tenant_id":"s","name":"s","description":"s",)"
     R"("version":"s","model":{"capabilities":{"k":[1,null],"n":null}},"prompts":{"system":"s",)"
     R"("developer":"s"},"mcp":{"k":[1,null],"n":null},"policies":{"k":[1,null],"n":null},)"
     R"("thinking":{"k":[1,null],"n":null},"effort_policy":{"k":[1,null],"n":null},)"
     R"("resource_limits":{"k":[1,null],"n":null},"memory":{"k":[1,null],"n":null},"guardrails":{"k":[1,)"
     R"(null],"n":null},"approval_required_tools":["s"],"built_in_tools":["s"],"image_generation":{"k":[1,)"
     R"(null],"n":null},"knowledge_base_id":"s","knowledge_base_ids":["s"],"visibility":"x-private",)"
     R"("status":"x-active","status_changed_at":"s","status_reason":"s","status_reason_code":"x-manual",)"
     R"("status_reason_details":{"k":[1,null],"n":null},"autonomy":{"level":"x-manual"},)"
     R"("tool_overrides":[{"tool_name":"s","trust_level":"x-always_allow"}],"public_config":{"enabled":true,)"
     R"("system_prompt":"s","greeting":"s","allowed_tools":["s"],"max_messages_per_session":7,)"
     R"("max_concurrent_sessions":7,"rate_limit_sessions_per_ip":7,"rate_limit_messages_per_min":7,)"
     R"("daily_message_limit":7},"bridge":{"online_machines":7,"total_machines":7,"platforms":["s"],)"
     R"("working_directories":["s"],"machine_names":["s"],"latest_heartbeat":"s",)"
     R"("installed_specs":[{"spec_id":"s","version":"s","tools":["s"],"status":"x-installed","error":"s",)"
     R"("reported_at":"s"}]},"fallback_model":{"k":[1,null],"n":null},"execution_mode":"x-async",)"
     R"("bridge_served":true,"bridge_disconnected_at":"s","bridge_app":"s","parent_agent_id":"s",)"
     R"("children_count":7,"worker_reuse":true,"schedule":{"k":[1,null],"n":null},"a2a":{"k":[1,null],)"
     R"("n":null},"risk_classification":{"k":[1,null],"n":null},"workspace_id":"s",)"
     R"("context_strategy":"x-compaction","context_window_size":7,"created_at":"s","updated_at":"s"})"},
    {"AgentAccessControl", &checkComplete<AgentAccessControl>,
     R"({"clearance":7,"compartments":["s"],"caveats":["s"]})"},
    {"AgentAutonomy", &checkComplete<AgentAutonomy>,
     R"({"level":"x-manual"})"},
    {"AgentBridgeState", &checkComplete<AgentBridgeState>,
     R"({"online_machines":7,"total_machines":7,"platforms":["s"],"working_directories":["s"],)"
     R"("machine_names":["s"],"latest_heartbeat":"s","installed_specs":[{"spec_id":"s","version":"s",)"
     R"("tools":["s"],"status":"x-installed","error":"s","reported_at":"s"}]})"},
    {"AgentCommandRelationships", &checkComplete<AgentCommandRelationships>,
     R"({"opcon":"s","coordinates_with":["s"]})"},
    {"AgentCoreMemory", &checkComplete<AgentCoreMemory>,
     R"({"enabled":true,"blocks":[{"label":"s","initial_content":"s","content":"s","max_tokens":7}]})"},
    {"AgentCoreMemoryBlock", &checkComplete<AgentCoreMemoryBlock>,
     R"({"label":"s","initial_content":"s","content":"s","max_tokens":7})"},
    {"AgentMetadata", &checkComplete<AgentMetadata>,
     R"({"ui":{"avatar":{"protocol":"s","variant":7,"hue":0.5},"drop_genome":{"v":7,"archetype":"s",)"
     R"("silhouette":{"height":0.5,"width":0.5,"tip":0.5,"weight":0.5},"motion":{"tempo":0.5,)"
     R"("springiness":0.5,"amplitude":0.5,"jitter":0.5,"settle_bias":0.5},"affect":{"expressiveness":0.5,)"
     R"("baseline_valence":0.5,"reactivity":0.5},"signature_pose":"s"},"drop_genome_source":"x-llm"}})"},
    {"AgentMetadataUi", &checkComplete<AgentMetadataUi>,
     R"({"avatar":{"protocol":"s","variant":7,"hue":0.5},"drop_genome":{"v":7,"archetype":"s",)"
     R"("silhouette":{"height":0.5,"width":0.5,"tip":0.5,"weight":0.5},"motion":{"tempo":0.5,)"
     R"("springiness":0.5,"amplitude":0.5,"jitter":0.5,"settle_bias":0.5},"affect":{"expressiveness":0.5,)"
     R"("baseline_valence":0.5,"reactivity":0.5},"signature_pose":"s"},"drop_genome_source":"x-llm"})"},
    {"AgentMetadataUiAvatar", &checkComplete<AgentMetadataUiAvatar>,
     R"({"protocol":"s","variant":7,"hue":0.5})"},
    {"AgentModelConfig", &checkComplete<AgentModelConfig>,
     R"({"capabilities":{"k":[1,null],"n":null}})"},
    {"AgentModelConfigInput", &checkComplete<AgentModelConfigInput>,
     R"({"provider":"s","model_ref":"s","endpoint_url":"s","api_key_ref":"s","capabilities":{"k":[1,null],)"
     R"("n":null}})"},
    {"AgentPrompts", &checkComplete<AgentPrompts>,
     R"({"system":"s","developer":"s"})"},
    {"AgentPublicConfig", &checkComplete<AgentPublicConfig>,
     R"({"enabled":true,"system_prompt":"s","greeting":"s","allowed_tools":["s"],)"
     R"("max_messages_per_session":7,"max_concurrent_sessions":7,"rate_limit_sessions_per_ip":7,)"
     R"("rate_limit_messages_per_min":7,"daily_message_limit":7})"},
    {"AgentSpec", &checkComplete<AgentSpec>,
     R"({"spec_id":"s","version":"s","enabled":true,"permissions_granted":[{"cap":"s","scope":"s",)"
     R"("reason":"s","granted_by":"x-wizard","granted_at":"s"}],"tool_allowlist":["s"]})"},
    {"AgentSpecPermissionsGrantedItem", &checkComplete<AgentSpecPermissionsGrantedItem>,
     R"({"cap":"s","scope":"s","reason":"s","granted_by":"x-wizard","granted_at":"s"})"},
    {"AgentToolOverride", &checkComplete<AgentToolOverride>,
     R"({"tool_name":"s","trust_level":"x-always_allow"})"},
    {"AgentToolOverrideUpdate", &checkComplete<AgentToolOverrideUpdate>,
     R"({"tool_name":"s","trust_level":"x-always_allow"})"},
    {"Artifact", &checkComplete<Artifact>,
     R"({"artifact_id":"s","run_id":"s","tenant_id":"s","name":"s","mime_type":"s","size_bytes":7,)"
     R"("storage_ref":"s","created_at":"s"})"},
    {"AuthVerifyCodeResponse", &checkComplete<AuthVerifyCodeResponse>,
     R"({"api_key":"s"})"},
    {"BridgeInstalledSpec", &checkComplete<BridgeInstalledSpec>,
     R"({"spec_id":"s","version":"s","tools":["s"],"status":"x-installed","error":"s","reported_at":"s"})"},
    {"BulkDeleteSessionsResponse", &checkComplete<BulkDeleteSessionsResponse>,
     R"({"deleted":7,"failed":["s"]})"},
    {"CloseSessionResponse", &checkComplete<CloseSessionResponse>,
     R"({"deleted":true,"session_id":"s"})"},
    {"ConversationEntry", &checkComplete<ConversationEntry>,
     R"({"message_id":"s","role":"x-open","content":{"any":[1,null]},"run_id":"s","timestamp":"s",)"
     R"("compacted":true,"tool_calls":[{"id":"s","name":"s","status":"x-done","input":"s","output":"s",)"
     R"("duration_ms":7,"error":"s"}],"thinking":"s","importance":"x-high","attachments":[{"file_id":"s",)"
     R"("filename":"s","mime_type":"s","size_bytes":7}],"run_metrics":{"pricing_confidence":"s",)"
     R"("duration_ms":0.5,"steps_count":7,"input_tokens":7,"output_tokens":7,"thinking_tokens":7,)"
     R"("tool_calls_count":7,"llm_calls_count":7,"guardrail_checks":7,"guardrail_violations":7,)"
     R"("memory_retrievals":7,"memory_extractions":7,"total_cost_usd":0.5},"cost_usd":0.5,"from_todo":true,)"
     R"("output_truncated":true})"},
    {"ConversationEntryAttachment", &checkComplete<ConversationEntryAttachment>,
     R"({"file_id":"s","filename":"s","mime_type":"s","size_bytes":7})"},
    {"ConversationEntryRunMetrics", &checkComplete<ConversationEntryRunMetrics>,
     R"({"pricing_confidence":"s","duration_ms":0.5,"steps_count":7,"input_tokens":7,"output_tokens":7,)"
     R"("thinking_tokens":7,"tool_calls_count":7,"llm_calls_count":7,"guardrail_checks":7,)"
     R"("guardrail_violations":7,"memory_retrievals":7,"memory_extractions":7,"total_cost_usd":0.5})"},
    {"ConversationEntryToolCall", &checkComplete<ConversationEntryToolCall>,
     R"({"id":"s","name":"s","status":"x-done","input":"s","output":"s","duration_ms":7,"error":"s"})"},
    {"CoreMemoryBlock", &checkComplete<CoreMemoryBlock>,
     R"({"block_id":"s","agent_id":"s","tenant_id":"s","label":"s","content":"s","max_tokens":7,)"
     R"("updated_at":"s"})"},
    {"CreateAPIKeyRequest", &checkComplete<CreateAPIKeyRequest>,
     R"({"name":"s","scopes":["s"]})"},
    {"CreateAgentRequest", &checkComplete<CreateAgentRequest>,
     R"({"name":"s","model":{"provider":"s","model_ref":"s","endpoint_url":"s","api_key_ref":"s",)"
     R"("capabilities":{"k":[1,null],"n":null}},"description":"s","prompts":{"k":[1,null],"n":null},)"
     R"("thinking":{"k":[1,null],"n":null},"execution_mode":"x-async","resource_limits":{"k":[1,null],)"
     R"("n":null},"memory":{"k":[1,null],"n":null},"guardrails":{"k":[1,null],"n":null}})"},
    {"CreateCheckoutSessionRequest", &checkComplete<CreateCheckoutSessionRequest>,
     R"({"plan_id":"s","success_url":"s","cancel_url":"s"})"},
    {"CreateMyTenantResponse", &checkComplete<CreateMyTenantResponse>,
     R"({"created":true,"tenant_id":"s","name":"s","slug":"s","role":"s","user_id":"s"})"},
    {"CreateProjectRequest", &checkComplete<CreateProjectRequest>,
     R"({"name":"s","description":"s","instructions":"s","knowledge_base_ids":["s"],"file_ids":["s"],)"
     R"("visibility":"x-open","shared_with":[]})"},
    {"CreateSessionRequest", &checkComplete<CreateSessionRequest>,
     R"({"agent_id":"s","team_id":"s","metadata":{"k":[1,null],"n":null}})"},
    {"DeleteMeResponse", &checkComplete<DeleteMeResponse>,
     R"({"deleted":true,"tenants":[{"tenant_id":"s"}],"sessions_revoked":7,"apple_tokens_revoked":7,)"
     R"("erased":{"runs":7,"sessions":7,"memory":7,"core_memory":7,"files":7,"feedback":7},)"
     R"("not_erased":["s"]})"},
    {"DeleteMeResponseErased", &checkComplete<DeleteMeResponseErased>,
     R"({"runs":7,"sessions":7,"memory":7,"core_memory":7,"files":7,"feedback":7})"},
    {"DeleteMeResponseTenant", &checkComplete<DeleteMeResponseTenant>,
     R"({"tenant_id":"s"})"},
    {"DeleteProjectResponse", &checkComplete<DeleteProjectResponse>,
     R"({"deleted":true,"project_id":"s","chats_kept":7})"},
    {"DropGenome", &checkComplete<DropGenome>,
     R"({"v":7,"archetype":"s","silhouette":{"height":0.5,"width":0.5,"tip":0.5,"weight":0.5},)"
     R"("motion":{"tempo":0.5,"springiness":0.5,"amplitude":0.5,"jitter":0.5,"settle_bias":0.5},)"
     R"("affect":{"expressiveness":0.5,"baseline_valence":0.5,"reactivity":0.5},"signature_pose":"s"})"},
    {"DropGenomeAffect", &checkComplete<DropGenomeAffect>,
     R"({"expressiveness":0.5,"baseline_valence":0.5,"reactivity":0.5})"},
    {"DropGenomeMotion", &checkComplete<DropGenomeMotion>,
     R"({"tempo":0.5,"springiness":0.5,"amplitude":0.5,"jitter":0.5,"settle_bias":0.5})"},
    {"DropGenomeSilhouette", &checkComplete<DropGenomeSilhouette>,
     R"({"height":0.5,"width":0.5,"tip":0.5,"weight":0.5})"},
    {"EmbeddingsResponse", &checkComplete<EmbeddingsResponse>,
     R"({"object":"s","data":[{"object":"s","embedding":[0.5],"index":7,"input_tokens":7,"truncated":true,)"
     R"("error":{"code":"s","message":"s"}}],"model":"s","usage":{"prompt_tokens":7,"total_tokens":7}})"},
    {"EmbeddingsResponseDataItem", &checkComplete<EmbeddingsResponseDataItem>,
     R"({"object":"s","embedding":[0.5],"index":7,"input_tokens":7,"truncated":true,"error":{"code":"s",)"
     R"("message":"s"}})"},
    {"EmbeddingsResponseDataItemError", &checkComplete<EmbeddingsResponseDataItemError>,
     R"({"code":"s","message":"s"})"},
    {"EmbeddingsResponseUsage", &checkComplete<EmbeddingsResponseUsage>,
     R"({"prompt_tokens":7,"total_tokens":7})"},
    {"FileEntry", &checkComplete<FileEntry>,
     R"({"created_at":"s","file_id":"s","filename":"s","mime_type":"s","sha256":"s","size_bytes":7,)"
     R"("tenant_id":"s"})"},
    {"FileRecord", &checkComplete<FileRecord>,
     R"({"file_id":"s","tenant_id":"s","filename":"s","mime_type":"s","size_bytes":7,"sha256":"s",)"
     R"("created_at":"s"})"},
    {"GetBillingBudgetResponse", &checkComplete<GetBillingBudgetResponse>,
     R"({"configured":true,"budget":{"limit_usd":0.5,"soft_threshold":0.5,"hard_threshold":0.5,)"
     R"("period":"x-monthly"},"status":{"tenant_id":"s","spent_usd":0.5,"limit_usd":0.5,"remaining_usd":0.5,)"
     R"("utilization":0.5,"period":"s","period_start":"s","period_end":"s","soft_alert":true,)"
     R"("hard_limit_reached":true}})"},
    {"GetBillingBudgetResponseBudget", &checkComplete<GetBillingBudgetResponseBudget>,
     R"({"limit_usd":0.5,"soft_threshold":0.5,"hard_threshold":0.5,"period":"x-monthly"})"},
    {"GetBillingBudgetResponseStatus", &checkComplete<GetBillingBudgetResponseStatus>,
     R"({"tenant_id":"s","spent_usd":0.5,"limit_usd":0.5,"remaining_usd":0.5,"utilization":0.5,"period":"s",)"
     R"("period_start":"s","period_end":"s","soft_alert":true,"hard_limit_reached":true})"},
    {"GetBillingOverageResponse", &checkComplete<GetBillingOverageResponse>,
     R"({"enabled":true,"requires_cap":true,"cap_configured":true,"metered_to_stripe":true})"},
    {"GetMeResponse", &checkComplete<GetMeResponse>,
     R"({"user":{"user_id":"s","email":"s","name":"s","role":"s","status":"s","avatar_url":"s",)"
     R"("last_login_at":"s","created_at":"s"},"tenant":{"tenant_id":"s","name":"s","slug":"s","plan":"s"},)"
     R"("role":"s","scopes":["s"],"auth_method":"x-api_key","memberships":[{"tenant_id":"s","user_id":"s"}]})"},
    {"GetMeResponseMembership", &checkComplete<GetMeResponseMembership>,
     R"({"tenant_id":"s","user_id":"s"})"},
    {"GetMeResponseTenant", &checkComplete<GetMeResponseTenant>,
     R"({"tenant_id":"s","name":"s","slug":"s","plan":"s"})"},
    {"GetMeResponseUser", &checkComplete<GetMeResponseUser>,
     R"({"user_id":"s","email":"s","name":"s","role":"s","status":"s","avatar_url":"s","last_login_at":"s",)"
     R"("created_at":"s"})"},
    {"GetMfaStatusResponse", &checkComplete<GetMfaStatusResponse>,
     R"({"enrolled":true,"recovery_remaining":7})"},
    {"GetRunResponse", &checkComplete<GetRunResponse>,
     R"({"execution_mode":"x-open","run_id":"s","tenant_id":"s","agent_id":"s","session_id":"s",)"
     R"("status":"x-open","input":{"k":[1,null],"n":null},"output":{},"metrics":{},"error":"s",)"
     R"("error_code":"s","error_details":{"k":[1,null],"n":null},"approvals":[{"decision":"x-open",)"
     R"("tools":["s"],"decided_at":"s","decided_by":"s","reason":"s"}],"created_at":"s","started_at":"s",)"
     R"("completed_at":"s","team_run_id":"s","metadata":{"k":[1,null],"n":null},"step_seq":7,)"
     R"("artifacts":[{"artifact_id":"s","run_id":"s","tenant_id":"s","name":"s","mime_type":"s",)"
     R"("size_bytes":7,"storage_ref":"s","created_at":"s"}],"resource_limits":{"max_duration_ms":7,)"
     R"("max_steps":7,"max_tool_calls":7,"max_tokens_per_run":7,"max_cost_usd":0.5},"changed_files":["s"],)"
     R"("pending_approvals":[],"pending_input":{"question":"s","context":"s","tool_call_id":"s",)"
     R"("options":["s"]}})"},
    {"GetRunResponseApproval", &checkComplete<GetRunResponseApproval>,
     R"({"decision":"x-open","tools":["s"],"decided_at":"s","decided_by":"s","reason":"s"})"},
    {"GetRunResponsePendingInput", &checkComplete<GetRunResponsePendingInput>,
     R"({"question":"s","context":"s","tool_call_id":"s","options":["s"]})"},
    {"GetRunResponseResourceLimits", &checkComplete<GetRunResponseResourceLimits>,
     R"({"max_duration_ms":7,"max_steps":7,"max_tool_calls":7,"max_tokens_per_run":7,"max_cost_usd":0.5})"},
    {"GetSessionMessagesResponse", &checkComplete<GetSessionMessagesResponse>,
     R"({"messages":[)" SESSION_MESSAGE R"(],"items":[)" SESSION_MESSAGE R"(],"total":7,"active_run_id":"s","active_run_status":"s",)"
     R"("active_run_partial_content":"s","has_more":true,"cursor":"s"})"},
    {"InboxItem", &checkComplete<InboxItem>,
     R"({"id":"s","kind":"x-approval","run_id":"s","agent_id":"s","agent_name":"s","session_id":"s",)"
     R"("status":"s","created_at":"s","summary":"s","detail":"s","options":["s"],"tools":[{"name":"s",)"
     R"("count":7}],"error_code":"s","error_details":{"k":[1,null],"n":null}})"},
    {"InboxItemTool", &checkComplete<InboxItemTool>,
     R"({"name":"s","count":7})"},
    {"Invite", &checkComplete<Invite>,
     R"({"created_at":"s","email":"s","expires_at":"s","id":"s","invited_by":"s","role":"s","status":"s",)"
     R"("tenant_id":"s"})"},
    {"InviteUserRequest", &checkComplete<InviteUserRequest>,
     R"({"email":"s","role":"x-admin"})"},
    {"KnowledgeBase", &checkComplete<KnowledgeBase>,
     R"({"id":"s","tenant_id":"s","name":"s","description":"s","embedding_model":"s","chunk_size":7,)"
     R"("chunk_overlap":7,"document_count":7,"total_chunks":7,"status":"s",)"
     R"("attached_agents":[{"agent_id":"s","name":"s"}],"attached_agent_count":7,"created_at":"s",)"
     R"("updated_at":"s"})"},
    {"KnowledgeBaseAttachedAgent", &checkComplete<KnowledgeBaseAttachedAgent>,
     R"({"agent_id":"s","name":"s"})"},
    {"ListBillingPlansResponse", &checkComplete<ListBillingPlansResponse>,
     R"({"plans":[{"id":"s","name":"s","limits":{"k":[1,null],"n":null},"current":true,)"
     R"("checkout_available":true,"price_amount_cents":7,"price_currency":"s","price_interval":"s",)"
     R"("price_interval_count":7}]})"},
    {"ListBillingPlansResponsePlan", &checkComplete<ListBillingPlansResponsePlan>,
     R"({"id":"s","name":"s","limits":{"k":[1,null],"n":null},"current":true,"checkout_available":true,)"
     R"("price_amount_cents":7,"price_currency":"s","price_interval":"s","price_interval_count":7})"},
    {"ListCoreMemoryBlocksResponse", &checkComplete<ListCoreMemoryBlocksResponse>,
     R"({"enabled":true,"blocks":[{"block_id":"s","agent_id":"s","tenant_id":"s","label":"s","content":"s",)"
     R"("max_tokens":7,"updated_at":"s"}],"total":7})"},
    {"ListFilesResponse", &checkComplete<ListFilesResponse>,
     R"({"items":[{"created_at":"s","file_id":"s","filename":"s","mime_type":"s","sha256":"s",)"
     R"("size_bytes":7,"tenant_id":"s"}],"cursor":"s","has_more":true})"},
    {"ListInvitesResponse", &checkComplete<ListInvitesResponse>,
     R"({"items":[{"created_at":"s","email":"s","expires_at":"s","id":"s","invited_by":"s","role":"s",)"
     R"("status":"s","tenant_id":"s"}],"invites":[{"created_at":"s","email":"s","expires_at":"s","id":"s",)"
     R"("invited_by":"s","role":"s","status":"s","tenant_id":"s"}],"total":7,"has_more":true,"cursor":"s"})"},
    {"ListKnowledgeBasesResponse", &checkComplete<ListKnowledgeBasesResponse>,
     R"({"items":[{"id":"s","tenant_id":"s","name":"s","description":"s","embedding_model":"s",)"
     R"("chunk_size":7,"chunk_overlap":7,"document_count":7,"total_chunks":7,"status":"s",)"
     R"("attached_agents":[{"agent_id":"s","name":"s"}],"attached_agent_count":7,"created_at":"s",)"
     R"("updated_at":"s"}],"knowledge_bases":[{"id":"s","tenant_id":"s","name":"s","description":"s",)"
     R"("embedding_model":"s","chunk_size":7,"chunk_overlap":7,"document_count":7,"total_chunks":7,)"
     R"("status":"s","attached_agents":[{"agent_id":"s","name":"s"}],"attached_agent_count":7,)"
     R"("created_at":"s","updated_at":"s"}],"total":7})"},
    {"ListMeSessionsResponse", &checkComplete<ListMeSessionsResponse>,
     R"({"items":[{"key_id":"s","name":"s","prefix":"s","scopes":["s"],"status":"x-active",)"
     R"("is_current":true,"created_at":"s","expires_at":"s","last_used_at":"s"}],"sessions":[{"key_id":"s",)"
     R"("name":"s","prefix":"s","scopes":["s"],"status":"x-active","is_current":true,"created_at":"s",)"
     R"("expires_at":"s","last_used_at":"s"}],"total":7})"},
    {"ListMissionObjectivesResponse", &checkComplete<ListMissionObjectivesResponse>,
     R"({"items":[],"total":7})"},
    {"ListMissionsResponse", &checkComplete<ListMissionsResponse>,
     R"({"items":[],"total":7})"},
    {"ListMyTenantsResponse", &checkComplete<ListMyTenantsResponse>,
     R"({"user_id":"s","email":"s","memberships":[{"tenant_id":"s","user_id":"s","name":"s","slug":"s",)"
     R"("plan":"s","logo_url":"s","role":"s","is_sole_owner":true,"member_count":7,"joined_at":"s",)"
     R"("accessible":true}],"pending_invites":[{"invite_id":"s","tenant_id":"s","tenant_name":"s",)"
     R"("role":"s","expires_at":"s","invited_by_name":"s","secret":"s"}]})"},
    {"ListMyTenantsResponseMembership", &checkComplete<ListMyTenantsResponseMembership>,
     R"({"tenant_id":"s","user_id":"s","name":"s","slug":"s","plan":"s","logo_url":"s","role":"s",)"
     R"("is_sole_owner":true,"member_count":7,"joined_at":"s","accessible":true})"},
    {"ListMyTenantsResponsePendingInvite", &checkComplete<ListMyTenantsResponsePendingInvite>,
     R"({"invite_id":"s","tenant_id":"s","tenant_name":"s","role":"s","expires_at":"s",)"
     R"("invited_by_name":"s","secret":"s"})"},
    {"ListNotificationsResponse", &checkComplete<ListNotificationsResponse>,
     R"({"notifications":[]})"},
    {"ListProjectsResponse", &checkComplete<ListProjectsResponse>,
     R"({"items":[],"total":7,"archived_count":7})"},
    {"ListSessionTodosResponse", &checkComplete<ListSessionTodosResponse>,
     R"({"items":[],"todos":[],"total":7})"},
    {"ListSessionsResponseItem", &checkComplete<ListSessionsResponseItem>,
     R"({"archived":true,"archived_at":"s","pinned":true,"pinned_at":"s","created_by":"s","session_id":"s",)"
     R"("tenant_id":"s","agent_id":"s","status":"x-open","conversation_history":[{"message_id":"s",)"
     R"("role":"x-open","content":{"any":[1,null]},"run_id":"s","timestamp":"s","compacted":true,)"
     R"("tool_calls":[{"id":"s","name":"s","status":"x-done","input":"s","output":"s","duration_ms":7,)"
     R"("error":"s"}],"thinking":"s","importance":"x-high","attachments":[{"file_id":"s","filename":"s",)"
     R"("mime_type":"s","size_bytes":7}],"run_metrics":{"pricing_confidence":"s","duration_ms":0.5,)"
     R"("steps_count":7,"input_tokens":7,"output_tokens":7,"thinking_tokens":7,"tool_calls_count":7,)"
     R"("llm_calls_count":7,"guardrail_checks":7,"guardrail_violations":7,"memory_retrievals":7,)"
     R"("memory_extractions":7,"total_cost_usd":0.5},"cost_usd":0.5,"from_todo":true,)"
     R"("output_truncated":true}],"metadata":{"k":[1,null],"n":null},"runs":["s"],"created_at":"s",)"
     R"("updated_at":"s","expires_at":"s","team_id":"s","branches":[],"active_branch":"s",)"
     R"("queue_mode":"x-open","model_override":{"provider":"s","model_ref":"s","endpoint_url":"s",)"
     R"("capabilities":{"k":[1,null],"n":null}},"agent_name":"s","first_user_message":"s",)"
     R"("last_message":"s","message_count":7})"},
    {"ListSessionsResponseItemModelOverride", &checkComplete<ListSessionsResponseItemModelOverride>,
     R"({"provider":"s","model_ref":"s","endpoint_url":"s","capabilities":{"k":[1,null],"n":null}})"},
    {"ListUsersResponse", &checkComplete<ListUsersResponse>,
     R"({"items":[],"users":[],"total":7,"has_more":true,"cursor":"s"})"},
    {"LogoutResponse", &checkComplete<LogoutResponse>,
     R"({"ok":true,"key_id":"s","already_revoked":true})"},
};

} // namespace

TEST(PlatformRecords, RequiredKeysAndTheirOrder)
{
    for (const RequiredCase &c : kRequired) {
        SCOPED_TRACE(c.record);
        c.check(c.json);
    }
}

TEST(PlatformRecords, EveryKeyAndTypeWithAllFieldsPresent)
{
    for (const RequiredCase &c : kComplete) {
        SCOPED_TRACE(c.record);
        c.check(c.json);
    }
}

TEST(PlatformRecords, RecordsWithoutRequiredKeysReadTheEmptyObject)
{
    // Each decodes from {} with every field absent and writes {} back.
    EXPECT_EQ(encodeValueJSON(decodeValue<CoreMemoryBlock>(json("{}"))), "{}");
    EXPECT_EQ(encodeValueJSON(decodeValue<AgentCoreMemory>(json("{}"))), "{}");
    EXPECT_EQ(encodeValueJSON(decodeValue<GetMeResponseUser>(json("{}"))), "{}");
    EXPECT_EQ(encodeValueJSON(decodeValue<APIKeyResponse>(json("{}"))), "{}");
    EXPECT_EQ(encodeValueJSON(decodeValue<TenantUser>(json("{}"))), "{}");
    EXPECT_EQ(encodeValueJSON(decodeValue<ListFilesResponse>(json("{}"))), "{}");
    EXPECT_EQ(encodeValueJSON(decodeValue<ListBillingPlansResponsePlan>(json("{}"))), "{}");
    EXPECT_EQ(encodeValueJSON(decodeValue<GetBillingBudgetResponseStatus>(json("{}"))), "{}");
    EXPECT_EQ(encodeValueJSON(decodeValue<AcceptInviteFromPickerRequest>(json("{}"))), "{}");
    EXPECT_EQ(encodeValueJSON(decodeValue<GetRunResponsePendingInput>(json("{}"))), "{}");
}

TEST(PlatformRecords, FilesWriteTheSameKeysInTheirOwnOrders)
{
    const char *members = R"({"tenant_id":"t","size_bytes":5,"sha256":"ab","mime_type":"m","filename":"f",)"
                          R"("file_id":"id","created_at":"c"})";
    EXPECT_EQ(encodeValueJSON(decodeValue<FileEntry>(json(members))),
              R"({"created_at":"c","file_id":"id","filename":"f","mime_type":"m","sha256":"ab","size_bytes":5,)"
              R"("tenant_id":"t"})");
    EXPECT_EQ(encodeValueJSON(decodeValue<FileRecord>(json(members))),
              R"({"file_id":"id","tenant_id":"t","filename":"f","mime_type":"m","size_bytes":5,"sha256":"ab",)"
              R"("created_at":"c"})");
}

TEST(PlatformRecords, RecordsDefinedAfterAnotherCodeItsFieldsFirst)
{
    // A full run: the single-run reply and the conversation list item carry
    // the run's and the conversation's fields, in their order, then their own.
    const char *run = R"({"execution_mode":"bridge","run_id":"r","tenant_id":"t","agent_id":"a","session_id":"s",)"
                      R"("status":"completed","input":{"q":"x"},"output":{"response":"ok","k":1},)"
                      R"("metrics":{"duration_ms":12.5,"steps_count":2},"error":"e","error_code":"E1",)"
                      R"("error_details":{"d":[1]},"approvals":[{"decision":"approved","tools":["t"],)"
                      R"("decided_at":"d"}],"created_at":"c","started_at":"s1","completed_at":"c1",)"
                      R"("team_run_id":"tr","metadata":{"m":null},"step_seq":4,"artifacts":[],)"
                      R"("resource_limits":{"max_steps":3,"max_cost_usd":1.5}})";
    EXPECT_EQ(encodeValueJSON(decodeValue<vrax::Run>(json(run))), QByteArray(run));
    EXPECT_EQ(encodeValueJSON(decodeValue<GetRunResponse>(json(run))), QByteArray(run));
    const QByteArray detail = QByteArray(run).chopped(1) +
                              R"(,"changed_files":["a.txt"],"pending_approvals":[],"pending_input":{}})";
    EXPECT_EQ(encodeValueJSON(decodeValue<GetRunResponse>(json(detail.constData()))), detail);

    const char *session = R"({"archived":false,"archived_at":"a","pinned":true,"pinned_at":"p","created_by":"u",)"
                          R"("session_id":"s","tenant_id":"t","agent_id":"a","status":"closed",)"
                          R"("conversation_history":[],"metadata":{"title":"T"},"runs":["r"],"created_at":"c",)"
                          R"("updated_at":"u","expires_at":"e","team_id":"tm","branches":[],"active_branch":"b",)"
                          R"("queue_mode":"allow","model_override":{"provider":"p","model_ref":"m"}})";
    EXPECT_EQ(encodeValueJSON(decodeValue<Session>(json(session))), QByteArray(session));
    const QByteArray item = QByteArray(session).chopped(1) +
                            R"(,"agent_name":"Ada","first_user_message":"hi","last_message":"bye","message_count":2})";
    EXPECT_EQ(encodeValueJSON(decodeValue<ListSessionsResponseItem>(json(item.constData()))), item);

    const char *project = R"({"project_id":"p","tenant_id":"t","name":"n","description":"d","instructions":"i",)"
                          R"("knowledge_base_ids":["k"],"file_ids":[],"created_by":"u","visibility":"workspace",)"
                          R"("shared_with":[{"user_id":"u2","access":"admin"}],"archived_at":"a","created_at":"c",)"
                          R"("updated_at":"u","sessions":[{"session_id":"s","agent_id":"a","title":"T"}],)"
                          R"("session_count":1,"access":"view"})";
    EXPECT_EQ(encodeValueJSON(decodeValue<ProjectDetail>(json(project))), QByteArray(project));
}

TEST(PlatformRecords, IntegerAndFloatingFieldsAreWhereTheyBelong)
{
    // Durations: a fraction is fine in run metrics, not in a tool call or limits.
    EXPECT_TRUE(decodes<ConversationEntryRunMetrics>(R"({"duration_ms":12.5})"));
    EXPECT_TRUE(decodes<RunMetrics>(R"({"duration_ms":12.5})"));
    EXPECT_FALSE(decodes<ConversationEntryToolCall>(R"({"id":"t","name":"n","status":"done","duration_ms":12.5})"));
    EXPECT_FALSE(decodes<RunResourceLimits>(R"({"max_duration_ms":12.5})"));
    // The genome's version is an integer, its numbers are not.
    EXPECT_FALSE(decodes<DropGenome>(
        R"({"v":1.5,"archetype":"a","silhouette":{},"motion":{},"affect":{},"signature_pose":"p"})"));
    const auto genome = decodeValue<DropGenome>(
        json(R"({"v":2,"archetype":"a","silhouette":{"height":4000},"motion":{"tempo":1,"jitter":-0.25},)"
             R"("affect":{"baseline_valence":null},"signature_pose":"p"})"));
    EXPECT_EQ(genome.silhouette.height, 4000.0);
    EXPECT_EQ(genome.motion.jitter, -0.25);
    EXPECT_FALSE(genome.affect.baselineValence);
    EXPECT_EQ(decodeValue<AgentMetadataUiAvatar>(json(R"({"variant":3,"hue":0.5})")).hue, 0.5);
    EXPECT_FALSE(decodes<AgentMetadataUiAvatar>(R"({"variant":3.5})"));
    // Counts and limits of agents, knowledge bases and quotas.
    EXPECT_FALSE(decodes<Agent>(R"({"agent_id":"a","tenant_id":"t","name":"n","model":{},"created_at":"c",)"
                                R"("children_count":1.5})"));
    EXPECT_FALSE(decodes<Agent>(R"({"agent_id":"a","tenant_id":"t","name":"n","model":{},"created_at":"c",)"
                                R"("bridge_served":1})"));
    EXPECT_EQ(decodeValue<GetBillingBudgetResponseStatus>(json(R"({"spent_usd":12})")).spentUsd, 12.0);
    EXPECT_FALSE(decodes<ObjectiveBudget>(R"({"max_runs":1,"max_tokens":2.5,"max_cost_usd":1,"spent_runs":0,)"
                                          R"("spent_tokens":0,"spent_cost_usd":0})"));
}

TEST(PlatformRecords, NestedRecordsFailTheirHolder)
{
    const char *agent = R"({"agent_id":"a","tenant_id":"t","name":"n","model":{},"created_at":"c",%1})";
    auto with = [&](const char *member) { return QString::fromUtf8(agent).arg(QLatin1String(member)).toUtf8(); };
    EXPECT_TRUE(decodes<Agent>(with(R"("bridge":null)").constData()));
    EXPECT_FALSE(decodes<Agent>(with(R"("bridge":{})").constData()));
    EXPECT_FALSE(decodes<Agent>(with(R"("autonomy":{})").constData()));
    EXPECT_FALSE(decodes<Agent>(with(R"("core_memory":{"blocks":[{"content":"c"}]})").constData()));
    EXPECT_FALSE(decodes<Agent>(with(R"("metadata":{"ui":{"drop_genome":{"v":1}}})").constData()));
    EXPECT_FALSE(decodes<Agent>(with(R"("metadata":[])").constData()));
    EXPECT_FALSE(decodes<Mission>(R"({"mission_id":"m","tenant_id":"t","session_id":"s","created_by":"u","goal":"g",)"
                                  R"("classification":"mission","status":"draft","objective_ids":[],)"
                                  R"("checkpoint_ids":[],"created_at":"c","updated_at":"u","metrics":{}})"));
    EXPECT_FALSE(decodes<TodoDelivery>("{}"));
    EXPECT_FALSE(decodes<ListMyTenantsResponse>(R"({"user_id":"u","email":"e","memberships":[{"tenant_id":"t",)"
                                                R"("user_id":"u","name":"n","role":"r","is_sole_owner":true,)"
                                                R"("accessible":true}],"pending_invites":[]})"));
}

TEST(PlatformRecords, AgentMetadataKeepsWhatItDoesNotKnow)
{
    const char *metadata = R"({"ui":{"avatar":{"protocol":"p","variant":1},"drop_genome_source":"hand"},)"
                           R"("team":"red","tags":["a",1],"Ui":null})";
    const auto agent = decodeValue<Agent>(json(
        QByteArray(R"({"agent_id":"a","tenant_id":"t","name":"n","model":{"capabilities":{}},"created_at":"c",)"
                   R"("unknown":1,"metadata":)") + metadata + "}"));
    ASSERT_TRUE(agent.metadata);
    EXPECT_EQ(agent.metadata->ui->dropGenomeSource, AgentMetadataUiDropGenomeSource("hand"));
    EXPECT_NE(agent.metadata->ui->dropGenomeSource, AgentMetadataUiDropGenomeSource::llm());
    EXPECT_EQ(agent.metadata->additionalProperties.keys(), (QStringList{"team", "tags", "Ui"}));
    // The agent drops its own unknown member; its metadata keeps its members.
    EXPECT_EQ(encodeValueJSON(agent),
              QByteArray(R"({"metadata":)") + metadata +
                  R"(,"agent_id":"a","tenant_id":"t","name":"n","model":{"capabilities":{}},"created_at":"c"})");
}

TEST(PlatformRecords, WorkspacePatchSendsExtraMembersAfterItsFields)
{
    PatchTenantRequest headAgent;
    headAgent.additionalProperties.insert("head_agent_id", JSONValue("agent-1"));
    EXPECT_EQ(encodeValueJSON(headAgent), R"({"head_agent_id":"agent-1"})");
    const auto decoded = decodeValue<PatchTenantRequest>(json(R"({"head_agent_id":"agent-1"})"));
    EXPECT_EQ(decoded.headAgentId, "agent-1");
    EXPECT_TRUE(decoded.additionalProperties.isEmpty());

    const auto patch = decodeValue<PatchTenantRequest>(
        json(R"({"slug":null,"custom_domain":{},"x":{"y":[1,null]},"branding":{"og_image_url":"o","dark_mode":null}})"));
    EXPECT_FALSE(patch.slug);
    ASSERT_TRUE(patch.customDomain);
    EXPECT_FALSE(patch.customDomain->domain);
    EXPECT_EQ(patch.branding->ogImageURL, "o");
    EXPECT_EQ(encodeValueJSON(patch), R"({"branding":{"og_image_url":"o"},"custom_domain":{},"x":{"y":[1,null]}})");
    EXPECT_FALSE(decodes<PatchTenantRequest>(R"({"social_links":{"custom":[{"label":"l"}]}})"));
}

TEST(PlatformRecords, RequestsTheApplicationSends)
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
