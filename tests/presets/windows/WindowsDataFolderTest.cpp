// SPDX-License-Identifier: GPL-3.0-or-later
// The data folder on Windows, for real: the search over the machine's own
// special folders in a Wine prefix that nothing has run in, with paths as
// Windows spells them, and preset references with Windows paths. These tests
// create and remove folders in the prefix's Program Files, ProgramData and
// Documents, so they run only under Wine, in a throwaway prefix
// (scripts/run-under-wine.sh --fresh-prefix).

#include "PluginProcessor.h"

#include <kmor_gui/kmor_gui.h>

#include <gtest/gtest.h>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

using juce::File;

namespace
{
const juce::String company { "Kestrelmoor" };
const juce::String pluginName { "Nightwell_v0-1-1" };

bool runningUnderWine()
{
    const auto ntdll = GetModuleHandleW (L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
}

/** A folder as Windows itself names it, asked without the framework. */
File knownFolder (const KNOWNFOLDERID& id)
{
    PWSTR path = nullptr;
    if (FAILED (SHGetKnownFolderPath (id, KF_FLAG_DEFAULT, nullptr, &path)))
        return {};
    const File folder { juce::String (path) };
    CoTaskMemFree (path);
    return folder;
}

struct Location
{
    const char* name;
    File folder;
};

/** The six places of the search, in order, as Windows names them. */
std::vector<Location> windowsLocations()
{
    return { { "Program Files", knownFolder (FOLDERID_ProgramFiles) },
             { "ProgramData", knownFolder (FOLDERID_ProgramData) },
             { "Public Documents", knownFolder (FOLDERID_PublicDocuments) },
             { "roaming AppData", knownFolder (FOLDERID_RoamingAppData) },
             { "Documents", knownFolder (FOLDERID_Documents) },
             { "user profile", knownFolder (FOLDERID_Profile) } };
}

File dataFolderIn (const File& location) { return location.getChildFile (company).getChildFile (pluginName); }

/** Where a folder really lies, links followed, as "C:\..." (or empty). */
juce::String finalPathOf (const File& folder)
{
    const auto handle = CreateFileW (folder.getFullPathName().toWideCharPointer(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {};

    wchar_t path[MAX_PATH * 2] {};
    const auto length = GetFinalPathNameByHandleW (handle, path, MAX_PATH * 2, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle (handle);
    if (length == 0 || length >= MAX_PATH * 2)
        return {};

    const juce::String text (path);
    return text.startsWith ("\\\\?\\") ? text.substring (4) : text;
}

/** A drive letter, a colon, a backslash, and no forward slash anywhere. */
bool spelledTheWindowsWay (const juce::String& path)
{
    return juce::CharacterFunctions::isLetter (path[0]) && path.substring (1, 3) == ":\\" && ! path.containsChar ('/');
}

/** Requires a prefix in which no data folder exists yet and whose folders all
    lie inside it, and removes the company folders the test made, so that each
    test starts from nothing. */
class FreshWinePrefix : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! runningUnderWine())
            GTEST_SKIP() << "changes the machine's Program Files and ProgramData: runs only in a throwaway Wine prefix";

        const auto systemDrive = locations[0].folder.getFullPathName().substring (0, 3);
        for (const auto& location : locations)
        {
            ASSERT_TRUE (location.folder.isDirectory()) << location.name;
            // Wine links a prefix's Documents and the like to the Unix home
            // folder unless the prefix was made otherwise.
            ASSERT_TRUE (finalPathOf (location.folder).startsWith (systemDrive))
                << location.name << " leads out of the prefix, to " << finalPathOf (location.folder)
                << " (make prefixes with scripts/run-under-wine.sh)";
            ASSERT_FALSE (location.folder.getChildFile (company).exists())
                << "the prefix is not fresh: " << location.name
                << " holds a company folder (run with scripts/run-under-wine.sh --fresh-prefix)";
        }
        madeHere = true;
    }

    void TearDown() override
    {
        if (madeHere)
            for (const auto& location : locations)
                location.folder.getChildFile (company).deleteRecursively();
    }

    std::vector<int> locationsHoldingCompanyFolder() const
    {
        std::vector<int> holding;
        for (int i = 0; i < static_cast<int> (locations.size()); ++i)
            if (locations[static_cast<size_t> (i)].folder.getChildFile (company).exists())
                holding.push_back (i);
        return holding;
    }

    /** The presets folder the processor's library indexes, or empty. */
    static File presetsFolderOf (const PluginProcessor& processor)
    {
        const auto* root = processor.getPresetManager().getRootFolder();
        return root != nullptr ? root->directory : File();
    }

    const std::vector<Location> locations = windowsLocations();

private:
    // Set once SetUp has seen no company folder anywhere: only then is every
    // company folder found afterwards one that the test made.
    bool madeHere = false;
};
} // namespace

TEST_F (FreshWinePrefix, SearchLocationsAreTheWindowsFoldersInOrder)
{
    const auto searched = juce::kmor_gui::dataFolderSearchLocations();
    ASSERT_EQ (searched.size(), 6);

    for (int i = 0; i < 6; ++i)
    {
        const auto& expected = locations[static_cast<size_t> (i)];
        EXPECT_EQ (searched[i].getFullPathName(), expected.folder.getFullPathName()) << expected.name;
        EXPECT_TRUE (spelledTheWindowsWay (searched[i].getFullPathName())) << searched[i].getFullPathName();
    }
}

TEST_F (FreshWinePrefix, FirstInstanceCreatesTheDataFolderInProgramFilesAndLaterOnesFindIt)
{
    const auto expected = dataFolderIn (locations[0].folder);

    {
        const PluginProcessor first;
        const auto presets = presetsFolderOf (first);
        EXPECT_EQ (presets.getFullPathName(), expected.getFullPathName() + "\\Presets");
        EXPECT_TRUE (spelledTheWindowsWay (presets.getFullPathName())) << presets.getFullPathName();
        EXPECT_TRUE (presets.isDirectory());
    }

    EXPECT_EQ (locationsHoldingCompanyFolder(), std::vector<int> { 0 });

    const auto again = juce::kmor_gui::locateDataFolders (company, pluginName);
    EXPECT_EQ (again.dataFolder.getFullPathName(), expected.getFullPathName());
    EXPECT_EQ (again.presetsFolder.getFullPathName(), expected.getFullPathName() + "\\Presets");

    const PluginProcessor second;
    EXPECT_EQ (presetsFolderOf (second), expected.getChildFile ("Presets"));
    EXPECT_EQ (locationsHoldingCompanyFolder(), std::vector<int> { 0 });
}

// Wine lets everyone write to Program Files; a file where the company folder
// would go makes it fail for real, as a user without rights would.
TEST_F (FreshWinePrefix, ProgramFilesThatFailsLeavesTheDataFolderToProgramData)
{
    ASSERT_TRUE (locations[0].folder.getChildFile (company).create().wasOk());

    const auto found = juce::kmor_gui::locateDataFolders (company, pluginName);

    EXPECT_EQ (found.dataFolder.getFullPathName(), dataFolderIn (locations[1].folder).getFullPathName());
    EXPECT_TRUE (found.presetsFolder.isDirectory());
    EXPECT_TRUE (spelledTheWindowsWay (found.presetsFolder.getFullPathName()));
    EXPECT_TRUE (locations[0].folder.getChildFile (company).existsAsFile());
    EXPECT_EQ (locationsHoldingCompanyFolder(), (std::vector<int> { 0, 1 }));
}

TEST_F (FreshWinePrefix, ExistingFolderInDocumentsIsUsedAndGetsItsPresetsFolder)
{
    const auto existing = dataFolderIn (locations[4].folder);
    ASSERT_TRUE (existing.createDirectory().wasOk());

    const PluginProcessor processor;

    EXPECT_EQ (presetsFolderOf (processor), existing.getChildFile ("Presets"));
    EXPECT_TRUE (existing.getChildFile ("Presets").isDirectory());
    EXPECT_EQ (locationsHoldingCompanyFolder(), std::vector<int> { 4 });
}

//==============================================================================
namespace
{
/** The processor's state document with another preset reference. */
juce::MemoryBlock stateReferring (PluginProcessor& processor, const juce::String& reference, bool modified)
{
    juce::MemoryBlock block;
    processor.getState (block, true);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    xml->setAttribute ("LoadedPreset", reference);
    xml->setAttribute ("LoadedPresetModified", modified ? "1" : "0");
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

juce::String savedReference (PluginProcessor& processor, juce::String* modified = nullptr)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    if (modified != nullptr)
        *modified = xml->getStringAttribute ("LoadedPresetModified");
    return xml->getStringAttribute ("LoadedPreset", "<absent>");
}
} // namespace

TEST_F (FreshWinePrefix, PresetReferenceWithAWindowsPathRestoresTheSelection)
{
    const auto presets = dataFolderIn (locations[0].folder).getChildFile ("Presets");
    const auto preset = presets.getChildFile ("Bass").getChildFile ("deep_bass.nw01");
    ASSERT_TRUE (preset.create().wasOk());
    const auto path = preset.getFullPathName();
    ASSERT_TRUE (spelledTheWindowsWay (path)) << path;

    const struct
    {
        const char* description;
        juce::String reference;
        bool selects;
    } cases[] = {
        { "as the listing spells it", path, true },
        { "with forward slashes", path.replaceCharacter ('\\', '/'), true },
        // The file system finds the file whatever the letter case, but
        // references are compared exactly.
        { "in other letter case", path.toLowerCase(), false },
        { "the same file as Linux would name it", "/root/.config/Kestrelmoor/Nightwell_v0-1-1/Presets/Bass/deep_bass.nw01", false },
        { "a path outside the presets folder", locations[4].folder.getChildFile ("deep_bass.nw01").getFullPathName(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        PluginProcessor processor;
        const auto state = stateReferring (processor, c.reference, true);
        ASSERT_TRUE (processor.setState (state.getData(), static_cast<int> (state.getSize())));

        juce::String modified;
        EXPECT_EQ (savedReference (processor, &modified), c.selects ? path : juce::String());
        EXPECT_EQ (modified, c.selects ? "1" : "0");
    }
}
