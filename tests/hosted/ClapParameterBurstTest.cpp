// SPDX-License-Identifier: GPL-3.0-or-later
// Every parameter change reaches the host, however many come between two of
// the host's blocks: the host's automation changing every parameter at every
// sample of the longest block while the main thread loads states in the
// middle of a block, and thousands of loads between two blocks. Afterwards
// the value the host holds for each parameter (what it sent, then what the
// plug-in reported) is the value the plug-in holds.

#include "ClapTestHost.h"
#include "HostedScenarios.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace nightwell::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int longestBlock = 4096;

/** The three states the tests load: the defaults, the saved settings, and
    a third setting on none of their values. */
struct ThreeStates
{
    juce::MemoryBlock defaults, settings, third;
    std::vector<std::pair<clap_id, double>> thirdValues;
};

void makeStates (ThreeStates& states)
{
    ClapTestHost source;
    ASSERT_EQ (source.error(), "");
    ASSERT_TRUE (source.saveState (states.defaults));
    flushSavedSettings (source, false);
    ASSERT_TRUE (source.saveState (states.settings));

    std::vector<ClapParameterChange> third;
    for (const auto& parameter : source.parameters())
        third.push_back ({ parameter.id, (parameter.flags & CLAP_PARAM_IS_STEPPED) != 0
                                             ? parameter.maximum
                                             : parameter.minimum + 0.83 * (parameter.maximum - parameter.minimum) });
    source.flush (third);
    ASSERT_TRUE (source.saveState (states.third));
    for (const auto& parameter : source.parameters())
        states.thirdValues.push_back ({ parameter.id, source.value (parameter.id).value_or (-1.0) });

    ASSERT_NE (states.defaults, states.settings);
    ASSERT_NE (states.settings, states.third);
}

/** The host's automation for one block: every parameter at every sample, on
    the 0.01 grid of its range (the values a parameter holds exactly), and
    each sample's value another than the one before. */
void automateEverySample (const std::vector<ClapTestHost::Parameter>& parameters, int block,
                          std::vector<ClapParameterChange>& changes)
{
    changes.clear();
    for (uint32_t sample = 0; sample < static_cast<uint32_t> (longestBlock); ++sample)
        for (size_t p = 0; p < parameters.size(); ++p)
        {
            const auto& parameter = parameters[p];
            const auto step = static_cast<int> ((sample * 7 + static_cast<uint32_t> (block) * 13 + p * 29) % 101);
            const auto value = (parameter.flags & CLAP_PARAM_IS_STEPPED) != 0
                                 ? (step % 2 == 0 ? parameter.minimum : parameter.maximum)
                                 : parameter.minimum + (parameter.maximum - parameter.minimum) * step / 100.0;
            changes.push_back ({ parameter.id, value, sample });
        }
}

/** The host's and the plug-in's value of every parameter agree. */
void expectHostHoldsThePluginsValues (const ClapTestHost& clap)
{
    for (const auto& parameter : clap.parameters())
    {
        SCOPED_TRACE (parameter.name.toStdString());
        const auto held = clap.hostValue (parameter.id);
        const auto actual = clap.value (parameter.id);
        ASSERT_TRUE (held.has_value() && actual.has_value());
        EXPECT_NEAR (*held, *actual, 1.0e-6);
    }
}
} // namespace

TEST (ClapParameterBurst, LoadsInTheMiddleOfBlocksThatChangeEveryParameterAtEverySampleLoseNoChange)
{
    constexpr int numBlocks = 6;

    ThreeStates states;
    makeStates (states);
    if (HasFatalFailure())
        return;

    ClapTestHost clap;
    ASSERT_EQ (clap.error(), "");
    const auto parameters = clap.parameters();
    ASSERT_EQ (parameters.size(), 8u);
    clap.reserveEvents (parameters.size() * longestBlock);
    ASSERT_TRUE (clap.activate (sampleRate, longestBlock));

    // Each block stops halfway through its events until the main thread has
    // loaded a state: the load falls between two of the host's changes that
    // the framework bridge passes on, with as many more after it in the same
    // block. The plug-in reads the events twice: first the bypass layer takes
    // the bypass changes, then the bridge the others.
    std::atomic<int> blocksHalfway { 0 }, loadsDone { 0 };
    std::atomic<bool> played { false };
    clap.setMidBlockCall (2, [&] {
        const auto reached = blocksHalfway.fetch_add (1) + 1;
        while (loadsDone.load() < reached)
            std::this_thread::yield();
    });

    int failedBlocks = 0;
    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, longestBlock);
        std::vector<ClapParameterChange> changes;
        changes.reserve (parameters.size() * longestBlock);
        for (int n = 0; n < numBlocks; ++n)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < longestBlock; ++i)
                    block.setSample (channel, i, 0.25f * static_cast<float> ((i * 31 + n) % 17) / 17.0f);
            automateEverySample (parameters, n, changes);
            if (clap.process (block, changes) == CLAP_PROCESS_ERROR)
                ++failedBlocks;
        }
        played = true;
    });

    int failedLoads = 0;
    for (int n = 0; n < numBlocks; ++n)
    {
        while (blocksHalfway.load() <= n && ! played.load())
            std::this_thread::yield();
        if (played.load())
            break;
        if (! clap.loadState (n % 2 == 0 ? states.settings : states.third))
            ++failedLoads;
        loadsDone.fetch_add (1);
    }
    audio.join();
    clap.setMidBlockCall (0, {});

    EXPECT_EQ (failedBlocks, 0);
    EXPECT_EQ (failedLoads, 0);
    EXPECT_EQ (blocksHalfway.load(), numBlocks);

    // The last load's values were overtaken by the host's later changes in
    // the same block; the block after it tells the host what the plug-in holds.
    juce::AudioBuffer<float> quiet (2, longestBlock);
    quiet.clear();
    ASSERT_NE (clap.process (quiet, {}), CLAP_PROCESS_ERROR);
    expectHostHoldsThePluginsValues (clap);
}

TEST (ClapParameterBurst, TenThousandLoadsBetweenTwoBlocksReachTheHostAsTheLastLoadsValues)
{
    // Each load of the two alternating states moves every parameter: tens of
    // thousands of changes before the host next takes the plug-in's.
    constexpr int numLoads = 10000;

    ThreeStates states;
    makeStates (states);
    if (HasFatalFailure())
        return;

    ClapTestHost clap;
    ASSERT_EQ (clap.error(), "");
    ASSERT_TRUE (clap.activate (sampleRate, longestBlock));
    juce::AudioBuffer<float> block (2, longestBlock);
    block.clear();
    ASSERT_NE (clap.process (block, {}), CLAP_PROCESS_ERROR);

    int failedLoads = 0;
    for (int n = 0; n < numLoads; ++n)
        if (! clap.loadState (n % 2 == 0 ? states.settings : states.defaults))
            ++failedLoads;
    if (! clap.loadState (states.third))
        ++failedLoads;
    EXPECT_EQ (failedLoads, 0);

    const auto reportedBefore = clap.outputValueEvents();
    block.clear();
    ASSERT_NE (clap.process (block, {}), CLAP_PROCESS_ERROR);
    EXPECT_GT (clap.outputValueEvents(), reportedBefore) << "the loads' changes never reached the host";

    expectHostHoldsThePluginsValues (clap);
    for (const auto& [id, value] : states.thirdValues)
        EXPECT_NEAR (clap.hostValue (id).value_or (-1.0), value, 1.0e-6) << "parameter " << id;
}
