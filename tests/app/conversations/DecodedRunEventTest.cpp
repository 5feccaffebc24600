// The run event stream as the conversation reads it: each event name, bodies
// that cannot be read, and the sequence numbers that order them.
#include "app/conversations/DecodedRunEvent.h"
#include "app/conversations/LiveRun.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/ServerEvent.h"

#include <gtest/gtest.h>

#include <QtCore/QThread>

using velko::DecodedRunEvent;
using velko::PendingDecision;
using velko::RunEvent;
using velko::RunFailure;
using velko::RunStatusValue;
using RunKind = RunStatusValue::Kind;
using Chunk = RunEvent::ChunkKind;

namespace {

DecodedRunEvent decodeEvent(const char *name, const char *data)
{
    return DecodedRunEvent::decode(
        vrax::ServerEvent{std::nullopt, QString::fromLatin1(name), QString::fromUtf8(data), std::nullopt});
}

RunFailure failure(std::optional<QString> code, std::optional<QString> message, const char *details = nullptr)
{
    std::optional<vrax::JSONObject> d;
    if (details)
        d = vrax::parseJSON(QByteArray(details)).asObject();
    return RunFailure::make(code, message, d);
}

std::optional<QString> none = std::nullopt;

} // namespace

TEST(DecodedRunEvent, EachEventName)
{
    const auto call = velko::PendingToolCall::fromJSON(vrax::parseJSON(R"({"id": "c1", "name": "search"})"));
    const struct
    {
        const char *name;
        const char *data;
        RunEvent event;
        std::optional<qint64> seq;
    } cases[] = {
        {"connected", R"({"seq": 1, "status": "running"})", RunEvent::Connected{RunStatusValue(RunKind::running)}, 1},
        {"connected", R"({"status": "Running"})", RunEvent::Connected{RunStatusValue::unknown("Running")}, {}},
        {"run.started", R"({"seq": 2})", RunEvent::Started{}, 2},
        {"run.step_started", R"({"seq": 3, "payload": {"step_index": 2.7}})", RunEvent::StepStarted{2}, 3},
        {"run.step_started", R"({"payload": {"step_index": -1}})", RunEvent::StepStarted{-1}, {}},
        {"run.step_started", R"({"payload": {"step_index": "2"}})", RunEvent::StepStarted{}, {}},
        {"run.step_started", R"({"payload": {"step_index": 1e20}})", RunEvent::StepStarted{}, {}},
        {"llm.chunk",
         R"({"payload": {"chunk_type": "thinking", "delta": "Hm"}})",
         RunEvent::Chunk{Chunk::thinking, "Hm"},
         {}},
        {"llm.chunk",
         R"({"payload": {"chunk_type": "tool_call", "delta": "x"}})",
         RunEvent::Chunk{Chunk::toolCall, "x"},
         {}},
        {"llm.chunk", R"({"payload": {"chunk_type": "TOOL_CALL"}})", RunEvent::Chunk{Chunk::other, ""}, {}},
        {"llm.chunk", R"({"payload": {"chunk_type": 3, "delta": "Hi"}})", RunEvent::Chunk{Chunk::content, "Hi"}, {}},
        {"llm.chunk", R"({"payload": ["delta", "x"]})", RunEvent::Chunk{Chunk::content, ""}, {}},
        {"run.step_completed",
         R"({"payload": {"step_index": 1, "tool_names": ["a", 2, "b"]}})",
         RunEvent::StepCompleted{1, {"a", "b"}},
         {}},
        {"run.completed", R"({"payload": {"output": {"response": "Done."}}})", RunEvent::Completed{"Done."}, {}},
        {"run.completed", R"({"payload": {"output": "Done."}})", RunEvent::Completed{"Done."}, {}},
        {"run.completed", R"({"payload": {"output": {"response": 4}}})", RunEvent::Completed{}, {}},
        {"run.failed",
         R"({"error_code": "run_stalled", "payload": {"error_code": 5, "message": "n"}})",
         RunEvent::Failed{failure("run_stalled", "n")},
         {}},
        {"run.failed",
         R"({"payload": {"error": {"message": "m"}, "message": "n", "error_code": "BUDGET_EXCEEDED",
                           "error_details": {"limit_usd": 2}}})",
         RunEvent::Failed{failure("BUDGET_EXCEEDED", "m", R"({"limit_usd": 2})")},
         {}},
        {"step.act", R"({"payload": {"message": "Reading the file"}})", RunEvent::Step{"Reading the file"}, {}},
        {"step.act", R"({"seq": 4, "payload": {"message": ""}})", RunEvent::Ignored{"step.act"}, 4},
        {"run.cancelled", "{}", RunEvent::Cancelled{}, {}},
        {"run.paused", "{}", RunEvent::Status{RunStatusValue(RunKind::paused)}, {}},
        {"run.resumed", "{}", RunEvent::Status{RunStatusValue(RunKind::running)}, {}},
        {"run.input_received", "{}", RunEvent::Status{RunStatusValue(RunKind::running)}, {}},
        {"run.approved", "{}", RunEvent::Status{RunStatusValue(RunKind::running)}, {}},
        {"run.auth_required", "{}", RunEvent::Status{RunStatusValue(RunKind::authRequired)}, {}},
        {"run.timeout", "{}", RunEvent::Status{RunStatusValue(RunKind::timeout)}, {}},
        {"run.rejected", "{}", RunEvent::Status{RunStatusValue(RunKind::rejected)}, {}},
        {"run.awaiting_approval",
         R"({"payload": {"tool_calls": [{"id": "c1", "name": "search"}, {"id": 2, "name": "x"}]}})",
         RunEvent::AwaitingApproval{{*call}},
         {}},
        {"run.awaiting_approval", R"({"payload": {"tool_calls": {"id": "c1"}}})", RunEvent::AwaitingApproval{}, {}},
        {"run.awaiting_input",
         R"({"payload": {"prompt": "Which?", "options": ["A", null, "B"]}})",
         RunEvent::AwaitingInput{"Which?", {"A", "B"}},
         {}},
        {"run.awaiting_input",
         R"({"payload": {"question": "Q", "prompt": "P"}})",
         RunEvent::AwaitingInput{"Q", {}},
         {}},
        {"session.context", R"({"seq": 8, "payload": {"used_tokens": 10}})",
         RunEvent::Context{velko::SessionContext{{}, 10, {}, {}}}, 8},
        {"session.context", R"({"seq": 9, "payload": [1]})", RunEvent::Ignored{"session.context"}, 9},
        {"tool.result", R"({"payload": {"tool_name": "search"}})", RunEvent::ToolActivity{{"search"}}, {}},
        {"tool.started", R"({"payload": {"tool_name": 3, "name": "fetch"}})", RunEvent::ToolActivity{{"fetch"}}, {}},
        {"tool.", "{}", RunEvent::ToolActivity{}, {}},
        {"Run.completed", R"({"seq": 5})", RunEvent::Ignored{"Run.completed"}, 5},
        {"run.unheard_of", R"({"seq": 6})", RunEvent::Ignored{"run.unheard_of"}, 6},
    };
    for (const auto &c : cases) {
        const DecodedRunEvent decoded = decodeEvent(c.name, c.data);
        EXPECT_EQ(decoded.event, c.event) << c.name << " " << c.data;
        EXPECT_EQ(decoded.seq, c.seq) << c.name << " " << c.data;
    }
}

