// SPDX-License-Identifier: GPL-3.0-or-later
#include "TemporaryFolder.h"

#include <kmor_gui/kmor_gui.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

using juce::File;
using juce::kmor_gui::PresetEntry;
using juce::kmor_gui::PresetFolder;
using juce::kmor_gui::PresetManager;

namespace
{
/** Stands in for the processor: only the flag is used by the library. */
struct FakeLoader : PresetManager::PresetLoader
{
    void getState (juce::MemoryBlock&, bool) override {}
    bool setState (const void*, int) override { return false; }
};

/** The two preset properties as a state document would carry them. */
struct PresetInfo
{
    juce::String reference;
    juce::String modified;
};

PresetInfo writtenInfo (const PresetManager& library)
{
    juce::ValueTree tree { "Nw01" };
    library.writePresetInfo (tree);
    const auto xml = tree.createXml();
    return { xml->getStringAttribute ("LoadedPreset", "<absent>"),
             xml->getStringAttribute ("LoadedPresetModified", "<absent>") };
}

/** A presets folder inside a temporary folder, a fake loader, and a library
    built over them on demand. */
class PresetLibrary : public ::testing::Test
{
protected:
    std::unique_ptr<PresetManager> makeLibrary()
    {
        return std::make_unique<PresetManager> (loader, "Nw01", presets);
    }

    static juce::String path (const File& file) { return file.getFullPathName(); }

    /** The preset files of a directory in the order the system lists them. */
    static juce::Array<File> listedPresetFiles (const File& directory)
    {
        return directory.findChildFiles (File::findFiles, false, "*.nw01");
    }

    static int indexOf (const PresetManager& library, const File& file)
    {
        const auto* entry = library.findUserPreset (path (file));
        return entry != nullptr ? entry->index : -1;
    }

    static juce::String nameOf (const PresetManager& library, const File& file)
    {
        const auto* entry = library.findUserPreset (path (file));
        return entry != nullptr ? entry->name : "<not indexed>";
    }

    TemporaryFolder temp;
    const File presets { temp.makeFolder ("Presets") };
    FakeLoader loader;
};

/** The fixture of two preset files and a subfolder x_y holding a third. */
class TwoFilesAndASubfolder : public PresetLibrary
{
protected:
    void SetUp() override
    {
        temp.makeFile ("Presets/warm_pad.nw01");
        temp.makeFile ("Presets/bright_lead.nw01");
        third = temp.makeFile ("Presets/x_y/third.nw01");
        library = makeLibrary();
        rootFiles = listedPresetFiles (presets);
        ASSERT_EQ (rootFiles.size(), 2);
    }

    File third;
    juce::Array<File> rootFiles;
    std::unique_ptr<PresetManager> library;
};
} // namespace

//==============================================================================
TEST_F (TwoFilesAndASubfolder, FilesAreNumberedFromTenInDiscoveryOrder)
{
    EXPECT_EQ (indexOf (*library, rootFiles[0]), 10);
    EXPECT_EQ (indexOf (*library, rootFiles[1]), 11);
    EXPECT_EQ (indexOf (*library, third), 12);

    const auto* root = library->getRootFolder();
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->owner, library.get());
    EXPECT_EQ (root->directory, presets);
    EXPECT_EQ (root->name, "Presets");
    ASSERT_EQ (root->presets.size(), 2u);
    EXPECT_EQ (root->presets[0]->path, path (rootFiles[0]));
    EXPECT_EQ (root->presets[1]->path, path (rootFiles[1]));

    ASSERT_EQ (root->subfolders.size(), 1u);
    const auto* sub = root->subfolders[0];
    EXPECT_EQ (sub, library->findFolder (path (presets.getChildFile ("x_y"))));
    EXPECT_EQ (sub->name, "X y");
    ASSERT_EQ (sub->presets.size(), 1u);
    EXPECT_EQ (sub->presets[0]->index, 12);
    EXPECT_EQ (sub->presets[0]->name, "Third");

    EXPECT_EQ (nameOf (*library, presets.getChildFile ("warm_pad.nw01")), "Warm pad");
    EXPECT_EQ (library->getExtension(), ".nw01");
    EXPECT_EQ (library->getCurrentIndex(), -1);
}

