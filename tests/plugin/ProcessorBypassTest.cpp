// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

using namespace nightwell::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480;

juce::AudioBuffer<float> impulse (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    return buffer;
}

float peak (const juce::AudioBuffer<float>& buffer)
{
    return buffer.getMagnitude (0, buffer.getNumSamples());
}
} // namespace

TEST (ProcessorBypass, FirstBypassedBlockPassesAudioAndClearsTheEchoes)
{
    juce::MidiBuffer midi;

    for (const bool bypassInBetween : { false, true })
    {
        SCOPED_TRACE (bypassInBetween ? "with a bypassed block" : "without bypass");

        auto processor = makeProcessor();
        processor->prepareToPlay (sampleRate, blockSize);

        auto hit = impulse (blockSize);
        processor->processBlock (hit, midi);

        if (bypassInBetween)
        {
            const auto input = makeNoise (2, blockSize, 7);
            auto bypassed = input;
            processor->processBlockBypassed (bypassed, midi);
            EXPECT_EQ (firstDifference (input, bypassed), -1) << "bypass must pass audio untouched";
        }

        // 85 ms of delay: the impulse's echo arrives within the next 0.2 s unless
        // the bypass cleared the delay line.
        juce::AudioBuffer<float> silence (2, static_cast<int> (sampleRate * 0.2));
        silence.clear();
        const auto after = processInBlocks (*processor, silence, blockSize);

        if (bypassInBetween)
            EXPECT_EQ (peak (after), 0.0f);
        else
            EXPECT_GT (peak (after), 0.01f);
    }
}

TEST (ProcessorBypass, FurtherBypassedBlocksResetNothing)
{
    // A Mix change starts a 0.1 s ramp; a reset would end it at once. Whether the
    // second bypassed block reset the processor shows in the next processed block.
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> constant (2, blockSize);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (constant.getWritePointer (c), 0.5f, blockSize);

    const auto run = [&] (bool resetInsteadOfSecondBypass) {
        auto processor = makeProcessor();
        processor->prepareToPlay (sampleRate, blockSize);

        auto block = constant;
        processor->processBlock (block, midi);

        block = constant;
        processor->processBlockBypassed (block, midi); // resets once
        setParameter (*processor, "Mix", 0.0f);        // ramps from 55 to 0

        block = constant;
        if (resetInsteadOfSecondBypass)
            processor->reset();
        else
            processor->processBlockBypassed (block, midi);
        EXPECT_EQ (firstDifference (block, constant), -1);

        block = constant;
        processor->processBlock (block, midi);
        return block;
    };

    const auto afterSecondBypass = run (false);
    const auto afterReset = run (true);

    // After a reset the Mix is at 0 at once: the output is the input times +1 dB.
    const auto settled = 0.5f * gainOf (1.0f);
    EXPECT_EQ (afterReset.getSample (0, 0), settled);

    // After the second bypassed block the ramp is still running: still mostly wet
    // (silent here, the echo has not arrived), so well below the settled level.
    EXPECT_LT (afterSecondBypass.getSample (0, 0), 0.5f * settled);
    EXPECT_LT (afterSecondBypass.getSample (0, blockSize - 1), settled);
}

TEST (ProcessorBypass, PrepareAndResetLeaveTheBypassMemoryAlone)
{
    // Processing, then prepare: the first bypassed block must still clear the echo.
    juce::MidiBuffer midi;
    auto processor = makeProcessor();
    processor->prepareToPlay (sampleRate, blockSize);

    auto hit = impulse (blockSize);
    processor->processBlock (hit, midi);
    processor->reset();

    hit = impulse (blockSize);
    processor->processBlock (hit, midi);

    auto bypassed = makeNoise (2, blockSize, 8);
    processor->processBlockBypassed (bypassed, midi);

    juce::AudioBuffer<float> silence (2, static_cast<int> (sampleRate * 0.2));
    silence.clear();
    EXPECT_EQ (peak (processInBlocks (*processor, silence, blockSize)), 0.0f);
}
