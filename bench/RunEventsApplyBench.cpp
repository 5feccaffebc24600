// Applying a run's event stream to a conversation must cost little beside
// reading the events: 10,000 recorded events of a long run (streamed text and
// thinking, steps, tool calls and their results) are applied to a
// conversation model, and compared with simdjson's parse alone of the same
// event data. The ratio is printed at the end.
#include "app/conversations/ConversationModel.h"
#include "app/conversations/LiveText.h"

#include "bench/support/RatioReporter.h"
#include "sdk/core/QtHTTPTransport.h"
#include "sdk/core/ServerEvent.h"
#include "sdk/core/VRAXClient.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <QtCore/QCoreApplication>

#include <cstdio>
#include <vector>

namespace {

constexpr int recordedEventCount = 10000;

// A long run as the platform streams it: each step starts, thinks, writes,
// calls a tool and completes; numbered in order.
const std::vector<vrax::ServerEvent> &recordedRun()
{
    static const std::vector<vrax::ServerEvent> events = [] {
        std::vector<vrax::ServerEvent> list;
        list.reserve(recordedEventCount);
        qint64 seq = 0;
        const auto add = [&](const char *name, const QString &payload) {
            ++seq;
            vrax::ServerEvent event;
            event.id = QStringLiteral("r1:%1").arg(seq);
            event.event = QString::fromLatin1(name);
            event.data = QStringLiteral(R"({"seq":%1,"run_id":"r1","payload":%2})").arg(seq).arg(payload);
            list.push_back(std::move(event));
        };
        add("run.started", QStringLiteral("{}"));
        for (int step = 0; list.size() < recordedEventCount; ++step) {
            add("run.step_started", QStringLiteral(R"({"step_index":%1})").arg(step));
            for (int i = 0; i < 4 && list.size() < recordedEventCount; ++i)
                add("llm.chunk", QStringLiteral(R"({"chunk_type":"thinking","delta":"Weighing option %1. "})").arg(i));
            for (int i = 0; i < 20 && list.size() < recordedEventCount; ++i)
                add("llm.chunk",
                    QStringLiteral(R"({"chunk_type":"content","delta":"word %1 of the reply, with \"quotes\" "})")
                        .arg(i));
            add("step.act", QStringLiteral(R"({"message":"Reading report-%1.csv"})").arg(step));
            add("run.step_completed",
                QStringLiteral(R"({"step_index":%1,"tool_names":["read_file","search"]})").arg(step));
        }
        list.resize(recordedEventCount);
        return list;
    }();
    return events;
}

// Nothing is sent: the transport is only what a client needs.
const std::shared_ptr<vrax::QtHTTPTransport> &transport()
{
    static const auto shared = std::make_shared<vrax::QtHTTPTransport>();
    return shared;
}

std::shared_ptr<velko::ConversationModel> runningConversation()
{
    vrax::Configuration configuration;
    configuration.apiKey = QStringLiteral("sk-bench");
    configuration.baseURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
    velko::ConversationModelSetup setup;
    setup.sessionId = QStringLiteral("s1");
    setup.agentId = QStringLiteral("a1");
    setup.canWrite = true;
    auto model = velko::makeModel<velko::ConversationModel>(vrax::VRAXClient(configuration, transport()), nullptr,
                                                            std::move(setup));
    // Running, not queued: no queue position is read.
    model->setLive(
        velko::LiveRun::started(QStringLiteral("r1"), velko::RunStatusValue(velko::RunStatusValue::Kind::running)));
    return model;
}

void BM_SimdjsonParseEvents(benchmark::State &state)
{
    const auto &events = recordedRun();
    std::vector<std::string> data;
    data.reserve(events.size());
    for (const auto &event : events)
        data.push_back(event.data.toStdString());
    simdjson::dom::parser parser;
    for (auto _ : state) {
        for (const auto &bytes : data) {
            simdjson::dom::element root;
            if (parser.parse(bytes).get(root))
                state.SkipWithError("simdjson failed");
            benchmark::DoNotOptimize(root);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(events.size()));
}

void BM_ApplyRunEvents(benchmark::State &state)
{
    const auto &events = recordedRun();
    for (auto _ : state) {
        state.PauseTiming();
        auto model = runningConversation();
        state.ResumeTiming();
        for (const auto &event : events)
            benchmark::DoNotOptimize(model->applyServerRunEvent(event));
        model->liveText().flush();
        benchmark::DoNotOptimize(model->liveText().content().size());
        state.PauseTiming();
        model->tearDown();
        model.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(events.size()));
}

BENCHMARK(BM_SimdjsonParseEvents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyRunEvents)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    velkobench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto apply = reporter.ratio("BM_ApplyRunEvents", "BM_SimdjsonParseEvents"))
        std::printf("applying %d run events to a conversation versus simdjson's parse alone: %.2fx (%.2f us per "
                    "event)\n",
                    recordedEventCount, *apply,
                    reporter.seconds("BM_ApplyRunEvents").value_or(0) * 1e6 / recordedEventCount);
    benchmark::Shutdown();
    return 0;
}
