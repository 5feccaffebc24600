// Records of notifications, memory, runs and their steps, tasks, conversations,
// search, projects, missions and notification settings: what is particular to
// each of them (keys that must be there, members kept or dropped, nulls, odd
// types, trees, values the client does not know), beyond the shared coding
// rules that RecordCodingTest checks once.

#include "sdk/core/RecordCodec.h"
#include "sdk/schema/Agents.h"
#include "sdk/schema/Conversations.h"
#include "sdk/schema/Inbox.h"
#include "sdk/schema/Missions.h"
#include "sdk/schema/Projects.h"
#include "sdk/schema/Runs.h"
#include "sdk/schema/Search.h"
#include "sdk/schema/Todos.h"

#include <gtest/gtest.h>

using namespace vrax;

namespace {

JSONValue json(const char *text)
{
    return parseJSON(QByteArray(text));
}

// Decodes the text and writes it back, or names the decoding failure:
// "key not found at model_override.model_ref".
template <class T>
std::string recode(const char *text)
{
    try {
        return encodeValueJSON(decodeValue<T>(json(text))).toStdString();
    } catch (const DecodingError &e) {
        return (DecodingError::kindName(e.kind) + QStringLiteral(" at ") + DecodingError::pathText(e.codingPath))
            .toStdString();
    }
}

struct RecodeCase {
    const char *what;
    std::string (*recode)(const char *);
    const char *input;
    const char *expected; // nullptr: the input comes back unchanged
};

const char *kObjective = R"({"objective_id":"o1","tenant_id":"t","title":"T","description":"D","success_criteria":[],)"
                         R"("status":"pending","priority":"high","dependencies":[],"budget":{"max_runs":1,)"
                         R"("max_tokens":2,"max_cost_usd":0.5,"spent_runs":0,"spent_tokens":0,"spent_cost_usd":0},)"
                         R"("progress_notes":[],"created_at":"c","updated_at":"u"})";

QByteArray tree(const char *children)
{
    return QByteArray(R"({"objective":)") + kObjective + R"(,"children":)" + children + "}";
}

const RecodeCase kRecode[] = {
    // Notifications.
    {"notification: empty source is a present source", &recode<Notification>,
     R"({"id":"n","tenant_id":"t","type":"x.y","title":"T","message":"M","read":true,"created_at":"c",)"
     R"("priority":"urgent","source":{}})",
     nullptr},
    {"notification: null user is no user; data keeps nested nulls", &recode<Notification>,
     R"({"id":"n","tenant_id":"t","user_id":null,"type":"x","title":"T","message":"M",)"
     R"("data":{"a":{"b":[1,null,{"c":null}]},"d":null},"read":false,"created_at":"c"})",
     R"({"id":"n","tenant_id":"t","type":"x","title":"T","message":"M","data":{"a":{"b":[1,null,{"c":null}]},)"
     R"("d":null},"read":false,"created_at":"c"})"},
    {"notification: read as text", &recode<Notification>,
     R"({"id":"n","tenant_id":"t","type":"x","title":"T","message":"M","read":"true","created_at":"c"})",
     "type mismatch at read"},
    {"notification: source as text", &recode<Notification>,
     R"({"id":"n","tenant_id":"t","type":"x","title":"T","message":"M","read":true,"created_at":"c",)"
     R"("source":"run"})",
     "type mismatch at source"},
    {"mark read: false is an answer", &recode<MarkNotificationReadResponse>, R"({"ok":false})", nullptr},
    {"mark read: ok missing", &recode<MarkNotificationReadResponse>, R"({})", "key not found at ok"},

    // Memory.
    {"memory entry: two required keys", &recode<MemoryEntry>, R"({"entry_id":"e","content":"c","x":1})",
     R"({"entry_id":"e","content":"c"})"},
    {"memory entry: every field, unknown type kept", &recode<MemoryEntry>,
     R"({"agent_id":"a","tenant_id":"t","access_count":3,"last_accessed_at":"l","metadata":{"k":[true]},)"
     R"("run_outcome":"success","entity_name":"Acme","entity_type":"org","entry_id":"e","type":"dream",)"
     R"("content":"c","tags":["b","a"],"relevance_score":0.75,"created_at":"c1","source_run_id":"r"})",
     nullptr},
    {"memory entry: fractional access count", &recode<MemoryEntry>,
     R"({"entry_id":"e","content":"c","access_count":1.5})", "data corrupted at access_count"},
    {"memory entry: score as text", &recode<MemoryEntry>,
     R"({"entry_id":"e","content":"c","relevance_score":"0.5"})", "type mismatch at relevance_score"},
    {"memory entry: tag that is not text", &recode<MemoryEntry>, R"({"entry_id":"e","content":"c","tags":["a",1]})",
     "type mismatch at tags.1"},
    {"memory entry: null content", &recode<MemoryEntry>, R"({"entry_id":"e","content":null})",
     "value not found at content"},
    {"core memory update: limit must be whole", &recode<UpdateCoreMemoryBlockRequest>,
     R"({"content":"c","max_tokens":10.5})", "data corrupted at max_tokens"},

    // Runs.
    {"run: empty approvals stay present", &recode<vrax::Run>,
     R"({"run_id":"r","tenant_id":"t","agent_id":"a","status":"warming_up","metrics":{},"approvals":[],)"
     R"("created_at":"c"})",
     nullptr},
    {"run: approval without tools", &recode<vrax::Run>,
     R"({"run_id":"r","tenant_id":"t","agent_id":"a","status":"failed","created_at":"c",)"
     R"("approvals":[{"decision":"approved","decided_at":"d"}]})",
     "key not found at approvals.0.tools"},
    {"run: bad kept output member fails the run", &recode<vrax::Run>,
     R"({"run_id":"r","tenant_id":"t","agent_id":"a","status":"failed","created_at":"c",)"
     R"("output":{"truncated":"yes"}})",
     "type mismatch at output.truncated"},
    {"usage entry: whole numbers are doubles", &recode<ResourceUsageEntry>, R"({"count":3,"limit":10,"over_by":0})",
     nullptr},
    {"usage entry: over_by missing", &recode<ResourceUsageEntry>, R"({"count":3,"limit":10})",
     "key not found at over_by"},

    // Run output: members it does not declare are kept, nulls included.
    {"output: empty", &recode<RunOutput>, "{}", nullptr},
    {"output: known null dropped, unknown null kept", &recode<RunOutput>,
     R"({"response":null,"citations":{"a":[1,{"b":null}]},"score":null,"truncated":false})",
     R"({"truncated":false,"citations":{"a":[1,{"b":null}]},"score":null})"},
    {"output: text under an unknown key", &recode<RunOutput>, R"({"flag":"yes"})", nullptr},
    {"output: text where a flag belongs", &recode<RunOutput>, R"({"truncated":"yes"})",
     "type mismatch at truncated"},
    {"output: every known member", &recode<RunOutput>,
     R"({"response":"r","search_sources":["s"],"output_truncated":true,"truncated":false,)"
     R"("continuation_token":"k"})",
     nullptr},

    // Decisions on a waiting run.
    {"approve: nothing", &recode<RunApproveRequest>, "{}", nullptr},
    {"reject: reason alone, unknown option kept", &recode<RejectRunRequest>,
     R"({"reason":"no","option_id":"reject_forever"})", nullptr},
    {"respond: response required", &recode<RespondToRunRequest>, "{}", "key not found at response"},
    {"resume: null response reads as absent", &recode<ResumeRunRequest>, R"({"input":{},"response":null})",
     R"({"input":{}})"},
    {"resume: any JSON response", &recode<ResumeRunRequest>, R"({"response":[1,"two",{"3":false}]})", nullptr},
    {"pending approval: null options", &recode<PendingApproval>,
     R"({"id":"i","name":"shell","args":{},"options":null})", R"({"id":"i","name":"shell","args":{}})"},
    {"pending approval: numeric kind", &recode<PendingApproval>, R"({"id":"i","name":"shell","args":{},"kind":1})",
     "type mismatch at kind"},
    {"pending approval: args missing", &recode<PendingApproval>, R"({"id":"i","name":"shell"})",
     "key not found at args"},

    // Tasks.
    {"task: recurrence without cron", &recode<Todo>,
     R"({"todo_id":"d","session_id":"s","tenant_id":"t","title":"T","status":"done","created_at":"c",)"
     R"("updated_at":"u","recurrence":{"timezone":"Europe/Paris"}})",
     "key not found at recurrence.cron"},
    {"task: delivery without channels", &recode<Todo>,
     R"({"todo_id":"d","session_id":"s","tenant_id":"t","title":"T","status":"done","created_at":"c",)"
     R"("updated_at":"u","delivery":{}})",
     "key not found at delivery.channels"},
    {"task: null confirmation, unknown status and channels kept", &recode<Todo>,
     R"({"todo_id":"d","session_id":"s","tenant_id":"t","title":"T","status":"snoozed","created_at":"c",)"
     R"("updated_at":"u","last_run_status":"whatever","require_confirmation":null,)"
     R"("delivery":{"channels":["sms","email"]},"order_index":2})",
     R"({"todo_id":"d","session_id":"s","tenant_id":"t","title":"T","status":"snoozed","created_at":"c",)"
     R"("updated_at":"u","last_run_status":"whatever","delivery":{"channels":["sms","email"]},"order_index":2})"},
    {"task: order index as text", &recode<Todo>,
     R"({"todo_id":"d","session_id":"s","tenant_id":"t","title":"T","status":"done","created_at":"c",)"
     R"("updated_at":"u","order_index":"2"})",
     "type mismatch at order_index"},

    // Conversations.
    {"conversation: nulls are absent, metadata keeps its nulls", &recode<Session>,
     R"({"archived":null,"session_id":"s","tenant_id":"t","agent_id":"a","status":"paused",)"
     R"("metadata":{"project_id":null,"tags":["a",true]},"model_override":null})",
     R"({"session_id":"s","tenant_id":"t","agent_id":"a","status":"paused",)"
     R"("metadata":{"project_id":null,"tags":["a",true]}})"},
    {"conversation: step of a fork as text", &recode<Session>,
     R"({"session_id":"s","tenant_id":"t","agent_id":"a","status":"active","branches":[{"branch_id":"b",)"
     R"("name":"n","fork_point_run_id":"r","fork_point_step_seq":"3","runs":[],"status":"active",)"
     R"("created_at":"c"}]})",
     "type mismatch at branches.0.fork_point_step_seq"},
    {"conversation: model override without model", &recode<Session>,
     R"({"session_id":"s","tenant_id":"t","agent_id":"a","status":"active","model_override":{"provider":"p"}})",
     "key not found at model_override.model_ref"},
    {"message: content alone", &recode<SendSessionMessageRequest>, R"({"content":"Hello"})", nullptr},
    {"message: files in their order", &recode<SendSessionMessageRequest>,
     R"({"content":"See","file_ids":["f2","f1"]})", nullptr},
    {"message: content missing", &recode<SendSessionMessageRequest>, R"({"file_ids":[]})",
     "key not found at content"},
    {"update: null pin is no change", &recode<UpdateSessionRequest>, R"({"pinned":null})", "{}"},
    {"update: false is a change", &recode<UpdateSessionRequest>, R"({"pinned":false})", nullptr},
    {"update: clearing a metadata entry", &recode<UpdateSessionRequest>, R"({"metadata":{"project_id":null}})",
     nullptr},
    {"update: model override needs its model", &recode<UpdateSessionRequest>,
     R"({"model_override":{"provider":"p","endpoint_url":"u"}})", "key not found at model_override.model_ref"},
    {"annotation: resolved missing", &recode<SessionAnnotation>,
     R"({"id":"i","message_id":"m","content":"c","author":"a","created_at":"c"})", "key not found at resolved"},
    {"export: no messages and no optional members", &recode<SessionExport>,
     R"({"exported_at":"e","format":"json","session_id":"s","agent_id":"a","title":"T","messages":[]})", nullptr},
    {"export: messages missing", &recode<SessionExport>,
     R"({"exported_at":"e","format":"json","session_id":"s","agent_id":"a","title":"T"})",
     "key not found at messages"},
    {"export: one bad message fails the export", &recode<SessionExport>,
     R"({"exported_at":"e","format":"json","session_id":"s","agent_id":"a","title":"T",)"
     R"("messages":[{"role":"user","content":"hi"},{"role":"assistant"}]})",
     "key not found at messages.1.content"},
    {"export: empty tool call", &recode<SessionExportMessage>, R"({"role":"tool","content":"","tool_calls":[{}]})",
     nullptr},

    // Search.
    {"search: no hits", &recode<SearchResponse>, R"({"results":[]})", nullptr},
    {"search: unknown kind kept, null subtitle dropped", &recode<SearchResponse>,
     R"({"results":[{"type":"dataset","id":"d","title":"T","subtitle":null,"href":"/d","icon":"table"}]})",
     R"({"results":[{"type":"dataset","id":"d","title":"T","href":"/d","icon":"table"}]})"},
    {"search: a hit without icon fails the reply", &recode<SearchResponse>,
     R"({"results":[{"type":"session","id":"s","title":"T","href":"/s","icon":"chat"},)"
     R"({"type":"session","id":"s2","title":"U","href":"/s2"}]})",
     "key not found at results.1.icon"},

    // Projects.
    {"project: null archive time is absent, unknown visibility kept", &recode<Project>,
     R"({"project_id":"p","tenant_id":"t","name":"n","visibility":"workspace","archived_at":null,)"
     R"("created_at":"c","updated_at":"u"})",
     R"({"project_id":"p","tenant_id":"t","name":"n","visibility":"workspace","created_at":"c","updated_at":"u"})"},
    {"project: grant without access", &recode<Project>,
     R"({"project_id":"p","tenant_id":"t","name":"n","shared_with":[{"user_id":"u"}],"created_at":"c",)"
     R"("updated_at":"u"})",
     "key not found at shared_with.0.access"},
    {"project detail: count as text", &recode<ProjectDetail>,
     R"({"project_id":"p","tenant_id":"t","name":"n","created_at":"c","updated_at":"u","sessions":[],)"
     R"("session_count":"2","access":"view"})",
     "type mismatch at session_count"},
    {"project update: null archive time cannot be sent", &recode<UpdateProjectRequest>, R"({"archived_at":null})",
     "{}"},
    {"project update: name as number", &recode<UpdateProjectRequest>, R"({"name":5})", "type mismatch at name"},
    {"project update: grant without user", &recode<UpdateProjectRequest>, R"({"shared_with":[{"access":"edit"}]})",
     "key not found at shared_with.0.user_id"},

    // Missions.
    {"mission start: no plan, no run flag", &recode<MissionStartResponse>,
     R"({"mission_id":"m","objective_ids":[],"classification":{"classification":"quick_reply","score":1,)"
     R"("confidence":0.5}})",
     nullptr},
    {"mission start: classification without confidence", &recode<MissionStartResponse>,
     R"({"mission_id":"m","objective_ids":[],"classification":{"classification":"mission","score":1}})",
     "key not found at classification.confidence"},
    {"mission start: plan budget without cost", &recode<MissionStartResponse>,
     R"({"mission_id":"m","objective_ids":["o"],"classification":{"classification":"mission","score":1,)"
     R"("confidence":1},"plan":{"goal":"g","classification":"mission","objectives":[{"title":"T",)"
     R"("description":"D","success_criteria":[],"priority":"low","depends_on_indices":[],)"
     R"("budget":{"max_runs":1,"max_tokens":2}}],"requires_authorization":false}})",
     "key not found at plan.objectives.0.budget.max_cost_usd"},
    {"mission run: mission missing", &recode<RunMissionResponse>, R"({"accepted":true,"already_running":false})",
     "key not found at mission"},

    // Notification settings.
    {"preferences: only workspace and time", &recode<NotificationPreferences>,
     R"({"tenant_id":"t","updated_at":"u"})", nullptr},
    {"preferences: unknown types and channels kept", &recode<NotificationPreferences>,
     R"({"priority_channels":{"critical":["push","slack"]},"type_overrides":{"anything":[],)"
     R"("run.failed":["email"]},"muted_types":["run.paused","budget.warning"],"quiet_hours":{"start_local":"22:00",)"
     R"("timezone":"Europe/Berlin"},"tenant_id":"t","updated_at":"u"})",
     nullptr},
    {"preferences: a channel that is not text", &recode<NotificationPreferences>,
     R"({"type_overrides":{"run.failed":["email",3]},"tenant_id":"t","updated_at":"u"})",
     "type mismatch at type_overrides.run.failed.1"},
    {"preferences input: nothing set", &recode<NotificationPreferencesInput>, "{}", nullptr},
    {"preferences input: carries no workspace or time", &recode<NotificationPreferencesInput>,
     R"({"muted_types":["system.alert"],"tenant_id":"t","updated_at":"u"})", R"({"muted_types":["system.alert"]})"},
    {"target: config of any shape", &recode<NotificationTarget>,
     R"({"id":"i","tenant_id":"t","channel":"sms","label":"L","enabled":true,"created_at":"c",)"
     R"("config":{"kind":"sms","to":["+1"]}})",
     nullptr},
    {"target: null config is a value", &recode<NotificationTarget>,
     R"({"id":"i","tenant_id":"t","channel":"email","label":"L","enabled":false,"created_at":"c",)"
     R"("last_error":"bounced","config":null})",
     nullptr},
    {"target: config missing", &recode<NotificationTarget>,
     R"({"id":"i","tenant_id":"t","channel":"email","label":"L","enabled":false,"created_at":"c"})",
     "key not found at config"},
    {"webhook config", &recode<NotificationTargetConfigVariant2>,
     R"({"kind":"webhook","url":"https://h/x","format":"teams","has_signing_secret":true})", nullptr},
    {"push config: token suffix missing", &recode<NotificationTargetConfigVariant3>,
     R"({"kind":"push","platform":"apns"})", "key not found at device_token_suffix"},
    {"browser push config: expiry must be whole", &recode<NotificationTargetConfigVariant4>,
     R"({"kind":"web_push","endpoint_host":"h","expiration_time":1.5})", "data corrupted at expiration_time"},

    // Run steps and launches.
    {"step: empty", &recode<RunStep>, "{}", nullptr},
    {"step: unknown status, step metrics count llm_calls", &recode<RunStep>,
     R"({"step_id":"s","step_index":0,"status":"queued","metrics":{"duration_ms":1.5,"llm_calls":2,)"
     R"("cost_usd":0.01,"cached_tokens":4},"tool_calls":["search"]})",
     nullptr},
    {"step: tool call that is an object", &recode<RunStep>, R"({"tool_calls":[{"name":"search"}]})",
     "type mismatch at tool_calls.0"},
    {"step: index as text", &recode<RunStep>, R"({"step_index":"1"})", "type mismatch at step_index"},
    {"canvas loop: no workers", &recode<RunCanvasLoopRequest>,
     R"({"supervisor_agent_id":"a","worker_ids":[],"loop_id":"l"})", nullptr},
    {"canvas loop: loop missing", &recode<RunCanvasLoopRequest>, R"({"supervisor_agent_id":"a","worker_ids":[]})",
     "key not found at loop_id"},
    {"playground: empty input", &recode<RunPlaygroundRequest>, R"({"input":{}})", nullptr},
    {"playground: fractional limits", &recode<RunPlaygroundRequest>,
     R"({"input":{"q":"x"},"resource_limits":{"max_duration_ms":1500.5,"max_steps":2.5}})", nullptr},
    {"playground: input missing", &recode<RunPlaygroundRequest>, R"({"session_id":"s"})", "key not found at input"},
};

// The object of a record's required keys alone, in declaration order: it
// writes back unchanged, and each key missing or null fails on that key (a
// required free-form value reads null as a value).
template <class T>
void checkRequired(const char *text, const QStringList &nullable)
{
    EXPECT_EQ(recode<T>(text), text);
    const JSONObject object = json(text).asObject();
    for (const QString &key : object.keys()) {
        JSONObject without = object, withNull = object;
        without.remove(key);
        withNull.insert(key, JSONValue(nullptr));
        const std::string name = key.toStdString();
        EXPECT_EQ(recode<T>(writeJSON(JSONValue(without)).constData()), "key not found at " + name);
        EXPECT_EQ(recode<T>(writeJSON(JSONValue(withNull)).constData()),
                  nullable.contains(key) ? writeJSON(JSONValue(withNull)).toStdString() : "value not found at " + name);
    }
}

struct RequiredCase {
    const char *record;
    void (*check)(const char *, const QStringList &);
    const char *json;
    QStringList nullable;
};

const RequiredCase kRequired[] = {
    {"MemoryEntry", &checkRequired<MemoryEntry>, R"({"entry_id":"e","content":"c"})", {}},
    {"ResourceUsageEntry", &checkRequired<ResourceUsageEntry>, R"({"count":1.5,"limit":2,"over_by":0})", {}},
    {"SendSessionMessageRequest", &checkRequired<SendSessionMessageRequest>, R"({"content":"c"})", {}},
    {"UpdateSessionRequestModelOverride", &checkRequired<UpdateSessionRequestModelOverride>,
     R"({"provider":"p","model_ref":"m"})", {}},
    {"SessionAnnotation", &checkRequired<SessionAnnotation>,
     R"({"id":"i","message_id":"m","content":"c","author":"a","created_at":"t","resolved":false})", {}},
    {"SessionExport", &checkRequired<SessionExport>,
     R"({"exported_at":"e","format":"md","session_id":"s","agent_id":"a","title":"T","messages":[]})", {}},
    {"SessionExportMessage", &checkRequired<SessionExportMessage>, R"({"role":"user","content":"c"})", {}},
    {"SearchResult", &checkRequired<SearchResult>,
     R"({"type":"agent","id":"i","title":"T","href":"/a","icon":"person"})", {}},
    {"RunCanvasLoopRequest", &checkRequired<RunCanvasLoopRequest>,
     R"({"supervisor_agent_id":"a","worker_ids":["w"],"loop_id":"l"})", {}},
    {"RunPlaygroundRequest", &checkRequired<RunPlaygroundRequest>, R"({"input":{"q":1}})", {}},
    {"MissionStartResponseClassification", &checkRequired<MissionStartResponseClassification>,
     R"({"classification":"mission","score":0.5,"confidence":1})", {}},
    {"PlannedMission", &checkRequired<PlannedMission>,
     R"({"goal":"g","classification":"mission","objectives":[],"requires_authorization":false})", {}},
    {"PlannedObjective", &checkRequired<PlannedObjective>,
     R"({"title":"T","description":"D","success_criteria":[],"priority":"low","depends_on_indices":[2],)"
     R"("budget":{"max_runs":1,"max_tokens":2,"max_cost_usd":0.5}})",
     {}},
    {"NotificationPreferences", &checkRequired<NotificationPreferences>, R"({"tenant_id":"t","updated_at":"u"})", {}},
    {"NotificationTarget", &checkRequired<NotificationTarget>,
     R"({"id":"i","tenant_id":"t","channel":"email","label":"L","enabled":true,"created_at":"c",)"
     R"("config":{"kind":"email","address":"a@b.c"}})",
     {"config"}},
    {"NotificationTargetConfigVariant1", &checkRequired<NotificationTargetConfigVariant1>,
     R"({"kind":"email","address":"a@b.c"})", {}},
    {"NotificationTargetConfigVariant2", &checkRequired<NotificationTargetConfigVariant2>,
     R"({"kind":"webhook","url":"u","format":"slack","has_signing_secret":false})", {}},
    {"NotificationTargetConfigVariant3", &checkRequired<NotificationTargetConfigVariant3>,
     R"({"kind":"push","platform":"fcm","device_token_suffix":"9f3a"})", {}},
    {"NotificationTargetConfigVariant4", &checkRequired<NotificationTargetConfigVariant4>,
     R"({"kind":"web_push","endpoint_host":"push.example"})", {}},
};

} // namespace

TEST(RecordsB1, RequiredKeys)
{
    for (const RequiredCase &c : kRequired) {
        SCOPED_TRACE(c.record);
        c.check(c.json, c.nullable);
    }
}

TEST(RecordsB1, DecodeAndWriteBack)
{
    for (const RecodeCase &c : kRecode) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.recode(c.input), c.expected ? c.expected : c.input);
    }
}

