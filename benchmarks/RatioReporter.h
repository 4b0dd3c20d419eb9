// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace nightwell::benchmarks
{
/** The usual console report, plus the time per iteration of every run so that
    costs can be compared once all benchmarks have run. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override;

    /** CPU time per iteration in seconds, the least over repetitions, by the
        benchmark function's name and its argument, if any, as "name/512"
        (without the run's options such as min_time), 0 if absent. Main thread. */
    double secondsPerIteration (const std::string& name) const;

private:
    std::map<std::string, double> seconds;
};
} // namespace nightwell::benchmarks
