// The conversation's own reading of the run event stream against the
// library's records of the same events: on one set of platform bodies both
// find the same sequence number and payload, and a body the records refuse
// for a member of the wrong kind is one the conversation reads as absent.
#include "app/conversations/DecodedRunEvent.h"
#include "sdk/core/DecodingError.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONWriter.h"
#include "sdk/core/ServerEvent.h"
#include "sdk/schema/types/RunStreamDone.h"
#include "sdk/schema/types/RunStreamEvent.h"
#include "tests/support/FixtureFiles.h"

#include <gtest/gtest.h>

using velko::DecodedRunEvent;
using velko::RunEvent;

namespace {

DecodedRunEvent appReadingOf(const QString &name, const QByteArray &body)
{
    return DecodedRunEvent::decode(vrax::ServerEvent{std::nullopt, name, QString::fromUtf8(body), std::nullopt});
}

std::optional<vrax::RunStreamEvent> recordReadingOf(const QByteArray &body)
{
    try {
        vrax::RunStreamEvent event;
        vrax::decodeJSON(vrax::parseJSON(body), event);
        return event;
    } catch (const vrax::DecodingError &) {
        return std::nullopt;
    }
}

} // namespace

TEST(RunEventRecords, TheConversationAndTheRecordsReadOneStreamAlike)
{
    const struct
    {
        const char *name;
        QByteArray body;
        bool recordReads;
    } cases[] = {
        {"run.started",
         R"({"event_id":"e1","run_id":"r","type":"run.started","seq":7,"payload":{},"timestamp":"t","stream_type":"lifecycle"})",
         true},
        {"llm.chunk",
         R"({"event_id":"e2","tenant_id":null,"run_id":"r","type":"llm.chunk","seq":8,"payload":{"chunk_type":"thinking","delta":"Hm"},"timestamp":"t","stream_type":"assistant","_chunk_id":"c","_chunk_index":0,"extra":true})",
         true},
        {"run.step_started",
         R"({"event_id":"e3","run_id":"r","type":"run.step_started","seq":9007199254740993,"payload":{"step_index":2},"timestamp":"t","stream_type":"lifecycle"})",
         true},
        {"tool.call",
         R"({"event_id":"e4","run_id":"r","type":"tool.call","seq":10,"payload":{"tool_name":"search"},"timestamp":"t","stream_type":"tool","trace_context":{}})",
         true},
        {"sensor.new_kind",
         R"({"event_id":"e5","run_id":"r","type":"sensor.new_kind","seq":11,"payload":{"x":null},"timestamp":"t","stream_type":"other"})",
         true},
        {"run.started",
         R"({"event_id":"e6","run_id":"r","type":"run.started","seq":"12","payload":{},"timestamp":"t","stream_type":"lifecycle"})",
         false},
        {"run.started",
         R"({"event_id":"e7","run_id":7,"type":"run.started","seq":13,"payload":{},"timestamp":"t","stream_type":"lifecycle"})",
         false},
        {"run.started",
         R"({"event_id":"e8","run_id":"r","type":"run.started","seq":1.5,"payload":{},"timestamp":"t","stream_type":"lifecycle"})",
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const DecodedRunEvent app = appReadingOf(QString::fromLatin1(c.name), c.body);
        const auto record = recordReadingOf(c.body);
        ASSERT_EQ(record.has_value(), c.recordReads);
        EXPECT_EQ(app.seq, record ? std::optional<qint64>(record->seq) : std::nullopt);
        if (!record)
            continue;
        EXPECT_EQ(record->type.rawValue(), QString::fromLatin1(c.name));
        if (const auto *chunk = app.event.getIf<RunEvent::Chunk>()) {
            EXPECT_EQ(chunk->delta, record->payload.value(QStringLiteral("delta"))->stringValue());
        }
        if (const auto *step = app.event.getIf<RunEvent::StepStarted>()) {
            EXPECT_EQ(step->index, record->payload.value(QStringLiteral("step_index"))->intValue());
        }
        if (const auto *tool = app.event.getIf<RunEvent::ToolActivity>()) {
            EXPECT_EQ(tool->names, QList<QString>{*record->payload.value(QStringLiteral("tool_name"))->stringValue()});
        }
    }
}

TEST(RunEventRecords, TheEndOfAStreamReadsAlike)
{
    const QByteArray body = R"({"run_id":"r","status":"failed","error":"boom","stream_type":"lifecycle"})";
    vrax::RunStreamDone record;
    vrax::decodeJSON(vrax::parseJSON(body), record);
    const DecodedRunEvent app = appReadingOf(QStringLiteral("done"), body);
    const auto *done = app.event.getIf<RunEvent::Done>();
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->status.wireValue(), record.status.stringValue());
    ASSERT_TRUE(done->failure.has_value());
    EXPECT_EQ(done->failure->message, record.error->stringValue());
}

// The library's own cases of stream events, read by the conversation too: a
// body the records read gives the conversation the same sequence number, and
// one they refuse for a member of the wrong kind gives it none. (A body that
// lacks a member the records require still gives the conversation what it
// has: it reads the stream leniently.)
TEST(RunEventRecords, TheLibrarysStreamEventCasesReadAlike)
{
    int compared = 0;
    for (const velko::test::FixtureFile &file : velko::test::fixtureFiles(QStringLiteral("sdk/schema"))) {
        if (file.name != QLatin1String("runs"))
            continue;
        for (const vrax::JSONValue &row : velko::test::fixtureCases(file, QStringLiteral("decode"))) {
            const vrax::JSONObject &testCase = row.asObject();
            if (testCase.value(QStringLiteral("type"))->stringValue() != QLatin1String("RunStreamEvent"))
                continue;
            const QString error =
                testCase.value(QStringLiteral("error")).value_or(vrax::JSONValue()).stringValue().value_or(QString());
            if (error.startsWith(QLatin1String("key not found")) || error.startsWith(QLatin1String("value not found")))
                continue;
            const vrax::JSONValue input = *testCase.value(QStringLiteral("input"));
            SCOPED_TRACE(testCase.value(QStringLiteral("what"))->stringValue()->toStdString());
            const QByteArray body = vrax::writeJSON(input);
            const auto record = recordReadingOf(body);
            ASSERT_EQ(record.has_value(), error.isEmpty());
            const QString name = input.asObject().value(QStringLiteral("type"))->stringValue().value_or(QString());
            EXPECT_EQ(appReadingOf(name, body).seq, record ? std::optional<qint64>(record->seq) : std::nullopt);
            ++compared;
        }
    }
    EXPECT_GE(compared, 3);
}
