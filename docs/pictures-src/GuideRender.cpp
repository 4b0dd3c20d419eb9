// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuideRender.h"

#include "OfflineRender.h"
#include "PluginProcessor.h"
#include "ProcessorParameters.h"

#include <iostream>

namespace nightwell
{
bool GuideRender::render (const juce::AudioBuffer<float>& input, const Settings& settings,
                          juce::AudioBuffer<float>& output)
{
    // 0.1 s at 48 kHz is 4800 samples.
    const auto leadIn = static_cast<int> (leadInSeconds * sampleRate);
    const auto length = input.getNumSamples();

    // No presets folder: the pictures need no presets, and the search for the
    // data folder would create one on this machine.
    PluginProcessor processor { juce::File() };

    // Settings apply in list order, so for a repeated identifier the last value holds. The first
    // unknown one ends the render with output untouched.
    for (const auto& [id, value] : settings)
    {
        auto* parameter = findParameter (processor, id);
        if (parameter == nullptr)
        {
            std::cerr << "nightwell-guide-pictures: no parameter " << id << std::endl;
            return false;
        }
        // The host-facing setter takes a normalised value from 0 to 1, hence the conversion from
        // the parameter's own units.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    juce::AudioBuffer<float> padded (1, leadIn + length);
    // A new AudioBuffer holds undefined samples, and the lead-in must be true silence.
    padded.clear();
    padded.copyFrom (0, leadIn, input, 0, 0, length);

    OfflineRender::setChannelLayout (processor, 1);
    const auto rendered = OfflineRender::render (processor, padded, sampleRate, blockSize, 0);

    output.setSize (1, length);
    // Skipping the lead-in lines output sample 0 up with input sample 0.
    output.copyFrom (0, 0, rendered, 0, leadIn, length);
    return true;
}
} // namespace nightwell
