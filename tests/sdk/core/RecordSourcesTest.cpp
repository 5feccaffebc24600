// Records decode from two sources: straight from the parsed document (the
// reply path, decodeValue<T>(bytes)) and from a JSONValue tree. Every case
// here runs through both and must give the same record, written back as the
// same bytes, or the same error; and a record written straight to bytes must
// give the text of writing its tree.

#include "sdk/core/RecordCodec.h"
#include "sdk/schema/Agents.h"
#include "sdk/schema/Conversations.h"
#include "sdk/schema/Files.h"
#include "sdk/schema/Identity.h"
#include "sdk/schema/Projects.h"
#include "sdk/schema/Runs.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace vrax;

namespace {

struct Outcome
{
    bool decoded = false;
    QByteArray written;     // the record written straight to bytes
    QByteArray writtenTree; // the record's tree, written
    DecodingError::Kind kind = DecodingError::Kind::DataCorrupted;
    QStringList path;
    QString message;
};

template <class T>
Outcome decodeThrough(const QByteArray &text, bool fromDocument)
{
    Outcome out;
    try {
        const T value = fromDocument ? decodeValue<T>(text) : decodeValue<T>(parseJSON(text));
        out.decoded = true;
        out.written = encodeValueJSON(value);
        out.writtenTree = writeJSON(encodeValue(value));
    } catch (const DecodingError &e) {
        out.kind = e.kind;
        out.path = e.codingPath;
        out.message = e.debugDescription;
    }
    return out;
}

struct Case
{
    const char *name;
    QByteArray json;
    std::function<Outcome(const QByteArray &, bool)> decode;
    bool decodes;
};

template <class T>
Case as(const char *name, QByteArray json, bool decodes = true)
{
    return Case{name, std::move(json), &decodeThrough<T>, decodes};
}

const QByteArray kEntry =
    R"({"message_id":"m1","role":"assistant","content":[{"type":"text","text":"hi"}],)"
    R"("run_id":"r1","timestamp":"2026-01-02T03:04:05Z","tool_calls":[{"id":"t1","name":"search",)"
    R"("status":"done","duration_ms":12}],"cost_usd":0.25,"from_todo":false})";
const QByteArray kHuge = "123456789012345678901234567890"; // sends a document to the fallback reader

} // namespace

