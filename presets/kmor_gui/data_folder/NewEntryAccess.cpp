// SPDX-License-Identifier: GPL-3.0-or-later
#if ! JUCE_WINDOWS
 #include <unistd.h>
#endif

namespace juce::kmor_gui
{

bool acceptsNewEntries (const juce::File& directory)
{
#if JUCE_WINDOWS
    // The framework asks the folder's access control list here; the read-only
    // attribute does not keep entries out of a folder.
    return directory.hasWriteAccess();
#else
    // Not File::hasWriteAccess, which answers yes to the superuser whatever
    // the file system: the system's own check also reports a read-only mount.
    // Creating an entry needs the right to search the folder as well.
    return access (directory.getFullPathName().toRawUTF8(), W_OK | X_OK) == 0;
#endif
}

} // namespace juce::kmor_gui
