// SPDX-License-Identifier: GPL-3.0-or-later
#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <windows.h>
#endif

namespace juce::kmor_gui
{

bool isSpelledAsStored (const juce::File& file)
{
#if JUCE_WINDOWS
    // With no wildcard in the name, the search finds that one entry and
    // reports the long name the folder holds for it.
    WIN32_FIND_DATAW found {};
    const auto handle = FindFirstFileW (file.getFullPathName().toWideCharPointer(), &found);

    if (handle == INVALID_HANDLE_VALUE)
        return false;

    FindClose (handle);
    return juce::String (found.cFileName) == file.getFileName();
#else
    // The Linux file systems this product runs on resolve a name only in the
    // spelling stored, so a file that exists is spelled as listed.
    juce::ignoreUnused (file);
    return true;
#endif
}

} // namespace juce::kmor_gui
