// Event-stream parsing must stay linear in the body however its bytes are
// split into reads. Each stream is parsed whole and split into small chunks,
// and compared with two baselines over the same bytes: a plain memchr line
// scan, and that scan plus making the strings each event must hold (its
// data, joined over lines, and its id). The ratios are printed at the end.
#include "sdk/core/SSEParser.h"

#include "bench/support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <QtCore/QByteArray>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// About 10 MB of typical platform traffic: named events with JSON data,
// JSON lines, comments and multi-line data.
const QByteArray &manyEvents()
{
    static const QByteArray body = [] {
        QByteArray b;
        b.reserve(11 * 1024 * 1024);
        for (int i = 0; b.size() < 10 * 1024 * 1024; ++i) {
            const QByteArray n = QByteArray::number(i);
            b += "id: " + n + "\nevent: run.step\ndata: {\"type\":\"run.step\",\"seq\":" + n
                 + ",\"text\":\"the quick brown fox jumps over the lazy dog\"}\n\n";
            b += "{\"event_id\":\"e" + n + "\",\"type\":\"token\",\"delta\":\"hello world\"}\n";
            if (i % 16 == 0)
                b += ": keep-alive\n";
            b += "data: line one\r\ndata: line two\r\n\r\n";
        }
        return b;
    }();
    return body;
}

// One event of 10 MB.
const QByteArray &oneLargeEvent()
{
    static const QByteArray body = "event: big\ndata: " + QByteArray(10 * 1024 * 1024, 'x') + "\n\n";
    return body;
}

const QByteArray &streamFor(int which)
{
    return which == 0 ? manyEvents() : oneLargeEvent();
}

