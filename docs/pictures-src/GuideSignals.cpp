// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuideSignals.h"

#include <cmath>

namespace nightwell
{
namespace
{
juce::AudioBuffer<float> silence (double sampleRate, double seconds)
{
    // The buffer's constructor does not zero its samples, so callers rely on the clear for
    // everything they do not write.
    juce::AudioBuffer<float> signal (1, static_cast<int> (seconds * sampleRate));
    signal.clear();
    return signal;
}
} // namespace

juce::AudioBuffer<float> GuideSignals::steepBurst (double sampleRate, double frequency, double burstSeconds, double totalSeconds)
{
    auto signal = silence (sampleRate, totalSeconds);
    auto* samples = signal.getWritePointer (0);
    // A burst longer than the signal is cut at its end, so the loop cannot write past the buffer.
    const auto burstLength = juce::jmin (signal.getNumSamples(), static_cast<int> (burstSeconds * sampleRate));

    for (int i = 0; i < burstLength; ++i)
        samples[i] = static_cast<float> (0.8 * std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));

    return signal;
}

juce::AudioBuffer<float> GuideSignals::toneHits (double sampleRate)
{
    constexpr double spacingSeconds = 0.25;
    constexpr double hitSeconds = 0.12;
    constexpr double frequencies[] = { 330.0, 440.0, 262.0 };

    auto signal = silence (sampleRate, 1.0);
    auto* samples = signal.getWritePointer (0);
    const auto hitLength = static_cast<int> (hitSeconds * sampleRate);

    // The bound must match the number of frequencies. At 48 kHz the hits start at 0, 12000 and
    // 24000 and last 5760 samples, so they do not overlap, and the last ends at 29760 of 48000.
    for (int hit = 0; hit < 3; ++hit)
    {
        const auto start = static_cast<int> (hit * spacingSeconds * sampleRate);

        for (int i = 0; i < hitLength; ++i)
        {
            // Time restarts at 0 with each hit, so each starts at phase 0. The envelope reaches
            // exp(-0.06), about 0.94, at 2 ms and has fallen to about 0.03 when the hit is cut at
            // 120 ms.
            const auto t = i / sampleRate;
            // A 2 ms rise keeps the attack from clicking; the decay ends the hit.
            const auto envelope = juce::jmin (1.0, t * 500.0) * std::exp (-t * 30.0);
            samples[start + i] = static_cast<float> (0.8 * envelope
                                                     * std::sin (juce::MathConstants<double>::twoPi * frequencies[hit] * t));
        }
    }

    return signal;
}

juce::AudioBuffer<float> GuideSignals::singleBump (double sampleRate)
{
    constexpr double bumpStartSeconds = 0.05;
    constexpr double bumpSeconds = 0.004;

    auto signal = silence (sampleRate, 1.6);
    auto* samples = signal.getWritePointer (0, static_cast<int> (bumpStartSeconds * sampleRate));
    const auto bumpLength = static_cast<int> (bumpSeconds * sampleRate);

    // The phase runs from 0 to just below pi, so no sample is negative. At 48 kHz the bump has 192
    // samples and peaks at 0.8 on sample 96.
    for (int i = 0; i < bumpLength; ++i)
        samples[i] = static_cast<float> (0.8 * std::sin (juce::MathConstants<double>::pi * i / bumpLength));

    return signal;
}
} // namespace nightwell
