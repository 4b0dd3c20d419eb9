#include "OfflineRender.h"

namespace nightwell
{
bool OfflineRender::setChannelLayout (juce::AudioProcessor& processor, int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return numChannels >= 1 && numChannels <= 2 && processor.setBusesLayout (layout);
}

juce::AudioBuffer<float> OfflineRender::render (juce::AudioProcessor& processor,
                                                const juce::AudioBuffer<float>& input,
                                                double sampleRate,
                                                int blockSize,
                                                int tailSamples,
                                                const Progress& progress)
{
    const auto numChannels = input.getNumChannels();
    const auto inputLength = input.getNumSamples();
    const auto totalLength = inputLength + juce::jmax (0, tailSamples);

    juce::AudioBuffer<float> output (numChannels, totalLength);
    output.clear();

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < totalLength; start += blockSize)
    {
        const auto length = juce::jmin (blockSize, totalLength - start);
        block.setSize (numChannels, length, false, false, true);
        block.clear();

        const auto fromInput = juce::jlimit (0, length, inputLength - start);
        for (int channel = 0; channel < numChannels; ++channel)
            if (fromInput > 0)
                block.copyFrom (channel, 0, input, channel, start, fromInput);

        processor.processBlock (block, midi);

        for (int channel = 0; channel < numChannels; ++channel)
            output.copyFrom (channel, start, block, channel, 0, length);

        if (progress)
            progress (static_cast<double> (start + length) / static_cast<double> (totalLength));
    }

    processor.releaseResources();
    return output;
}
} // namespace nightwell
