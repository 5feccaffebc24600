#pragma once

// Every benchmark here compares itself with a baseline measured in the same run; this
// reporter keeps the time per iteration of each run so main() can print the ratios
// after Google Benchmark's table. Ratios use CPU time: every program here runs on one
// thread, and on a busy machine the wall time mostly counts the wait for a core.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace velkobench {

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Colours only on a terminal, so a log of the run stays readable.
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_None) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                m_seconds[shortName(run)] = run.cpu_accumulated_time / double(run.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Seconds per iteration of the run named as Google Benchmark names it ("Name/arg").
    std::optional<double> seconds(const std::string &name) const
    {
        const auto it = m_seconds.find(name);
        if (it == m_seconds.end() || it->second <= 0)
            return std::nullopt;
        return it->second;
    }

    // How many times longer `measured` took than `baseline`; nothing when either did not run.
    std::optional<double> ratio(const std::string &measured, const std::string &baseline) const
    {
        const auto ours = seconds(measured);
        const auto base = seconds(baseline);
        if (!ours || !base)
            return std::nullopt;
        return *ours / *base;
    }

private:
    // "Name" or "Name/arg", without the timing settings Google Benchmark
    // appends to a run's full name ("/min_time:1.000").
    static std::string shortName(const Run &run)
    {
        const auto &name = run.run_name;
        return name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
    }

    std::map<std::string, double> m_seconds;
};

} // namespace velkobench
