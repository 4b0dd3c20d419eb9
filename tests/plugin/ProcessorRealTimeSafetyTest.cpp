// SPDX-License-Identifier: GPL-3.0-or-later
#include "AllocationCounter.h"
#include "LockCounter.h"
#include "ProcessorTestSupport.h"
#include "RealTimeExpectations.h"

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

TEST (ProcessorRealTimeSafety, AudioThreadNeverAllocatesLocksOrCallsTheSystemAfterPrepare)
{
    // The processor's own part of a block: the change routing of every
    // parameter (called directly, as a format layer without the framework's
    // listener broadcast calls it), the chain, and the bypass with its resets.
    constexpr int prepared = 256;
    auto processor = makeProcessor();
    processor->prepareToPlay (48000.0, prepared);

    juce::Random random (11);
    juce::MidiBuffer midi;
    auto input = makeNoise (2, prepared * 3 + 5, 12);
    RealTimeCounts counts;
    int blocksRun = 0;
    WatchedAudioThread audio;

    // The identifiers and ranges a format layer keeps at hand.
    std::vector<std::pair<juce::String, juce::NormalisableRange<float>>> routes;
    for (auto* id : parameterIds)
        routes.emplace_back (id, processor->getTree().getParameterRange (id));

    const auto runBlock = [&] (int numSamples, bool bypassed) {
        juce::AudioBuffer<float> block (input.getArrayOfWritePointers(), 2, 0, numSamples);
        counts += audio.measure ([&] {
            if (bypassed)
                processor->processBlockBypassed (block, midi);
            else
                processor->processBlock (block, midi);
        });
        ++blocksRun;
    };

    audio.run ([&] {
        for (int round = 0; round < 60; ++round)
        {
            // Every round starts new ramps of all seven parameters, half of
            // them through the framework's parameters (outside the count: its
            // listener broadcast locks), half through the routing itself.
            if (round % 2 == 0)
            {
                moveAllParameters (*processor, random);
            }
            else
            {
                counts += audio.measure ([&] {
                    for (const auto& [id, range] : routes)
                        processor->parameterChanged (id, range.convertFrom0to1 (random.nextFloat()));
                });
            }

            for (int i = 0; i < 5; ++i)
                runBlock (prepared, false);

            runBlock (prepared / 3, false);
            runBlock (prepared * 3 + 5, false); // longer than prepared
            runBlock (prepared, true);          // first bypassed block resets everything
            runBlock (prepared, true);
            runBlock (1, false);
        }
    });

    expectNoneOnTheAudioThread (audio, counts, blocksRun);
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

    // Counted from the very first change of every parameter: JUCE 8's
    // listener lists make room for their iteration record the first time they
    // call out, which the processor has them do before any host holds it.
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

TEST (ProcessorRealTimeSafety, ParameterChangesFromOtherThreadsCostTheAudioThreadNothing)
{
    // Another thread moves every parameter a fixed number of times, starting
    // once the first block has run; the audio thread runs at least 3000
    // blocks and on until the last move, so the moves fall among the blocks.
    // The arguments' locks the moves take are spin locks the audio thread
    // only ever tries, so it neither waits nor yields (a yield would be a
    // system call) however the threads meet.
    constexpr int prepared = 128;
    constexpr int moves = 1000;
    auto processor = makeProcessor();
    processor->prepareToPlay (44100.0, prepared);

    std::atomic<int> blocks { 0 };
    std::atomic<bool> movesDone { false };
    std::thread automation ([&] {
        while (blocks.load() == 0)
            std::this_thread::yield();

        juce::Random random (21);
        for (int i = 0; i < moves; ++i)
            moveAllParameters (*processor, random);

        movesDone.store (true);
    });

    const auto input = makeNoise (2, prepared, 22);
    auto block = input;
    juce::MidiBuffer midi;
    RealTimeCounts counts;
    bool finite = true;
    WatchedAudioThread audio;

    audio.run ([&] {
        while (blocks.load() < 3000 || ! movesDone.load())
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, input, c, 0, prepared);

            counts += audio.measure ([&] { processor->processBlock (block, midi); });
            finite = finite && allFinite (block);
            ++blocks;
        }
    });

    automation.join();

    expectNoneOnTheAudioThread (audio, counts, blocks.load());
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

    // The other threads start once the first block has run and each does a
    // fixed amount of work; the audio thread runs at least 3000 blocks and on
    // until all of them are done, so their work always falls among the blocks.
    std::atomic<int> blocks { 0 }, threadsDone { 0 };
    const auto waitForTheFirstBlock = [&] {
        while (blocks.load() == 0)
            std::this_thread::yield();
    };

    const auto automate = [&] (juce::int64 seed) {
        waitForTheFirstBlock();
        juce::Random random (seed);
        for (int i = 0; i < 1000; ++i)
        {
            moveAllParameters (*processor, random);
            std::this_thread::yield();
        }
        ++threadsDone;
    };

    std::thread automationA (automate, 31);
    std::thread automationB (automate, 32);
    std::thread lifecycle ([&] {
        waitForTheFirstBlock();
        juce::Random random (33);
        const double rates[] = { 44100.0, 48000.0, 96000.0 };
        for (int i = 0; i < 100; ++i)
        {
            processor->reset();
            {
                const std::lock_guard<std::mutex> betweenBlocks (hostCallbacks);
                processor->prepareToPlay (rates[random.nextInt (3)], 64 + random.nextInt (960));
            }

            // Another block runs before the next prepare.
            for (const auto seen = blocks.load(); blocks.load() == seen;)
                std::this_thread::yield();
        }
        ++threadsDone;
    });

    bool finite = true;
    float worstPeak = 0.0f;
    juce::MidiBuffer midi;
    juce::Random random (34);

    while (blocks.load() < 3000 || threadsDone.load() < 3)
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
