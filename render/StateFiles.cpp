// SPDX-License-Identifier: GPL-3.0-or-later
#include "StateFiles.h"

#include "AudioFiles.h"
#include "PluginProcessor.h"

namespace nightwell
{
// Each check comes before setState, so a file that is refused earlier never touches the processor.
bool StateFiles::load (PluginProcessor& processor, const juce::File& file, juce::String& error)
{
    const auto path = file.getFullPathName();

    juce::FileInputStream in (file);
    // On POSIX systems a folder can be opened for reading too, so existsAsFile is what turns one
    // away.
    if (! file.existsAsFile() || ! in.openedOk())
    {
        error = "cannot read the state file " + path;
        return false;
    }

    // The size is checked on what is read as well, in case the file grows.
    juce::MemoryBlock state;
    // One byte beyond the limit is requested so that an oversized read shows: 1048576 bytes pass,
    // 1048577 do not.
    if (in.getTotalLength() <= largestStateFile)
        in.readIntoMemoryBlock (state, largestStateFile + 1);

    if (in.getTotalLength() > largestStateFile || static_cast<juce::int64> (state.getSize()) > largestStateFile)
    {
        error = path + " is too large to be a Nightwell state document (" + juce::String (in.getTotalLength()) + " bytes)";
        return false;
    }

    if (! processor.setState (state.getData(), static_cast<int> (state.getSize())))
    {
        error = path + " is not a Nightwell state document";
        return false;
    }

    return true;
}

bool StateFiles::save (PluginProcessor& processor, const juce::File& file, juce::String& error)
{
    if (! AudioFiles::canCreate (file, error))
        return false;

    juce::MemoryBlock state;
    processor.getStateInformation (state);

    // The temporary file lies beside its target and is deleted by its destructor if it is still
    // there. When writing it fails, the || skips the replacement and the old state file stays.
    const juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    if (! temporary.getFile().replaceWithData (state.getData(), state.getSize())
        || ! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    return true;
}
} // namespace nightwell