TEST(RecordsB1, OpenValuesKeepWhatTheClientDoesNotKnow)
{
    const auto priority = decodeValue<Notification>(
        json(R"({"id":"n","tenant_id":"t","type":"x","title":"T","message":"M","read":true,"created_at":"c",)"
             R"("priority":"urgent"})")).priority;
    ASSERT_TRUE(priority);
    EXPECT_EQ(priority->rawValue(), "urgent");
    EXPECT_FALSE(NotificationPriority::allValues().contains(*priority));

    const auto step = decodeValue<RunStep>(json(R"({"status":"queued"})"));
    EXPECT_FALSE(RunStepStatus::allValues().contains(*step.status));

    // A conversation search keeps only the hits of kind "session".
    const auto reply = decodeValue<SearchResponse>(
        json(R"({"results":[{"type":"dataset","id":"d","title":"T","href":"/d","icon":"i"},)"
             R"({"type":"session","id":"s","title":"S","href":"/s","icon":"i"}]})"));
    QStringList sessions;
    for (const SearchResult &hit : reply.results)
        if (hit.type == SearchResultType::session())
            sessions << hit.id;
    EXPECT_EQ(sessions, QStringList{"s"});
    EXPECT_EQ(SearchType::session().rawValue(), "session");

    // The same word in two vocabularies, and the dotted and snake_case values.
    EXPECT_EQ(PublicSessionViewStatus::active().rawValue(), SessionBranchStatus::active().rawValue());
    EXPECT_EQ(NotificationType::allValues().size(), 25);
    EXPECT_EQ(NotificationType::runAwaitingApproval().rawValue(), "run.awaiting_approval");
    EXPECT_EQ(NotificationType::domainCertRenewalDue().rawValue(), "domain.cert_renewal_due");
    EXPECT_EQ(NotificationTargetConfigVariant4kind::webPush().rawValue(), "web_push");
    EXPECT_EQ(AgentScorerConfigType::allValues(), QList<AgentScorerConfigType>{AgentScorerConfigType::webhook()});
}