TEST(DecodedRunEvent, DoneReadsTheBodyItself)
{
    const struct
    {
        const char *data;
        RunEvent::Done done;
    } cases[] = {
        {"", {RunStatusValue(RunKind::completed), none, std::nullopt}},
        {R"({"status": "failed", "payload": {"output": {"response": "x"}}})",
         {RunStatusValue(RunKind::failed), none, std::nullopt}},
        {R"({"output": {"response": "All set."}})", {RunStatusValue(RunKind::completed), "All set.", std::nullopt}},
        {R"({"output": "All set."})", {RunStatusValue(RunKind::completed), none, std::nullopt}},
        {R"({"status": "failed", "error": "Boom", "error_code": "rate_limited", "error_details": {"retry_after_ms": 5}})",
         {RunStatusValue(RunKind::failed), none, failure("rate_limited", "Boom", R"({"retry_after_ms": 5})")}},
        {R"({"error": 5})", {RunStatusValue(RunKind::completed), none, std::nullopt}},
        {R"({"error": 5, "error_code": "x"})", {RunStatusValue(RunKind::completed), none, failure("x", none)}},
        {R"({"error": {"code": 1}, "error_code": "run_stalled"})",
         {RunStatusValue(RunKind::completed), none, failure("run_stalled", none)}},
        {R"({"error": {"code": 1}})", {RunStatusValue(RunKind::completed), none, std::nullopt}},
        {R"({"error": {"message": "m"}})", {RunStatusValue(RunKind::completed), none, failure(none, "m")}},
        {R"({"error": ""})", {RunStatusValue(RunKind::completed), none, failure(none, "")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decodeEvent("done", c.data).event, RunEvent(c.done)) << c.data;
    const auto decoded = decodeEvent("done", R"({"error": {}, "error_code": "run_stalled"})");
    const auto *stalled = decoded.event.getIf<RunEvent::Done>();
    ASSERT_TRUE(stalled && stalled->failure);
    EXPECT_EQ(stalled->failure->reason, RunFailure::Reason::stalled);
}

TEST(DecodedRunEvent, UnreadableBodiesCountAsAbsent)
{
    const struct
    {
        const char *name;
        const char *data;
        RunEvent event;
    } cases[] = {
        {"connected", R"({"seq": "7", "status": "running"})", RunEvent::Connected{}},
        {"connected", R"({"seq": 7.5, "status": "running"})", RunEvent::Connected{}},
        {"connected", R"({"seq": 7, "status": 3})", RunEvent::Connected{}},
        {"connected", R"({"seq": 7, "status": "running", "error_details": "x"})", RunEvent::Connected{}},
        {"connected", R"({"seq": 7, "status": "running", "event_id": 1})", RunEvent::Connected{}},
        {"run.completed", "not json", RunEvent::Completed{}},
        {"run.completed", R"(["seq", 1])", RunEvent::Completed{}},
        {"run.failed", "", RunEvent::Failed{failure(none, none)}},
        {"done", "{", RunEvent::Done{RunStatusValue(RunKind::completed), none, std::nullopt}},
        {"llm.chunk", "", RunEvent::Chunk{Chunk::content, ""}},
        {"run.awaiting_input", "", RunEvent::AwaitingInput{}},
        {"session.context", "", RunEvent::Ignored{"session.context"}},
    };
    for (const auto &c : cases) {
        const DecodedRunEvent decoded = decodeEvent(c.name, c.data);
        EXPECT_EQ(decoded.event, c.event) << c.name << " " << c.data;
        EXPECT_FALSE(decoded.seq) << c.name << " " << c.data;
    }
    // Null reads as absent, not as a value of the wrong kind.
    const auto nulls = decodeEvent("connected", R"({"seq": 3, "status": null, "payload": null, "error_code": null})");
    EXPECT_EQ(nulls.event, RunEvent(RunEvent::Connected{}));
    EXPECT_EQ(nulls.seq, 3);
}

TEST(DecodedRunEvent, IgnoredNamesAndTheMoodAreNotParsed)
{
    for (const char *name : {"llm.request", "llm.response", "step.plan", "streaming.started", "streaming.completed"}) {
        for (const char *data : {"not json", R"({"seq": 9})"}) {
            const auto decoded = decodeEvent(name, data);
            EXPECT_EQ(decoded.event, RunEvent(RunEvent::Ignored{QString::fromLatin1(name)})) << name;
            EXPECT_FALSE(decoded.seq) << name << " " << data;
        }
    }
    const auto affect = decodeEvent("run.affect", "mood: \xc3\xa9 not json");
    EXPECT_EQ(affect.event, RunEvent(RunEvent::Affect{QByteArray("mood: \xc3\xa9 not json")}));
    EXPECT_FALSE(affect.seq);
    EXPECT_EQ(decodeEvent("run.affect", R"({"seq": 4, "mood": "calm"})").seq, 4);
}

TEST(DecodedRunEvent, DecodesOnAnyThread)
{
    QList<DecodedRunEvent> results;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        for (int i = 0; i < 3; ++i)
            results.append(decodeEvent("llm.request", "{}"));
    }));
    worker->start();
    const auto here = decodeEvent("llm.response", "{}");
    worker->wait();
    ASSERT_EQ(results.size(), 3);
    EXPECT_EQ(here.event, RunEvent(RunEvent::Ignored{"llm.response"}));
}

