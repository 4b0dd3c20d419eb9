// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PluginProcessor.h"
#include "PowerOfTen.h"

#include <cmath>
#include <memory>

namespace nightwell::test
{
/** A processor that indexes no presets and touches nothing on disk. */
inline std::unique_ptr<PluginProcessor> makeProcessor()
{
    return std::make_unique<PluginProcessor> (juce::File());
}

/** Sets a parameter in its own units as a host does. */
inline void setParameter (PluginProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.getTree().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Deterministic noise in [-amplitude, amplitude). */
inline juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, juce::int64 seed, float amplitude = 0.5f)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

/** Runs the whole signal through the processor in blocks of blockSize. */
inline juce::AudioBuffer<float> processInBlocks (PluginProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize)
{
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;

    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        const auto length = juce::jmin (blockSize, output.getNumSamples() - start);
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), output.getNumChannels(), start, length);
        processor.processBlock (view, midi);
    }
    return output;
}

/** Index of the first sample where the buffers differ bit for bit, or -1. */
inline int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return 0;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (std::memcmp (a.getReadPointer (c) + i, b.getReadPointer (c) + i, sizeof (float)) != 0)
                return i;
    return -1;
}

/** The output gain of a decibel value: 10^(dB * 0.05f), the nearest float. */
inline float gainOf (float decibels)
{
    return powerOfTen (decibels * 0.05f);
}
} // namespace nightwell::test
