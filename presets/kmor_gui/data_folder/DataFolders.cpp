// SPDX-License-Identifier: GPL-3.0-or-later
namespace juce::kmor_gui
{

namespace
{
constexpr int directoryAttempts = 5;
// One location that cannot be written costs 5 x 100 ms, so six of them block the caller for about
// 3 seconds.
constexpr juce::uint32 waitAfterFailedAttemptMs = 100;

const char* const presetsFolderName = "Presets";

juce::File candidateIn (const juce::File& location, const juce::String& companyName, const juce::String& leaf)
{
    return location.getChildFile (companyName).getChildFile (leaf);
}

DataFolders foldersAt (const juce::File& dataFolder)
{
    return { dataFolder, dataFolder.getChildFile (presetsFolderName) };
}

// Waiting and trying again helps with a failure that can pass: a folder on the
// way briefly held or being removed by another program, a drive or a link's
// target still being attached. It cannot help when the nearest part of the
// path that exists is a file, or a folder this process may not add to: those
// stay so for longer than any wait here. Giving up at once on them is what
// keeps a machine where nothing is writable from blocking the creation of
// every instance for seconds (five waits for each of six locations).
bool retryCouldHelp (const juce::File& directory)
{
    auto nearestExisting = directory;

    while (! nearestExisting.exists())
    {
        const auto parent = nearestExisting.getParentDirectory();

        // Nothing on the way exists, not even the root: a drive not there yet.
        if (parent == nearestExisting)
            return true;

        nearestExisting = parent;
    }

    return nearestExisting.isDirectory() && acceptsNewEntries (nearestExisting);
}
} // namespace

bool callingThreadIsAskedToExit()
{
    const auto* thread = juce::Thread::getCurrentThread();
    return thread != nullptr && thread->threadShouldExit();
}

juce::String dataFolderLeaf (const juce::String& pluginName)
{
    // "My Plug In" becomes "My_Plug_In"; the company name is used unchanged.
    return pluginName.replaceCharacter (' ', '_');
}

juce::Array<juce::File> dataFolderSearchLocations()
{
    return { juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory),
             juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory),
             juce::File::getSpecialLocation (juce::File::commonDocumentsDirectory),
             juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory),
             juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
             juce::File::getSpecialLocation (juce::File::userHomeDirectory) };
}

DataFolders locateDataFolders (const juce::String& companyName, const juce::String& pluginName)
{
    return locateDataFolders (companyName, pluginName, dataFolderSearchLocations());
}

DataFolders locateDataFolders (const juce::String& companyName,
                               const juce::String& pluginName,
                               const juce::Array<juce::File>& locations,
                               const RetryWait& wait)
{
    const auto leaf = dataFolderLeaf (pluginName);

    // An existing data folder anywhere wins over creating one, so that a folder
    // made earlier (by this machine's installer or an earlier instance) keeps
    // being used even when an earlier location has become writable since.
    for (const auto& location : locations)
    {
        if (location == juce::File())
            continue;

        const auto candidate = candidateIn (location, companyName, leaf);

        // A plain file of that name does not count, and the search moves on.
        if (candidate.isDirectory())
        {
            auto found = foldersAt (candidate);

            // The result is not checked: the data folder is returned even if this fails, so
            // presetsFolder may name a directory that does not exist.
            if (! found.presetsFolder.isDirectory())
                createDirectoryWithRetries (found.presetsFolder, wait);

            return found;
        }
    }

    for (const auto& location : locations)
    {
        if (location == juce::File())
            continue;

        const auto candidate = candidateIn (location, companyName, leaf);

        if (createDirectoryWithRetries (candidate, wait))
        {
            auto created = foldersAt (candidate);
            createDirectoryWithRetries (created.presetsFolder, wait);
            return created;
        }
    }

    return {};
}

void waitMilliseconds (juce::uint32 milliseconds)
{
    juce::Time::waitForMillisecondCounter (juce::Time::getMillisecondCounter() + milliseconds);
}

bool createDirectoryWithRetries (const juce::File& directory, const RetryWait& wait)
{
    for (int attempt = 0; attempt < directoryAttempts; ++attempt)
    {
        if (directory.createDirectory().wasOk())
            return true;

        if (callingThreadIsAskedToExit() || ! retryCouldHelp (directory))
            return false;

        wait (waitAfterFailedAttemptMs);
    }

    return false;
}

} // namespace juce::kmor_gui
