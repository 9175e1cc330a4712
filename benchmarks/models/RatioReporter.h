#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Prints the usual table, then each pair of benchmarks side by side: our time, the other
// library's time on the same input in the same run, and how many times faster ours is; a pair
// without the other side prints our time alone. Benchmarks are named "<function>/<argument>":
// "load/0" for a range value, "load/0/1" for two, "load/big" for a captured argument. For a
// benchmark run with repetitions, the median of the repetitions is used.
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
        {
            const auto name = run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);

            if (run.error_occurred)
                continue;

            if (run.run_type == Run::RT_Iteration)
                times[name] = run.GetAdjustedRealTime();
            else if (run.aggregate_name == "median")
                medians[name] = run.GetAdjustedRealTime();
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf ("\n%s\n", title.c_str());

        for (const auto& pair : pairs)
        {
            const auto ours = find (pair.ours);
            const auto theirs = find (pair.theirs);

            if (ours > 0 && pair.theirs.empty())
                std::printf ("  %-14s %9.1f ms\n", pair.label.c_str(), ours);
            else if (ours > 0 && theirs > 0)
                std::printf ("  %-14s %9.1f ms vs %9.1f ms  ratio %.2fx\n", pair.label.c_str(), ours, theirs, theirs / ours);
            else
                std::printf ("  %-14s not measured\n", pair.label.c_str());
        }
    }

private:
    // The median of a repeated benchmark, else its one run's time; 0 when it did not run.
    double find (const std::string& name) const
    {
        if (const auto median = medians.find (name); median != medians.end())
            return median->second;

        const auto time = times.find (name);
        return time != times.end() ? time->second : 0.0;
    }

    std::string title;
    std::vector<Pair> pairs;
    std::map<std::string, double> times, medians;
};
