// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace nightwell
{
/** The mono test signals the guide's pictures are made from, synthesised on the
    spot. Each is the same samples on every run at a given rate. */
struct GuideSignals
{
    /** A sine burst of burstSeconds that starts and stops at full level without
        a fade, then silence up to totalSeconds: a steep passage that the
        tracking read-out cannot follow at low Threshold settings. */
    static juce::AudioBuffer<float> steepBurst (double sampleRate, double frequency, double burstSeconds, double totalSeconds);

    /** Three short tone hits a quarter of a second apart, each a decaying sine,
        the kind of material on which echoes are easy to tell apart. */
    static juce::AudioBuffer<float> toneHits (double sampleRate);

    /** One short bump 50 ms in that only goes up (half a sine period), so that
        an echo of inverted polarity shows as a bump that goes down. */
    static juce::AudioBuffer<float> singleBump (double sampleRate);
};
} // namespace nightwell
