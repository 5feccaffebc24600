// The coding rules shared by every platform record, checked once on a few
// representative records: requiredness and null, wrong JSON types, whole
// numbers, exact key matching, unknown members kept or dropped, the path in
// decoding errors, round trips, equality and hashing, open string values.

#include "sdk/core/RecordCodec.h"
#include "sdk/schema/Agents.h"
#include "sdk/schema/Conversations.h"
#include "sdk/schema/Files.h"
#include "sdk/schema/Identity.h"
#include "sdk/schema/Projects.h"
#include "sdk/schema/Runs.h"
#include "sdk/schema/Workspaces.h"
#include "tests/support/Decoding.h"

#include <QtCore/QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vrax;

namespace {

using velkotest::decodes;
using velkotest::json;

template <class T>
QByteArray roundTrip(const char *text)
{
    return encodeValueJSON(decodeValue<T>(json(text)));
}

template <class T>
DecodingError decodeFailure(const QByteArray &text)
{
    try {
        decodeValue<T>(json(text));
    } catch (const DecodingError &e) {
        return e;
    }
    ADD_FAILURE() << "decoded without error: " << text.constData();
    return {};
}

const char *kEntry = R"({"message_id":"m1","role":"assistant","content":[{"type":"text","text":"hi"}],)"
                     R"("run_id":"r1","timestamp":"2026-01-02T03:04:05Z","tool_calls":[{"id":"t1","name":"search",)"
                     R"("status":"done","duration_ms":12}],"cost_usd":0.25,"from_todo":false})";

} // namespace

TEST(RecordCoding, RoundTripKeepsValuesAndWritesDeclarationOrder)
{
    // Members arrive out of order and with one the record does not know.
    const char *shuffled =
        R"({"from_todo":false,"cost_usd":0.25,"extra":1,"timestamp":"2026-01-02T03:04:05Z",)"
        R"("tool_calls":[{"duration_ms":12,"status":"done","name":"search","id":"t1"}],)"
        R"("run_id":"r1","content":[{"type":"text","text":"hi"}],"role":"assistant","message_id":"m1"})";
    const auto entry = decodeValue<ConversationEntry>(json(shuffled));
    EXPECT_EQ(entry.messageId, "m1");
    EXPECT_EQ(entry.role, PublicSessionViewMessageRole::assistant());
    ASSERT_TRUE(entry.toolCalls);
    EXPECT_EQ(entry.toolCalls->at(0).durationMs, 12);
    EXPECT_EQ(entry.costUsd, 0.25);
    EXPECT_EQ(entry.fromTodo, false);
    EXPECT_FALSE(entry.thinking);
    EXPECT_EQ(encodeValueJSON(entry), QByteArray(kEntry));
    EXPECT_EQ(decodeValue<ConversationEntry>(json(kEntry)), entry);
}

TEST(RecordCoding, OptionalNullOrMissingIsAbsentAndNeverWritten)
{
    const auto a = decodeValue<ConversationEntryToolCall>(
        json(R"({"id":"t","name":"n","status":"done","input":null,"output":null,"error":null})"));
    const auto b = decodeValue<ConversationEntryToolCall>(json(R"({"id":"t","name":"n","status":"done"})"));
    EXPECT_FALSE(a.input);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(encodeValueJSON(a), QByteArray(R"({"id":"t","name":"n","status":"done"})"));

    // A record with no required fields and nothing present is the empty object.
    EXPECT_EQ(roundTrip<ConversationEntryRunMetrics>("{}"), "{}");
    EXPECT_EQ(encodeValueJSON(CoreMemoryBlock{}), "{}");
}

