// SPDX-License-Identifier: GPL-3.0-or-later
// After prepare, the audio-thread paths of the first family allocate nothing:
// steady and ramping blocks, blocks longer than prepared, busy argument locks,
// resets, bypassed blocks and the draws themselves.

#include "AllocationCounter.h"
#include "FirstFamilyTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using nightwell::test::ScopedAllocationCount;

TEST (AllocationCounter, CountsThisThreadsAllocations)
{
    // The count must include the raw operator new call and at least one heap block for the string.
    // The string concatenation may allocate more than once, so the check is a lower bound and not
    // an exact number.
    const ScopedAllocationCount counter;
    void* memory = ::operator new (64);
    ::operator delete (memory);
    const juce::String text = juce::String ("a text long enough to need the heap ") + juce::String (42);

    EXPECT_GE (counter.count(), 2);
}

TEST (FirstFamilyAllocation, AudioThreadPathsAllocateNothingAfterPrepare)
{
    juce::kmor_dsp::PercentArg<float> mix (0.0f, 100.0f, 50.0f, "Mix", "%");
    juce::kmor_dsp::Gain<float> gain ("Output Gain", "dB");
    juce::kmor_dsp::Arg<float> level (0.0f, 1.0f, 0.0f, "Level", "");

    mix.prepare (48000.0, 256);
    gain.prepare ({ 48000.0, 256, 2 });
    std::vector<float> values (256);

    auto wet = nightwell::test::makeNoise (2, 1024, 21u);
    auto dry = nightwell::test::makeNoise (2, 1024, 22u);
    juce::dsp::AudioBlock<float> wetBlock (wet);
    juce::dsp::AudioBlock<float> dryBlock (dry);

    auto runBlocks = [&] {
        for (const size_t length : { size_t { 256 }, size_t { 100 }, size_t { 1024 } })
        {
            auto block = wetBlock.getSubBlock (0, length);
            mix.process (block, dryBlock.getSubBlock (0, length), block);

            juce::dsp::ProcessContextReplacing<float> context (block);
            gain.process (context);
            context.isBypassed = true;
            gain.process (context);

            level.tryFillValues (values, static_cast<int> (length));
        }
    };

    {
        const ScopedAllocationCount counter;

        mix.setValue (100.0f, false);
        gain.gainArg.setValue (-24.0f, false);
        level.setValue (1.0f, false);
        runBlocks(); // ramping

        gain.reset();
        mix.reset();
        level.reset (48000.0);
        runBlocks(); // steady

        mix.setValue (0.0f, false);
        gain.gainArg.setValue (0.0f, false);
        level.setValue (0.0f, false);
        EXPECT_EQ (counter.count(), 0);
    }

    // The thread that holds the argument locks is started before counting begins.
    const nightwell::test::LockHeldByOtherThread busyMix (mix.lock);
    const nightwell::test::LockHeldByOtherThread busyGain (gain.gainArg.lock);
    const nightwell::test::LockHeldByOtherThread busyLevel (level.lock);

    {
        const ScopedAllocationCount counter;
        runBlocks(); // every argument busy in the middle of a ramp
        EXPECT_EQ (counter.count(), 0);
    }
}

TEST (FirstFamilyAllocation, RampingBlocksAllocateNothing)
{
    juce::kmor_dsp::PercentArg<float> mix (0.0f, 100.0f, 0.0f, "Mix", "%");
    juce::kmor_dsp::Gain<float> gain ("Output Gain", "dB");

    mix.prepare (44100.0, 512);
    gain.prepare ({ 44100.0, 512, 2 });

    auto wet = nightwell::test::makeNoise (2, 2048, 31u);
    auto dry = nightwell::test::makeNoise (2, 2048, 32u);
    juce::dsp::AudioBlock<float> wetBlock (wet);
    juce::dsp::AudioBlock<float> dryBlock (dry);

    // Counts until the end of the test, so buffers and prepare calls have to stay above it.
    const ScopedAllocationCount counter;

    mix.setValue (100.0f, false);
    gain.gainArg.setValue (12.0f, false);

    // A round is 512 + 2048 + 1 = 2561 samples and twelve rounds are 30732, enough to cover the
    // ramps, their ends and the steady blocks after them.
    for (int round = 0; round < 12; ++round)
    {
        for (const size_t length : { size_t { 512 }, size_t { 2048 }, size_t { 1 } })
        {
            auto block = wetBlock.getSubBlock (0, length);
            mix.process (block, dryBlock.getSubBlock (0, length), block);
            gain.process (juce::dsp::ProcessContextReplacing<float> (block));
        }
    }

    EXPECT_EQ (counter.count(), 0);
}

} // namespace