TEST(RecordsB1, RunOutputKeepsUnknownMembers)
{
    const auto output = decodeValue<RunOutput>(json(R"({"response":"r","a":{"x":1},"b":null,"truncated":true})"));
    EXPECT_EQ(output.response, "r");
    EXPECT_EQ(output.truncated, true);
    EXPECT_FALSE(output.outputTruncated);
    EXPECT_EQ(output.additionalProperties.keys(), (QStringList{"a", "b"}));
    ASSERT_TRUE(output.additionalProperties.value("b"));
    EXPECT_TRUE(output.additionalProperties.value("b")->isNull());

    RunOutput other = output;
    EXPECT_EQ(other, output);
    EXPECT_EQ(qHash(other), qHash(output));
    other.additionalProperties.insert("b", JSONValue(false));
    EXPECT_NE(other, output);
    EXPECT_NE(qHash(other), qHash(output));
}

TEST(RecordsB1, EqualityFollowsListOrderNotMapOrder)
{
    const auto a = decodeValue<MemoryEntry>(json(R"({"entry_id":"e","content":"c","tags":["x","y"],)"
                                                 R"("metadata":{"p":1,"q":2},"relevance_score":1})"));
    const auto sameMap = decodeValue<MemoryEntry>(json(R"({"entry_id":"e","content":"c","tags":["x","y"],)"
                                                       R"("metadata":{"q":2,"p":1},"relevance_score":1.0})"));
    const auto otherTags = decodeValue<MemoryEntry>(json(R"({"entry_id":"e","content":"c","tags":["y","x"],)"
                                                         R"("metadata":{"p":1,"q":2},"relevance_score":1})"));
    EXPECT_EQ(a.relevanceScore, 1.0);
    EXPECT_EQ(a, sameMap);
    EXPECT_EQ(qHash(a), qHash(sameMap));
    EXPECT_NE(a, otherTags);

    const char *target = R"({"id":"i","tenant_id":"t","channel":"push","label":"L","enabled":true,"created_at":"c",)"
                         R"("config":%1})";
    auto withConfig = [&](const char *config) {
        return decodeValue<NotificationTarget>(
            parseJSON(QString::fromUtf8(target).arg(QLatin1String(config)).toUtf8()));
    };
    EXPECT_EQ(withConfig(R"({"a":1,"b":2})"), withConfig(R"({"b":2,"a":1})"));
    EXPECT_EQ(qHash(withConfig(R"({"a":1,"b":2})")), qHash(withConfig(R"({"b":2,"a":1})")));
    EXPECT_NE(withConfig("null"), withConfig("{}"));
    EXPECT_NE(withConfig("[1,2]"), withConfig("[2,1]"));

    const char *notification = R"({"id":"n","tenant_id":"t","type":"x","title":"T","message":"M","read":true,)"
                               R"("created_at":"c","data":{"run":{"steps":[1,%1]}}})";
    auto withData = [&](const char *inner) {
        return decodeValue<Notification>(
            parseJSON(QString::fromUtf8(notification).arg(QLatin1String(inner)).toUtf8()));
    };
    EXPECT_EQ(withData("null"), withData("null"));
    EXPECT_NE(withData("null"), withData("2"));
}