TEST(RecordCoding, RequiredKeysMustBePresentAndNotNull)
{
    struct Case
    {
        const char *json;
        DecodingError::Kind kind;
        QStringList path;
    };
    const Case cases[] = {
        {R"({"deleted":true})", DecodingError::Kind::KeyNotFound, {"session_id"}},
        {R"({"deleted":true,"session_id":null})", DecodingError::Kind::ValueNotFound, {"session_id"}},
        // Exact matching: a different case or a blank selects no key.
        {R"({"deleted":true,"Session_id":"s"})", DecodingError::Kind::KeyNotFound, {"session_id"}},
        {R"({"deleted":true,"session_id ":"s"})", DecodingError::Kind::KeyNotFound, {"session_id"}},
        {R"({"deleted":"true","session_id":"s"})", DecodingError::Kind::TypeMismatch, {"deleted"}},
        {R"(["deleted"])", DecodingError::Kind::TypeMismatch, {}},
        {R"(null)", DecodingError::Kind::TypeMismatch, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const DecodingError e = decodeFailure<CloseSessionResponse>(c.json);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.codingPath, c.path);
    }
}

TEST(RecordCoding, ValuesOfTheWrongTypeFailEvenInOptionalFields)
{
    // Each case breaks one field of an otherwise valid tool call.
    struct Case
    {
        const char *member;
        DecodingError::Kind kind;
    };
    const Case cases[] = {
        {R"("input":{"q":1})", DecodingError::Kind::TypeMismatch},     // text field, object
        {R"("input":12)", DecodingError::Kind::TypeMismatch},          // text field, number: not converted
        {R"("duration_ms":"12")", DecodingError::Kind::TypeMismatch},  // Int field, string
        {R"("duration_ms":12.5)", DecodingError::Kind::DataCorrupted}, // Int field, fraction
        {R"("duration_ms":9223372036854775808)", DecodingError::Kind::DataCorrupted},  // 2^63
        {R"("duration_ms":-9223372036854775809)", DecodingError::Kind::DataCorrupted}, // rounds to -2^63
        {R"("duration_ms":-9.3e18)", DecodingError::Kind::DataCorrupted},
        {R"("duration_ms":1e300)", DecodingError::Kind::DataCorrupted},
        {R"("duration_ms":true)", DecodingError::Kind::TypeMismatch},
        {R"("status":7)", DecodingError::Kind::TypeMismatch}, // open string value, number
        {R"("status":{"raw":"done"})", DecodingError::Kind::TypeMismatch},
    };
    for (const Case &c : cases) {
        const QByteArray text = QByteArray(R"({"id":"t","name":"n","status":"done",)") + c.member + "}";
        SCOPED_TRACE(text.constData());
        const DecodingError e = decodeFailure<ConversationEntryToolCall>(text.constData());
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.codingPath.size(), 1);
    }
    // A Bool takes only true or false.
    EXPECT_EQ(decodeFailure<LogoutResponse>(R"({"ok":1})").kind, DecodingError::Kind::TypeMismatch);
    EXPECT_EQ(decodeFailure<LogoutResponse>(R"({"ok":"true"})").kind, DecodingError::Kind::TypeMismatch);
    // Arrays and free-form objects check their own shape and their elements.
    EXPECT_EQ(decodeFailure<BulkDeleteSessionsResponse>(R"({"deleted":1,"failed":"s1"})").codingPath,
              QStringList{"failed"});
    EXPECT_EQ(decodeFailure<BulkDeleteSessionsResponse>(R"({"deleted":1,"failed":["a",null]})").codingPath,
              (QStringList{"failed", "1"}));
    EXPECT_EQ(decodeFailure<BulkDeleteSessionsResponse>(R"({"deleted":1,"failed":["a",2]})").codingPath,
              (QStringList{"failed", "1"}));
    EXPECT_EQ(decodeFailure<CreateSessionRequest>(R"({"agent_id":"a","metadata":[1]})").codingPath,
              QStringList{"metadata"});
}

