// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#if ! JUCE_WINDOWS
 #include <unistd.h>
#endif

/** A uniquely named folder in the system's temporary directory, removed with
    everything inside it (write permission restored first) when it goes. Tests
    write only inside such folders. */
class TemporaryFolder
{
public:
    TemporaryFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("nightwell-presets-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~TemporaryFolder()
    {
        folder.setReadOnly (false, true);
        folder.deleteRecursively (false);
    }

    const juce::File& get() const noexcept { return folder; }

    /** A child path, e.g. child ("a/b/c.nw01"). */
    juce::File child (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

    /** Creates an empty file (and its missing parent folders) at a child path. */
    juce::File makeFile (const juce::String& relativePath) const
    {
        const auto file = child (relativePath);
        file.create();
        return file;
    }

    /** Creates a folder (and its missing parents) at a child path. */
    juce::File makeFolder (const juce::String& relativePath) const
    {
        const auto directory = child (relativePath);
        directory.createDirectory();
        return directory;
    }

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (TemporaryFolder)
};

/** File permissions do not bind the superuser. Windows has no such user. */
inline bool runningAsSuperuser()
{
#if JUCE_WINDOWS
    return false;
#else
    return geteuid() == 0;
#endif
}
