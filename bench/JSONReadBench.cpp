// Reading a large platform reply into JSONValue, against simdjson's own DOM
// parse of the same bytes and against the floor (that parse plus converting
// every string and name to QString) in the same run. Prints the ratios at the
// end, and the first read of a fresh process.
// Each is timed after a warm-up, so the table shows the steady cost of a read
// (the first read of a process has its figure apart).

#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONWriter.h"

#include "bench/support/FirstRead.h"
#include "bench/support/RatioReporter.h"
#include "bench/support/SimdjsonBaseline.h"
#include "bench/support/StringFloor.h"

#include <benchmark/benchmark.h>

#include <QtCore/QRandomGenerator>

#include <cstdio>
#include <string>

namespace {

// A list reply of conversations with runs, messages and free-form metadata:
// the mix of short keys, ids, prose, numbers and nesting the platform sends.
QByteArray makeReply(int conversations)
{
    QRandomGenerator random(42);
    const QStringList words{QStringLiteral("agent"),  QStringLiteral("run"),        QStringLiteral("the"),
                            QStringLiteral("deploy"), QStringLiteral("données"),    QStringLiteral("résumé"),
                            QStringLiteral("build"),  QStringLiteral("\"quoted\""), QStringLiteral("line\nbreak"),
                            QStringLiteral("日本語"), QStringLiteral("and"),        QStringLiteral("workspace")};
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

    vrax::JSONWriter w;
    w.beginObject();
    w.key(QLatin1StringView("data"));
    w.beginArray();
    for (int c = 0; c < conversations; ++c) {
        w.beginObject();
        w.key(QLatin1StringView("id"));
        w.value(id("conv"));
        w.key(QLatin1StringView("title"));
        w.value(sentence(6));
        w.key(QLatin1StringView("created_at"));
        w.value(QLatin1StringView("2026-12-16T21:48:15.123Z"));
        w.key(QLatin1StringView("archived"));
        w.value(random.bounded(2) == 1);
        w.key(QLatin1StringView("project_id"));
        if (random.bounded(3) == 0)
            w.null();
        else
            w.value(id("proj"));
        w.key(QLatin1StringView("usage"));
        w.beginObject();
        w.key(QLatin1StringView("input_tokens"));
        w.value(qint64(random.bounded(1000000)));
        w.key(QLatin1StringView("output_tokens"));
        w.value(qint64(random.bounded(100000)));
        w.key(QLatin1StringView("cost_usd"));
        w.value(random.generateDouble() * 3);
        w.endObject();
        w.key(QLatin1StringView("messages"));
        w.beginArray();
        const int messages = 3 + int(random.bounded(6));
        for (int m = 0; m < messages; ++m) {
            w.beginObject();
            w.key(QLatin1StringView("id"));
            w.value(id("msg"));
            w.key(QLatin1StringView("role"));
            w.value(QLatin1StringView(m % 2 ? "assistant" : "user"));
            w.key(QLatin1StringView("seq"));
            w.value(qint64(m) + (qint64(1) << 54));
            w.key(QLatin1StringView("content"));
            w.beginArray();
            w.beginObject();
            w.key(QLatin1StringView("type"));
            w.value(QLatin1StringView("text"));
            w.key(QLatin1StringView("text"));
            w.value(sentence(10 + int(random.bounded(60))));
            w.endObject();
            w.endArray();
            w.key(QLatin1StringView("metadata"));
            w.beginObject();
            w.key(QLatin1StringView("score"));
            w.value(random.generateDouble());
            w.key(QLatin1StringView("tags"));
            w.beginArray();
            for (int t = 0; t < 3; ++t)
                w.value(words[int(random.bounded(words.size()))]);
            w.endArray();
            w.endObject();
            w.endObject();
        }
        w.endArray();
        w.endObject();
    }
    w.endArray();
    w.key(QLatin1StringView("has_more"));
    w.value(true);
    w.key(QLatin1StringView("cursor"));
    w.value(id("cur"));
    w.endObject();
    return w.take();
}

const QByteArray &reply()
{
    static const QByteArray bytes = makeReply(6000);
    return bytes;
}

// A list of wide objects (24 members each, as a record of many fields read
// as a free-form value): each is large enough to be indexed.
const QByteArray &wideReply()
{
    static const QByteArray bytes = [] {
        vrax::JSONWriter w;
        w.beginArray();
        for (int i = 0; i < 20000; ++i) {
            w.beginObject();
            for (int m = 0; m < 24; ++m) {
                w.key(QStringLiteral("field_%1").arg(m));
                if (m % 3)
                    w.value(qint64(i) * m);
                else
                    w.value(QStringLiteral("value %1").arg(m));
            }
            w.endObject();
        }
        w.endArray();
        return w.take();
    }();
    return bytes;
}

void SimdjsonDOM(benchmark::State &state)
{
    velkobench::parseWithSimdjsonDOM(state, reply());
}
BENCHMARK(SimdjsonDOM)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(1);

void SimdjsonDOMAndStrings(benchmark::State &state)
{
    velkobench::parseAndConvertStrings(state, reply());
}
BENCHMARK(SimdjsonDOMAndStrings)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(1);

void ParseJSONValue(benchmark::State &state)
{
    const QByteArray &bytes = reply();
    for (auto _ : state) {
        vrax::JSONValue v = vrax::parseJSON(bytes);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(ParseJSONValue)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(1);

void SimdjsonDOMWide(benchmark::State &state)
{
    velkobench::parseWithSimdjsonDOM(state, wideReply());
}
BENCHMARK(SimdjsonDOMWide)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(1);

void SimdjsonDOMAndStringsWide(benchmark::State &state)
{
    velkobench::parseAndConvertStrings(state, wideReply());
}
BENCHMARK(SimdjsonDOMAndStringsWide)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(1);

void ParseJSONValueWide(benchmark::State &state)
{
    const QByteArray &bytes = wideReply();
    for (auto _ : state) {
        vrax::JSONValue v = vrax::parseJSON(bytes);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(ParseJSONValueWide)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(1);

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
        {"parseJSON", [](const QByteArray &bytes) { benchmark::DoNotOptimize(vrax::parseJSON(bytes)); }},
    };
    if (velkobench::runFirstReadChild(argc, argv, firstReaders))
        return 0;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("reply size: %.1f MB\n", double(reply().size()) / 1e6);
    velkobench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto r = reporter.ratio("ParseJSONValue", "SimdjsonDOM"))
        std::printf("parseJSON / simdjson DOM time ratio: %.2f\n", *r);
    if (const auto r = reporter.ratio("ParseJSONValue", "SimdjsonDOMAndStrings"))
        std::printf("parseJSON / floor (simdjson DOM + QString for every string and key) time ratio: %.2f\n", *r);
    if (const auto r = reporter.ratio("SimdjsonDOMAndStrings", "SimdjsonDOM"))
        std::printf("floor / simdjson DOM time ratio: %.2f\n", *r);
    if (const auto r = reporter.ratio("ParseJSONValueWide", "SimdjsonDOMWide"))
        std::printf("wide objects: parseJSON / simdjson DOM time ratio: %.2f\n", *r);
    if (const auto r = reporter.ratio("ParseJSONValueWide", "SimdjsonDOMAndStringsWide"))
        std::printf("wide objects: parseJSON / floor time ratio: %.2f\n", *r);
    velkobench::printFirstReads(argv[0], reply(), "simdjson", {"parseJSON"});
    benchmark::Shutdown();
    return 0;
}
