// SPDX-License-Identifier: GPL-3.0-or-later
#include "TemporaryFolder.h"

#include <kmor_gui/kmor_gui.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#if JUCE_LINUX
 #include <sched.h>
 #include <sys/mount.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

using juce::File;
using juce::kmor_gui::createDirectoryWithRetries;
using juce::kmor_gui::dataFolderLeaf;
using juce::kmor_gui::DataFolders;
using juce::kmor_gui::dataFolderSearchLocations;
using juce::kmor_gui::locateDataFolders;

namespace
{
const juce::String company { "Kestrelmoor" };
const juce::String pluginName { "Nightwell_v0-1-1" };

// Five failed attempts, each followed by a 100 ms wait.
const std::vector<juce::uint32> fiveRetries (5, 100);

/** Stands in for the wait between attempts: notes how long each would have
    been instead of waiting, so the tests see the schedule without a clock. */
struct RecordedWaits
{
    juce::kmor_gui::RetryWait recorder()
    {
        return [this] (juce::uint32 ms) { milliseconds.push_back (ms); };
    }

    std::vector<juce::uint32> milliseconds;
};

std::vector<juce::uint32> repeated (const std::vector<juce::uint32>& schedule, int times)
{
    std::vector<juce::uint32> all;

    for (int i = 0; i < times; ++i)
        all.insert (all.end(), schedule.begin(), schedule.end());

    return all;
}

/** Six temporary folders standing in for the six search locations. */
class SixLocations
{
public:
    SixLocations()
    {
        for (int i = 0; i < 6; ++i)
            locations.add (temp.makeFolder ("location" + juce::String (i + 1)));
    }

    File dataFolderIn (int location) const { return locations[location].getChildFile (company).getChildFile (pluginName); }

    void makeDataFolder (int location, bool withPresets) const
    {
        const auto folder = withPresets ? dataFolderIn (location).getChildFile ("Presets") : dataFolderIn (location);
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }

    // A regular file where the location should be: nothing can be created below
    // it, whoever runs the test.
    void blockWithFile (int location) const
    {
        ASSERT_TRUE (locations[location].deleteRecursively());
        ASSERT_TRUE (locations[location].create().wasOk());
    }

    // A location that only its owner's permissions keep from being written;
    // these do not bind the superuser.
    void makeReadOnly (int location) const { ASSERT_TRUE (locations[location].setReadOnly (true)); }

    std::set<int> locationsHoldingCompanyFolder() const
    {
        std::set<int> holding;

        for (int i = 0; i < locations.size(); ++i)
            if (locations[i].getChildFile (company).exists())
                holding.insert (i);

        return holding;
    }

    TemporaryFolder temp;
    juce::Array<File> locations;
};

class DataFolderSearch : public ::testing::Test, protected SixLocations
{
};
} // namespace

TEST (DataFolderNames, SearchLocationsAreTheSixSpecialLocationsInOrder)
{
    const File::SpecialLocationType expectedOrder[] = {
        File::globalApplicationsDirectory,
        File::commonApplicationDataDirectory,
        File::commonDocumentsDirectory,
        File::userApplicationDataDirectory,
        File::userDocumentsDirectory,
        File::userHomeDirectory,
    };

    const auto locations = dataFolderSearchLocations();
    ASSERT_EQ (locations.size(), 6);

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (locations[i], File::getSpecialLocation (expectedOrder[i])) << "position " << i;
}

TEST (DataFolderNames, LeafTurnsSpacesIntoUnderscoresAndLeavesOtherTextAlone)
{
    EXPECT_EQ (dataFolderLeaf ("Nightwell_v0-1-1"), "Nightwell_v0-1-1");
    EXPECT_EQ (dataFolderLeaf (" Night well  v2 "), "_Night_well__v2_");
}

