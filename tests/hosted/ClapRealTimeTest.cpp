// SPDX-License-Identifier: GPL-3.0-or-later
// The CLAP plug-in's audio thread as a host drives it: process() makes no heap
// allocation and no system call while the host moves every parameter (at
// times spread over each block) and the bypass, through the framework bridge
// and the bypass layer alike. The locks it takes are counted: those are the
// framework's parameter listener broadcast, which the bridge calls for each
// parameter change; a block without changes takes none.

#include "AllocationCounter.h"
#include "ClapTestHost.h"
#include "HostedAudio.h"
#include "LockCounter.h"
#include "RealTimeExpectations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace nightwell::test;

TEST (ClapRealTime, ProcessIsRealTimeSafeWhileTheHostMovesEveryParameterAndTheBypass)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockLength = 256;
    constexpr int numBlocks = 200, numQuietBlocks = 50;

    ClapTestHost clap;
    ASSERT_EQ (clap.error(), "");

    std::vector<clap_id> ids;
    clap_id bypass = CLAP_INVALID_ID;
    for (const auto& parameter : clap.parameters())
    {
        if ((parameter.flags & CLAP_PARAM_IS_BYPASS) != 0)
            bypass = parameter.id;
        else
            ids.push_back (parameter.id);
    }
    ASSERT_EQ (ids.size(), 7u);
    ASSERT_NE (bypass, CLAP_INVALID_ID);

    long inActivate = 0;
    {
        ScopedAllocationCount counter;
        ASSERT_TRUE (clap.activate (sampleRate, blockLength));
        inActivate = counter.count();
    }

    // Everything a block needs is made before the first one.
    std::mt19937 random (43);
    std::uniform_real_distribution<double> anywhere (0.0, 1.0);
    const auto input = makeInput (2, sampleRate, static_cast<double> (blockLength * (numBlocks + 2 * numQuietBlocks)) / sampleRate);
    juce::AudioBuffer<float> block (2, blockLength);
    std::vector<ClapParameterChange> changes;
    changes.reserve (ids.size() + 1);

    RealTimeCounts changing, quiet, quietBypassed;
    bool finite = true, processed = true;
    WatchedAudioThread audio;

    const auto runBlock = [&] (int index, RealTimeCounts& counts) {
        const auto length = index % 5 == 2 ? blockLength / 3 : blockLength;
        block.setSize (2, length, false, false, true);
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom (channel, 0, input, channel, index * blockLength, length);

        clap_process_status status = CLAP_PROCESS_ERROR;
        counts += audio.measure ([&] { status = clap.process (block, changes); });
        processed = processed && status != CLAP_PROCESS_ERROR;

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < length; ++i)
                finite = finite && std::isfinite (block.getSample (channel, i));
        return length;
    };

    audio.run ([&] {
        for (int index = 0; index < numBlocks; ++index)
        {
            // New values for all seven in every block, one after another
            // across it; the bypass goes on and off again every few blocks,
            // shorter blocks come in between.
            const auto length = static_cast<uint32_t> (index % 5 == 2 ? blockLength / 3 : blockLength);
            changes.clear();
            changes.push_back ({ bypass, index % 7 == 3 || index % 7 == 4 ? 1.0 : 0.0, 0 });
            for (size_t i = 0; i < ids.size(); ++i)
                changes.push_back ({ ids[i], anywhere (random), static_cast<uint32_t> (i) * length / 8 });
            runBlock (index, changing);
        }

        // Then blocks without changes, processing and bypassed.
        changes.clear();
        for (int index = numBlocks; index < numBlocks + numQuietBlocks; ++index)
            runBlock (index, quiet);

        changes.push_back ({ bypass, 1.0, 0 });
        for (int index = numBlocks + numQuietBlocks; index < numBlocks + 2 * numQuietBlocks; ++index)
        {
            runBlock (index, quietBypassed);
            changes.clear();
        }
    });

    EXPECT_TRUE (processed);
    EXPECT_TRUE (finite);
    std::cout << "[ counts   ] " << numBlocks << " blocks with every parameter and the bypass moving: " << changing
              << " (" << audio.lockFunctions() << ")\n"
              << "[ counts   ] " << numQuietBlocks << " blocks without changes: " << quiet << "\n"
              << "[ counts   ] " << numQuietBlocks << " bypassed blocks, the first switching: " << quietBypassed << "\n";

    // The count reaches into the plug-in: preparing its delay lines allocates.
    EXPECT_GT (inActivate, 0) << "the counter does not see the plug-in's allocations";
    EXPECT_EQ (changing.allocations + quiet.allocations + quietBypassed.allocations, 0);

    if (locksCounted())
    {
        // Each change takes the listener locks; blocks without one take none.
        EXPECT_GT (changing.locks, 0) << "the lock count does not see the framework's listener locks";
        EXPECT_EQ (quiet.locks, 0);
    }

    if (systemCallsWereCounted (audio))
    {
        EXPECT_EQ (changing.systemCalls + quiet.systemCalls + quietBypassed.systemCalls, 0)
            << "the last one number " << audio.lastSystemCall();
    }
}
