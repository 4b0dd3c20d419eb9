// SPDX-License-Identifier: GPL-3.0-or-later
// The CLAP plug-in as a host opening a project with the transport running
// drives it: many instances, each processing on an audio thread of its own
// with the host automating a parameter, while the main thread saves and loads
// their states. In the thread-sanitizer build any access the threads do not
// order fails the run, the framework bridge's included.
//
// NIGHTWELL_CLAP_STORM_SECONDS=N keeps the rounds going for N seconds, for a
// long soak; by default a few rounds run.

#include "ClapTestHost.h"
#include "HostedScenarios.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace nightwell::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockLength = 64;

/** One instance and the audio thread that plays it until told to stop. */
class PlayingInstance
{
public:
    PlayingInstance() = default;
    ~PlayingInstance() { stop(); }

    ClapTestHost clap;

    /** Activates the plug-in on this thread and starts the audio thread, which
        moves the parameter at every block, between two host values. */
    bool start (clap_id automated, int seed)
    {
        if (! clap.activate (sampleRate, blockLength))
            return false;

        audio = std::thread ([this, automated, seed] {
            juce::Random random (seed);
            juce::AudioBuffer<float> block (2, blockLength);
            std::vector<ClapParameterChange> changes;
            changes.reserve (1);

            for (int n = 0; ! stopping.load(); ++n)
            {
                for (int channel = 0; channel < block.getNumChannels(); ++channel)
                    for (int i = 0; i < blockLength; ++i)
                        block.setSample (channel, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

                changes.clear();
                changes.push_back ({ automated, (n % 2) == 0 ? 0.25 : 0.75 });
                if (clap.process (block, changes) == CLAP_PROCESS_ERROR)
                    ++failedBlocks;
                blocks.fetch_add (1);
            }
        });
        return true;
    }

    /** Ends the audio thread and deactivates; the counts are final after it. */
    void stop()
    {
        if (! audio.joinable())
            return;
        stopping = true;
        audio.join();
        clap.deactivate();
    }

    int blocksPlayed() const noexcept { return blocks.load(); }
    int blocksFailed() const noexcept { return failedBlocks; } // after stop()

private:
    std::atomic<bool> stopping { false };
    std::atomic<int> blocks { 0 };
    int failedBlocks = 0; // audio thread
    std::thread audio;
};

double stormSeconds()
{
    const auto* text = std::getenv ("NIGHTWELL_CLAP_STORM_SECONDS");
    return text != nullptr ? std::atof (text) : 0.0;
}
} // namespace

