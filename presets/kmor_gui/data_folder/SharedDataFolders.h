// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <mutex>
#include <optional>

namespace juce::kmor_gui
{

/** One data-folder search for a whole process, however many plug-in instances
    ask for it and on whichever threads they are created. A host that restores
    a project creates dozens of instances; each one searching again would
    repeat the same attempts and, where locations fail, the same waits.
*/
class SharedDataFolders
{
public:
    using Search = std::function<DataFolders()>;

    /** Shares the result of the given search. Nothing runs yet. */
    explicit SharedDataFolders (Search searchToShare);

    /** The folders the search found. The first call runs the search; a call
        on another thread meanwhile waits for it, and later calls return its
        result without touching the disk beyond one check.

        The search runs again only when keeping its result would lose what a
        search of its own would have given this caller: when the data folder it
        found is no longer a directory (it is then found or made again, as the
        first time), or when the search was cut short because the calling
        juce::Thread was asked to exit. A search that found nothing is kept.

        Blocks as the search does. Any thread but the audio thread, which never
        takes this object's lock.
    */
    DataFolders get();

private:
    Search search;
    std::mutex mutex;
    std::optional<DataFolders> result;

    JUCE_DECLARE_NON_COPYABLE (SharedDataFolders)
};

} // namespace juce::kmor_gui
