// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace nightwell::benchmarks
{
/** Noise bursts and tones at a moderate level: what a delay usually sees. */
juce::AudioBuffer<float> makeRealisticSignal (double sampleRate, double seconds);

/** A loud tone near the top of the audio band: every sample is a steep
    segment, so the tracking read-out works hardest. */
juce::AudioBuffer<float> makeWorstCaseSignal (double sampleRate, double seconds);
} // namespace nightwell::benchmarks
