// SPDX-License-Identifier: GPL-3.0-or-later
#include "DemoSignal.h"

#include <cmath>

namespace nightwell
{
// Synthesises the signal by adding into a cleared stereo buffer. Four hits start half a second
// apart, then a tone sweeps up from 2.0 s to 3.5 s, and half a second of silence ends it. Each
// sound integrates its own phase sample by sample, since its pitch keeps moving.
juce::AudioBuffer<float> makeDemoSignal (double sampleRate)
{
    constexpr double hitSpacingSeconds = 0.5;
    constexpr int numHits = 4;
    constexpr double toneStartSeconds = hitSpacingSeconds * numHits;
    constexpr double toneSeconds = 1.5;
    constexpr double totalSeconds = toneStartSeconds + toneSeconds + 0.5;

    const auto length = static_cast<int> (totalSeconds * sampleRate);
    juce::AudioBuffer<float> signal (2, length);
    signal.clear();

    // The seed is fixed and the generator is local to the call, so each call draws the same noise
    // in the same order.
    juce::Random noise (20261213);
    auto* left = signal.getWritePointer (0);
    auto* right = signal.getWritePointer (1);

    for (int hit = 0; hit < numHits; ++hit)
    {
        const auto start = static_cast<int> (hit * hitSpacingSeconds * sampleRate);
        // A quarter second is half the spacing, so hits never overlap; the clamp keeps the writes
        // inside the buffer.
        const auto hitLength = juce::jmin (static_cast<int> (0.25 * sampleRate), length - start);
        double phase = 0.0;

        for (int i = 0; i < hitLength; ++i)
        {
            const auto t = i / sampleRate;
            // Falls from 165 Hz at the start of the hit towards 55 Hz.
            const auto frequency = 55.0 + 110.0 * std::exp (-t * 30.0);
            phase += juce::MathConstants<double>::twoPi * frequency / sampleRate;

            const auto thump = std::sin (phase) * std::exp (-t * 12.0);
            const auto click = (noise.nextDouble() * 2.0 - 1.0) * std::exp (-t * 60.0);
            const auto sample = static_cast<float> (0.7 * thump + 0.3 * click);

            // Alternate hits lean left and right so the two channels differ.
            left[start + i] += sample * (hit % 2 == 0 ? 1.0f : 0.6f);
            right[start + i] += sample * (hit % 2 == 0 ? 0.6f : 1.0f);
        }
    }

    const auto toneStart = static_cast<int> (toneStartSeconds * sampleRate);
    const auto toneLength = static_cast<int> (toneSeconds * sampleRate);
    double phase = 0.0;

    for (int i = 0; i < toneLength && toneStart + i < length; ++i)
    {
        const auto t = i / sampleRate;
        // 220 Hz at the start, 440 Hz halfway (0.75 s), 880 Hz at the end.
        const auto frequency = 220.0 * std::pow (2.0, 2.0 * t / toneSeconds); // two octaves up
        phase += juce::MathConstants<double>::twoPi * frequency / sampleRate;

        // Ramps of 20 ms at both ends (0.02 * 50 = 1) avoid clicks.
        const auto envelope = juce::jmin (1.0, t * 50.0, (toneSeconds - t) * 50.0);
        const auto sample = static_cast<float> (0.5 * envelope * std::sin (phase));
        left[toneStart + i] += sample;
        right[toneStart + i] += sample;
    }

    return signal;
}
} // namespace nightwell
