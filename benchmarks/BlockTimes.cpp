// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockTimes.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace nightwell::benchmarks
{
namespace
{
double nowSeconds()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

BlockTimes::BlockTimes (size_t maxBlocks)
{
    times.reserve (maxBlocks);
}

void BlockTimes::start()
{
    startSeconds = nowSeconds();
}

void BlockTimes::stop()
{
    const auto elapsed = nowSeconds() - startSeconds;
    // Updated before the capacity check, so blocks that are no longer stored still count here.
    slowest = std::max (slowest, elapsed);

    // Stopping at the reserved capacity means push_back never reallocates between timed blocks.
    if (times.size() < times.capacity())
        times.push_back (elapsed);
}

double BlockTimes::percentileSeconds (double share) const
{
    if (times.empty())
        return 0.0;

    auto sorted = times;
    std::sort (sorted.begin(), sorted.end());
    // Nearest rank, counted from 1: a share of 0.5 over 5 times gives ceil (2.5) = 3, hence index
    // 2. The clamp turns share 0 into the fastest time.
    const auto rank = static_cast<size_t> (std::ceil (share * static_cast<double> (sorted.size())));
    return sorted[std::clamp<size_t> (rank, 1, sorted.size()) - 1];
}
} // namespace nightwell::benchmarks
