#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Prints the usual table, then each pair of benchmarks side by side: our time, the other
// library's time on the same input in the same run, and how many times faster ours is.
// Benchmarks are named "<function>/<argument>": "load/0" for a range value, "load/big" for a
// captured argument.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    struct Pair
    {
        std::string label, ours, theirs;
    };

    RatioReporter (std::string titleToUse, std::vector<Pair> pairsToUse)
        : title (std::move (titleToUse)), pairs (std::move (pairsToUse))
    {
    }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
            if (! run.error_occurred && run.run_type == Run::RT_Iteration)
                times[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)]
                    = run.GetAdjustedRealTime();
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf ("\n%s\n", title.c_str());

        for (const auto& pair : pairs)
        {
            const auto ours = times.find (pair.ours);
            const auto theirs = times.find (pair.theirs);

            if (ours != times.end() && theirs != times.end() && ours->second > 0)
                std::printf ("  %-14s %9.1f ms vs %9.1f ms  ratio %.2fx\n", pair.label.c_str(), ours->second,
                             theirs->second, theirs->second / ours->second);
            else
                std::printf ("  %-14s not measured\n", pair.label.c_str());
        }
    }

private:
    std::string title;
    std::vector<Pair> pairs;
    std::map<std::string, double> times;
};
