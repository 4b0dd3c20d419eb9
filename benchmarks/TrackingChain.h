// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <kmor_dsp/kmor_dsp.h>

namespace nightwell::benchmarks
{
/** The engine's recursion reduced to its loop-carried dependency chain, for two
    channels side by side in the engine's own lane type: per sample the lag
    advances by 1, the slope budget is computed from it with the engine's
    operations in the engine's order, and a partial step lowers the lag by the
    budget over a segment's height. No delay line, no completions, no output
    blend: no implementation of the recursion can run a sample faster than
    this chain's latency, so the engine's cost as a multiple of it says how much
    there is left to gain. */
class TrackingChain
{
public:
    /** delay and depth in samples, threshold as the engine uses it; the segment
        height is chosen so that the lag stays near startLag. */
    TrackingChain (float delay, float depth, float threshold, float startLag);

    /** Runs numSamples samples of the chain. */
    void run (int numSamples) noexcept;

    /** The lag of lane 0, so that the work cannot be left out. */
    float firstLag() const noexcept;

private:
    using Lanes = juce::kmor_dsp::FloatPair;

    Lanes lag, delayLanes, k, p, segment;
};
} // namespace nightwell::benchmarks
