// SPDX-License-Identifier: GPL-3.0-or-later
#include "BenchmarkSignals.h"

#include <cmath>

namespace nightwell::benchmarks
{
juce::AudioBuffer<float> makeRealisticSignal (double sampleRate, double seconds)
{
    const auto length = static_cast<int> (sampleRate * seconds);
    juce::AudioBuffer<float> signal (2, length);
    // The fixed seed makes every call return the same noise, so separate benchmarks are timed on
    // identical input.
    juce::Random random (5);

    const auto burstLength = static_cast<int> (sampleRate * 0.25);
    double phase = 0.0;

    for (int i = 0; i < length; ++i)
    {
        // Alternating quarter-second sections: decaying noise bursts, then tones.
        const auto section = i / burstLength;
        const auto inSection = static_cast<double> (i % burstLength) / sampleRate;
        float left = 0.0f, right = 0.0f;

        if (section % 2 == 0)
        {
            // The envelope restarts at 1 in each noise section and has decayed to exp(-3), about
            // 0.05, when the section ends at 0.25 s.
            const auto envelope = static_cast<float> (std::exp (-inSection * 12.0));
            left = 0.4f * envelope * (2.0f * random.nextFloat() - 1.0f);
            right = 0.4f * envelope * (2.0f * random.nextFloat() - 1.0f);
        }
        else
        {
            // Odd sections climb in semitones from 220 Hz, wrapping after twelve: section 3 gives
            // 3 / 2 = 1, so about 233 Hz.
            const auto frequency = 220.0 * std::pow (2.0, static_cast<double> ((section / 2) % 12) / 12.0);
            // Accumulating the phase lets each tone resume where the previous one stopped,
            // whatever its frequency.
            phase += juce::MathConstants<double>::twoPi * frequency / sampleRate;
            left = right = static_cast<float> (0.3 * std::sin (phase));
        }

        signal.setSample (0, i, left);
        signal.setSample (1, i, right);
    }
    return signal;
}

juce::AudioBuffer<float> makeWorstCaseSignal (double sampleRate, double seconds)
{
    const auto length = static_cast<int> (sampleRate * seconds);
    juce::AudioBuffer<float> signal (2, length);
    // This stays below half the sample rate, yet turns the phase by 0.9 pi per sample, so
    // neighbouring samples mostly swing to opposite signs.
    const auto frequency = sampleRate * 0.45;

    for (int i = 0; i < length; ++i)
    {
        const auto sample = static_cast<float> (0.99 * std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));
        signal.setSample (0, i, sample);
        signal.setSample (1, i, -sample);
    }
    return signal;
}
} // namespace nightwell::benchmarks
