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

    /** Sets a mono or stereo layout matching the input's channel count; false
        when the processor refuses it. */
    static bool setChannelLayout (juce::AudioProcessor& processor, int numChannels);

    /** Processes input, then tailSamples of silence, in blocks of blockSize at
        sampleRate, and returns everything the processor produced. */
    static juce::AudioBuffer<float> render (juce::AudioProcessor& processor,
                                            const juce::AudioBuffer<float>& input,
                                            double sampleRate,
                                            int blockSize,
                                            int tailSamples,
                                            const Progress& progress = {});
};
} // namespace nightwell
