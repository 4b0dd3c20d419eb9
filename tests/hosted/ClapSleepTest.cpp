// SPDX-License-Identifier: GPL-3.0-or-later
// The CLAP plug-in's sleep as a host sees it: CLAP_PROCESS_SLEEP once
// nothing can sound, the blocks a host then keeps from it, and waking for
// input, events and changes made outside processing, with the same sound bit
// for bit as a host that calls it for every block.

#include "ClapTestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace nightwell::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** Two hosts given the same blocks: one lets the plug-in sleep, the other
    calls it for every block. */
struct SleepingAndCalledHosts
{
    SleepingAndCalledHosts()
    {
        called.setHonourSleep (false);
        for (auto* host : { &sleeping, &called })
        {
            EXPECT_EQ (host->error(), "");
            EXPECT_TRUE (host->selectLayout (2));
            // The echoes die to exact zero within seconds at this feedback.
            host->flush ({ { *host->idOf ("Feedback"), 0.3 } });
            EXPECT_TRUE (host->activate (sampleRate, blockSize));
        }
    }

    /** One block through both; false when their outputs or masks differ. */
    clap_process_status process (float (*sample) (int channel, int index), const std::vector<ClapParameterChange>& changes = {})
    {
        juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
            {
                a.setSample (channel, i, sample (channel, blockIndex * blockSize + i));
                b.setSample (channel, i, a.getSample (channel, i));
            }
        ++blockIndex;

        const auto status = sleeping.process (a, changes);
        EXPECT_NE (called.process (b, changes), CLAP_PROCESS_ERROR);
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * blockSize), 0)
                << "block " << blockIndex - 1 << ", channel " << channel;
        EXPECT_EQ (sleeping.outputConstantMask(), called.outputConstantMask()) << "block " << blockIndex - 1;
        return status;
    }

    /** Silent blocks until the plug-in says it sleeps; false if it never does within maxBlocks. */
    bool silenceUntilAsleep (int maxBlocks)
    {
        for (int i = 0; i < maxBlocks; ++i)
            if (process (silence) == CLAP_PROCESS_SLEEP)
                return true;
        return false;
    }

    static float silence (int, int) { return 0.0f; }
    static float noise (int channel, int index) { return std::sin (0.001f * static_cast<float> (index * (channel + 3))) * 0.5f; }

    ClapTestHost sleeping, called;
    int blockIndex = 0;
};
} // namespace

TEST (ClapSleep, SleepsWhenNothingCanSoundAndWakesForInputEventsAndChanges)
{
    SleepingAndCalledHosts hosts;

    // A fresh instance: its first block takes the read-out onto the tap.
    EXPECT_EQ (hosts.process (SleepingAndCalledHosts::silence), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ (hosts.process (SleepingAndCalledHosts::silence), CLAP_PROCESS_SLEEP);
    EXPECT_EQ (hosts.sleeping.outputConstantMask(), 0b11u);
    hosts.process (SleepingAndCalledHosts::silence);
    EXPECT_EQ (hosts.sleeping.blocksSkippedAsleep(), 1);

    // Input wakes it; the echoes keep it awake, then it sleeps again.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (hosts.process (SleepingAndCalledHosts::noise), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ (hosts.sleeping.blocksSkippedAsleep(), 1);
    EXPECT_EQ (hosts.process (SleepingAndCalledHosts::silence), CLAP_PROCESS_CONTINUE) << "the echoes ring";
    ASSERT_TRUE (hosts.silenceUntilAsleep (4000));
    const auto skipped = hosts.sleeping.blocksSkippedAsleep();
    for (int i = 0; i < 5; ++i)
        hosts.process (SleepingAndCalledHosts::silence);
    EXPECT_EQ (hosts.sleeping.blocksSkippedAsleep(), skipped + 5);

    // An event in a block wakes it: the change ramps, then it sleeps again.
    const auto delay = *hosts.sleeping.idOf ("Delay");
    EXPECT_EQ (hosts.process (SleepingAndCalledHosts::silence, { { delay, 0.5 } }), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ (hosts.sleeping.blocksSkippedAsleep(), skipped + 5);
    ASSERT_TRUE (hosts.silenceUntilAsleep (40));

    // A change outside processing makes the plug-in ask to process.
    const auto requests = hosts.sleeping.processRequests();
    const auto skippedBeforeFlush = hosts.sleeping.blocksSkippedAsleep();
    for (auto* host : { &hosts.sleeping, &hosts.called })
        host->flush ({ { *host->idOf ("Mix"), 0.2 } });
    EXPECT_EQ (hosts.sleeping.processRequests(), requests + 1);
    EXPECT_EQ (hosts.process (SleepingAndCalledHosts::silence), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ (hosts.sleeping.blocksSkippedAsleep(), skippedBeforeFlush);
    ASSERT_TRUE (hosts.silenceUntilAsleep (40));

    // A state load that changes a value does too.
    juce::MemoryBlock state;
    ASSERT_TRUE (hosts.called.saveState (state));
    for (auto* host : { &hosts.sleeping, &hosts.called })
        host->flush ({ { *host->idOf ("Mix"), 0.9 } });
    ASSERT_TRUE (hosts.silenceUntilAsleep (40));
    const auto requestsBeforeLoad = hosts.sleeping.processRequests();
    for (auto* host : { &hosts.sleeping, &hosts.called })
        ASSERT_TRUE (host->loadState (state));
    EXPECT_EQ (hosts.sleeping.processRequests(), requestsBeforeLoad + 1);
    EXPECT_EQ (hosts.process (SleepingAndCalledHosts::silence), CLAP_PROCESS_CONTINUE);

    // Bypassed, it sleeps on silence too, and an event ends the bypass.
    const auto bypass = *hosts.sleeping.bypassId();
    ASSERT_TRUE (hosts.silenceUntilAsleep (40));
    for (auto* host : { &hosts.sleeping, &hosts.called })
        host->flush ({ { bypass, 1.0 } });
    EXPECT_EQ (hosts.process (SleepingAndCalledHosts::silence), CLAP_PROCESS_SLEEP) << "bypassed, on silence";
    const auto skippedBypassed = hosts.sleeping.blocksSkippedAsleep();
    hosts.process (SleepingAndCalledHosts::silence);
    EXPECT_EQ (hosts.sleeping.blocksSkippedAsleep(), skippedBypassed + 1);
    EXPECT_EQ (hosts.process (SleepingAndCalledHosts::noise), CLAP_PROCESS_CONTINUE) << "bypassed, on signal";
    EXPECT_EQ (hosts.process (SleepingAndCalledHosts::silence), CLAP_PROCESS_SLEEP);
    EXPECT_EQ (hosts.process (SleepingAndCalledHosts::silence, { { bypass, 0.0 } }), CLAP_PROCESS_CONTINUE);
    for (int i = 0; i < 10; ++i)
        hosts.process (SleepingAndCalledHosts::noise);

    // And after all that, signal again: the same sound as the host that called every block.
    ASSERT_TRUE (hosts.silenceUntilAsleep (4000));
    const auto skippedAtLast = hosts.sleeping.blocksSkippedAsleep();
    for (int i = 0; i < 3; ++i)
        hosts.process (SleepingAndCalledHosts::silence);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ (hosts.process (SleepingAndCalledHosts::noise), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ (hosts.sleeping.blocksSkippedAsleep(), skippedAtLast + 3);
}