//==============================================================================
namespace
{
struct SearchCase
{
    const char* description;
    std::vector<int> withPresets;    // locations holding a data folder with "Presets"
    std::vector<int> withoutPresets; // locations holding a data folder without it
    int expected;                    // location whose data folder is used
};

const SearchCase searchCases[] = {
    { "nothing yet: created in the first location", {}, {}, 0 },
    { "only the user's documents folder holds one", { 4 }, {}, 4 },
    { "only the home folder holds one, without Presets", {}, { 5 }, 5 },
    { "first and fifth hold one: the first wins", { 0, 4 }, {}, 0 },
    { "an existing folder without Presets beats a later one", { 3 }, { 1 }, 1 },
};
} // namespace

TEST (DataFolderSearchTable, PrefersAnExistingFolderAndOtherwiseCreatesInTheFirstLocation)
{
    for (const auto& c : searchCases)
    {
        SCOPED_TRACE (c.description);
        const SixLocations six;

        for (auto i : c.withPresets)
            six.makeDataFolder (i, true);

        for (auto i : c.withoutPresets)
            six.makeDataFolder (i, false);

        const auto found = locateDataFolders (company, pluginName, six.locations);

        EXPECT_EQ (found.dataFolder, six.dataFolderIn (c.expected));
        EXPECT_EQ (found.presetsFolder, six.dataFolderIn (c.expected).getChildFile ("Presets"));
        EXPECT_TRUE (found.presetsFolder.isDirectory());

        // Nothing is created anywhere else, and the other data folders stay as they were.
        for (int i = 0; i < 6; ++i)
        {
            if (i == c.expected)
                continue;

            const auto inList = [i] (const std::vector<int>& list) { return std::find (list.begin(), list.end(), i) != list.end(); };
            EXPECT_EQ (six.locations[i].getChildFile (company).exists(), inList (c.withPresets) || inList (c.withoutPresets)) << "location " << i;
            EXPECT_EQ (six.dataFolderIn (i).getChildFile ("Presets").isDirectory(), inList (c.withPresets)) << "location " << i;
        }
    }
}

TEST_F (DataFolderSearch, CompanyNameKeepsItsSpacesAndPluginNameLosesThem)
{
    const auto found = locateDataFolders ("Kestrel moor", "Night well", locations);

    EXPECT_EQ (found.dataFolder.getFullPathName(),
               locations[0].getFullPathName() + File::getSeparatorString() + "Kestrel moor"
                   + File::getSeparatorString() + "Night_well");
    EXPECT_TRUE (found.presetsFolder.isDirectory());
}

TEST_F (DataFolderSearch, PresetsFolderThatCannotBeCreatedIsStillNamed)
{
    makeDataFolder (2, false);
    ASSERT_TRUE (dataFolderIn (2).getChildFile ("Presets").create().wasOk());

    const auto found = locateDataFolders (company, pluginName, locations);

    EXPECT_EQ (found.dataFolder, dataFolderIn (2));
    EXPECT_EQ (found.presetsFolder, dataFolderIn (2).getChildFile ("Presets"));
    EXPECT_TRUE (found.presetsFolder.existsAsFile());
}

namespace
{
enum class Blocker
{
    fileInTheWay,
    readOnlyLocation
};

class UnwritableLocation : public DataFolderSearch,
                           public ::testing::WithParamInterface<Blocker>
{
protected:
    void block (int location)
    {
        if (GetParam() == Blocker::fileInTheWay)
            blockWithFile (location);
        else
            makeReadOnly (location);
    }

    void SetUp() override
    {
#if JUCE_WINDOWS
        if (GetParam() == Blocker::readOnlyLocation)
            GTEST_SKIP() << "Windows ignores the read-only attribute of a folder when entries are created in it";
#endif
        if (GetParam() == Blocker::readOnlyLocation && runningAsSuperuser())
            GTEST_SKIP() << "permissions do not bind the superuser";
    }
};
} // namespace

// A retry cannot make such a location writable, so it costs no wait.
TEST_P (UnwritableLocation, CostsNoWaitAndTheNextLocationIsUsed)
{
    block (0);

    RecordedWaits waits;
    const auto found = locateDataFolders (company, pluginName, locations, waits.recorder());

    EXPECT_EQ (found.dataFolder, dataFolderIn (1));
    EXPECT_TRUE (found.presetsFolder.isDirectory());
    EXPECT_TRUE (waits.milliseconds.empty()) << waits.milliseconds.size() << " waits";
    EXPECT_EQ (locationsHoldingCompanyFolder(), std::set<int> { 1 });
}

