// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace nightwell
{
/** Runs audio through an AudioProcessor as a host would, block by block, on
    the calling thread: set the layout, prepare, process, release. */
struct OfflineRender
{
    /** Called after each block with the share of the work done (0 to 1). */
    using Progress = std::function<void (double)>;

    /** Fills the first numSamples sample frames of piece with the next stretch
        of input; returning false stops the render. */
    using Source = std::function<bool (juce::AudioBuffer<float>& piece, int numSamples)>;

    /** Takes the first numSamples sample frames of piece, the next stretch of
        output; returning false stops the render. */
    using Sink = std::function<bool (const juce::AudioBuffer<float>& piece, int numSamples)>;

    /** Sets a mono or stereo layout matching the input's channel count; false
        when the processor refuses it. */
    static bool setChannelLayout (juce::AudioProcessor& processor, int numChannels);

    /** Prepares the processor for sampleRate and blockSize, runs inputLength
        sample frames from source and then tailSamples of silence through it in
        blocks of blockSize (the last one shorter), hands all it produced to
        sink, and releases it. The audio travels in pieces of a fixed number of
        blocks, so memory stays the same whatever the lengths. Returns false as
        soon as source or sink does. */
    static bool stream (juce::AudioProcessor& processor,
                        int numChannels,
                        double sampleRate,
                        int blockSize,
                        juce::int64 inputLength,
                        juce::int64 tailSamples,
                        const Source& source,
                        const Sink& sink,
                        const Progress& progress = {});

    /** Processes input, then tailSamples of silence, in blocks of blockSize at
        sampleRate, and returns everything the processor produced. Holds the
        whole output in memory: for short signals. */
    static juce::AudioBuffer<float> render (juce::AudioProcessor& processor,
                                            const juce::AudioBuffer<float>& input,
                                            double sampleRate,
                                            int blockSize,
                                            int tailSamples,
                                            const Progress& progress = {});
};
} // namespace nightwell
