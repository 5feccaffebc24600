// What is particular to individual platform records that a table of JSON
// cases cannot say (see RecordFixturesTest for those): records built on
// another one, numbers that must stay whole, failures deep inside a record,
// members kept beside the known ones, equality, and trees of any depth.

#include "sdk/core/RecordCodec.h"
#include "sdk/schema/Admin.h"
#include "sdk/schema/Agents.h"
#include "sdk/schema/Billing.h"
#include "sdk/schema/Compat.h"
#include "sdk/schema/Conversations.h"
#include "sdk/schema/Files.h"
#include "sdk/schema/Identity.h"
#include "sdk/schema/Inbox.h"
#include "sdk/schema/Lists.h"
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

// An objective, and a tree of them.
const char *kObjective = R"({"objective_id":"o1","tenant_id":"t","title":"T","description":"D","success_criteria":[],)"
                         R"("status":"pending","priority":"high","dependencies":[],"budget":{"max_runs":1,)"
                         R"("max_tokens":2,"max_cost_usd":0.5,"spent_runs":0,"spent_tokens":0,"spent_cost_usd":0},)"
                         R"("progress_notes":[],"created_at":"c","updated_at":"u"})";

QByteArray tree(const char *children)
{
    return QByteArray(R"({"objective":)") + kObjective + R"(,"children":)" + children + "}";
}

} // namespace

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
    const QByteArray detail =
        QByteArray(run).chopped(1) + R"(,"changed_files":["a.txt"],"pending_approvals":[],"pending_input":{}})";
    EXPECT_EQ(encodeValueJSON(decodeValue<GetRunResponse>(json(detail.constData()))), detail);

    const char *session = R"({"archived":false,"archived_at":"a","pinned":true,"pinned_at":"p","created_by":"u",)"
                          R"("session_id":"s","tenant_id":"t","agent_id":"a","status":"closed",)"
                          R"("conversation_history":[],"metadata":{"title":"T"},"runs":["r"],"created_at":"c",)"
                          R"("updated_at":"u","expires_at":"e","team_id":"tm","branches":[],"active_branch":"b",)"
                          R"("queue_mode":"allow","model_override":{"provider":"p","model_ref":"m"}})";
    EXPECT_EQ(encodeValueJSON(decodeValue<Session>(json(session))), QByteArray(session));
    const QByteArray item =
        QByteArray(session).chopped(1)
        + R"(,"agent_name":"Ada","first_user_message":"hi","last_message":"bye","message_count":2})";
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
    const auto agent = decodeValue<Agent>(
        json(QByteArray(R"({"agent_id":"a","tenant_id":"t","name":"n","model":{"capabilities":{}},"created_at":"c",)"
                        R"("unknown":1,"metadata":)")
             + metadata + "}"));
    ASSERT_TRUE(agent.metadata);
    EXPECT_EQ(agent.metadata->ui->dropGenomeSource, AgentMetadataUiDropGenomeSource("hand"));
    EXPECT_NE(agent.metadata->ui->dropGenomeSource, AgentMetadataUiDropGenomeSource::llm());
    EXPECT_EQ(agent.metadata->additionalProperties.keys(), (QStringList{"team", "tags", "Ui"}));
    // The agent drops its own unknown member; its metadata keeps its members.
    EXPECT_EQ(encodeValueJSON(agent),
              QByteArray(R"({"metadata":)") + metadata
                  + R"(,"agent_id":"a","tenant_id":"t","name":"n","model":{"capabilities":{}},"created_at":"c"})");
}

TEST(PlatformRecords, RunOutputKeepsUnknownMembers)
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

TEST(PlatformRecords, KeptMembersNamedLikeKnownOnesReplaceThemWhenWritten)
{
    // A scorer's configuration and a message content part write every kept
    // member, also one that bears a known member's name: its value wins.
    AgentScorerConfig config{AgentScorerConfigType::webhook(), "https://h/score", std::nullopt,
                             JSONObject{{"url", JSONValue(3)}, {"retries", JSONValue(nullptr)}}};
    EXPECT_EQ(encodeValueJSON(config), R"({"type":"webhook","url":3,"retries":null})");
    const AgentScorer scorer{"s", "a", "t", "n", config, "c"};
    EXPECT_EQ(encodeValueJSON(scorer), R"({"scorer_id":"s","agent_id":"a","tenant_id":"t","name":"n",)"
                                       R"("config":{"type":"webhook","url":3,"retries":null},"created_at":"c"})");

    const AnthropicMessagesRequestMessageContentVariant2item part{
        "text", JSONObject{{"text", JSONValue("hi")}, {"type", JSONValue("image")}}};
    EXPECT_EQ(encodeValueJSON(part), R"({"type":"image","text":"hi"})");
    // Decoding never puts a known member among the kept ones.
    const auto decoded = decodeValue<AnthropicMessagesRequestMessageContentVariant2item>(
        json(R"({"Type":"x","type":"text","text":"hi"})"));
    EXPECT_EQ(decoded.type, "text");
    EXPECT_EQ(decoded.additionalProperties.keys(), (QStringList{"Type", "text"}));
}

TEST(PlatformRecords, EqualityFollowsListOrderNotMapOrder)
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
        return decodeValue<Notification>(parseJSON(QString::fromUtf8(notification).arg(QLatin1String(inner)).toUtf8()));
    };
    EXPECT_EQ(withData("null"), withData("null"));
    EXPECT_NE(withData("null"), withData("2"));
}

TEST(PlatformRecords, ValuesThatLookAlikeAreNotEqual)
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

TEST(PlatformRecords, ObjectiveTreesNestToAnyDepth)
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