TEST_P (UnwritableLocation, NoWritableLocationLeavesBothFoldersEmptyWithoutWaiting)
{
    for (int i = 0; i < locations.size(); ++i)
        block (i);

    RecordedWaits waits;
    const auto found = locateDataFolders (company, pluginName, locations, waits.recorder());

    EXPECT_EQ (found.dataFolder, File());
    EXPECT_EQ (found.presetsFolder, File());
    EXPECT_TRUE (waits.milliseconds.empty()) << waits.milliseconds.size() << " waits";
}

INSTANTIATE_TEST_SUITE_P (DataFolderSearch, UnwritableLocation,
                          ::testing::Values (Blocker::fileInTheWay, Blocker::readOnlyLocation),
                          [] (const auto& info) { return info.param == Blocker::fileInTheWay ? "FileInTheWay" : "ReadOnlyLocation"; });

// A location the system cannot name comes back as an empty File. Appending the
// suffix to it would point at the root of the file system. The company name
// here is the temporary folder's own path without its leading separator, so
// that, should the empty location ever be used, the folder found is one this
// test made and nothing is written outside it.
TEST_F (DataFolderSearch, LocationWithoutPathIsSkipped)
{
#if JUCE_WINDOWS
    GTEST_SKIP() << "builds a path from the root of a Unix file system";
#else
    const auto companyThroughRoot = temp.get().getFullPathName().substring (1) + "/decoy";
    const auto decoy = File ("/" + companyThroughRoot).getChildFile (pluginName);
    ASSERT_TRUE (decoy.createDirectory().wasOk());
    ASSERT_TRUE (decoy.isAChildOf (temp.get()));

    const auto found = locateDataFolders (companyThroughRoot, pluginName, { File(), locations[1] });

    EXPECT_TRUE (found.dataFolder.isAChildOf (locations[1])) << found.dataFolder.getFullPathName();
    EXPECT_FALSE (decoy.getChildFile ("Presets").exists());
#endif
}

//==============================================================================
TEST (CreateDirectoryWithRetries, CreatesMissingParentsAndAcceptsAnExistingDirectory)
{
    TemporaryFolder temp;
    const auto deep = temp.child ("a/b/c");

    RecordedWaits waits;
    EXPECT_TRUE (createDirectoryWithRetries (deep, waits.recorder()));
    EXPECT_TRUE (deep.isDirectory());

    EXPECT_TRUE (createDirectoryWithRetries (deep, waits.recorder()));
    EXPECT_TRUE (waits.milliseconds.empty());
}

namespace
{
struct PermanentFailure
{
    const char* description;
    const char* blockingFile; // made inside the temporary folder
    const char* wanted;       // the directory asked for
};

const PermanentFailure permanentFailures[] = {
    { "a file at the directory's own path", "data", "data" },
    { "a file in place of its parent", "blocker", "blocker/data" },
    { "a file further up, parents missing", "blocker", "blocker/a/b/data" },
};

/** A failure that can pass: a link at the directory's path whose target is not
    there (a drive or share not attached yet). The nearest existing folder on
    the way is writable, so waiting may help. None on Windows, where making a
    link needs rights a test cannot count on. */
bool makeLinkToNowhere (const TemporaryFolder& temp, const juce::String& relativePath)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (temp, relativePath);
    return false;
#else
    return File::createSymbolicLink (temp.child (relativePath), temp.child ("unattached").getFullPathName(), false);
#endif
}
} // namespace

