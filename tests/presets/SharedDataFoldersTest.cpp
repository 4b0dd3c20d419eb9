// SPDX-License-Identifier: GPL-3.0-or-later
#include "TemporaryFolder.h"

#include <kmor_gui/kmor_gui.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using juce::File;
using juce::kmor_gui::DataFolders;
using juce::kmor_gui::locateDataFolders;
using juce::kmor_gui::SharedDataFolders;

namespace
{
const juce::String company { "Kestrelmoor" };
const juce::String pluginName { "Nightwell_v0-1-1" };

/** A search over given locations that counts how often it ran and records
    every wait between attempts instead of waiting. */
struct CountedSearch
{
    explicit CountedSearch (juce::Array<File> where) : locations (std::move (where)) {}

    SharedDataFolders::Search search()
    {
        return [this] {
            ++runs;
            return locateDataFolders (company, pluginName, locations,
                                      [this] (juce::uint32) { ++waits; });
        };
    }

    juce::Array<File> locations;
    std::atomic<int> runs { 0 }, waits { 0 };
};
} // namespace

TEST (SharedDataFolders, SearchesOnceForEveryCallerAndAllGetItsResult)
{
    TemporaryFolder temp;
    CountedSearch counted (juce::Array<File> { temp.makeFolder ("first"), temp.makeFolder ("second") });
    SharedDataFolders shared (counted.search());

    EXPECT_EQ (counted.runs.load(), 0);

    const auto first = shared.get();
    EXPECT_EQ (first.dataFolder, temp.child ("first").getChildFile (company).getChildFile (pluginName));
    EXPECT_TRUE (first.presetsFolder.isDirectory());

    // An existing data folder in a later location would win a new search's
    // first pass only if the first one had gone: the result is the first's.
    ASSERT_TRUE (temp.child ("second").getChildFile (company).getChildFile (pluginName).createDirectory().wasOk());

    for (int i = 0; i < 100; ++i)
    {
        const auto again = shared.get();
        EXPECT_EQ (again.dataFolder, first.dataFolder);
        EXPECT_EQ (again.presetsFolder, first.presetsFolder);
    }

    EXPECT_EQ (counted.runs.load(), 1);
}

// Nothing writable: the one search finds nothing, without waiting, and later
// callers are given that without trying again.
TEST (SharedDataFolders, ResultThatFoundNothingIsKept)
{
    TemporaryFolder temp;
    CountedSearch counted (juce::Array<File> { temp.makeFile ("first"), temp.makeFile ("second") });
    SharedDataFolders shared (counted.search());

    for (int i = 0; i < 32; ++i)
    {
        const auto found = shared.get();
        EXPECT_EQ (found.dataFolder, File());
        EXPECT_EQ (found.presetsFolder, File());
    }

    EXPECT_EQ (counted.runs.load(), 1);
    EXPECT_EQ (counted.waits.load(), 0);
}

// A data folder removed while the process runs is found or made again by the
// next caller, as a search of its own would have done.
TEST (SharedDataFolders, SearchesAgainWhenTheDataFolderHasGone)
{
    TemporaryFolder temp;
    CountedSearch counted (juce::Array<File> { temp.makeFolder ("first") });
    SharedDataFolders shared (counted.search());

    const auto first = shared.get();
    ASSERT_TRUE (first.dataFolder.isDirectory());
    ASSERT_TRUE (temp.child ("first").getChildFile (company).deleteRecursively());

    const auto again = shared.get();
    EXPECT_EQ (counted.runs.load(), 2);
    EXPECT_EQ (again.dataFolder, first.dataFolder);
    EXPECT_TRUE (again.presetsFolder.isDirectory());

    shared.get();
    EXPECT_EQ (counted.runs.load(), 2);
}

// The retries of a thread asked to exit end early, so its result may be less
// than the machine offers and is not kept for others.
TEST (SharedDataFolders, SearchCutShortByAThreadAskedToExitIsNotKept)
{
    TemporaryFolder temp;
    CountedSearch counted (juce::Array<File> { temp.makeFolder ("first") });
    SharedDataFolders shared (counted.search());

    struct Caller : juce::Thread
    {
        explicit Caller (SharedDataFolders& s) : juce::Thread ("shared data folders test"), shared (s) {}

        void run() override
        {
            signalThreadShouldExit();
            found = shared.get();
        }

        SharedDataFolders& shared;
        DataFolders found;
    };

    Caller caller (shared);
    // The search never waits here, so the thread always ends: waiting for it
    // without a time limit only orders the checks after it.
    ASSERT_TRUE (caller.startThread());
    ASSERT_TRUE (caller.waitForThreadToExit (-1));
    EXPECT_EQ (counted.runs.load(), 1);

    const auto found = shared.get();
    EXPECT_EQ (counted.runs.load(), 2);
    EXPECT_TRUE (found.presetsFolder.isDirectory());

    shared.get();
    EXPECT_EQ (counted.runs.load(), 2);
}

// Instances created on several threads at once: the search in progress holds
// back every thread that has asked, and it does not end before all of them
// have started, so their calls overlap it or follow it; either way there is
// one search and one result.
TEST (SharedDataFolders, CallersOnManyThreadsShareOneSearch)
{
    constexpr int threads = 16;

    TemporaryFolder temp;
    const auto location = temp.makeFolder ("first");
    std::atomic<int> runs { 0 }, started { 0 };

    SharedDataFolders shared ([&] {
        ++runs;

        while (started.load() < threads)
            std::this_thread::yield();

        return locateDataFolders (company, pluginName, { location });
    });

    std::vector<DataFolders> results (threads);
    std::vector<std::thread> callers;

    for (int i = 0; i < threads; ++i)
        callers.emplace_back ([&, i] {
            ++started;
            results[static_cast<size_t> (i)] = shared.get();
        });

    for (auto& caller : callers)
        caller.join();

    EXPECT_EQ (runs.load(), 1);

    for (const auto& found : results)
    {
        EXPECT_EQ (found.dataFolder, location.getChildFile (company).getChildFile (pluginName));
        EXPECT_TRUE (found.presetsFolder.isDirectory());
    }
}