TEST_F (PresetLibrary, OnlyFilesWithTheExtensionDownToThreeLevelsBelowAreIndexed)
{
    const auto a = temp.makeFile ("Presets/A/a.nw01");
    const auto b = temp.makeFile ("Presets/A/B/b.nw01");
    const auto c = temp.makeFile ("Presets/A/B/C/c.nw01");
    const auto d = temp.makeFile ("Presets/A/B/C/D/d.nw01");
    const File others[] = { temp.makeFile ("Presets/readme.txt"), temp.makeFile ("Presets/song.nw01.bak"),
                            temp.makeFile ("Presets/song.nw02"), temp.makeFile ("Presets/nw01"),
                            temp.makeFile ("Presets/A/song_nw01") };
    const auto folderNamedLikeAPreset = temp.makeFolder ("Presets/kit.nw01");

    const auto library = makeLibrary();

    EXPECT_EQ (indexOf (*library, a), 10);
    EXPECT_EQ (indexOf (*library, b), 11);
    EXPECT_EQ (indexOf (*library, c), 12);
    EXPECT_EQ (library->findUserPreset (path (d)), nullptr);

    for (const auto& other : others)
        EXPECT_EQ (library->findUserPreset (path (other)), nullptr) << path (other);

    EXPECT_EQ (library->findUserPreset (path (folderNamedLikeAPreset)), nullptr);
    ASSERT_NE (library->findFolder (path (folderNamedLikeAPreset)), nullptr);
    EXPECT_EQ (library->findFolder (path (folderNamedLikeAPreset))->name, "Kit");

    const auto* folderC = library->findFolder (path (presets.getChildFile ("A/B/C")));
    ASSERT_NE (folderC, nullptr);
    EXPECT_TRUE (folderC->subfolders.empty());
    EXPECT_EQ (library->findFolder (path (presets.getChildFile ("A/B/C/D"))), nullptr);

    // Nothing from the deeper folder is picked up by a later re-listing either.
    library->applyPresetInfo (path (d), true);
    EXPECT_EQ (library->getCurrentIndex(), 4);
    EXPECT_EQ (library->findUserPreset (path (d)), nullptr);
}

TEST_F (PresetLibrary, ExtensionComesFromTheStemInLowerCase)
{
    temp.makeFile ("Presets/one.abc");
    temp.makeFile ("Presets/two.nw01");

    const PresetManager dotted (loader, ".Abc", presets);
    EXPECT_EQ (dotted.getExtension(), ".abc");
    EXPECT_EQ (indexOf (dotted, presets.getChildFile ("one.abc")), 10);
    EXPECT_EQ (dotted.findUserPreset (path (presets.getChildFile ("two.nw01"))), nullptr);
}

TEST_F (PresetLibrary, MissingPresetsFolderLeavesTheLibraryEmptyForGood)
{
    const auto missing = temp.child ("NoPresets");
    PresetManager library (loader, "Nw01", missing);
    EXPECT_EQ (library.getRootFolder(), nullptr);

    // The folder appearing later changes nothing: there is no tree to list again.
    const auto late = temp.makeFile ("NoPresets/late.nw01");
    loader.presetModified = true;
    library.applyPresetInfo (path (late), true);

    EXPECT_EQ (library.getCurrentIndex(), 4);
    EXPECT_FALSE (loader.presetModified.load());
    EXPECT_EQ (library.findUserPreset (path (late)), nullptr);

    const auto info = writtenInfo (library);
    EXPECT_EQ (info.reference, "");
    EXPECT_EQ (info.modified, "0");
}

