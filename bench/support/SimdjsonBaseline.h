#pragma once

// The baseline of the JSON benchmarks: simdjson's own DOM parse of the same bytes.

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <QtCore/QByteArray>

namespace velkobench {

inline void parseWithSimdjsonDOM(benchmark::State &state, const QByteArray &bytes)
{
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(bytes.constData(), size_t(bytes.size())).get(root))
            state.SkipWithError("simdjson failed");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

} // namespace velkobench
