// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstring>

namespace juce::kmor_dsp
{

/** Whether x is +0.0 bit for bit. Silence in this sense excludes -0.0, whose
    sign can travel through a product into a later output. Any thread; pure. */
inline bool isPositiveZero (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits == 0;
}

/** Whether every one of the numSamples samples is +0.0. The first sample is
    tested alone, so that a block of signal costs one comparison. Any thread; pure. */
inline bool holdsOnlyPositiveZeros (const float* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return true;

    if (! isPositiveZero (samples[0]))
        return false;

    // Compared a chunk at a time with zeros, which the C library does with
    // vector operations; the chunks keep a block that turns loud late from
    // being read whole.
    static constexpr float zeros[64] {};
    constexpr int chunk = 64;

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int length = numSamples - start < chunk ? numSamples - start : chunk;

        if (std::memcmp (samples + start, zeros, sizeof (float) * static_cast<size_t> (length)) != 0)
            return false;
    }

    return true;
}

/** How many samples at the end of the numSamples samples are +0.0, counted
    back from the last one (and stopping at the first that is not). Any thread; pure. */
inline int countTrailingPositiveZeros (const float* samples, int numSamples) noexcept
{
    int count = 0;

    while (count < numSamples && isPositiveZero (samples[numSamples - 1 - count]))
        ++count;

    return count;
}

} // namespace juce::kmor_dsp
