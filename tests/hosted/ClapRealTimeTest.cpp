// The CLAP plug-in's audio thread as a host drives it: process() makes no heap
// allocation while the host moves every parameter and the bypass between
// blocks, through the framework bridge and the bypass layer alike.

#include "AllocationCounter.h"
#include "ClapTestHost.h"
#include "HostedAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace nightwell::test;

TEST (ClapRealTime, ProcessNeverAllocatesWhileTheHostMovesEveryParameterAndTheBypass)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockLength = 256;
    constexpr int numBlocks = 200;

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
    const auto input = makeInput (2, sampleRate, static_cast<double> (blockLength * numBlocks) / sampleRate);
    juce::AudioBuffer<float> block (2, blockLength);
    std::vector<ClapParameterChange> changes;
    changes.reserve (ids.size() + 1);

    long inProcess = 0;
    for (int index = 0; index < numBlocks; ++index)
    {
        // New values for all seven before every block; the bypass goes on and
        // off again every few blocks, shorter blocks come in between.
        changes.clear();
        for (const auto id : ids)
            changes.push_back ({ id, anywhere (random) });
        changes.push_back ({ bypass, index % 7 == 3 || index % 7 == 4 ? 1.0 : 0.0 });

        const auto length = index % 5 == 2 ? blockLength / 3 : blockLength;
        block.setSize (2, length, false, false, true);
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom (channel, 0, input, channel, index * blockLength, length);

        ScopedAllocationCount counter;
        const auto status = clap.process (block, changes);
        inProcess += counter.count();
        ASSERT_NE (status, CLAP_PROCESS_ERROR);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < length; ++i)
                ASSERT_TRUE (std::isfinite (block.getSample (channel, i)));
    }

    // The count reaches into the plug-in: preparing its delay lines allocates.
    EXPECT_GT (inActivate, 0) << "the counter does not see the plug-in's allocations";
    EXPECT_EQ (inProcess, 0) << "over " << numBlocks << " blocks";
}