TEST (ClapConcurrency, ThirtyTwoInstancesPlayWhileTheMainThreadSavesAndLoadsTheirStates)
{
    constexpr int numInstances = 32;
    constexpr int minimumRounds = 3;

    // Two states that differ in every parameter, so that each load moves
    // them all and the bridge tells the host of each move from the main
    // thread, while the audio threads pass on the host's own changes.
    juce::MemoryBlock stateOfDefaults, stateOfSettings;
    clap_id automated = CLAP_INVALID_ID;
    {
        ClapTestHost source;
        ASSERT_EQ (source.error(), "");
        ASSERT_EQ (source.parameterIds().size(), 7u);
        automated = source.parameterIds().front();
        ASSERT_TRUE (source.saveState (stateOfDefaults));
        flushSavedSettings (source, false);
        ASSERT_TRUE (source.saveState (stateOfSettings));
        ASSERT_NE (stateOfDefaults, stateOfSettings);
    }

    std::vector<std::unique_ptr<PlayingInstance>> instances;
    for (int i = 0; i < numInstances; ++i)
    {
        instances.push_back (std::make_unique<PlayingInstance>());
        ASSERT_EQ (instances.back()->clap.error(), "") << "instance " << i;
    }
    for (int i = 0; i < numInstances; ++i)
        ASSERT_TRUE (instances[static_cast<size_t> (i)]->start (automated, i)) << "instance " << i;

    // Each trip (a load, then a save) starts once the instance has played a
    // block since its last trip, so that trips fall among the blocks however
    // the threads are scheduled. A trip during which the instance finished a
    // block overlapped its audio thread; the rounds go on until every
    // instance has had one, so the overlap does not depend on timing.
    std::vector<int> seenBlocks (numInstances, 0), overlappedTrips (numInstances, 0);
    int failedLoads = 0, failedSaves = 0, trips = 0;
    const auto soakEnd = std::chrono::steady_clock::now() + std::chrono::duration<double> (stormSeconds());

    const auto everyInstanceOverlapped = [&] {
        for (const auto count : overlappedTrips)
            if (count == 0)
                return false;
        return true;
    };

    for (int round = 0; round < minimumRounds || ! everyInstanceOverlapped()
                        || std::chrono::steady_clock::now() < soakEnd;
         ++round)
    {
        for (size_t i = 0; i < instances.size(); ++i)
        {
            auto& instance = *instances[i];
            while (instance.blocksPlayed() == seenBlocks[i])
                std::this_thread::yield();

            const auto before = instance.blocksPlayed();
            const auto& state = ((round + static_cast<int> (i)) % 2) == 0 ? stateOfSettings : stateOfDefaults;
            if (! instance.clap.loadState (state))
                ++failedLoads;
            juce::MemoryBlock saved;
            if (! instance.clap.saveState (saved))
                ++failedSaves;
            seenBlocks[i] = instance.blocksPlayed();

            if (seenBlocks[i] > before)
                ++overlappedTrips[i];
            ++trips;
        }
    }

    int failedBlocks = 0, blocks = 0, overlapped = 0;
    for (size_t i = 0; i < instances.size(); ++i)
    {
        instances[i]->stop();
        failedBlocks += instances[i]->blocksFailed();
        blocks += instances[i]->blocksPlayed();
        overlapped += overlappedTrips[i];
    }
    std::cout << trips << " trips (" << overlapped << " overlapping a block), " << blocks << " blocks" << std::endl;

    EXPECT_EQ (failedLoads, 0) << "of " << trips << " loads";
    EXPECT_EQ (failedSaves, 0) << "of " << trips << " saves";
    EXPECT_EQ (failedBlocks, 0) << "of " << blocks << " blocks";

    // Once quiet, every instance holds exactly what it is given.
    for (size_t i = 0; i < instances.size(); ++i)
    {
        SCOPED_TRACE ("instance " + std::to_string (i));
        juce::MemoryBlock saved;
        ASSERT_TRUE (instances[i]->clap.loadState (stateOfSettings));
        ASSERT_TRUE (instances[i]->clap.saveState (saved));
        EXPECT_EQ (saved, stateOfSettings);
    }
}

// The bridge passes the host's own changes on to the processor without
// sending them back as the plug-in's, and tells the host of the changes a
// state load makes.
TEST (ClapConcurrency, OnlyChangesTheHostDidNotMakeGoBackToIt)
{
    ClapTestHost clap;
    ASSERT_EQ (clap.error(), "");
    const auto ids = clap.parameterIds();
    ASSERT_EQ (ids.size(), 7u);

    juce::MemoryBlock stateOfDefaults, stateOfSettings;
    ASSERT_TRUE (clap.saveState (stateOfDefaults));
    flushSavedSettings (clap, false);
    ASSERT_TRUE (clap.saveState (stateOfSettings));
    ASSERT_TRUE (clap.loadState (stateOfDefaults));
    ASSERT_TRUE (clap.activate (sampleRate, blockLength));

    juce::AudioBuffer<float> block (2, blockLength);
    const auto play = [&] (const std::vector<ClapParameterChange>& changes) {
        block.clear();
        ASSERT_NE (clap.process (block, changes), CLAP_PROCESS_ERROR);
    };

    // The first block reports what the loads before it changed.
    play ({});
    const auto afterLoads = clap.outputValueEvents();
    EXPECT_GT (afterLoads, 0) << "the loads' changes never reached the host";

    for (const auto id : ids)
        play ({ { id, 0.35 } });
    play ({});
    EXPECT_EQ (clap.outputValueEvents(), afterLoads) << "the host's own changes came back to it";

    ASSERT_TRUE (clap.loadState (stateOfSettings));
    play ({});
    EXPECT_EQ (clap.outputValueEvents(), afterLoads + static_cast<int> (ids.size()))
        << "a load that moves every parameter tells the host of each";
}