TEST(RecordCoding, IntTakesEveryWholeNumberWithin64BitsExactly)
{
    const auto limits = decodeValue<GetRunResponseResourceLimits>(
        json(R"({"max_duration_ms":9223372036854775807,"max_steps":-9223372036854775808,)"
             R"("max_tool_calls":9007199254740993,"max_tokens_per_run":2.0,"max_cost_usd":5})"));
    EXPECT_EQ(limits.maxDurationMs, std::numeric_limits<qint64>::max());
    EXPECT_EQ(limits.maxSteps, std::numeric_limits<qint64>::min());
    EXPECT_EQ(limits.maxToolCalls, 9007199254740993LL); // above 2^53: no rounding
    EXPECT_EQ(limits.maxTokensPerRun, 2);
    EXPECT_EQ(limits.maxCostUsd, 5.0); // a Double takes any number
    EXPECT_EQ(encodeValueJSON(limits), R"({"max_duration_ms":9223372036854775807,"max_steps":-9223372036854775808,)"
                                       R"("max_tool_calls":9007199254740993,"max_tokens_per_run":2,"max_cost_usd":5})");
}

TEST(RecordCoding, DoubleTakesAnyNumberADoubleCanHold)
{
    struct Case
    {
        const char *number;
        double value;
    };
    const Case cases[] = {
        {"12", 12.0},
        {"-0.5", -0.5},
        {"1e-400", 0.0},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"123456789012345678901234567890", 1.2345678901234568e29}, // beyond 64 bits: rounded
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        const auto metrics =
            decodeValue<ConversationEntryRunMetrics>(json(QByteArray(R"({"duration_ms":)") + c.number + "}"));
        EXPECT_EQ(metrics.durationMs, c.value);
    }
    // Too large for a double: a free-form value holds it as an infinity, a
    // Double field refuses it (it could not be written back).
    for (const char *number : {"1e400", "-1e400"}) {
        SCOPED_TRACE(number);
        const DecodingError e =
            decodeFailure<ConversationEntryRunMetrics>(QByteArray(R"({"duration_ms":)") + number + "}");
        EXPECT_EQ(e.kind, DecodingError::Kind::DataCorrupted);
        EXPECT_EQ(e.codingPath, QStringList{"duration_ms"});
    }
    // The same held by a free-form value made in code.
    JSONObject object{{"duration_ms", JSONValue::fromDouble(std::numeric_limits<double>::infinity())}};
    try {
        decodeValue<ConversationEntryRunMetrics>(JSONValue(object));
        ADD_FAILURE() << "an infinity read as a Double";
    } catch (const DecodingError &e) {
        EXPECT_EQ(e.kind, DecodingError::Kind::DataCorrupted);
        EXPECT_EQ(e.codingPath, QStringList{"duration_ms"});
    }
}

TEST(RecordCoding, ErrorsNameThePathThroughNestedRecordsAndArrays)
{
    const char *reply = R"({"messages":[],"total":2,"items":[)"
                        R"({"message_id":"a","role":"user","content":"x","run_id":"r","timestamp":"t"},)"
                        R"({"message_id":"b","role":"user","content":"x","run_id":"r","timestamp":"t",)"
                        R"("tool_calls":[{"id":"t","name":"n"}]}]})";
    const DecodingError e = decodeFailure<GetSessionMessagesResponse>(reply);
    EXPECT_EQ(e.kind, DecodingError::Kind::KeyNotFound);
    EXPECT_EQ(e.codingPath, (QStringList{"items", "1", "tool_calls", "0", "status"}));

    // The same through a typed list at the top and an optional nested record.
    const DecodingError f = decodeFailure<QList<GetRunResponse>>(
        R"([{"run_id":"r","tenant_id":"t","agent_id":"a","status":"queued","created_at":"c",)"
        R"("resource_limits":{"max_steps":2.5}}])");
    EXPECT_EQ(f.codingPath, (QStringList{"0", "resource_limits", "max_steps"}));
}

