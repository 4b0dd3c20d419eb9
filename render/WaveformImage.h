// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_audio_basics/juce_audio_basics.h>

namespace nightwell
{
/** Draws the input and output waveforms one above the other (left channel,
    peak envelope per pixel column), on a common time axis. */
juce::Image drawWaveforms (const juce::AudioBuffer<float>& input,
                           const juce::AudioBuffer<float>& output,
                           double sampleRate,
                           int width = 1200,
                           int height = 600);
} // namespace nightwell
