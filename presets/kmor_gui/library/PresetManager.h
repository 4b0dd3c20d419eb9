// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace juce::kmor_gui
{

/** The preset library: indexes the preset files of the presets tree by path,
    numbers them for the life of the plug-in instance, and remembers which one
    is current and whether its parameters have changed since it was selected.

    The selection travels in the plug-in's state document: writePresetInfo puts
    it there, applyPresetInfo takes it back. No operation opens, writes, renames
    or deletes a preset file.

    The library has no lock. It is built on the thread that constructs the
    processor, and writePresetInfo and applyPresetInfo run on the thread that
    saves or restores the state; only markPresetModified may be called from any
    thread.
*/
class PresetManager
{
public:
    /** What the library needs from the plug-in: the two state operations and
        the flag that says the current preset has been changed. Implemented by
        the processor. The library never deletes its loader, so there is no
        virtual destructor. */
    class PresetLoader
    {
    public:
        /** Replaces destData with a state document; with includePresetInfo the
            document carries the current preset's reference. */
        virtual void getState (juce::MemoryBlock& destData, bool includePresetInfo) = 0;

        /** Restores a state document; true when it was accepted and applied. */
        virtual bool setState (const void* data, int sizeInBytes) = 0;

        /** True when the current preset's parameters have changed since it was
            selected. Written by parameter changes on any thread and by the
            thread that restores state, hence atomic. */
        std::atomic<bool> presetModified { false };

    protected:
        PresetLoader() = default;
        ~PresetLoader() = default;
    };

    /** Indexes the preset files in presetsFolder and its subfolders, down to
        three levels below it. The preset file extension is the stem in lower
        case with a leading "." (the stem "Nw01" gives ".nw01"). A presetsFolder
        that is not an existing directory leaves the library empty for good.
        Runs on the thread that constructs the processor. */
    PresetManager (PresetLoader& presetLoader, const juce::String& extensionStem, const juce::File& presetsFolder);

    /** Sets "LoadedPreset" to the current preset's reference ("" when there is
        none or its file has gone) and then "LoadedPresetModified" to whether it
        has been changed (always false with an empty reference), without undo.
        The thread that saves the state. */
    void writePresetInfo (juce::ValueTree& tree) const;

    /** Selects the preset a state document names. An empty reference changes
        nothing; a "FactoryPreset:" reference selects a factory preset of that
        name, if any, and leaves the modified flag alone. Any other reference
        must be an absolute path inside the presets folder naming a preset file:
        it is looked up among the known files and, when unknown but a listing
        would come upon it (an existing file with the extension, spelled as
        its folders store it, no deeper than the listing goes), once more
        after listing the presets tree again. When it names no preset file the
        selection is cleared and the modified flag with it; otherwise the file
        becomes current and the modified flag takes the given value.
        The thread that restores the state. */
    void applyPresetInfo (const juce::String& reference, bool modified);

    /** Marks the current preset as changed. Called by the processor for every
        parameter change; any thread, the audio thread included (one atomic
        store, no lock, no allocation). */
    void markPresetModified() noexcept;

    //==============================================================================
    // Queries. Like the operations above they must not run at the same time as
    // a save or restore, so call them from the thread that saves and restores.

    /** The index of the current preset; not positive when there is none. */
    int getCurrentIndex() const noexcept { return currentIndex; }

    /** The preset file extension, e.g. ".nw01". */
    const juce::String& getExtension() const noexcept { return extension; }

    /** The record of the presets folder, or null when it did not exist when the
        library was built. */
    const PresetFolder* getRootFolder() const noexcept { return rootFolder; }

    /** The entry indexed under exactly this path (letter case included),
        provided its file still exists and is not a directory; otherwise null.
        Only an indexed path is checked on disk. */
    const PresetEntry* findUserPreset (const juce::String& path) const;

    /** The folder record kept under exactly this path, provided the directory
        still exists; otherwise null. */
    const PresetFolder* findFolder (const juce::String& path) const;

    /** The name shown for a file or folder: the last path component without
        the text from its last "." (unless that "." is its first character),
        every "_" turned into a space and the first character in upper case.
        Both "/" and "\" end a path component, so Windows-style and Unix-style
        paths give the same name. Any thread. */
    static juce::String displayNameFromPath (const juce::String& path);

private:
    PresetEntry* findEntry (const juce::String& path) const;
    PresetEntry* indexPresetFile (const juce::String& path);
    PresetFolder* getOrCreateFolder (const juce::String& path, int depth);
    void refreshFolder (PresetFolder& folder, int depth);
    PresetEntry* resolveFileReference (const juce::String& reference);
    bool wouldBeListed (const juce::File& file) const;

    // User presets are numbered from here; 1 to 9 are left to factory presets.
    static constexpr int firstUserIndex = 10;

    // Names no preset: this product has no factory presets, and user presets
    // start at firstUserIndex, so a later save writes an empty reference.
    static constexpr int noPresetIndex = 4;

    juce::String extension;
    PresetLoader* loader;
    int currentIndex = -1;
    int nextUserIndex = firstUserIndex;
    std::map<int, FactoryPreset> factoryPresets;
    std::map<int, PresetEntry> entriesByIndex;
    std::map<juce::String, PresetEntry*> entriesByPath;
    std::map<juce::String, PresetFolder> foldersByPath;
    PresetFolder* rootFolder = nullptr;

    JUCE_DECLARE_NON_COPYABLE (PresetManager)
};

} // namespace juce::kmor_gui
