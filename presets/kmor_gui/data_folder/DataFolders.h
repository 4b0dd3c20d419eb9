// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace juce::kmor_gui
{

/** Where this product keeps its data on this machine: a folder named after the
    plug-in inside a folder named after the company, in the first suitable
    special location, and the "Presets" folder inside it.

    Both fields are empty when no location could hold the data folder.
*/
struct DataFolders
{
    juce::File dataFolder;
    juce::File presetsFolder;
};

/** The name of the data folder for a plug-in name: the name with every space
    replaced by "_". Any thread. */
juce::String dataFolderLeaf (const juce::String& pluginName);

/** The six places searched for the data folder, in order: machine-wide ones
    (applications, application data, public documents) before the user's own
    (application data, documents, home). Any thread; only asks the system
    where these places are, creates nothing. */
juce::Array<juce::File> dataFolderSearchLocations();

/** Finds the data folder in the places of dataFolderSearchLocations(), creating
    it when none exists yet, and makes sure it holds a "Presets" folder.

    The plug-in passes its own name; its data folder is named after it with
    dataFolderLeaf(). Runs on the thread that constructs the processor and may
    block it for half a second for each location whose creation keeps failing
    for a reason that can pass (see createDirectoryWithRetries); a location
    that cannot be written costs no wait.
*/
DataFolders locateDataFolders (const juce::String& companyName, const juce::String& pluginName);

/** How a retry waits: blocks the calling thread for the given number of
    milliseconds. The default one really waits; tests pass one that records. */
using RetryWait = std::function<void (juce::uint32 milliseconds)>;

/** Returns once the millisecond counter has moved on by the given time. */
void waitMilliseconds (juce::uint32 milliseconds);

/** The same search over a given list of places, in the given order.

    A place whose path is empty (a location the system could not name) is
    skipped: appending the suffix to it would point at the root of the file
    system. Same thread and blocking as above; every wait between attempts
    goes through wait.
*/
DataFolders locateDataFolders (const juce::String& companyName,
                               const juce::String& pluginName,
                               const juce::Array<juce::File>& locations,
                               const RetryWait& wait = waitMilliseconds);

/** Creates a directory and its missing parents, trying up to five times with a
    100 ms wait after every failed attempt; returns true when the directory
    exists at the end. Gives up without waiting when a retry cannot succeed
    (the nearest existing part of the path is a file, or a folder this process
    may not add to), and when the calling thread is a juce::Thread that has
    been asked to exit. Blocks the calling thread; never call it from the audio
    thread.
*/
bool createDirectoryWithRetries (const juce::File& directory, const RetryWait& wait = waitMilliseconds);

/** True when the calling thread is a juce::Thread that has been asked to exit,
    which ends the retries early. Any thread. */
bool callingThreadIsAskedToExit();

} // namespace juce::kmor_gui