TEST(RecordCoding, RequiredJSONValueReadsNullAsAValueOptionalAsAbsent)
{
    const auto entry = decodeValue<ConversationEntry>(
        json(R"({"message_id":"m","role":"user","content":null,"run_id":"r","timestamp":"t"})"));
    EXPECT_TRUE(entry.content.isNull());
    EXPECT_EQ(encodeValueJSON(entry),
              R"({"message_id":"m","role":"user","content":null,"run_id":"r","timestamp":"t"})");
    EXPECT_EQ(
        decodeFailure<ConversationEntry>(R"({"message_id":"m","role":"user","run_id":"r","timestamp":"t"})").codingPath,
        QStringList{"content"});

    const auto resume = decodeValue<ResumeRunRequest>(json(R"({"response":null})"));
    EXPECT_FALSE(resume.response);
    // Set in code, a present null is written as null.
    EXPECT_EQ(encodeValueJSON(ResumeRunRequest{std::nullopt, JSONValue(nullptr)}), R"({"response":null})");
    EXPECT_EQ(encodeValueJSON(ResumeRunRequest{ResumeRunRequestInput{}, std::nullopt}), R"({"input":{}})");
}

TEST(RecordCoding, ContentKeepsEveryJSONShape)
{
    for (const char *content : {R"("text")", "12.5", R"([{"a":[1,null]},true])", R"({"b":{"c":"d"}})"}) {
        const QByteArray text =
            QByteArray(R"({"message_id":"m","role":"user","content":)") + content + R"(,"run_id":"r","timestamp":"t"})";
        SCOPED_TRACE(text.constData());
        EXPECT_EQ(roundTrip<ConversationEntry>(text.constData()), text);
    }
}

TEST(RecordCoding, UnknownMembersAreDroppedByPlainRecords)
{
    EXPECT_EQ(roundTrip<CloseSessionResponse>(R"({"deleted":true,"session_id":"s","Deleted":false,"x":{"y":1}})"),
              R"({"deleted":true,"session_id":"s"})");
}

TEST(RecordCoding, RecordsThatKeepUnknownMembersWriteThemBackAfterTheirFields)
{
    const char *text = R"({"kept":{"nested":[1,null]},"response":"done","UI":null,"response ":"x",)"
                       R"("truncated":false,"zero":null})";
    const auto output = decodeValue<RunOutput>(json(text));
    EXPECT_EQ(output.response, "done");
    EXPECT_EQ(output.truncated, false);
    // Names that differ from a known key by case or a blank are unknown members.
    EXPECT_EQ(output.additionalProperties.keys(), (QStringList{"kept", "UI", "response ", "zero"}));
    EXPECT_TRUE(output.additionalProperties.value("zero")->isNull());
    EXPECT_EQ(encodeValueJSON(output), R"({"response":"done","truncated":false,"kept":{"nested":[1,null]},)"
                                       R"("UI":null,"response ":"x","zero":null})");

    // A known member that is null is dropped; it never enters the kept members.
    const auto dropped = decodeValue<RunOutput>(json(R"({"response":null,"other":1})"));
    EXPECT_FALSE(dropped.response);
    EXPECT_EQ(dropped.additionalProperties.keys(), QStringList{"other"});

    // A wrong type under a known key fails; the same value under another key is kept.
    EXPECT_EQ(decodeFailure<RunOutput>(R"({"truncated":"yes"})").codingPath, QStringList{"truncated"});
    EXPECT_EQ(decodeValue<RunOutput>(json(R"({"Truncated":"yes"})")).additionalProperties.size(), 1);

    // A kept member under the name of a present field does not write the key twice.
    RunOutput clash;
    clash.response = "typed";
    clash.additionalProperties.insert("response", JSONValue("kept"));
    EXPECT_EQ(encodeValueJSON(clash), R"({"response":"typed"})");
}