TEST(RecordsB1, ObjectiveTreesNestToAnyDepth)
{
    const QByteArray leaf = tree("[]");
    const QByteArray middle = tree(QByteArray("[" + leaf + "," + leaf + "]").constData());
    const QByteArray root = tree(QByteArray("[" + middle + "]").constData());
    const auto decoded = decodeValue<ObjectiveTree>(root);
    ASSERT_EQ(decoded.children.size(), 1);
    ASSERT_EQ(decoded.children[0].children.size(), 2);
    EXPECT_TRUE(decoded.children[0].children[1].children.isEmpty());
    EXPECT_EQ(decoded.children[0].children[1].objective.priority, ObjectivePriority::high());
    EXPECT_EQ(encodeValueJSON(decoded), root);

    ObjectiveTree changed = decoded;
    changed.children[0].children[1].objective.title = "Other";
    EXPECT_NE(changed, decoded);

    // As deep as the reader lets a document go: read and written back whole.
    QByteArray deep = leaf;
    for (int level = 0; level < 400; ++level)
        deep = tree(QByteArray("[" + deep + "]").constData());
    EXPECT_EQ(encodeValueJSON(decodeValue<ObjectiveTree>(deep)), deep);

    // A leaf still carries "children"; a node deep down without it fails the tree.
    QByteArray bare = QByteArray(R"({"objective":)") + kObjective + "}";
    const QByteArray broken = tree(QByteArray("[" + tree(QByteArray("[" + bare + "]").constData()) + "]").constData());
    try {
        decodeValue<ObjectiveTree>(broken);
        ADD_FAILURE() << "a node without children decoded";
    } catch (const DecodingError &e) {
        EXPECT_EQ(e.kind, DecodingError::Kind::KeyNotFound);
        EXPECT_EQ(e.codingPath, (QStringList{"children", "0", "children", "0", "children"}));
    }
}

