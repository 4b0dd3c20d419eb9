// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 plug-in's audio thread as a lilv host drives it: run() makes no heap
// allocation, takes no operating-system lock and makes no system call, on any
// block, while the host moves every control and the bypass between blocks and
// while another thread saves the state.

#include "Lv2TestSupport.h"
#include "LockCounter.h"
#include "RealTimeExpectations.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

using namespace nightwell::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockLength = 256;

/** New values for all seven controls before every block; the bypass goes off
    and on again every few blocks. */
struct EveryControlMoving
{
    Lv2TestInstance& instance;
    std::mt19937 random { 41 };
    size_t blocks = 0;

    void operator() (size_t)
    {
        for (const auto& parameter : publishedParameters)
            instance.setControl (parameter.id, std::uniform_real_distribution<float> (parameter.minimum, parameter.maximum) (random));

        instance.setControl ("enabled", blocks % 7 == 3 || blocks % 7 == 4 ? 0.0f : 1.0f);
        ++blocks;
    }
};

/** The value the document gives the parameter, or NaN. */
float documentValue (const std::string& document, const std::string& id)
{
    const auto element = document.find ("id=\"" + id + "\"");
    const auto value = element == std::string::npos ? element : document.find ("value=\"", element);
    if (value == std::string::npos)
        return std::nanf ("");
    return std::stof (document.substr (value + 7));
}

/** A lilv host whose runs are measured on a watched audio thread. */
struct Lv2RealTime : public ::testing::Test
{
    Lv2TestHost host { lv2Path() };
    const LilvPlugin* plugin = host.findPlugin (pluginUri);
    std::unique_ptr<Lv2TestInstance> instance;
    std::unique_ptr<EveryControlMoving> moveEverything;
    WatchedAudioThread audio;

    RealTimeCounts runs;
    long allocationsInActivate = 0, locksInSave = 0, systemCallsProbed = 0;

    void SetUp() override
    {
        ASSERT_NE (plugin, nullptr);
        instance = std::make_unique<Lv2TestInstance> (host, plugin, sampleRate, blockLength);
        ASSERT_NE (instance->instance(), nullptr);
        instance->measureRunsOn (audio);
        moveEverything = std::make_unique<EveryControlMoving> (EveryControlMoving { *instance });
    }

    /** On the audio thread after its renders: keeps the runs' counts, and
        measures what shows that the counters reach where they must: the
        plug-in's locks (a save takes the tree's) and the thread's system calls. */
    void probeTheCounters()
    {
        runs = audio.total();
        locksInSave = audio.measure ([this] { instance->saveOwnState(); }).locks;
        systemCallsProbed = audio.measure ([] { syscall (SYS_getppid); }).systemCalls;
    }

    void expectNothingForbiddenInRun()
    {
        // Each count must see what it counts, or its zero below proves nothing.
        EXPECT_GT (allocationsInActivate, 0) << "the allocation count does not see the plug-in's allocations";

        if (locksCounted())
        {
            EXPECT_GT (locksInSave, 0) << "the lock count does not see the plug-in's locks";
        }
        else
        {
            std::cout << "[ note     ] locks not counted: the thread sanitizer intercepts the lock functions itself\n";
        }

        if (audio.countedSystemCalls())
        {
            EXPECT_EQ (systemCallsProbed, 1) << "the system call count does not see the thread's calls";
        }

        expectNoneOnTheAudioThread (audio, runs, moveEverything->blocks);
    }
};
} // namespace

TEST_F (Lv2RealTime, RunIsRealTimeSafeWhileTheHostMovesEveryControlAndTheBypass)
{
    const auto input = makeTestSignal (static_cast<size_t> (blockLength) * 200 + 77, sampleRate);
    Channels output;

    audio.run ([&] {
        output = instance->render (input, false, std::ref (*moveEverything));
        allocationsInActivate = instance->allocationsInLastRender().inActivate;
        probeTheCounters();
    });

    ASSERT_EQ (moveEverything->blocks, 201u);
    expectNothingForbiddenInRun();

    for (const auto& channel : output)
        for (const auto sample : channel)
            ASSERT_TRUE (std::isfinite (sample));
}

TEST_F (Lv2RealTime, RunIsRealTimeSafeWhileAnotherThreadSavesAndTheSavedStateHoldsWhatRunTook)
{
    // run hands the controls to the processor without the tree's listener
    // lock, and the tree's copy of the values catches up when a save reads
    // it. The saves start once the first block has run, and the audio runs
    // on until the last save is done, so every save overlaps the running audio.
    constexpr int saves = 20;
    std::atomic<bool> firstBlockRun { false }, savesDone { false };
    std::thread saver ([&] {
        while (! firstBlockRun.load())
            std::this_thread::yield();

        for (int i = 0; i < saves; ++i)
            instance->saveOwnState();

        savesDone.store (true);
    });

    // The values the controls hold at the end; each lies on the parameters'
    // 0.01 grid and is exact in binary, so the document must give it back.
    const Settings last {
        { "Mix", 12.5f },
        { "DelayMix", 62.25f },
        { "OutputGain", -7.5f },
        { "Delay", 321.75f },
        { "Feedback", 44.5f },
        { "Threshold", 66.25f },
        { "Depth", 99.5f },
    };
    const auto input = makeTestSignal (static_cast<size_t> (blockLength) * 20, sampleRate);

    audio.run ([&] {
        instance->renderWhile (input, std::ref (*moveEverything), [&] {
            firstBlockRun.store (true);
            return ! savesDone.load();
        });
        allocationsInActivate = instance->allocationsInLastRender().inActivate;

        for (const auto& [id, value] : last)
            instance->setControl (id, value);
        instance->setControl ("enabled", 1.0f);
        instance->render (input);
        probeTheCounters();
    });
    saver.join();

    expectNothingForbiddenInRun();

    const auto stored = instance->saveOwnState();
    ASSERT_EQ (stored.size(), 1u);
    const std::string document (stored[0].data.begin(), stored[0].data.end());
    for (const auto& [id, value] : last)
        EXPECT_EQ (documentValue (document, id), value) << id << " in " << document;
}
