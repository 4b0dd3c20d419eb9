// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace juce::kmor_gui
{

/** One user preset file, known only by its path. The library never opens it. */
struct PresetEntry
{
    /** The file's full path name, as the directory listing spelled it. */
    juce::String path;

    /** The name shown for it, made from the file name. */
    juce::String name;

    /** The number the file received when the library first found it; never reused. */
    int index = 0;
};

} // namespace juce::kmor_gui