TEST (CreateDirectoryWithRetries, GivesUpWithoutWaitingWhenAFileIsInTheWay)
{
    for (const auto& c : permanentFailures)
    {
        SCOPED_TRACE (c.description);
        TemporaryFolder temp;
        const auto blocker = temp.makeFile (c.blockingFile);

        RecordedWaits waits;
        EXPECT_FALSE (createDirectoryWithRetries (temp.child (c.wanted), waits.recorder()));
        EXPECT_TRUE (waits.milliseconds.empty()) << waits.milliseconds.size() << " waits";
        EXPECT_TRUE (blocker.existsAsFile());
    }
}

// Permissions do not bind the superuser, but a missing right to search the
// folder or write to it binds everyone else.
TEST (CreateDirectoryWithRetries, GivesUpWithoutWaitingInAFolderThatCannotBeAddedTo)
{
#if JUCE_WINDOWS
    GTEST_SKIP() << "Windows ignores the read-only attribute of a folder when entries are created in it";
#else
    if (runningAsSuperuser())
        GTEST_SKIP() << "permissions do not bind the superuser";

    TemporaryFolder temp;
    const auto readOnly = temp.makeFolder ("read-only");
    ASSERT_TRUE (readOnly.setReadOnly (true));

    RecordedWaits waits;
    EXPECT_FALSE (createDirectoryWithRetries (readOnly.getChildFile ("a/data"), waits.recorder()));
    EXPECT_TRUE (waits.milliseconds.empty()) << waits.milliseconds.size() << " waits";
#endif
}

