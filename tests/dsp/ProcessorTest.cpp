// SPDX-License-Identifier: GPL-3.0-or-later
// The DSP unit base: prepare and reset run their hooks under the unit lock;
// process skips empty and bypassed blocks without touching the lock.

#include "FirstFamilyTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

/** Records each hook call and whether the unit lock was held during it. */
class ProbeUnit : public juce::kmor_dsp::Processor<float>
{
public:
    juce::SpinLock& unitLock() { return lock; }
    float rate() const { return sampleRate; }

    std::vector<std::string> calls;
    bool lockHeldInEveryHook = true;
    juce::uint32 preparedBlockSize = 0;
    size_t processedSamples = 0;

private:
    void record (const char* hook)
    {
        calls.emplace_back (hook);

        // A try on a held spin lock fails.
        if (lock.tryEnter())
        {
            lockHeldInEveryHook = false;
            lock.exit();
        }
    }

    void processImpl (const juce::dsp::AudioBlock<const float>&, juce::dsp::AudioBlock<float>& output) override
    {
        record ("process");
        processedSamples = output.getNumSamples();
    }

    void prepareImpl (const juce::dsp::ProcessSpec& spec) override
    {
        record ("prepare");
        preparedBlockSize = spec.maximumBlockSize;
    }

    void resetImpl() override { record ("reset"); }
};

TEST (ProcessorBase, PrepareStoresTheNarrowedRateThenPreparesAndResetsUnderTheLock)
{
    ProbeUnit unit;
    EXPECT_EQ (unit.rate(), 44100.0f);

    unit.prepare ({ 96000.3, 256, 2 });

    EXPECT_EQ (unit.rate(), static_cast<float> (96000.3));
    EXPECT_EQ (unit.preparedBlockSize, 256u);
    EXPECT_EQ (unit.calls, (std::vector<std::string> { "prepare", "reset" }));

    unit.reset();
    juce::AudioBuffer<float> buffer (2, 64);
    juce::dsp::AudioBlock<float> block (buffer);
    unit.process (juce::dsp::ProcessContextReplacing<float> (block));

    EXPECT_EQ (unit.calls, (std::vector<std::string> { "prepare", "reset", "reset", "process" }));
    EXPECT_EQ (unit.processedSamples, 64u);
    EXPECT_TRUE (unit.lockHeldInEveryHook);
}

struct SkipCase
{
    int numChannels;
    int numSamples;
    bool bypassed;
};

class ProcessorSkips : public ::testing::TestWithParam<SkipCase>
{};

TEST_P (ProcessorSkips, NoHookAndNoLock)
{
    const auto [numChannels, numSamples, bypassed] = GetParam();
    ProbeUnit unit;

    auto buffer = nightwell::test::makeNoise (2, 64, 5u);
    const auto original = buffer;
    auto block = juce::dsp::AudioBlock<float> (buffer)
                     .getSubsetChannelBlock (0, static_cast<size_t> (numChannels))
                     .getSubBlock (0, static_cast<size_t> (numSamples));
    juce::dsp::ProcessContextReplacing<float> context (block);
    context.isBypassed = bypassed;

    // The unit lock is held by another thread until process has returned: a
    // process that tried to take it would never return (the test would hang
    // rather than pass).
    {
        const nightwell::test::LockHeldByOtherThread busy (unit.unitLock());
        unit.process (context);
    }

    EXPECT_TRUE (unit.calls.empty());

    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 64; ++j)
            ASSERT_EQ (buffer.getSample (c, j), original.getSample (c, j));
}

INSTANTIATE_TEST_SUITE_P (Blocks, ProcessorSkips,
                          ::testing::Values (SkipCase { 2, 0, false },
                                             SkipCase { 0, 64, false },
                                             SkipCase { 0, 0, false },
                                             SkipCase { 2, 64, true }));

} // namespace
