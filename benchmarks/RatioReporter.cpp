// SPDX-License-Identifier: GPL-3.0-or-later
#include "RatioReporter.h"

#include <algorithm>

namespace nightwell::benchmarks
{
void RatioReporter::ReportRuns (const std::vector<Run>& runs)
{
    for (const auto& run : runs)
        if (run.run_type == Run::RT_Iteration && run.iterations > 0)
        {
            // The fastest repetition: other work on a shared machine only ever
            // adds time, so the least time is the closest to the code's own cost.
            const auto perIteration = run.cpu_accumulated_time / static_cast<double> (run.iterations);
            const auto& name = run.run_name;
            const auto key = name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
            const auto [entry, inserted] = seconds.emplace (key, perIteration);
            if (! inserted)
                entry->second = std::min (entry->second, perIteration);
        }

    ConsoleReporter::ReportRuns (runs);
}

double RatioReporter::secondsPerIteration (const std::string& name) const
{
    const auto found = seconds.find (name);
    return found == seconds.end() ? 0.0 : found->second;
}
} // namespace nightwell::benchmarks
