// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace juce::kmor_gui
{

class PresetManager;
struct PresetEntry;

/** One directory of the presets tree as the library last listed it. The
    pointers refer to records owned by the PresetManager, which never erases
    them, so they stay valid for the library's whole life. */
struct PresetFolder
{
    juce::File directory;

    /** The name shown for it, made from the directory name. */
    juce::String name;

    /** The preset files directly inside, in listing order. */
    std::vector<PresetEntry*> presets;

    /** The subdirectories that were visited, in listing order. */
    std::vector<PresetFolder*> subfolders;

    /** The library that owns this record. */
    PresetManager* owner = nullptr;
};

} // namespace juce::kmor_gui
