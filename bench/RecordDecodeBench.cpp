// Decoding a large reply into platform records (a transcript of 5,000 entries)
// against simdjson's own DOM parse of the same bytes and against the floor
// (that parse plus converting every string and name to QString) in the same
// run; encoding the records back to bytes against writing the same document
// from its JSONValue. Prints the ratios at the end, and the first read of a
// fresh process.
// Each is timed after a warm-up, so the table shows the steady cost of a read
// (the first read of a process has its figure apart).

#include "sdk/core/RecordCodec.h"
#include "sdk/schema/Conversations.h"

#include "bench/support/FirstRead.h"
#include "bench/support/RatioReporter.h"
#include "bench/support/SimdjsonBaseline.h"
#include "bench/support/StringFloor.h"

#include <benchmark/benchmark.h>

#include <QtCore/QRandomGenerator>

#include <cstdio>
#include <string>

namespace {

using namespace vrax;

QByteArray makeTranscript(int entries)
{
    QRandomGenerator random(7);
    const QStringList words{QStringLiteral("agent"),  QStringLiteral("run"),     QStringLiteral("the"),
                            QStringLiteral("deploy"), QStringLiteral("données"), QStringLiteral("build"),
                            QStringLiteral("日本語"), QStringLiteral("and"),     QStringLiteral("workspace")};
    auto sentence = [&](int n) {
        QString s;
        for (int i = 0; i < n; ++i) {
            if (i)
                s += u' ';
            s += words[int(random.bounded(words.size()))];
        }
        return s;
    };
    auto id = [&](const char *prefix) {
        return QStringLiteral("%1_%2").arg(QLatin1StringView(prefix)).arg(random.generate64(), 16, 16, QChar(u'0'));
    };

    GetSessionMessagesResponse reply;
    reply.total = entries;
    reply.hasMore = false;
    for (int i = 0; i < entries; ++i) {
        ConversationEntry e;
        e.messageId = id("msg");
        e.role = i % 2 ? PublicSessionViewMessageRole::assistant() : PublicSessionViewMessageRole::user();
        e.content = JSONValue(sentence(10 + int(random.bounded(80))));
        e.runId = id("run");
        e.timestamp = QStringLiteral("2026-12-16T21:48:15.123Z");
        if (i % 2) {
            e.thinking = sentence(20);
            ConversationEntryToolCall call{id("call"), QStringLiteral("search"),
                                           ConversationEntryToolCallStatus::done()};
            call.input = sentence(5);
            call.output = sentence(15);
            call.durationMs = qint64(random.bounded(5000));
            e.toolCalls = QList<ConversationEntryToolCall>{call};
            ConversationEntryRunMetrics metrics;
            metrics.durationMs = random.generateDouble() * 1e4;
            metrics.inputTokens = qint64(random.bounded(100000));
            metrics.outputTokens = qint64(random.bounded(10000));
            metrics.totalCostUsd = random.generateDouble();
            e.runMetrics = metrics;
            e.costUsd = random.generateDouble();
        }
        if (i % 7 == 0)
            e.attachments = QList<ConversationEntryAttachment>{{id("file"), QStringLiteral("report.pdf"),
                                                                QStringLiteral("application/pdf"),
                                                                qint64(random.bounded(1 << 20))}};
        reply.items.append(e);
    }
    return encodeValueJSON(reply);
}

const QByteArray &transcript()
{
    static const QByteArray bytes = makeTranscript(5000);
    return bytes;
}

void SimdjsonDOM(benchmark::State &state)
{
    velkobench::parseWithSimdjsonDOM(state, transcript());
}
BENCHMARK(SimdjsonDOM)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(1);

void SimdjsonDOMAndStrings(benchmark::State &state)
{
    velkobench::parseAndConvertStrings(state, transcript());
}
BENCHMARK(SimdjsonDOMAndStrings)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(1);

// The whole path of a reply: bytes to records, straight from the parsed
// document.
void DecodeRecords(benchmark::State &state)
{
    const QByteArray &bytes = transcript();
    for (auto _ : state) {
        auto reply = decodeValue<GetSessionMessagesResponse>(bytes);
        benchmark::DoNotOptimize(reply);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(DecodeRecords)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(1);

// The same through a JSONValue tree of the whole reply first.
void DecodeRecordsThroughTree(benchmark::State &state)
{
    const QByteArray &bytes = transcript();
    for (auto _ : state) {
        auto reply = decodeValue<GetSessionMessagesResponse>(parseJSON(bytes));
        benchmark::DoNotOptimize(reply);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(DecodeRecordsThroughTree)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(1);

// The record step alone, from an already parsed tree.
void DecodeRecordsFromTree(benchmark::State &state)
{
    const JSONValue tree = parseJSON(transcript());
    for (auto _ : state) {
        auto reply = decodeValue<GetSessionMessagesResponse>(tree);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(DecodeRecordsFromTree)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(1);

// Records back to bytes.
void EncodeRecords(benchmark::State &state)
{
    const auto reply = decodeValue<GetSessionMessagesResponse>(transcript());
    for (auto _ : state) {
        QByteArray bytes = encodeValueJSON(reply);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * transcript().size());
}
BENCHMARK(EncodeRecords)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(1);

// Records to bytes through a JSONValue tree of the whole reply.
void EncodeRecordsThroughTree(benchmark::State &state)
{
    const auto reply = decodeValue<GetSessionMessagesResponse>(transcript());
    for (auto _ : state) {
        QByteArray bytes = writeJSON(encodeValue(reply));
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * transcript().size());
}
BENCHMARK(EncodeRecordsThroughTree)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(1);

// The baseline of encoding: the same document written from a tree already built.
void WriteTree(benchmark::State &state)
{
    const JSONValue tree = parseJSON(transcript());
    for (auto _ : state) {
        QByteArray bytes = writeJSON(tree);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * transcript().size());
}
BENCHMARK(WriteTree)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(1);

} // namespace

int main(int argc, char **argv)
{
    const std::map<std::string, velkobench::FirstReader> firstReaders{
        {"simdjson",
         [](const QByteArray &bytes) {
             simdjson::dom::parser parser;
             simdjson::dom::element root;
             if (parser.parse(bytes.constData(), size_t(bytes.size())).get(root))
                 return;
         }},
        {"decodeValue",
         [](const QByteArray &bytes) { benchmark::DoNotOptimize(decodeValue<GetSessionMessagesResponse>(bytes)); }},
        {"decodeValueThroughTree",
         [](const QByteArray &bytes) {
             benchmark::DoNotOptimize(decodeValue<GetSessionMessagesResponse>(parseJSON(bytes)));
         }},
    };
    if (velkobench::runFirstReadChild(argc, argv, firstReaders))
        return 0;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("transcript of 5000 entries: %.1f MB\n", double(transcript().size()) / 1e6);
    velkobench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char *name : {"DecodeRecords", "DecodeRecordsThroughTree", "DecodeRecordsFromTree"}) {
        if (const auto r = reporter.ratio(name, "SimdjsonDOM"))
            std::printf("%s / simdjson DOM time ratio: %.2f\n", name, *r);
        if (const auto r = reporter.ratio(name, "SimdjsonDOMAndStrings"))
            std::printf("%s / floor (simdjson DOM + QString for every string and key) time ratio: %.2f\n", name, *r);
    }
    for (const char *name : {"EncodeRecords", "EncodeRecordsThroughTree"}) {
        if (const auto r = reporter.ratio(name, "WriteTree"))
            std::printf("%s / writing the same tree time ratio: %.2f\n", name, *r);
    }
    velkobench::printFirstReads(argv[0], transcript(), "simdjson", {"decodeValue", "decodeValueThroughTree"});
    benchmark::Shutdown();
    return 0;
}