TEST(LiveRun, AppliesRunEvents)
{
    using A = velko::LiveRun::Activity;
    auto run = velko::LiveRun::started(QStringLiteral("r1"), RunStatusValue(RunKind::queued));
    auto step = [&](const char *name, const char *data) {
        run.apply(decodeEvent(name, data).event);
        return run;
    };

    EXPECT_EQ(step("connected", "{}").status, RunStatusValue(RunKind::queued)) << "no status leaves it";
    EXPECT_EQ(step("run.step_started", R"({"payload": {"step_index": 1}})").stepIndex, 1);
    EXPECT_EQ(run.status, RunStatusValue(RunKind::running));
    EXPECT_FALSE(step("run.step_started", "{}").stepIndex) << "a step without a number leaves no stale one";
    EXPECT_EQ(step("llm.chunk", R"({"payload": {"chunk_type": "thinking"}})").activity, A::thinking);
    EXPECT_EQ(step("tool.call", R"({"payload": {"name": "search"}})").activity, A::usingTools);
    EXPECT_EQ(step("run.step_completed", R"({"payload": {"tool_names": ["fetch", "search"]}})").toolNames,
              (QList<QString>{"search", "fetch"}));
    EXPECT_EQ(step("llm.chunk", R"({"payload": {"delta": "Hi"}})").activity, A::writing);
    EXPECT_EQ(step("llm.chunk", R"({"payload": {"chunk_type": "thinking"}})").activity, A::writing);
    EXPECT_EQ(step("step.act", R"({"payload": {"message": "Looking"}})").activity, A::writing);
    EXPECT_EQ(run.step, QStringLiteral("Looking"));
    EXPECT_EQ(step("run.step_completed", R"({"payload": {"tool_names": []}})").activity, A::writing);

    step("run.awaiting_approval", R"({"payload": {"tool_calls": []}})");
    EXPECT_EQ(run.status, RunStatusValue(RunKind::awaitingApproval));
    EXPECT_EQ(run.pending, PendingDecision(PendingDecision::Approval{}));
    step("run.awaiting_input", R"({"payload": {"question": "Which?"}})");
    EXPECT_EQ(run.pending, PendingDecision(PendingDecision::Question{"Which?", {}}));
    EXPECT_EQ(step("run.auth_required", "{}").pending, PendingDecision(PendingDecision::Integration{}));
    EXPECT_EQ(step("run.paused", "{}").pending, PendingDecision(PendingDecision::Paused{}));
    EXPECT_EQ(step("run.timeout", "{}").pending, PendingDecision(PendingDecision::Paused{}))
        << "other statuses leave the decision";
    EXPECT_FALSE(step("run.resumed", "{}").pending);

    const auto beforeIgnored = run;
    EXPECT_EQ(step("done", R"({"status": "failed"})"), beforeIgnored);
    EXPECT_EQ(step("mystery", "{}"), beforeIgnored);

    step("run.failed", R"({"payload": {"error_code": "run_stalled"}})");
    EXPECT_EQ(run.status, RunStatusValue(RunKind::failed));
    EXPECT_EQ(run.failure, failure("run_stalled", none));
    EXPECT_EQ(step("run.cancelled", "{}").status, RunStatusValue(RunKind::cancelled));
    EXPECT_EQ(step("run.completed", "{}").status, RunStatusValue(RunKind::completed));
}