TEST(RecordCoding, EqualityAndHashingFollowTheFields)
{
    const auto base = decodeValue<CreateProjectRequest>(json(R"({"name":"p"})"));
    const auto emptyText = decodeValue<CreateProjectRequest>(json(R"({"name":"p","description":""})"));
    const auto emptyList = decodeValue<CreateProjectRequest>(json(R"({"name":"p","file_ids":[]})"));
    const auto reordered = decodeValue<CreateProjectRequest>(json(R"({"name":"p","file_ids":["b","a"]})"));
    const auto ordered = decodeValue<CreateProjectRequest>(json(R"({"name":"p","file_ids":["a","b"]})"));
    EXPECT_NE(base, emptyText);    // absent differs from an empty text
    EXPECT_NE(base, emptyList);    // and from an empty array
    EXPECT_NE(ordered, reordered); // arrays compare in order
    EXPECT_EQ(encodeValueJSON(emptyList), R"({"name":"p","file_ids":[]})");

    // Maps compare and hash whatever their member order.
    const auto m1 = decodeValue<CreateSessionRequest>(json(R"({"agent_id":"a","metadata":{"x":1,"y":[true]}})"));
    const auto m2 = decodeValue<CreateSessionRequest>(json(R"({"metadata":{"y":[true],"x":1.0},"agent_id":"a"})"));
    EXPECT_EQ(m1, m2);
    EXPECT_EQ(qHash(m1), qHash(m2));
    const auto m3 = decodeValue<CreateSessionRequest>(json(R"({"agent_id":"a","metadata":{"x":2,"y":[true]}})"));
    EXPECT_NE(m1, m3);

    // Kept members take part in equality and hashing.
    const auto k1 = decodeValue<AgentMetadata>(json(R"({"a":1,"b":2})"));
    const auto k2 = decodeValue<AgentMetadata>(json(R"({"b":2,"a":1})"));
    const auto k3 = decodeValue<AgentMetadata>(json(R"({"a":1,"b":3})"));
    EXPECT_EQ(k1, k2);
    EXPECT_EQ(qHash(k1, 7), qHash(k2, 7));
    EXPECT_NE(k1, k3);

    // Records work as keys of Qt's hashed containers; -0 and +0 are one key.
    GetRunResponseResourceLimits zero, negativeZero;
    zero.maxCostUsd = 0.0;
    negativeZero.maxCostUsd = -0.0;
    EXPECT_EQ(zero, negativeZero);
    QSet<GetRunResponseResourceLimits> set{zero, negativeZero, GetRunResponseResourceLimits{}};
    EXPECT_EQ(set.size(), 2);
}

TEST(RecordCoding, OpenStringValuesKeepAnyText)
{
    const auto call = decodeValue<ConversationEntryToolCall>(json(R"({"id":"t","name":"n","status":"Skipped "})"));
    EXPECT_EQ(call.status.rawValue(), "Skipped ");
    for (const auto &known : ConversationEntryToolCallStatus::allValues())
        EXPECT_NE(call.status, known);
    EXPECT_EQ(encodeValueJSON(call), R"({"id":"t","name":"n","status":"Skipped "})");

    EXPECT_EQ(call.status, ConversationEntryToolCallStatus("Skipped "));
    EXPECT_EQ(ConversationEntryToolCallStatus::done(), "done");
    EXPECT_EQ(qHash(ConversationEntryToolCallStatus::done()), qHash(ConversationEntryToolCallStatus("done")));

    QStringList raw;
    for (const auto &value : RunStatus::allValues())
        raw << value.rawValue();
    EXPECT_EQ(raw, (QStringList{"queued", "running", "completed", "failed", "cancelled", "timeout", "guardrail_blocked",
                                "paused", "awaiting_approval", "awaiting_input", "auth_required", "rejected"}));
    // Constants of values that are not identifiers follow the one naming rule.
    EXPECT_EQ(AccountExportFormat::velkoExportV1().rawValue(), "velko.export.v1");
    EXPECT_EQ(RunStatus::guardrailBlocked().rawValue(), "guardrail_blocked");
}