// Each event is handed on as its line is read, as a streaming consumer takes
// them; `collect` gathers them in the list each feed() call returns instead.
void parse(benchmark::State &state, qsizetype chunk, bool collect = false)
{
    const QByteArray &body = streamFor(int(state.range(0)));
    for (auto _ : state) {
        vrax::SSEParser parser;
        qsizetype events = 0;
        qsizetype bytes = 0;
        const auto count = [&](vrax::ServerEvent &&event) {
            ++events;
            bytes += event.data.size();
        };
        const qsizetype step = chunk > 0 ? chunk : body.size();
        for (qsizetype i = 0; i < body.size(); i += step) {
            const QByteArrayView piece = QByteArrayView(body).sliced(i, qMin(step, body.size() - i));
            if (collect)
                events += parser.feed(piece).size();
            else
                parser.feed(piece, count);
        }
        events += parser.finish().size();
        benchmark::DoNotOptimize(events);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}

void BM_Whole(benchmark::State &state)
{
    parse(state, 0);
}
void BM_WholeAsList(benchmark::State &state)
{
    parse(state, 0, true);
}
void BM_Split4096(benchmark::State &state)
{
    parse(state, 4096);
}
void BM_Split16(benchmark::State &state)
{
    parse(state, 16);
}
void BM_Split1(benchmark::State &state)
{
    parse(state, 1);
}

// The floor: finding the line ends and nothing else.
void BM_MemchrLines(benchmark::State &state)
{
    const QByteArray &body = streamFor(int(state.range(0)));
    for (auto _ : state) {
        const char *p = body.constData();
        const char *end = p + body.size();
        qsizetype lines = 0;
        while (const void *hit = std::memchr(p, '\n', size_t(end - p))) {
            ++lines;
            p = static_cast<const char *>(hit) + 1;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}

// The floor of a body read in small pieces: the least any reader does with a
// piece, copying its bytes after those it keeps, with each piece handed over
// as a call would (its state in memory, re-read for every piece), and no look
// for line ends at all. A split read can cost no less than a whole one plus
// this.
template <qsizetype Chunk>
void BM_CopyPieces(benchmark::State &state)
{
    const QByteArray &body = streamFor(int(state.range(0)));
    QByteArray kept(body.size(), Qt::Uninitialized);
    struct
    {
        char *data;
        qsizetype size;
    } keeper{kept.data(), 0};
    benchmark::DoNotOptimize(&keeper);
    for (auto _ : state) {
        keeper.size = 0;
        const char *in = body.constData();
        const qsizetype whole = body.size() / Chunk * Chunk;
        for (qsizetype i = 0; i < whole; i += Chunk) {
            std::memcpy(keeper.data + keeper.size, in + i, Chunk);
            keeper.size += Chunk;
            benchmark::ClobberMemory();
        }
        std::memcpy(keeper.data + keeper.size, in + whole, size_t(body.size() - whole));
        benchmark::DoNotOptimize(keeper.data);
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}
void BM_CopyPieces16(benchmark::State &state)
{
    BM_CopyPieces<16>(state);
}
void BM_CopyPieces1(benchmark::State &state)
{
    BM_CopyPieces<1>(state);
}

// The work no parser can avoid: the line scan plus each event's data (data
// lines joined with LF) and id as QString, made and dropped as a consumer
// handing events on would.
void BM_MemchrLinesAndStrings(benchmark::State &state)
{
    const QByteArray &body = streamFor(int(state.range(0)));
    QByteArray joined;
    joined.reserve(1 << 20);
    for (auto _ : state) {
        const char *p = body.constData();
        const char *end = p + body.size();
        qsizetype chars = 0;
        QByteArrayView data;
        bool multiLine = false;
        const auto take = [&chars](QByteArrayView bytes) {
            const QString text = QString::fromUtf8(bytes);
            chars += text.size();
        };
        while (const void *hit = std::memchr(p, '\n', size_t(end - p))) {
            const char *lf = static_cast<const char *>(hit);
            QByteArrayView line(p, (lf > p && lf[-1] == '\r' ? lf - 1 : lf) - p);
            p = lf + 1;
            if (line.isEmpty()) {
                if (!data.isEmpty())
                    take(multiLine ? QByteArrayView(joined) : data);
                data = {};
                multiLine = false;
            } else if (line.startsWith("data: ")) {
                const QByteArrayView value = line.sliced(6);
                if (data.isEmpty()) {
                    data = value;
                } else {
                    if (!multiLine) {
                        joined.truncate(0); // keeps its capacity
                        joined.append(data);
                    }
                    multiLine = true;
                    joined.append('\n').append(value);
                }
            } else if (line.startsWith("id: ")) {
                take(line.sliced(4));
            } else if (line.startsWith("{")) {
                take(line);
                if (const auto id = vrax::peekJSONString(line, "event_id"))
                    take(*id);
            }
        }
        benchmark::DoNotOptimize(chars);
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}

BENCHMARK(BM_Whole)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeAsList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Split4096)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Split16)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Split1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrLinesAndStrings)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyPieces16)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyPieces1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    velkobench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char *names[] = {"many events (10 MB)", "one 10 MB event"};
    for (int which = 0; which < 2; ++which) {
        const std::string arg = "/" + std::to_string(which);
        const auto vsWhole = [&](const char *split) {
            return reporter.ratio(split + arg, "BM_Whole" + arg).value_or(0.0);
        };
        const auto vsScan = reporter.ratio("BM_Whole" + arg, "BM_MemchrLines" + arg);
        if (!vsScan)
            continue;
        const auto listVsScan = reporter.ratio("BM_WholeAsList" + arg, "BM_MemchrLines" + arg).value_or(0.0);
        const auto vsFloor = reporter.ratio("BM_Whole" + arg, "BM_MemchrLinesAndStrings" + arg).value_or(0.0);
        std::printf("%s: split-versus-whole %.2fx (4 KiB reads), %.2fx (16-byte chunks), %.2fx (1-byte chunks); "
                    "parser-versus-memchr %.1fx (events handed on), %.1fx (all events kept in one list); "
                    "parser-versus-floor (memchr scan plus each event's strings) %.2fx\n",
                    names[which], vsWhole("BM_Split4096"), vsWhole("BM_Split16"), vsWhole("BM_Split1"), *vsScan,
                    listVsScan, vsFloor);
        // What whole plus the bare copy of the pieces would cost, against whole:
        // the least a split read can cost.
        const auto floorVsWhole = [&](const char *copy) {
            return 1.0 + reporter.ratio(copy + arg, "BM_Whole" + arg).value_or(0.0);
        };
        std::printf("%s: least a split read can cost (whole plus copying the pieces) %.2fx (16-byte chunks), "
                    "%.2fx (1-byte chunks) of whole\n",
                    names[which], floorVsWhole("BM_CopyPieces16"), floorVsWhole("BM_CopyPieces1"));
    }
    benchmark::Shutdown();
    return 0;
}
