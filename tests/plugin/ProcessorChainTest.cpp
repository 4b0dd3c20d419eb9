// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

using namespace nightwell::test;

namespace
{
// Both values also go to the standalone engine further down, so the processor and the reference
// run at the same rate and block size.
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
} // namespace

TEST (ProcessorChain, MixZeroGivesTheInputTimesTheDefaultOutputGainOfOneDecibel)
{
    auto processor = makeProcessor();
    // Set before prepareToPlay, because a change made after it would still be ramping during the
    // first samples and the exact comparison would fail.
    setParameter (*processor, "Mix", 0.0f);
    processor->prepareToPlay (sampleRate, blockSize); // every prepare ends the ramps

    const auto input = makeNoise (2, blockSize * 6, 1);
    const auto output = processInBlocks (*processor, input, blockSize);

    const auto gain = gainOf (1.0f);
    // With a gain of exactly 1 the loop below could not tell an applied output gain from a missing
    // one.
    ASSERT_NE (gain, 1.0f);

    // The comparison is exact, with no tolerance, so the dry path may do nothing to a sample
    // except this one multiplication. ASSERT stops at the first mismatch instead of reporting
    // thousands.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i) * gain) << c << ", " << i;
}

TEST (ProcessorChain, MixHundredGivesTheEngineOutputTimesTheOutputGain)
{
    auto processor = makeProcessor();
    setParameter (*processor, "Mix", 100.0f);
    setParameter (*processor, "OutputGain", -6.0f);
    processor->prepareToPlay (sampleRate, blockSize);

    // The engine on its own, with the parameters' defaults.
    juce::kmor_dsp::Stillpool<float> engine;
    // These five values have to match the processor's own defaults, since only Mix and OutputGain
    // are set on it above. A changed default has to be changed here too. They are set before
    // prepare, as the processor's parameters are.
    engine.delayMix.setImmediately (75.0f);
    engine.feedback.setImmediately (90.0f);
    engine.threshold.setImmediately (15.0f);
    engine.delay.initialiseDelayMs (85.0f);
    engine.depth.initialiseDelayMs (100.0f);
    engine.prepare ({ sampleRate, static_cast<juce::uint32> (blockSize), 2 });

    // Long enough for echoes and the slewed read-out to appear.
    const auto input = makeNoise (2, static_cast<int> (sampleRate * 0.5), 2);
    const auto output = processInBlocks (*processor, input, blockSize);

    // The engine works in place, so it gets a copy and the input stays intact.
    juce::AudioBuffer<float> wet (input);
    for (int start = 0; start < wet.getNumSamples(); start += blockSize)
    {
        // The last block is shorter: 0.5 s is 22050 samples, which makes 43 blocks of 512 and one
        // of 34.
        auto block = juce::dsp::AudioBlock<float> (wet).getSubBlock (static_cast<size_t> (start),
                                                                     static_cast<size_t> (juce::jmin (blockSize, wet.getNumSamples() - start)));
        engine.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    const auto gain = gainOf (-6.0f);
    float wetPeak = 0.0f;

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            ASSERT_EQ (output.getSample (c, i), wet.getSample (c, i) * gain) << c << ", " << i;
            wetPeak = juce::jmax (wetPeak, std::abs (wet.getSample (c, i)));
        }

    EXPECT_GT (wetPeak, 0.01f); // the comparison covered real signal, not silence
}

TEST (ProcessorChain, EmptyBlocksPassUnchanged)
{
    auto processor = makeProcessor();
    processor->prepareToPlay (sampleRate, blockSize);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> noSamples (2, 0);
    processor->processBlock (noSamples, midi);
    EXPECT_EQ (noSamples.getNumSamples(), 0);

    // A buffer with no channels: the chain must not touch anything.
    juce::AudioBuffer<float> noChannels (0, blockSize);
    processor->processBlock (noChannels, midi);

    // And the processor still works afterwards.
    const auto input = makeNoise (2, blockSize, 3);
    auto output = input;
    processor->processBlock (output, midi);
    // firstDifference returns -1 for equal buffers. At the default settings a working chain
    // changes the noise, so equality would mean that the empty blocks had left it passing audio
    // through.
    EXPECT_NE (firstDifference (input, output), -1);
}

TEST (ProcessorChain, BlocksLongerThanPreparedEqualConsecutivePieces)
{
    constexpr int prepared = 256;

    // Several parameters are ramping while the long blocks run, so any piece
    // boundary mistake shows.
    const auto rampEverything = [] (PluginProcessor& p) {
        setParameter (p, "Mix", 90.0f);
        setParameter (p, "DelayMix", 20.0f);
        setParameter (p, "OutputGain", -3.0f);
        setParameter (p, "Delay", 40.0f);
        setParameter (p, "Feedback", 50.0f);
        setParameter (p, "Threshold", 60.0f);
        setParameter (p, "Depth", 30.0f);
    };

    auto longBlocks = makeProcessor();
    auto pieces = makeProcessor();
    longBlocks->prepareToPlay (sampleRate, prepared);
    pieces->prepareToPlay (sampleRate, prepared);
    // The changes come after prepareToPlay, which would have ended the ramps, and are identical
    // for both processors.
    rampEverything (*longBlocks);
    rampEverything (*pieces);

    // This is 10257 samples in blocks of 1027: nine whole blocks and one of 1014. A whole block
    // splits into four pieces of 256 and one of 3, the last block into three of 256 and one of
    // 246.
    const auto input = makeNoise (2, prepared * 40 + 17, 4);
    const auto fromLongBlocks = processInBlocks (*longBlocks, input, prepared * 4 + 3);

    // The same blocks cut by hand into pieces of at most the prepared size.
    juce::AudioBuffer<float> fromPieces (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < input.getNumSamples(); start += prepared * 4 + 3)
    {
        // The cutting starts afresh at each long block, so the short piece of 3 samples falls at
        // the end of each whole block. Cutting the signal straight through in steps of 256 would
        // put the boundaries elsewhere.
        const auto blockEnd = juce::jmin (start + prepared * 4 + 3, input.getNumSamples());
        for (int piece = start; piece < blockEnd; piece += prepared)
        {
            // The view refers to the samples of fromPieces without copying them, so processing it
            // writes the result straight into the buffer compared below.
            juce::AudioBuffer<float> view (fromPieces.getArrayOfWritePointers(), 2, piece, juce::jmin (prepared, blockEnd - piece));
            pieces->processBlock (view, midi);
        }
    }

    EXPECT_EQ (firstDifference (fromLongBlocks, fromPieces), -1);
}
