// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers shared by the tests of the first argument family, the blend and the
// gain stage.

#include "HeldByOtherThread.h"
#include <kmor_dsp/kmor_dsp.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace nightwell::test
{

/** The values a linear ramp hands out, one per draw, computed the plain way:
    step = (target - start) / rampLength in float; each draw before the last adds
    the step to the running value, the rampLength-th draw lands on the target and
    every later draw is the target. */
inline std::vector<float> referenceRamp (float start, float target, int rampLength, int numDraws)
{
    std::vector<float> draws;
    draws.reserve (static_cast<size_t> (numDraws));

    const float step = (target - start) / static_cast<float> (rampLength);
    float current = start;

    for (int draw = 1; draw <= numDraws; ++draw)
    {
        if (draw < rampLength)
            current += step;
        else
            current = target;

        draws.push_back (current);
    }

    return draws;
}

/** A buffer of deterministic pseudo-random samples in [-1, 1). */
inline juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, uint32_t seed)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    uint32_t state = seed;

    for (int c = 0; c < numChannels; ++c)
        for (int j = 0; j < numSamples; ++j)
        {
            state = state * 1664525u + 1013904223u;
            buffer.setSample (c, j, static_cast<float> (state >> 8) / 8388608.0f - 1.0f);
        }

    return buffer;
}

/** Holds a spin lock from a second thread for as long as the object lives. */
struct LockHeldByOtherThread : HeldByOtherThread
{
    explicit LockHeldByOtherThread (juce::SpinLock& lockToHold)
        : HeldByOtherThread ([&lockToHold] { lockToHold.enter(); }, [&lockToHold] { lockToHold.exit(); })
    {
    }
};

} // namespace nightwell::test
