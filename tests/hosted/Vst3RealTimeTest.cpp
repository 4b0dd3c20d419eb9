// SPDX-License-Identifier: GPL-3.0-or-later
// The VST3 plug-in's audio thread in a VST3 host of the tests' own (nothing
// of a framework host between the test and the plug-in), while the host moves
// every parameter (twice inside each block) and the bypass, and while another
// thread moves the parameters through the edit controller. The plug-in's own
// code makes no allocation, takes no lock and makes no system call there;
// what the counts show besides is the framework's VST3 wrapper:
// - its callback lock, once in every process call;
// - its parameter listener broadcast for each change it receives (the
//   parameter's listener lock, then the tree adapter's);
// - with JUCE 7, one allocation a block (it copies each bus's channel
//   mapping), and the system calls by which a fresh thread's heap grows for
//   it on the first blocks.

#include "HostedPluginLoader.h"
#include "FrameworkDifferences.h"
#include "LockCounter.h"
#include "RealTimeExpectations.h"
#include "Vst3TestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#ifndef NIGHTWELL_VST3_WRAPPER_ALLOCATES_EVERY_BLOCK
 #error "FrameworkDifferences.h needs the framework's headers before it"
#endif

using namespace nightwell::test;

TEST (Vst3RealTime, ProcessIsRealTimeSafeWhileTheHostMovesEveryParameterAndTheBypass)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockLength = 256;
    constexpr int numBlocks = 200, numQuietBlocks = 50, numMoves = 300;

    Vst3TestHost host (builtBundle());
    ASSERT_EQ (host.error(), "");

    std::vector<Steinberg::Vst::ParamID> ids;
    Steinberg::Vst::ParamID bypass = 0;
    bool hasBypass = false;
    for (const auto& parameter : host.parameters())
    {
        if (parameter.isBypass)
        {
            bypass = parameter.id;
            hasBypass = true;
        }
        else
        {
            ids.push_back (parameter.id);
        }
    }
    ASSERT_EQ (ids.size(), 7u);
    ASSERT_TRUE (hasBypass);
    ASSERT_TRUE (host.start (sampleRate, blockLength));

    // Everything a block needs is made before the first one.
    juce::AudioBuffer<float> block (2, blockLength);
    std::vector<Vst3ParameterChange> changes;
    changes.reserve (2 * ids.size() + 1);
    juce::Random random (47);
    RealTimeCounts changing, quiet, otherThread;
    bool finite = true, processed = true;

    const auto runBlock = [&] (WatchedAudioThread& audio, int index, RealTimeCounts& counts) {
        const auto length = index % 5 == 2 ? blockLength / 3 : blockLength;
        block.setSize (2, length, false, false, true);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < length; ++i)
                block.setSample (channel, i, 0.25f * std::sin (0.01f * static_cast<float> (index * blockLength + i + channel)));

        Steinberg::tresult result = Steinberg::kResultFalse;
        counts += audio.measure ([&] { result = host.process (block, changes); });
        processed = processed && result == Steinberg::kResultOk;

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < length; ++i)
                finite = finite && std::isfinite (block.getSample (channel, i));
    };

    WatchedAudioThread audio;
    audio.run ([&] {
        // The first changes on a new audio thread come before the count,
        // the bypass's included: on JUCE 8 they still make three system calls
        // (mprotect, the C library growing that thread's heap) once a thread,
        // though nothing the plug-in's operator new sees is allocated. (The
        // listener lists' own first allocations are made when the processor
        // is made, and the processor and CLAP tests count from the first
        // change.)
        for (const auto bypassValue : { 1.0, 0.0 })
        {
            changes.clear();
            changes.push_back ({ bypass, bypassValue, 0 });
            for (const auto id : ids)
                changes.push_back ({ id, random.nextDouble(), 0 });
            host.process (block, changes);
        }

        for (int index = 0; index < numBlocks; ++index)
        {
            // Two new values for each of the seven in every block, at its
            // start and in its middle; the bypass goes on and off again every
            // few blocks, shorter blocks come in between.
            const auto length = index % 5 == 2 ? blockLength / 3 : blockLength;
            changes.clear();
            changes.push_back ({ bypass, index % 7 == 3 || index % 7 == 4 ? 1.0 : 0.0, 0 });
            for (const auto id : ids)
            {
                changes.push_back ({ id, random.nextDouble(), 0 });
                changes.push_back ({ id, random.nextDouble(), length / 2 });
            }
            runBlock (audio, index, changing);
        }

        changes.clear();
        changes.push_back ({ bypass, 0.0, 0 });
        runBlock (audio, numBlocks, changing);

        changes.clear();
        for (int index = 0; index < numQuietBlocks; ++index)
            runBlock (audio, index, quiet);
    });

    // Another thread moves every parameter through the edit controller a
    // fixed number of times, as a host's interface thread does, starting once
    // the first block has run; the audio runs at least 200 blocks and on
    // until the last move, so the moves fall among the blocks.
    std::atomic<int> blocksBesideMoves { 0 };
    std::atomic<bool> movesDone { false };
    std::thread automation ([&] {
        while (blocksBesideMoves.load() == 0)
            std::this_thread::yield();

        juce::Random otherRandom (48);
        for (int i = 0; i < numMoves; ++i)
            for (const auto id : ids)
                host.setFromController (id, otherRandom.nextDouble());

        movesDone.store (true);
    });

    WatchedAudioThread audioBesideMoves;
    audioBesideMoves.run ([&] {
        while (blocksBesideMoves.load() < 200 || ! movesDone.load())
        {
            runBlock (audioBesideMoves, blocksBesideMoves.load(), otherThread);
            ++blocksBesideMoves;
        }
    });
    automation.join();

    EXPECT_TRUE (processed);
    EXPECT_TRUE (finite);
    std::cout << "[ counts   ] " << numBlocks + 1 << " blocks with every parameter and the bypass moving: " << changing
              << " (" << audio.lockFunctions() << ")\n"
              << "[ counts   ] " << numQuietBlocks << " blocks without changes: " << quiet << "\n"
              << "[ counts   ] " << blocksBesideMoves.load() << " blocks without changes while another thread moved every parameter "
              << numMoves << " times through the edit controller: " << otherThread << "\n";

    const auto all = changing.allocations + quiet.allocations + otherThread.allocations;
#if NIGHTWELL_VST3_WRAPPER_ALLOCATES_EVERY_BLOCK
    EXPECT_LE (all, numBlocks + 1 + numQuietBlocks + blocksBesideMoves.load()) << "more than the wrapper's copy of the channel mapping";
#else
    EXPECT_EQ (all, 0);
#endif

    if (locksCounted())
    {
        EXPECT_GT (changing.locks, 0) << "the lock count does not see the framework's listener locks";
        EXPECT_LE (quiet.locks, numQuietBlocks) << "more than the wrapper's callback lock";
        EXPECT_LE (otherThread.locks, blocksBesideMoves.load()) << "more than the wrapper's callback lock";
    }

    // With JUCE 7 the wrapper's allocations grow the fresh thread's heap on
    // the first blocks, by system calls.
    if (! NIGHTWELL_VST3_WRAPPER_ALLOCATES_EVERY_BLOCK && systemCallsWereCounted (audio) && systemCallsWereCounted (audioBesideMoves))
    {
        EXPECT_EQ (changing.systemCalls + quiet.systemCalls + otherThread.systemCalls, 0)
            << "the last one number " << audio.lastSystemCall() << ", " << audioBesideMoves.lastSystemCall();
    }
}