TEST(RecordSources, DocumentAndTreeDecodeAlike)
{
    using Entry = ConversationEntry;
    using Call = ConversationEntryToolCall;
    using Metrics = ConversationEntryRunMetrics;
    using Limits = GetRunResponseResourceLimits;
    const Case cases[] = {
        as<Entry>("whole entry", kEntry),
        as<Entry>("members out of order, one unknown",
                  R"({"from_todo":false,"extra":{"a":[1]},"timestamp":"t","run_id":"r","content":null,)"
                  R"("role":"user","message_id":"m"})"),
        as<Call>("optional nulls", R"({"id":"t","name":"n","status":"done","input":null,"error":null})"),
        as<Call>("open string value kept", R"({"id":"t","name":"n","status":"Skipped "})"),
        as<Call>("text outside ASCII", R"({"id":"caf\u00e9 \ud83d\ude00","name":"日本語","status":"done"})"),
        as<Call>("duplicate member: the last wins", R"({"id":"a","name":"n","status":"done","id":"b"})"),
        as<Call>("duplicate null then value", R"({"id":null,"name":"n","status":"done","id":"b"})"),
        as<Call>("required key missing", R"({"id":"t","status":"done"})", false),
        as<Call>("required key null", R"({"id":"t","name":null,"status":"done"})", false),
        as<Call>("wrong type in an optional field", R"({"id":"t","name":"n","status":"done","duration_ms":"1"})",
                 false),
        as<Call>("open string of the wrong type", R"({"id":"t","name":"n","status":3})", false),
        as<Call>("not an object", R"(["id"])", false),
        as<Call>("case differs: unknown", R"({"ID":"t","id":"t","name":"n","status":"done"})"),
        as<Call>("a name led by U+FEFF is another name", R"({"id":"t","\ufeffid":"x","name":"n","status":"done"})"),
        as<Call>("composed and decomposed key", "{\"id\":\"t\",\"name\":\"n\",\"status\":\"done\",\"e\xcc\x81\":1}"),
        as<Limits>("Int limits", R"({"max_duration_ms":9223372036854775807,"max_steps":-9223372036854775808,)"
                                 R"("max_tool_calls":9007199254740993,"max_tokens_per_run":2.0,"max_cost_usd":5})"),
        as<Limits>("Int zero and negative zero", R"({"max_steps":0,"max_tool_calls":-0,"max_cost_usd":-0})"),
        as<Limits>("Int beyond 64 bits", R"({"max_steps":9223372036854775808})", false),
        as<Limits>("Int with a fraction", R"({"max_steps":1.5})", false),
        as<Limits>("Int of the wrong type", R"({"max_steps":true})", false),
        as<Limits>("Int from the fallback reader", R"({"max_steps":)" + kHuge + "}", false),
        as<Limits>("fallback document", R"({"max_steps":2,"x":)" + kHuge + "}"),
        as<Metrics>("Double values", R"({"duration_ms":1e-400,"total_cost_usd":-0.0,"steps_count":3})"),
        as<Metrics>("Double whole and large", R"({"duration_ms":1e15,"total_cost_usd":18446744073709551615})"),
        as<Metrics>("Double too large", R"({"duration_ms":1e400})", false),
        as<Metrics>("optional Double null", R"({"duration_ms":null})"),
        as<CreateSessionRequest>("free-form metadata",
                                 R"({"agent_id":"a","metadata":{"x":-0,"y":[true,null,{"z":"\u00e9"}],"x":2}})"),
        as<CreateSessionRequest>("free-form of the wrong type", R"({"agent_id":"a","metadata":[1]})", false),
        as<ResumeRunRequest>("required JSONValue null", R"({"response":null})"),
        as<RunOutput>("kept members",
                      R"({"kept":{"nested":[1,null]},"response":"done","UI":null,"response ":"x","zero":null,)"
                      R"("kept":2})"),
        as<RunOutput>("kept member of the wrong type under a known key", R"({"truncated":"yes"})", false),
        as<AgentMetadata>("nested records and kept members", R"({"a":1,"ui":{}})"),
        as<DropGenome>("nested required record missing", R"({"v":1,"archetype":"a","silhouette":{"tip":1}})", false),
        as<CreateProjectRequest>("list of strings", R"({"name":"p","file_ids":["b","a"]})"),
        as<CreateProjectRequest>("null inside a list", R"({"name":"p","file_ids":["a",null]})", false),
        as<CreateProjectRequest>("wrong type inside a list", R"({"name":"p","file_ids":["a",1]})", false),
        as<GetSessionMessagesResponse>("error deep inside lists",
                                       R"({"items":[)" + kEntry + "," + QByteArray(kEntry).replace("\"t1\"", "7")
                                           + R"(],"total":2,"has_more":false})",
                                       false),
        as<QMap<QString, qint64>>("map", R"({"b":2,"a":1})"),
        as<QMap<QString, qint64>>("map with a duplicate", R"({"a":null,"a":1})"),
        as<QMap<QString, qint64>>("map with a bad value", R"({"a":1,"b":1.5})", false),
        as<QMap<QString, qint64>>("map with a null value", R"({"a":null})", false),
        as<QList<RunStatus>>("list of open strings", R"(["queued","held"])"),
        as<std::optional<CloseSessionResponse>>("top-level optional null", "null"),
        as<std::optional<CloseSessionResponse>>("top-level optional", R"({"deleted":true,"session_id":"s"})"),
        as<CloseSessionResponse>("top-level null", "null", false),
        as<CloseSessionResponse>("malformed", R"({"deleted":tru)", false),
        as<QList<FilePart>>(
            "hand-written hook",
            R"([{"filename":"a.txt","data":"aGk="},{"filename":"b","contentType":"text/plain","data":""}])"),
        as<QList<FilePart>>("failure inside a hook", R"([{"filename":"a","data":""},{"filename":"b","data":"%%"}])",
                            false),
        as<JSONValue>("free-form document", R"({"a":[-0,0.5,"x"],"b":null})"),
        as<QString>("top-level string", R"("caf\u00e9")"),
        as<qint64>("top-level negative zero", "-0"),
        as<double>("top-level negative zero as a Double", "-0"),
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome document = c.decode(c.json, true);
        const Outcome tree = c.decode(c.json, false);
        EXPECT_EQ(document.decoded, c.decodes) << document.message.toStdString();
        EXPECT_EQ(document.decoded, tree.decoded);
        EXPECT_EQ(document.written, tree.written);
        EXPECT_EQ(document.written, document.writtenTree);
        EXPECT_EQ(tree.written, tree.writtenTree);
        EXPECT_EQ(document.kind, tree.kind);
        EXPECT_EQ(document.path, tree.path);
        EXPECT_EQ(document.message, tree.message);
    }
}

