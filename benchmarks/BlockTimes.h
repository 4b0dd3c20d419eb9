// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <vector>

namespace nightwell::benchmarks
{
/** Wall-clock times of single blocks. On a shared machine the slowest block
    also holds whatever else ran meanwhile, so high percentiles are reported
    beside it. (A per-thread CPU clock would exclude that, but on the virtual
    machines here it moves in steps of up to a millisecond, too coarse for
    blocks of a few microseconds.) */
class BlockTimes
{
public:
    /** Room for maxBlocks times; later blocks count only for the slowest. */
    explicit BlockTimes (size_t maxBlocks);

    /** Marks the start of a block. */
    void start();

    /** Marks the end of the block that start began. */
    void stop();

    double slowestSeconds() const { return slowest; }

    /** The time that the given share of blocks (0 to 1) stay within. */
    double percentileSeconds (double share) const;

private:
    std::vector<double> times;
    double slowest = 0.0;
    double startSeconds = 0.0;
};
} // namespace nightwell::benchmarks
