// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <utility>
#include <vector>

namespace nightwell
{
/** Runs a mono signal through a fresh instance of the plug-in's processor, as
    nightwell-render does: parameters set in their own units before playback,
    then blocks of 512 samples at 48 kHz. */
class GuideRender
{
public:
    /** Parameter identifiers and values in the parameter's own units; every
        parameter not named keeps its default. */
    using Settings = std::vector<std::pair<juce::String, float>>;

    static constexpr double sampleRate = 48000.0;

    /** Puts the processor's output for input at the settings into output, as
        long as the input. False, with a message on the error stream, when a
        setting names no parameter. */
    static bool render (const juce::AudioBuffer<float>& input, const Settings& settings,
                        juce::AudioBuffer<float>& output);

private:
    static constexpr int blockSize = 512;

    // Silence played before the input. A DelayMix set before playback still
    // glides from its default to the set value during the first 75 ms; within
    // this lead-in that glide moves nothing, since tap and read-out are both
    // silent, so the pictures show the settings alone.
    static constexpr double leadInSeconds = 0.1;
};
} // namespace nightwell
