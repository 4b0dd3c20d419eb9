#include "RatioReporter.h"

namespace nightwell::benchmarks
{
void RatioReporter::ReportRuns (const std::vector<Run>& runs)
{
    for (const auto& run : runs)
        if (run.run_type == Run::RT_Iteration && run.iterations > 0)
            seconds[run.run_name.function_name] = run.real_accumulated_time / static_cast<double> (run.iterations);

    ConsoleReporter::ReportRuns (runs);
}

double RatioReporter::secondsPerIteration (const std::string& name) const
{
    const auto found = seconds.find (name);
    return found == seconds.end() ? 0.0 : found->second;
}
} // namespace nightwell::benchmarks