// The extension is matched by the system's listing, which on every platform the
// framework supports compares the wildcard without regard to letter case. Paths
// themselves are compared exactly.
TEST_F (PresetLibrary, ExtensionMatchesInAnyCaseButPathsOnlyExactly)
{
    const auto loud = temp.makeFile ("Presets/LOUD.NW01");
    const auto mixed = temp.makeFile ("Presets/Mixed_Case.Nw01");
    const auto bass = temp.makeFile ("Presets/Bass.nw01");
    const auto library = makeLibrary();

    EXPECT_EQ (nameOf (*library, loud), "LOUD");
    EXPECT_EQ (nameOf (*library, mixed), "Mixed Case");
    const auto bassIndex = indexOf (*library, bass);
    ASSERT_NE (bassIndex, -1);

    // A path differing only in letter case names no indexed file, even where
    // the file system (Windows) finds the file under that spelling too.
    library->applyPresetInfo (path (presets.getChildFile ("bass.nw01")), true);
    EXPECT_EQ (library->getCurrentIndex(), 4);

#if JUCE_WINDOWS
    // Windows has no second file of that spelling: creating it finds Bass.nw01,
    // and the listing still spells it so.
    const auto lowerBass = temp.makeFile ("Presets/bass.nw01");
    ASSERT_EQ (listedPresetFiles (presets).size(), 3);
    library->applyPresetInfo (path (lowerBass), false);
    EXPECT_EQ (library->getCurrentIndex(), 4);
#else
    // When a file of that spelling does exist it is a different preset.
    const auto lowerBass = temp.makeFile ("Presets/bass.nw01");
    library->applyPresetInfo (path (lowerBass), false);
    EXPECT_EQ (library->getCurrentIndex(), 13);
#endif
    EXPECT_EQ (indexOf (*library, bass), bassIndex);
}