TEST(RecordsB1, RequestsWriteOnlyWhatTheyName)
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

    EXPECT_EQ(encodeValueJSON(RunPlaygroundRequest{JSONObject{}, std::nullopt, std::nullopt, std::nullopt,
                                                   std::nullopt}),
              R"({"input":{}})");
}

TEST(RecordsB1, RealisticRepliesRoundTrip)
{
    const char *replies[] = {
        // A conversation read back with its transcript, branches and override.
        R"({"pinned":true,"pinned_at":"2026-03-01T09:00:00Z","created_by":"user_42","session_id":"ses_9f2",)"
        R"("tenant_id":"ten_1","agent_id":"agt_chief","status":"active","conversation_history":[)"
        R"({"message_id":"msg_1","role":"user","content":"Draft the launch post","run_id":"run_1",)"
        R"("timestamp":"2026-03-01T09:00:01Z"},{"message_id":"msg_2","role":"assistant","content":)"
        R"([{"type":"text","text":"Here is a draft."}],"run_id":"run_1","timestamp":"2026-03-01T09:00:09Z",)"
        R"("tool_calls":[{"id":"tc_1","name":"web_search","status":"done","duration_ms":812}]}],)"
        R"("metadata":{"title":"Launch post","project_id":"prj_7"},"runs":["run_1"],)"
        R"("created_at":"2026-03-01T09:00:00Z","updated_at":"2026-03-01T09:00:09Z","branches":[)"
        R"({"branch_id":"br_main","name":"main","fork_point_run_id":"run_1","fork_point_step_seq":0,)"
        R"("runs":["run_1"],"status":"active","created_at":"2026-03-01T09:00:00Z"}],"active_branch":"br_main",)"
        R"("queue_mode":"allow","model_override":{"provider":"anthropic","model_ref":"claude-sonnet",)"
        R"("endpoint_url":"https://models.example/v1","capabilities":{"vision":true}}})",
        // A task that recurs and delivers by e-mail.
        R"({"todo_id":"todo_3","session_id":"ses_9f2","tenant_id":"ten_1","title":"Weekly report",)"
        R"("instructions":"Summarise the week","assign_agent_id":"agt_chief","status":"pending",)"
        R"("created_at":"2026-03-01T09:00:00Z","updated_at":"2026-03-02T09:00:00Z",)"
        R"("recurrence":{"cron":"0 9 * * 1","timezone":"Europe/Paris"},"next_fire_at":"2026-03-09T08:00:00Z",)"
        R"("last_run_status":"completed","require_confirmation":false,)"
        R"("delivery":{"channels":["email"],"target":"team@example.com"},"order_index":1,"agent_name":"Chief"})",
        // A notification about a run.
        R"({"id":"ntf_1","tenant_id":"ten_1","user_id":"user_42","type":"run.awaiting_approval",)"
        R"("title":"Approval needed","message":"Chief wants to send an e-mail","data":{"run_id":"run_1"},)"
        R"("read":false,"action_url":"velko://runs/run_1","created_at":"2026-03-01T09:01:00Z",)"
        R"("priority":"warning","dedup_key":"run_1:approval","source":{"kind":"run","id":"run_1"}})",
    };
    EXPECT_EQ(recode<Session>(replies[0]), replies[0]);
    EXPECT_EQ(recode<Todo>(replies[1]), replies[1]);
    EXPECT_EQ(recode<Notification>(replies[2]), replies[2]);

    const char *start = R"({"mission_id":"mis_1","objective_ids":["obj_1","obj_2"],"classification":)"
                        R"({"classification":"mission","score":0.92,"confidence":0.8},"plan":{"goal":"Launch v2",)"
                        R"("classification":"mission","objectives":[{"title":"Write copy","description":"Landing page",)"
                        R"("success_criteria":["approved by owner"],"priority":"high","depends_on_indices":[],)"
                        R"("assigned_agent_id":"agt_writer","budget":{"max_runs":5,"max_tokens":20000,)"
                        R"("max_cost_usd":2.5},"roe":{"autonomous_actions":["draft"],"requires_approval":["publish"],)"
                        R"("prohibited":[]}},{"title":"Publish","description":"Ship it","success_criteria":[],)"
                        R"("priority":"medium","depends_on_indices":[0],"budget":{"max_runs":1,"max_tokens":1000,)"
                        R"("max_cost_usd":0.1},"deadline":"2026-04-01"}],"requires_authorization":true},)"
                        R"("run_started":false})";
    EXPECT_EQ(recode<MissionStartResponse>(start), start);
}

