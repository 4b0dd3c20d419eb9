// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers shared by the tests of the effect engine and its arguments.

#include "HeldByOtherThread.h"
#include <kmor_dsp/kmor_dsp.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace nightwell::test
{

using Engine = juce::kmor_dsp::Stillpool<float>;

/** The five engine controls in the units the processor routes them in. */
struct EngineSettings
{
    float delayMs;
    float depthMs;
    float thresholdSetting;
    float delayMixPercent;
    float feedbackPercent;
};

/** Gives every argument its value at once, as the processor does at construction. */
inline void applyImmediately (Engine& engine, const EngineSettings& settings)
{
    engine.delayMix.setImmediately (settings.delayMixPercent);
    engine.feedback.setImmediately (settings.feedbackPercent);
    engine.threshold.setImmediately (settings.thresholdSetting);
    engine.delay.initialiseDelayMs (settings.delayMs);
    engine.depth.initialiseDelayMs (settings.depthMs);
}

/** An engine with the given settings, prepared; its arguments are idle. */
inline std::unique_ptr<Engine> makePreparedEngine (const EngineSettings& settings, double sampleRate,
                                                   int maximumBlockSize, int numChannels)
{
    auto engine = std::make_unique<Engine>();
    applyImmediately (*engine, settings);
    engine->prepare ({ sampleRate, static_cast<juce::uint32> (maximumBlockSize),
                       static_cast<juce::uint32> (numChannels) });
    return engine;
}

/** Processes buffer in place, in consecutive blocks of blockSize samples (the
    last one shorter), the way the processor hands blocks to the engine. */
inline void processInBlocks (Engine& engine, juce::AudioBuffer<float>& buffer, int blockSize)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int length = std::min (blockSize, buffer.getNumSamples() - start);
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(),
                                            static_cast<size_t> (buffer.getNumChannels()),
                                            static_cast<size_t> (start), static_cast<size_t> (length));
        engine.process (juce::dsp::ProcessContextReplacing<float> (block));
    }
}

/** A buffer of deterministic pseudo-random samples in [-amplitude, amplitude). */
inline juce::AudioBuffer<float> makeEngineNoise (int numChannels, int numSamples, uint32_t seed,
                                                 float amplitude = 1.0f)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    uint32_t state = seed;

    for (int c = 0; c < numChannels; ++c)
        for (int j = 0; j < numSamples; ++j)
        {
            state = state * 1664525u + 1013904223u;
            buffer.setSample (c, j, amplitude * (static_cast<float> (state >> 8) / 8388608.0f - 1.0f));
        }

    return buffer;
}

/** A sine of the given frequency on every channel (channel c phase-shifted by c radians). */
inline juce::AudioBuffer<float> makeTone (int numChannels, int numSamples, double frequency,
                                          double sampleRate, float amplitude)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int j = 0; j < numSamples; ++j)
            buffer.setSample (c, j, amplitude * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * frequency * j / sampleRate + c)));

    return buffer;
}

/** Holds an argument's flag lock from a second thread for as long as the object lives. */
struct FlagHeldByOtherThread : HeldByOtherThread
{
    explicit FlagHeldByOtherThread (std::atomic<bool>& flag)
        : HeldByOtherThread ([&flag] { while (flag.exchange (true)) std::this_thread::yield(); },
                             [&flag] { flag.store (false); })
    {
    }
};

} // namespace nightwell::test
