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

struct RequiredCase {
    const char *record;
    void (*check)(const char *);
    const char *json;
};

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
};

} // namespace

TEST(PlatformRecords, RequiredKeysAndTheirOrder)
{
    for (const RequiredCase &c : kRequired) {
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