// Writing straight to bytes fails where writing the tree fails, with the
// same path and message.
TEST(RecordSources, EncodingFailuresMatchTheTree)
{
    ConversationEntryRunMetrics metrics;
    metrics.durationMs = std::numeric_limits<double>::infinity();
    GetSessionMessagesResponse reply;
    ConversationEntry entry = decodeValue<ConversationEntry>(kEntry);
    entry.runMetrics = metrics;
    reply.items = {entry, entry};
    reply.items[0].runMetrics.reset();
    reply.total = 2;
    reply.hasMore = false;

    QStringList paths[2];
    QString messages[2];
    for (int straight = 0; straight < 2; ++straight) {
        try {
            if (straight)
                encodeValueJSON(reply);
            else
                writeJSON(encodeValue(reply));
            ADD_FAILURE() << "an infinity was written";
        } catch (const EncodingError &e) {
            paths[straight] = e.codingPath;
            messages[straight] = e.debugDescription;
        }
    }
    EXPECT_EQ(paths[1], (QStringList{"items", "1", "run_metrics", "duration_ms"}));
    EXPECT_EQ(paths[0], paths[1]);
    EXPECT_EQ(messages[0], messages[1]);

    // Kept members under the name of a present field, and map keys that are
    // one name under canonical equivalence, give the tree's text too.
    RunOutput clash;
    clash.response = "typed";
    clash.additionalProperties.insert("response", JSONValue("kept"));
    clash.additionalProperties.insert("other", JSONValue(1));
    EXPECT_EQ(encodeValueJSON(clash), writeJSON(encodeValue(clash)));
    const QMap<QString, qint64> equivalent{{QStringLiteral("\u00e9"), 1}, {QStringLiteral("e\u0301"), 2}};
    EXPECT_EQ(encodeValueJSON(equivalent), writeJSON(encodeValue(equivalent)));
}

// An optional written on its own while absent is null, as null reads back
// as absent; it used to be read through an empty optional.
TEST(RecordSources, AbsentTopLevelOptionalWritesNull)
{
    const std::optional<CloseSessionResponse> none;
    EXPECT_EQ(encodeValueJSON(none), QByteArray("null"));
    EXPECT_EQ(writeJSON(encodeValue(none)), QByteArray("null"));
    EXPECT_FALSE(decodeValue<std::optional<CloseSessionResponse>>(encodeValueJSON(none)).has_value());
    const std::optional<QList<ConversationEntryRunMetrics>> noList;
    EXPECT_EQ(encodeValueJSON(noList), QByteArray("null"));
}