//==============================================================================
TEST (PresetDisplayName, FromFileAndFolderPaths)
{
    const struct
    {
        const char* path;
        const char* expected;
    } cases[] = {
        { "/p/my_bass_preset.nw01", "My bass preset" },
        { "/p/old.mk2.nw01", "Old.mk2" },
        { "/p/.nw01", ".nw01" },
        { ".nw01", ".nw01" },
        { "/p/x_y", "X y" },
        { "/p/kit.v2", "Kit" },                  // folders are cut at their last "." too
        { "/p.d/no_extension", "No extension" }, // a "." in a parent folder does not count
        { "/p/_lead.nw01", " lead" },
        { "/p/trailing.", "Trailing" },
        { "/p/already Upper.nw01", "Already Upper" },
        { "/p/9lives.nw01", "9lives" },
        { "C:\\Presets\\soft_keys.nw01", "Soft keys" }, // a Windows path names the same file
        { "\\\\server\\share\\a.b_c", "A" },
        { "bare_name", "Bare name" },
        { "", "" },
        { "/p/", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PresetManager::displayNameFromPath (c.path), juce::String (c.expected)) << "path " << c.path;
}

//==============================================================================
TEST_F (TwoFilesAndASubfolder, NoSelectionWritesAnEmptyReferenceWhateverTheFlag)
{
    for (const bool flag : { false, true })
    {
        loader.presetModified = flag;
        const auto info = writtenInfo (*library);
        EXPECT_EQ (info.reference, "") << "flag " << flag;
        EXPECT_EQ (info.modified, "0") << "flag " << flag;
    }
}

TEST_F (TwoFilesAndASubfolder, PresetPropertiesAreAppendedInOrderOrOverwrittenInPlace)
{
    library->applyPresetInfo (path (third), true);

    juce::ValueTree fresh { "Nw01" };
    fresh.setProperty ("CompanyName", "Kestrelmoor", nullptr);
    library->writePresetInfo (fresh);
    ASSERT_EQ (fresh.getNumProperties(), 3);
    EXPECT_EQ (fresh.getPropertyName (1).toString(), "LoadedPreset");
    EXPECT_EQ (fresh.getPropertyName (2).toString(), "LoadedPresetModified");
    EXPECT_EQ (fresh["LoadedPreset"].toString(), path (third));
    EXPECT_TRUE (fresh["LoadedPresetModified"].isBool());

    juce::ValueTree restored { "Nw01" };
    restored.setProperty ("LoadedPresetModified", "0", nullptr);
    restored.setProperty ("Extra", 7, nullptr);
    restored.setProperty ("LoadedPreset", "/elsewhere.nw01", nullptr);
    library->writePresetInfo (restored);
    ASSERT_EQ (restored.getNumProperties(), 3);
    EXPECT_EQ (restored.getPropertyName (0).toString(), "LoadedPresetModified");
    EXPECT_EQ (restored.getPropertyName (2).toString(), "LoadedPreset");
    EXPECT_EQ (restored["LoadedPreset"].toString(), path (third));
    EXPECT_EQ (restored["LoadedPresetModified"].toString(), "1");
    EXPECT_EQ (restored["Extra"].toString(), "7");
}

TEST_F (TwoFilesAndASubfolder, RestoringAnIndexedPathSelectsItWithTheGivenFlag)
{
    for (const bool modified : { true, false })
    {
        SCOPED_TRACE (modified ? "modified" : "unmodified");
        loader.presetModified = ! modified;

        library->applyPresetInfo (path (rootFiles[1]), modified);

        EXPECT_EQ (library->getCurrentIndex(), 11);
        EXPECT_EQ (loader.presetModified.load(), modified);
        const auto info = writtenInfo (*library);
        EXPECT_EQ (info.reference, path (rootFiles[1]));
        EXPECT_EQ (info.modified, modified ? "1" : "0");
    }
}

// The File built from a reference tidies the separators, so a path spelled with
// redundant ones names the same indexed file.
TEST_F (TwoFilesAndASubfolder, RestoringAnUntidilySpelledPathSelectsTheSameFile)
{
    const auto sep = File::getSeparatorString();
    library->applyPresetInfo (path (presets) + sep + sep + "x_y" + sep + sep + sep + "third.nw01", true);

    EXPECT_EQ (library->getCurrentIndex(), 12);
    EXPECT_EQ (writtenInfo (*library).reference, path (third));
}

TEST_F (TwoFilesAndASubfolder, ChangeMarksTheSelectionModifiedUntilTheNextRestore)
{
    library->applyPresetInfo (path (third), false);
    EXPECT_FALSE (loader.presetModified.load());

    library->markPresetModified();
    EXPECT_TRUE (loader.presetModified.load());
    EXPECT_EQ (writtenInfo (*library).modified, "1");

    library->markPresetModified();
    EXPECT_TRUE (loader.presetModified.load());

    // A restore applies the parameters first (marking the preset modified) and
    // then the document's own flag, which wins.
    library->applyPresetInfo (path (third), false);
    EXPECT_FALSE (loader.presetModified.load());
    EXPECT_EQ (writtenInfo (*library).modified, "0");
}

TEST_F (TwoFilesAndASubfolder, EmptyOrFactoryReferenceChangesNothingAndListsNothing)
{
    library->applyPresetInfo (path (rootFiles[0]), true);
    const auto late = temp.makeFile ("Presets/late.nw01");

    for (const juce::String& reference : juce::StringArray { "", "FactoryPreset:", "FactoryPreset:Init", "FactoryPreset:" + path (third) })
    {
        for (const bool modified : { false, true })
        {
            library->applyPresetInfo (reference, modified);
            EXPECT_EQ (library->getCurrentIndex(), 10) << reference;
            EXPECT_TRUE (loader.presetModified.load()) << reference;
        }
    }

    EXPECT_EQ (library->findUserPreset (path (late)), nullptr);
}

TEST_F (TwoFilesAndASubfolder, NewFilesAreFoundOnlyWhenARestoreNamesAnUnknownPath)
{
    const auto newInRoot1 = temp.makeFile ("Presets/new_one.nw01");
    const auto newInRoot2 = temp.makeFile ("Presets/new_two.nw01");
    const auto newInSub = temp.makeFile ("Presets/x_y/new_three.nw01");

    // Known references are resolved without listing the folder again.
    library->applyPresetInfo (path (third), false);
    EXPECT_EQ (library->findUserPreset (path (newInRoot1)), nullptr);
    EXPECT_EQ (library->findUserPreset (path (newInSub)), nullptr);

    library->applyPresetInfo (path (newInSub), true);

    // The root's new files come first, in listing order, then the subfolder's.
    juce::Array<File> newInListingOrder;
    for (const auto& file : listedPresetFiles (presets))
        if (file == newInRoot1 || file == newInRoot2)
            newInListingOrder.add (file);

    ASSERT_EQ (newInListingOrder.size(), 2);
    EXPECT_EQ (indexOf (*library, newInListingOrder[0]), 13);
    EXPECT_EQ (indexOf (*library, newInListingOrder[1]), 14);
    EXPECT_EQ (indexOf (*library, newInSub), 15);
    EXPECT_EQ (library->getCurrentIndex(), 15);
    EXPECT_TRUE (loader.presetModified.load());

    // Files indexed before keep their numbers.
    EXPECT_EQ (indexOf (*library, rootFiles[0]), 10);
    EXPECT_EQ (indexOf (*library, third), 12);
    EXPECT_EQ (nameOf (*library, newInSub), "New three");
}

TEST_F (TwoFilesAndASubfolder, DeletedCurrentPresetIsNoLongerWritten)
{
    library->applyPresetInfo (path (rootFiles[0]), true);
    ASSERT_TRUE (rootFiles[0].deleteFile());

    const auto info = writtenInfo (*library);
    EXPECT_EQ (info.reference, "");
    EXPECT_EQ (info.modified, "0");

    // Restoring that document (empty reference) leaves the selection as it was.
    library->applyPresetInfo (info.reference, false);
    EXPECT_EQ (library->getCurrentIndex(), 10);

    // Naming the vanished file clears the selection.
    library->applyPresetInfo (path (rootFiles[0]), true);
    EXPECT_EQ (library->getCurrentIndex(), 4);
    EXPECT_FALSE (loader.presetModified.load());

    // A file that comes back at the same path keeps its first number.
    ASSERT_TRUE (rootFiles[0].create().wasOk());
    library->applyPresetInfo (path (rootFiles[0]), false);
    EXPECT_EQ (library->getCurrentIndex(), 10);
}

//==============================================================================
// A reference comes from a state document and is outside input. Only absolute
// paths inside the presets folder are looked up; anything else selects nothing
// without reaching the file system, and so without listing the tree again.
namespace
{
struct ReferenceCase
{
    const char* description;
    std::function<juce::String (const File& presets, const File& outside)> reference;
    bool listsTheTreeAgain;
};

const ReferenceCase referencesSelectingNothing[] = {
    { "relative file name", [] (auto&, auto&) { return "warm_pad.nw01"; }, false },
    { "relative path with folder", [] (auto&, auto&) { return "Presets/x_y/third.nw01"; }, false },
    { "dot-relative path", [] (auto&, auto&) { return "./warm_pad.nw01"; }, false },
    { "home-relative path", [] (auto&, auto&) { return "~/warm_pad.nw01"; }, false },
    { "other user's home", [] (auto&, auto&) { return "~root/warm_pad.nw01"; }, false },
    { "Windows drive path", [] (auto&, auto&) { return "C:\\Presets\\warm_pad.nw01"; }, false },
    { "Windows share path", [] (auto&, auto&) { return "\\\\server\\Presets\\warm_pad.nw01"; }, false },
    { "single backslash", [] (auto&, auto&) { return "\\"; }, false },
    { "parent of the root", [] (auto&, auto&) { return "/.."; }, false },
    { "the root itself with a dot", [] (auto&, auto&) { return "/."; }, false },
    { "climbing out of the folder", [] (const File& p, auto&) { return p.getFullPathName() + "/../outside.nw01"; }, false },
    // Refused although it would fold into an indexed file: the library never
    // writes such a path, and folding paths is how the forms above arise.
    { "dot parts inside the folder", [] (const File& p, auto&) { return p.getFullPathName() + "/x_y/../warm_pad.nw01"; }, false },
    { "existing file outside", [] (auto&, const File& o) { return o.getFullPathName(); }, false },
    { "folder sharing the name prefix", [] (const File& p, auto&) { return p.getFullPathName() + "_evil/warm_pad.nw01"; }, false },
    { "the presets folder itself", [] (const File& p, auto&) { return p.getFullPathName(); }, false },
    { "unrelated absolute path", [] (auto&, auto&) { return "/etc/passwd"; }, false },
    // Inside the folder, but no listing would come upon the path: listing the
    // tree again could not select it, so it is not listed.
    { "a folder inside", [] (const File& p, auto&) { return p.getFullPathName() + "/x_y"; }, false },
    { "missing file inside", [] (const File& p, auto&) { return p.getFullPathName() + "/gone.nw01"; }, false },
    { "file of another type inside", [] (const File& p, auto&) { return p.getFullPathName() + "/notes.txt"; }, false },
    { "preset file below the deepest listed folder",
      [] (const File& p, auto&) { return p.getFullPathName() + "/A/B/C/D/deep.nw01"; }, false },
    // Where names ignore letter case (Windows) these three name existing
    // files, in a spelling no listing gives; elsewhere they name nothing.
    { "indexed file in other letter case",
      [] (const File& p, auto&) { return p.getFullPathName() + "/WARM_PAD.NW01"; }, false },
    { "folder in other letter case", [] (const File& p, auto&) { return p.getFullPathName() + "/X_Y/third.nw01"; }, false },
    { "presets folder in other letter case",
      [] (const File& p, auto&) { return p.getParentDirectory().getFullPathName() + "/PRESETS/warm_pad.nw01"; }, false },
};
} // namespace

TEST_F (PresetLibrary, ReferenceOutsideThePresetsFolderSelectsNothing)
{
    temp.makeFile ("Presets/warm_pad.nw01");
    temp.makeFile ("Presets/notes.txt");
    temp.makeFile ("Presets/x_y/third.nw01");
    temp.makeFile ("Presets/A/B/C/D/deep.nw01");
    temp.makeFile ("Presets_evil/warm_pad.nw01");
    const auto outside = temp.makeFile ("outside.nw01");

    for (const auto& c : referencesSelectingNothing)
    {
        SCOPED_TRACE (c.description);
        const auto reference = c.reference (presets, outside);

        PresetManager library (loader, "Nw01", presets);
        library.applyPresetInfo (path (presets.getChildFile ("warm_pad.nw01")), true);
        ASSERT_EQ (library.getCurrentIndex(), 10);
        const auto late = temp.makeFile ("Presets/late.nw01");

        library.applyPresetInfo (reference, true);

        EXPECT_EQ (library.getCurrentIndex(), 4) << reference;
        EXPECT_FALSE (loader.presetModified.load()) << reference;
        EXPECT_EQ (writtenInfo (library).reference, "") << reference;
        EXPECT_EQ (library.findUserPreset (path (late)) != nullptr, c.listsTheTreeAgain) << reference;

        ASSERT_TRUE (late.deleteFile());
    }
}

//==============================================================================
// A restore naming a preset file that the listing would find but that is not
// indexed yet lists the tree again and selects it; the rule that spares the
// other restores their walk must not miss any of these.
namespace
{
struct NewFileCase
{
    const char* description;
    const char* relativePath; // below the presets folder
};

const NewFileCase newFilesFound[] = {
    { "directly in the presets folder", "fresh.nw01" },
    { "in a folder at the deepest listed depth", "A/B/C/fresh.nw01" },
    { "in a folder made after construction", "later/fresh.nw01" },
    { "extension in upper case", "FRESH.NW01" },
    { "name that is only the extension", ".nw01" },
    { "name with a comma and a quote", "it's, fresh.nw01" },
};
} // namespace

TEST_F (PresetLibrary, NewFileThatAListingWouldFindIsFoundByARestoreNamingIt)
{
    temp.makeFile ("Presets/A/B/C/old.nw01");

    for (const auto& c : newFilesFound)
    {
        SCOPED_TRACE (c.description);
        PresetManager library (loader, "Nw01", presets);
        ASSERT_NE (indexOf (library, presets.getChildFile ("A/B/C/old.nw01")), -1);

        const auto fresh = temp.makeFile ("Presets/" + juce::String (c.relativePath));
        ASSERT_TRUE (fresh.existsAsFile());

        library.applyPresetInfo (path (fresh), true);

        EXPECT_EQ (library.getCurrentIndex(), 11);
        EXPECT_TRUE (loader.presetModified.load());
        EXPECT_EQ (writtenInfo (library).reference, path (fresh));

        ASSERT_TRUE (fresh.deleteFile());
    }
}

#if ! JUCE_WINDOWS
namespace
{
/** Makes a link at a child path pointing nowhere. */
File makeDanglingLink (const TemporaryFolder& temp, const juce::String& relativePath)
{
    const auto link = temp.child (relativePath);
    EXPECT_TRUE (File::createSymbolicLink (link, temp.child ("nowhere/" + relativePath).getFullPathName(), false));
    EXPECT_FALSE (link.exists());
    return link;
}
} // namespace

// A listed name that leads nowhere is indexed once, like any other: every
// listing after the first finds its entry and numbers nothing new, so restores
// that list the tree again do not grow the library.
TEST_F (PresetLibrary, DanglingLinksAreIndexedOncePerPathHoweverOftenTheTreeIsListed)
{
    constexpr int danglingLinks = 100;
    constexpr int listings = 50;

    for (int i = 0; i < danglingLinks; ++i)
        makeDanglingLink (temp, "Presets/link" + juce::String (i) + ".nw01");

    const auto firstLink = presets.getChildFile ("link0.nw01");
    const auto library = makeLibrary();

    // Each restore names a new file, so each lists the whole tree again; the
    // new file takes the next number, which counts every entry made so far.
    for (int i = 0; i < listings; ++i)
    {
        const auto fresh = temp.makeFile ("Presets/fresh" + juce::String (i) + ".nw01");
        library->applyPresetInfo (path (fresh), false);
        ASSERT_EQ (library->getCurrentIndex(), 10 + danglingLinks + i) << "listing " << i;
    }

    // A link whose target appears keeps the number it got at construction.
    const auto linkNumbers = [&] {
        std::set<int> numbers;
        for (int i = 0; i < danglingLinks; ++i)
            numbers.insert (indexOf (*library, presets.getChildFile ("link" + juce::String (i) + ".nw01")));
        return numbers;
    };

    ASSERT_TRUE (temp.makeFile ("nowhere/Presets/link0.nw01").existsAsFile());
    library->applyPresetInfo (path (firstLink), true);
    const auto firstLinkIndex = library->getCurrentIndex();
    EXPECT_GE (firstLinkIndex, 10);
    EXPECT_LT (firstLinkIndex, 10 + danglingLinks);

    for (int i = 1; i < danglingLinks; ++i)
        temp.makeFile ("nowhere/Presets/link" + juce::String (i) + ".nw01");

    std::set<int> expected;
    for (int i = 0; i < danglingLinks; ++i)
        expected.insert (10 + i);

    EXPECT_EQ (linkNumbers(), expected);
}

// A dangling link is no file a listing could select: naming it lists nothing.
TEST_F (TwoFilesAndASubfolder, RestoringADanglingLinkListsNothing)
{
    const auto link = makeDanglingLink (temp, "Presets/x_y/dangling.nw01");
    const auto late = temp.makeFile ("Presets/late.nw01");

    library->applyPresetInfo (path (link), true);

    EXPECT_EQ (library->getCurrentIndex(), 4);
    EXPECT_EQ (library->findUserPreset (path (late)), nullptr);
}
#endif
