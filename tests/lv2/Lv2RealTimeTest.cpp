// The LV2 plug-in's audio thread as a lilv host drives it: run() makes no heap
// allocation, takes no operating-system lock and makes no system call, on any
// block, while the host moves every control and the bypass between blocks and
// while another thread saves the state.

#include "Lv2TestSupport.h"
#include "LockCounter.h"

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

/** Checks the counts of every run, and that the counters reach where they
    must: the plug-in's allocations and locks, the thread's system calls. */
void expectNothingForbiddenInRun (const WatchedAudioThread& audio, const RealTimeCounts& runs, long allocationsInActivate,
                                  long locksInSave, long systemCallsProbed, size_t blocks)
{
    EXPECT_GT (allocationsInActivate, 0) << "the allocation count does not see the plug-in's allocations";
    EXPECT_EQ (runs.allocations, 0) << "over " << blocks << " blocks";

    if (locksCounted())
    {
        EXPECT_GT (locksInSave, 0) << "the lock count does not see the plug-in's locks";
        EXPECT_EQ (runs.locks, 0) << "over " << blocks << " blocks: " << audio.lockFunctions();
    }
    else
    {
        std::cout << "[ note     ] locks not counted: the thread sanitizer intercepts the lock functions itself\n";
    }

    if (audio.countedSystemCalls())
    {
        EXPECT_EQ (systemCallsProbed, 1) << "the system call count does not see the thread's calls";
        EXPECT_EQ (runs.systemCalls, 0) << "over " << blocks << " blocks, the last one number " << audio.lastSystemCall();
    }
    else
    {
       #if NIGHTWELL_UNDER_EMULATOR
        std::cout << "[ note     ] system calls not counted under the emulator: " << audio.whySystemCallsWereNotCounted() << "\n";
       #else
        ADD_FAILURE() << "system calls not counted: " << audio.whySystemCallsWereNotCounted();
       #endif
    }
}

/** The value the document gives the parameter, or NaN. */
float documentValue (const std::string& document, const std::string& id)
{
    const auto element = document.find ("id=\"" + id + "\"");
    const auto value = element == std::string::npos ? element : document.find ("value=\"", element);
    if (value == std::string::npos)
        return std::nanf ("");
    return std::stof (document.substr (value + 7));
}
} // namespace

TEST (Lv2RealTime, RunIsRealTimeSafeWhileTheHostMovesEveryControlAndTheBypass)
{
    Lv2TestHost host { lv2Path() };
    const auto* plugin = host.findPlugin (pluginUri);
    ASSERT_NE (plugin, nullptr);
    Lv2TestInstance instance (host, plugin, sampleRate, blockLength);
    ASSERT_NE (instance.instance(), nullptr);

    EveryControlMoving moveEverything { instance };
    const auto input = makeTestSignal (static_cast<size_t> (blockLength) * 200 + 77, sampleRate);
    Channels output;
    long allocationsInActivate = 0, locksInSave = 0, systemCallsProbed = 0;
    RealTimeCounts runs;

    WatchedAudioThread audio;
    instance.measureRunsOn (audio);
    audio.run ([&]
    {
        output = instance.render (input, false, std::ref (moveEverything));
        runs = audio.total();
        allocationsInActivate = instance.allocationsInLastRender().inActivate;
        locksInSave = audio.measure ([&] { instance.saveOwnState(); }).locks;
        systemCallsProbed = audio.measure ([] { syscall (SYS_getppid); }).systemCalls;
    });

    ASSERT_EQ (moveEverything.blocks, 201u);
    expectNothingForbiddenInRun (audio, runs, allocationsInActivate, locksInSave, systemCallsProbed, moveEverything.blocks);

    for (const auto& channel : output)
        for (const auto sample : channel)
            ASSERT_TRUE (std::isfinite (sample));
}

TEST (Lv2RealTime, RunIsRealTimeSafeWhileAnotherThreadSavesAndTheSavedStateHoldsWhatRunTook)
{
    // run hands the controls to the processor without the tree's listener
    // lock, and the tree's copy of the values catches up when a save reads
    // it. The saves start once the first block has run, and the audio runs
    // on until the last save is done, so every save overlaps the running audio.
    Lv2TestHost host { lv2Path() };
    const auto* plugin = host.findPlugin (pluginUri);
    ASSERT_NE (plugin, nullptr);
    Lv2TestInstance instance (host, plugin, sampleRate, blockLength);
    ASSERT_NE (instance.instance(), nullptr);

    constexpr int saves = 20;
    std::atomic<bool> firstBlockRun { false }, savesDone { false };
    std::thread saver ([&]
    {
        while (! firstBlockRun.load())
            std::this_thread::yield();

        for (int i = 0; i < saves; ++i)
            instance.saveOwnState();

        savesDone.store (true);
    });

    // The values the controls hold at the end; each lies on the parameters'
    // 0.01 grid and is exact in binary, so the document must give it back.
    const Settings last {
        { "Mix", 12.5f }, { "DelayMix", 62.25f }, { "OutputGain", -7.5f }, { "Delay", 321.75f },
        { "Feedback", 44.5f }, { "Threshold", 66.25f }, { "Depth", 99.5f },
    };

    EveryControlMoving moveEverything { instance };
    const auto input = makeTestSignal (static_cast<size_t> (blockLength) * 20, sampleRate);
    long allocationsInActivate = 0, locksInSave = 0, systemCallsProbed = 0;
    RealTimeCounts runs;

    WatchedAudioThread audio;
    instance.measureRunsOn (audio);
    audio.run ([&]
    {
        instance.renderWhile (input, std::ref (moveEverything), [&]
        {
            firstBlockRun.store (true);
            return ! savesDone.load();
        });
        allocationsInActivate = instance.allocationsInLastRender().inActivate;

        for (const auto& [id, value] : last)
            instance.setControl (id, value);
        instance.setControl ("enabled", 1.0f);
        instance.render (input);
        runs = audio.total();

        locksInSave = audio.measure ([&] { instance.saveOwnState(); }).locks;
        systemCallsProbed = audio.measure ([] { syscall (SYS_getppid); }).systemCalls;
    });
    saver.join();

    expectNothingForbiddenInRun (audio, runs, allocationsInActivate, locksInSave, systemCallsProbed, moveEverything.blocks);

    const auto stored = instance.saveOwnState();
    ASSERT_EQ (stored.size(), 1u);
    const std::string document (stored[0].data.begin(), stored[0].data.end());
    for (const auto& [id, value] : last)
        EXPECT_EQ (documentValue (document, id), value) << id << " in " << document;
}