#if JUCE_LINUX
// What binds the superuser: a file system mounted read-only. The mount is made
// in a child process with a mount namespace of its own, so that it is gone
// with the child and no other process ever sees it.
TEST (CreateDirectoryWithRetries, GivesUpWithoutWaitingOnAReadOnlyMountEvenForTheSuperuser)
{
    if (! runningAsSuperuser())
        GTEST_SKIP() << "mounting needs the superuser; the permissions test covers everyone else";

    TemporaryFolder temp;
    const auto location = temp.makeFolder ("read-only");
    const auto path = location.getFullPathName().toStdString();

    constexpr int noMountHere = 77, created = 1, waited = 2;
    const auto child = fork();
    ASSERT_NE (child, -1);

    if (child == 0)
    {
        if (unshare (CLONE_NEWNS) != 0
            || mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount (path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0
            || mount (nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            _exit (noMountHere);

        int waits = 0;
        const auto made = createDirectoryWithRetries (location.getChildFile ("a/data"), [&] (juce::uint32) { ++waits; });
        _exit (made ? created : waits > 0 ? waited
                                          : 0);
    }

    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));

    if (WEXITSTATUS (status) == noMountHere)
        GTEST_SKIP() << "no mount namespace can be made here";

    EXPECT_NE (WEXITSTATUS (status), created) << "the read-only mount let a directory be made";
    EXPECT_NE (WEXITSTATUS (status), waited) << "a retry was waited for";
    EXPECT_EQ (WEXITSTATUS (status), 0);
    EXPECT_FALSE (location.getChildFile ("a").exists());
}
#endif

TEST (CreateDirectoryWithRetries, GivesUpAfterFiveAttemptsAndTheirWaitsWhenTheFailureMayPass)
{
    TemporaryFolder temp;

    if (! makeLinkToNowhere (temp, "data"))
        GTEST_SKIP() << "no link to nowhere can be made here";

    RecordedWaits waits;
    EXPECT_FALSE (createDirectoryWithRetries (temp.child ("data"), waits.recorder()));
    EXPECT_EQ (waits.milliseconds, fiveRetries);
    EXPECT_TRUE (temp.child ("data").isSymbolicLink());
}

TEST_F (DataFolderSearch, LocationsWhoseFailureMayPassCostTheirRetriesAndTheNextOneIsUsed)
{
    for (const auto* name : { "location1", "location2" })
    {
        ASSERT_TRUE (temp.child (name).deleteRecursively());

        if (! makeLinkToNowhere (temp, name))
            GTEST_SKIP() << "no link to nowhere can be made here";
    }

    RecordedWaits waits;
    const auto found = locateDataFolders (company, pluginName, locations, waits.recorder());

    EXPECT_EQ (found.dataFolder, dataFolderIn (2));
    EXPECT_TRUE (found.presetsFolder.isDirectory());
    EXPECT_EQ (waits.milliseconds, repeated (fiveRetries, 2));
}

// The retries in a plug-in really wait: the default wait does not return
// before the millisecond counter has moved on by the time asked for.
TEST (CreateDirectoryWithRetries, DefaultWaitLastsAtLeastTheTimeAskedFor)
{
    for (const juce::uint32 ms : { 1u, 100u })
    {
        const auto start = juce::Time::getMillisecondCounter();
        juce::kmor_gui::waitMilliseconds (ms);
        EXPECT_GE (juce::Time::getMillisecondCounter() - start, ms);
    }
}

// An obstacle that goes away after the second failed attempt: the third
// attempt succeeds and no further wait follows.
TEST (CreateDirectoryWithRetries, SucceedsOnTheAttemptAfterTheObstacleGoes)
{
    TemporaryFolder temp;

    if (! makeLinkToNowhere (temp, "data"))
        GTEST_SKIP() << "no link to nowhere can be made here";

    const auto wanted = temp.child ("data");

    std::vector<juce::uint32> waited;
    const auto removeTheLinkOnTheSecondWait = [&] (juce::uint32 ms) {
        waited.push_back (ms);

        if (waited.size() == 2)
            wanted.deleteFile();
    };

    EXPECT_TRUE (createDirectoryWithRetries (wanted, removeTheLinkOnTheSecondWait));
    EXPECT_TRUE (wanted.isDirectory());
    EXPECT_EQ (waited, (std::vector<juce::uint32> { 100, 100 }));
}

// Another thread removes the obstacle while the retries wait: it starts once
// the first attempt has failed, and the first wait does not end before the
// obstacle is gone, so the second attempt always finds the way clear.
TEST (CreateDirectoryWithRetries, SucceedsWhenTheObstacleGoesDuringTheRetries)
{
    TemporaryFolder temp;

    if (! makeLinkToNowhere (temp, "data"))
        GTEST_SKIP() << "no link to nowhere can be made here";

    const auto wanted = temp.child ("data");

    std::atomic<bool> firstAttemptFailed { false }, removed { false };

    std::thread remover ([&] {
        while (! firstAttemptFailed.load())
            std::this_thread::yield();

        wanted.deleteFile();
        removed.store (true);
    });

    std::vector<juce::uint32> waited;
    const auto waitForTheRemover = [&] (juce::uint32 ms) {
        waited.push_back (ms);
        firstAttemptFailed.store (true);

        while (! removed.load())
            std::this_thread::yield();

        juce::kmor_gui::waitMilliseconds (ms);
    };

    const auto created = createDirectoryWithRetries (wanted, waitForTheRemover);
    remover.join();

    EXPECT_TRUE (created);
    EXPECT_TRUE (wanted.isDirectory());
    EXPECT_EQ (waited, (std::vector<juce::uint32> { 100 }));
}

// The failure could pass, so only the exit request stops the retries.
TEST (CreateDirectoryWithRetries, StopsAtOnceOnAThreadAskedToExit)
{
    TemporaryFolder temp;

    if (! makeLinkToNowhere (temp, "data"))
        GTEST_SKIP() << "no link to nowhere can be made here";

    const auto wanted = temp.child ("data");

    struct Attempt : juce::Thread
    {
        explicit Attempt (File d) : juce::Thread ("retry test"), directory (std::move (d)) {}

        void run() override
        {
            signalThreadShouldExit();
            result = createDirectoryWithRetries (directory, waits.recorder());
        }

        File directory;
        RecordedWaits waits;
        bool result = true;
    };

    Attempt attempt (wanted);
    // The attempt records its waits instead of waiting, so the thread always
    // ends: waiting for it without a time limit only orders the checks after it.
    ASSERT_TRUE (attempt.startThread());
    ASSERT_TRUE (attempt.waitForThreadToExit (-1));

    EXPECT_FALSE (attempt.result);
    EXPECT_TRUE (attempt.waits.milliseconds.empty());
}
