// SPDX-License-Identifier: GPL-3.0-or-later
namespace juce::kmor_gui
{

namespace
{
// Folders deeper than this below the presets folder are not visited; the
// folders at this depth still contribute their own preset files.
constexpr int deepestListedDepth = 3;

const char* const factoryPrefix = "FactoryPreset:";

const juce::Identifier loadedPresetId { "LoadedPreset" };
const juce::Identifier loadedPresetModifiedId { "LoadedPresetModified" };

juce::String extensionFromStem (const juce::String& stem)
{
    const auto lower = stem.toLowerCase();
    return lower.startsWithChar ('.') ? lower : "." + lower;
}

bool namesExistingFile (const juce::String& path)
{
    return path.isNotEmpty() && juce::File (path).existsAsFile();
}

// A reference read from a state document is outside input, and only a plain
// absolute path is turned into a File. The File constructor treats a relative
// path as a programming error; "~" forms make it look up user accounts; and
// "." or ".." parts can fold a path into one of those forms (or into nothing).
// The library itself only ever writes paths as the directory listing spells
// them, which have none of these.
bool isPlainAbsolutePath (const juce::String& text)
{
#if JUCE_WINDOWS
    const auto path = text.replaceCharacter ('/', '\\');
    const auto absolute = path.startsWith ("\\\\")
                       || (juce::CharacterFunctions::isLetter (path[0]) && path[1] == ':' && path[2] == '\\');
#else
    const auto absolute = text.startsWithChar ('/');
#endif

    if (! absolute)
        return false;

    juce::StringArray parts;
    parts.addTokens (text, "/\\", {});
    return ! parts.contains (".") && ! parts.contains ("..");
}
} // namespace

PresetManager::PresetManager (PresetLoader& presetLoader, const juce::String& extensionStem, const juce::File& presetsFolder)
    : extension (extensionFromStem (extensionStem)),
      loader (&presetLoader)
{
    if (presetsFolder.isDirectory())
        rootFolder = getOrCreateFolder (presetsFolder.getFullPathName(), 0);
}

void PresetManager::writePresetInfo (juce::ValueTree& tree) const
{
    juce::String reference;

    if (currentIndex > 0)
    {
        if (const auto factory = factoryPresets.find (currentIndex); factory != factoryPresets.end())
        {
            reference = factoryPrefix + factory->second.name;
        }
        else if (const auto entry = entriesByIndex.find (currentIndex); entry != entriesByIndex.end())
        {
            if (namesExistingFile (entry->second.path))
                reference = entry->second.path;
        }
    }

    tree.setProperty (loadedPresetId, reference, nullptr);
    tree.setProperty (loadedPresetModifiedId, reference.isNotEmpty() && loader->presetModified.load(), nullptr);
}

void PresetManager::applyPresetInfo (const juce::String& reference, bool modified)
{
    if (reference.isEmpty())
        return;

    if (reference.startsWith (factoryPrefix))
    {
        const auto name = reference.substring (juce::String (factoryPrefix).length());

        for (const auto& [index, factory] : factoryPresets)
            if (factory.name == name)
                currentIndex = index;

        return;
    }

    if (const auto* entry = resolveFileReference (reference))
    {
        currentIndex = entry->index;
        loader->presetModified = modified;
    }
    else
    {
        loader->presetModified = false;
        currentIndex = noPresetIndex;
    }
}

void PresetManager::markPresetModified() noexcept
{
    loader->presetModified = true;
}

const PresetEntry* PresetManager::findUserPreset (const juce::String& path) const
{
    return findEntry (path);
}

const PresetFolder* PresetManager::findFolder (const juce::String& path) const
{
    const auto found = foldersByPath.find (path);

    if (found == foldersByPath.end() || ! found->second.directory.isDirectory())
        return nullptr;

    return &found->second;
}

juce::String PresetManager::displayNameFromPath (const juce::String& path)
{
    const auto lastSeparator = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    const auto lastDot = path.lastIndexOfChar ('.');

    auto base = lastDot > lastSeparator + 1 ? path.substring (lastSeparator + 1, lastDot)
                                            : path.substring (lastSeparator + 1);

    base = base.replaceCharacter ('_', ' ');
    return base.substring (0, 1).toUpperCase() + base.substring (1);
}

//==============================================================================
PresetEntry* PresetManager::findEntry (const juce::String& path) const
{
    // The map is searched first: only indexed paths, which come from listing the
    // presets tree, ever reach the file system.
    const auto found = entriesByPath.find (path);

    if (found == entriesByPath.end() || ! namesExistingFile (path))
        return nullptr;

    return found->second;
}

PresetEntry* PresetManager::indexPresetFile (const juce::String& path)
{
    // A path is known by its key alone, whether or not its file exists now: a
    // listed name that leads nowhere (a dangling link) would otherwise get a
    // new entry at every listing, and entries are never freed.
    if (const auto known = entriesByPath.find (path); known != entriesByPath.end())
        return known->second;

    const auto index = nextUserIndex++;
    auto& entry = entriesByIndex[index];
    entry = { path, displayNameFromPath (path), index };
    entriesByPath[path] = &entry;
    return &entry;
}

PresetFolder* PresetManager::getOrCreateFolder (const juce::String& path, int depth)
{
    if (findFolder (path) != nullptr)
        return &foldersByPath.find (path)->second;

    PresetFolder folder;
    folder.directory = juce::File (path);
    folder.name = displayNameFromPath (path);
    folder.owner = this;
    refreshFolder (folder, depth);

    // A record already kept under this path (for a directory that had gone and
    // is back) stays, so that pointers to it remain the ones in use.
    return &foldersByPath.emplace (path, std::move (folder)).first->second;
}

void PresetManager::refreshFolder (PresetFolder& folder, int depth)
{
    folder.presets.clear();
    folder.subfolders.clear();

    // Files and folders are taken in the order the system lists them; the
    // numbers only live as long as this instance and are never saved.
    for (const auto& file : folder.directory.findChildFiles (juce::File::findFiles, false, "*" + extension))
        folder.presets.push_back (indexPresetFile (file.getFullPathName()));

    if (depth >= deepestListedDepth)
        return;

    for (const auto& directory : folder.directory.findChildFiles (juce::File::findDirectories, false, "*"))
    {
        auto* sub = getOrCreateFolder (directory.getFullPathName(), depth + 1);
        folder.subfolders.push_back (sub);
        refreshFolder (*sub, depth + 1);
    }
}

PresetEntry* PresetManager::resolveFileReference (const juce::String& reference)
{
    // Without a presets folder nothing was ever indexed and there is nothing to
    // list again, and a reference outside that folder cannot name one of its
    // files: neither is looked up on disk.
    if (rootFolder == nullptr || ! isPlainAbsolutePath (reference))
        return nullptr;

    const juce::File file (reference);

    if (! file.isAChildOf (rootFolder->directory))
        return nullptr;

    const auto path = file.getFullPathName();

    if (auto* entry = findEntry (path))
        return entry;

    // Listing the tree again can only help when the listing would come upon
    // this very path; anything else (a missing file, a folder, another type, a
    // folder too deep, another spelling) would cost a walk of the whole tree
    // at every restore and still select nothing.
    if (! wouldBeListed (file))
        return nullptr;

    refreshFolder (*rootFolder, 0);
    return findEntry (path);
}

bool PresetManager::wouldBeListed (const juce::File& file) const
{
    if (! file.existsAsFile() || ! file.getFileName().endsWithIgnoreCase (extension))
        return false;

    const auto& root = rootFolder->directory;

    // The listing spells every path as the presets folder's own path followed
    // by the names the folders hold.
    if (! file.getFullPathName().startsWith (root.getFullPathName()))
        return false;

    // The file itself, then each folder between it and the presets folder; a
    // file directly inside that folder is one step away from it.
    int steps = 0;

    for (auto part = file; part != root; part = part.getParentDirectory())
    {
        if (++steps > deepestListedDepth + 1 || ! isSpelledAsStored (part))
            return false;
    }

    return true;
}

} // namespace juce::kmor_gui
