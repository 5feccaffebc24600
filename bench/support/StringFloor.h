#pragma once

// The floor of reading JSON into anything made of Qt strings: simdjson's DOM
// parse plus converting every string and member name to QString, measured in
// the same run as what is compared with it.

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace velkobench {

inline qsizetype convertStrings(simdjson::dom::element e)
{
    switch (e.type()) {
    case simdjson::dom::element_type::ARRAY: {
        qsizetype n = 0;
        // Bound to a local first: value_unsafe() of a temporary result hands
        // back a reference into it, which a range-for would keep past its end.
        const simdjson::dom::array array = e.get_array().value_unsafe();
        for (simdjson::dom::element child : array)
            n += convertStrings(child);
        return n;
    }
    case simdjson::dom::element_type::OBJECT: {
        qsizetype n = 0;
        const simdjson::dom::object object = e.get_object().value_unsafe();
        for (simdjson::dom::key_value_pair member : object) {
            const QString key = QString::fromUtf8(member.key.data(), qsizetype(member.key.size()));
            n += key.size() + convertStrings(member.value);
        }
        return n;
    }
    case simdjson::dom::element_type::STRING: {
        const std::string_view s = e.get_string().value_unsafe();
        const QString text = QString::fromUtf8(s.data(), qsizetype(s.size()));
        return text.size();
    }
    default:
        return 0;
    }
}

inline void parseAndConvertStrings(benchmark::State &state, const QByteArray &bytes)
{
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(bytes.constData(), size_t(bytes.size())).get(root))
            state.SkipWithError("simdjson failed");
        benchmark::DoNotOptimize(convertStrings(root));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

} // namespace velkobench
