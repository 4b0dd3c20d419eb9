#include "AllocationCounter.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace nightwell::test;

namespace
{
const char* const parameterIds[] = { "Mix", "DelayMix", "OutputGain", "Delay", "Feedback", "Threshold", "Depth" };

/** Moves every parameter to a new random value, as automation would. */
void moveAllParameters (PluginProcessor& processor, juce::Random& random)
{
    for (auto* id : parameterIds)
        processor.getTree().getParameter (id)->setValueNotifyingHost (random.nextFloat());
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}
} // namespace

TEST (ProcessorRealTimeSafety, AudioThreadNeverAllocatesAfterPrepare)
{
    constexpr int prepared = 256;
    auto processor = makeProcessor();
    processor->prepareToPlay (48000.0, prepared);

    juce::Random random (11);
    juce::MidiBuffer midi;
    auto input = makeNoise (2, prepared * 3 + 5, 12);
    long allocations = 0;
    int blocksRun = 0;

    const auto runBlock = [&] (int numSamples, bool bypassed)
    {
        juce::AudioBuffer<float> block (input.getArrayOfWritePointers(), 2, 0, numSamples);
        const ScopedAllocationCount counter;
        if (bypassed)
            processor->processBlockBypassed (block, midi);
        else
            processor->processBlock (block, midi);
        allocations += counter.count();
        ++blocksRun;
    };

    for (int round = 0; round < 60; ++round)
    {
        // Every round starts new ramps of all seven parameters.
        moveAllParameters (*processor, random);

        for (int i = 0; i < 5; ++i)
            runBlock (prepared, false);

        runBlock (prepared / 3, false);
        runBlock (prepared * 3 + 5, false); // longer than prepared
        runBlock (prepared, true);          // first bypassed block resets everything
        runBlock (prepared, true);
        runBlock (1, false);
    }

    EXPECT_EQ (allocations, 0) << "over " << blocksRun << " blocks";
}

// Hosts deliver automation on the audio thread, between or inside blocks, by
// setting the parameters there; every listener the change reaches runs on it.
TEST (ProcessorRealTimeSafety, ParameterChangesOnTheAudioThreadDoNotAllocate)
{
    constexpr int prepared = 256;
    auto processor = makeProcessor();
    processor->prepareToPlay (48000.0, prepared);

    std::vector<juce::RangedAudioParameter*> parameters;
    for (auto* id : parameterIds)
        parameters.push_back (processor->getTree().getParameter (id));

    juce::Random random (13);
    juce::MidiBuffer midi;
    auto block = makeNoise (2, prepared, 14);
    long allocations = 0;

    // JUCE 8's listener lists make room for their iteration record the first
    // time they call out, once per list; JUCE 7's never allocate. The count
    // starts with the second change of every parameter. (The LV2 tests count
    // from the very first change, on JUCE 7.)
    for (auto* parameter : parameters)
        parameter->setValueNotifyingHost (random.nextFloat());

    for (int round = 0; round < 200; ++round)
    {
        const ScopedAllocationCount counter;

        for (auto* parameter : parameters)
            parameter->setValueNotifyingHost (random.nextFloat());

        processor->processBlock (block, midi);
        allocations += counter.count();
    }

    EXPECT_EQ (allocations, 0);
}

TEST (ProcessorRealTimeSafety, ParameterChangesFromOtherThreadsDoNotAllocateOnTheAudioThread)
{
    constexpr int prepared = 128;
    auto processor = makeProcessor();
    processor->prepareToPlay (44100.0, prepared);

    std::atomic<bool> running { true };
    std::thread automation ([&]
    {
        juce::Random random (21);
        while (running.load())
            moveAllParameters (*processor, random);
    });

    const auto input = makeNoise (2, prepared, 22);
    auto block = input;
    juce::MidiBuffer midi;
    long allocations = 0;
    bool finite = true;

    for (int i = 0; i < 3000; ++i)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, c, 0, prepared);

        const ScopedAllocationCount counter;
        processor->processBlock (block, midi);
        allocations += counter.count();
        finite = finite && allFinite (block);
    }

    running = false;
    automation.join();

    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (finite);
}

TEST (ProcessorConcurrency, AutomationResetAndPrepareRaceWithTheAudioThread)
{
    // The host contract: parameters change on any thread at any time, reset may
    // come from any thread, and prepareToPlay never overlaps a block. The mutex
    // stands in for the host's guarantee of the last point only.
    auto processor = makeProcessor();
    std::mutex hostCallbacks;
    processor->prepareToPlay (48000.0, 512);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    const auto automate = [&] (juce::int64 seed)
    {
        juce::Random random (seed);
        while (running.load())
        {
            moveAllParameters (*processor, random);
            std::this_thread::yield();
        }
    };

    std::thread automationA (automate, 31);
    std::thread automationB (automate, 32);
    std::thread lifecycle ([&]
    {
        juce::Random random (33);
        const double rates[] = { 44100.0, 48000.0, 96000.0 };
        while (running.load())
        {
            processor->reset();
            {
                const std::lock_guard<std::mutex> betweenBlocks (hostCallbacks);
                processor->prepareToPlay (rates[random.nextInt (3)], 64 + random.nextInt (960));
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    bool finite = true;
    float worstPeak = 0.0f;
    juce::MidiBuffer midi;
    juce::Random random (34);

    while (blocks.load() < 3000)
    {
        auto block = makeNoise (2, 1 + random.nextInt (1024), blocks.load());
        {
            const std::lock_guard<std::mutex> oneBlock (hostCallbacks);
            processor->processBlock (block, midi);
        }
        finite = finite && allFinite (block);
        worstPeak = juce::jmax (worstPeak, block.getMagnitude (0, block.getNumSamples()));
        ++blocks;
    }

    running = false;
    automationA.join();
    automationB.join();
    lifecycle.join();

    EXPECT_TRUE (finite);
    // Input peaks at 0.5; feedback of at most 100 % with resets every few
    // milliseconds cannot come near this unless state was torn.
    EXPECT_LT (worstPeak, 1.0e6f);

    // Whatever the threads left behind, the parameters still hold values from their ranges.
    for (auto* id : parameterIds)
    {
        const auto value = processor->getTree().getRawParameterValue (id)->load();
        const auto range = processor->getTree().getParameterRange (id);
        EXPECT_TRUE (value >= range.start && value <= range.end) << id << " = " << value;
    }
}