TEST(RecordCoding, DecodingIntoAUsedRecordStartsAfresh)
{
    auto call = decodeValue<ConversationEntryToolCall>(json(R"({"id":"t","name":"n","status":"done","error":"e"})"));
    decodeJSON(json(R"({"id":"u","name":"n","status":"done"})"), call);
    EXPECT_FALSE(call.error);
    EXPECT_EQ(call.id, "u");

    // Nested records, lists and kept members are replaced, never merged.
    auto genome = decodeValue<DropGenome>(json(R"({"v":1,"archetype":"a","silhouette":{"tip":1},"motion":{},)"
                                               R"("affect":{},"signature_pose":"p"})"));
    decodeJSON(json(R"({"v":2,"archetype":"a","silhouette":{"width":2},"motion":{},"affect":{},"signature_pose":"p"})"),
               genome);
    EXPECT_FALSE(genome.silhouette.tip);
    auto metadata = decodeValue<AgentMetadata>(json(R"({"a":1,"ui":{}})"));
    decodeJSON(json(R"({"b":2})"), metadata);
    EXPECT_EQ(metadata.additionalProperties.keys(), QStringList{"b"});
    EXPECT_FALSE(metadata.ui);
    auto counts = decodeValue<QMap<QString, qint64>>(json(R"({"a":1})"));
    codec::Codec<QMap<QString, qint64>>::decode(json(R"({"b":2})"), &counts);
    EXPECT_EQ(counts.keys(), QStringList{"b"});
}

TEST(RecordCoding, NumbersThatCannotBeWrittenFailTheEncode)
{
    ConversationEntryRunMetrics metrics;
    metrics.durationMs = std::nan("");
    EXPECT_THROW(encodeValueJSON(metrics), EncodingError);
    metrics.durationMs = std::numeric_limits<double>::infinity();
    EXPECT_THROW(encodeValueJSON(metrics), EncodingError);
}

TEST(RecordCoding, KeywordFieldsAreMangledButKeepTheirKey)
{
    PatchTenantRequest request;
    request.public_ = true;
    EXPECT_EQ(encodeValueJSON(request), R"({"public":true})");
    EXPECT_EQ(decodeValue<PatchTenantRequest>(json(R"({"public":false})")).public_, false);
}

TEST(RecordCoding, ValuesOutsideRecordsFollowTheSameRules)
{
    // Typed maps: every member reads as its type; the failing member is named.
    using Counts = QMap<QString, qint64>;
    EXPECT_EQ(decodeValue<Counts>(json(R"({"b":2,"a":1})")), (Counts{{"a", 1}, {"b", 2}}));
    EXPECT_EQ(encodeValueJSON(Counts{{"a", 1}}), R"({"a":1})");
    try {
        decodeValue<Counts>(json(R"({"a":1,"b":1.5})"));
        ADD_FAILURE() << "a fraction read as an Int";
    } catch (const DecodingError &e) {
        EXPECT_EQ(e.codingPath, QStringList{"b"});
    }
    EXPECT_THROW(decodeValue<Counts>(json(R"({"a":null})")), DecodingError);

    // A reply of a bare list or an optional value.
    EXPECT_EQ(decodeValue<QList<RunStatus>>(json(R"(["queued","held"])")),
              (QList<RunStatus>{RunStatus::queued(), RunStatus("held")}));
    EXPECT_FALSE(decodeValue<std::optional<CloseSessionResponse>>(json("null")));
    EXPECT_THROW(decodeValue<CloseSessionResponse>(json("null")), DecodingError);
    EXPECT_THROW(decodeValue<CloseSessionResponse>(QByteArray("{\"deleted\":tru")), DecodingError);
}

TEST(RecordCoding, HandWrittenTypesCodeThroughTheSameTemplates)
{
    // A file part's JSON form is written by hand; lists of it, and failures
    // inside it, behave as those of any generated record.
    const char *text = R"([{"filename":"a.txt","data":"aGk="},{"filename":"b","contentType":"text/plain","data":""}])";
    const auto parts = decodeValue<QList<FilePart>>(json(text));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].data, "hi");
    EXPECT_EQ(parts[1].contentType, "text/plain");
    EXPECT_EQ(encodeValueJSON(parts), text);
    EXPECT_EQ(qHash(parts[0]), qHash(decodeValue<FilePart>(json(R"({"data":"aGk=","filename":"a.txt"})"))));
    const DecodingError e =
        decodeFailure<QList<FilePart>>(R"([{"filename":"a","data":""},{"filename":"b","data":"%%"}])");
    EXPECT_EQ(e.kind, DecodingError::Kind::DataCorrupted);
    EXPECT_EQ(e.codingPath, (QStringList{"1", "data"}));
}
