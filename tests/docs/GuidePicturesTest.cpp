// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures in docs/pictures are what nightwell-guide-pictures draws: the
// committed files are compared pixel for pixel with a fresh drawing, so a
// change to the sound (or to the drawing) that leaves them stale fails here.

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <map>

namespace
{
/** A uniquely named folder in the system's temporary directory, deleted with
    its contents when the test ends. */
class ScratchFolder
{
public:
    ScratchFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("nightwell-guide-pictures-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    // Also runs when an ASSERT leaves the test early. The false keeps the deletion from following
    // symbolic links.
    ~ScratchFolder() { folder.deleteRecursively (false); }

    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;

    // A copy's destructor would delete the folder while the original still uses it.
    JUCE_DECLARE_NON_COPYABLE (ScratchFolder)
};

/** Runs nightwell-guide-pictures into folder; the exit code and what it printed. */
std::pair<int, juce::String> drawPictures (const juce::File& folder)
{
    juce::ChildProcess process;
    if (! process.start (juce::StringArray { NIGHTWELL_GUIDE_PICTURES_EXECUTABLE, folder.getFullPathName() },
                         juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "cannot start " NIGHTWELL_GUIDE_PICTURES_EXECUTABLE };

    // The output is read to its end before waiting; a child that filled the pipe with nobody
    // reading would block and never exit. The wait itself has no time limit, and the exit code is
    // asked for only afterwards.
    const auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish (-1);
    return { static_cast<int> (process.getExitCode()), text };
}

/** The PNG files directly in folder, by name. */
std::map<juce::String, juce::File> picturesIn (const juce::File& folder)
{
    // The map sorts by name, so the order in which the file system lists the folder does not
    // matter to namesOf or to the comparisons.
    std::map<juce::String, juce::File> pictures;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.png"))
        pictures[file.getFileName()] = file;
    return pictures;
}

// Two folders with the same file names give the same text, and a failed comparison prints both
// lists in full.
juce::String namesOf (const std::map<juce::String, juce::File>& pictures)
{
    juce::StringArray names;
    for (const auto& entry : pictures)
        names.add (entry.first);
    return names.joinIntoString (", ");
}

// The alpha value is left out, so two pixels that differ only in alpha count as different but
// print the same colour.
juce::String describe (juce::Colour colour)
{
    return "#" + colour.toDisplayString (false);
}

/** Empty when the two images have the same size and pixels, else what differs. */
juce::String pixelDifference (const juce::Image& committed, const juce::Image& drawn)
{
    // The sizes must agree before the loop, which takes its bounds from the committed image alone.
    if (committed.getWidth() != drawn.getWidth() || committed.getHeight() != drawn.getHeight())
        return "size " + juce::String (committed.getWidth()) + "x" + juce::String (committed.getHeight())
             + " committed, " + juce::String (drawn.getWidth()) + "x" + juce::String (drawn.getHeight()) + " drawn";

    int differing = 0;
    juce::String first;

    for (int y = 0; y < committed.getHeight(); ++y)
        for (int x = 0; x < committed.getWidth(); ++x)
        {
            const auto a = committed.getPixelAt (x, y);
            const auto b = drawn.getPixelAt (x, y);
            if (a.getARGB() == b.getARGB())
                continue;

            // The old count is tested, so only the first difference in row order is described;
            // later ones just add to the count.
            if (differing++ == 0)
                first = "first at (" + juce::String (x) + ", " + juce::String (y) + "): " + describe (a)
                      + " committed, " + describe (b) + " drawn";
        }

    return differing == 0 ? juce::String() : juce::String (differing) + " pixels differ, " + first;
}

const juce::File committedFolder { NIGHTWELL_GUIDE_PICTURES_FOLDER };

TEST (GuidePictures, CommittedPicturesShowWhatTheProgramDrawsNow)
{
    ScratchFolder scratch;
    // The "drawn" folder does not exist yet, so the program has to create it.
    const auto [exitCode, text] = drawPictures (scratch / "drawn");
    ASSERT_EQ (exitCode, 0) << text;

    const auto committed = picturesIn (committedFolder);
    const auto drawn = picturesIn (scratch / "drawn");
    // Without this, two empty folders would agree and the loop below would compare nothing.
    ASSERT_FALSE (drawn.empty()) << text;
    EXPECT_EQ (namesOf (committed), namesOf (drawn))
        << "the program draws other pictures than docs/pictures holds; run scripts/make-guide-pictures.sh";

    for (const auto& [name, file] : committed)
    {
        const auto fresh = drawn.find (name);
        // A name missing on one side has already failed the comparison of the names; the remaining
        // pictures are still compared.
        if (fresh == drawn.end())
            continue;

        const auto committedImage = juce::ImageFileFormat::loadFrom (file);
        const auto drawnImage = juce::ImageFileFormat::loadFrom (fresh->second);
        // loadFrom gives a null image for a file it cannot decode, and two null images, both 0 x
        // 0, would pass as equal.
        ASSERT_TRUE (committedImage.isValid()) << "docs/pictures/" << name << " is not a readable PNG";
        ASSERT_TRUE (drawnImage.isValid()) << name << " as drawn is not a readable PNG";

        // Comparing with an empty string, rather than testing for emptiness, puts the description
        // of the difference into the failure message.
        EXPECT_EQ (pixelDifference (committedImage, drawnImage), juce::String())
            << "docs/pictures/" << name << " no longer shows what the code draws; run scripts/make-guide-pictures.sh";
    }
}

// Compares file bytes, not pixels, so anything in the PNG encoding that varies from run to run
// fails here even when the pictures look the same.
TEST (GuidePictures, RepeatedRunsWriteTheSameBytes)
{
    ScratchFolder scratch;
    const auto first = drawPictures (scratch / "first");
    const auto second = drawPictures (scratch / "second");
    ASSERT_EQ (first.first, 0) << first.second;
    ASSERT_EQ (second.first, 0) << second.second;

    const auto firstPictures = picturesIn (scratch / "first");
    const auto secondPictures = picturesIn (scratch / "second");
    ASSERT_FALSE (firstPictures.empty());
    ASSERT_EQ (namesOf (firstPictures), namesOf (secondPictures));

    for (const auto& [name, file] : firstPictures)
    {
        juce::MemoryBlock a, b;
        ASSERT_TRUE (file.loadFileAsData (a));
        // at cannot throw here: the assertion on the names has already ended the test if the two
        // sets differ.
        ASSERT_TRUE (secondPictures.at (name).loadFileAsData (b));
        EXPECT_TRUE (a == b) << name << " differs between two runs (" << a.getSize() << " and " << b.getSize() << " bytes)";
    }
}

TEST (GuidePictures, DrawingIntoAFolderWithOldPicturesReplacesThem)
{
    ScratchFolder scratch;
    const auto folder = scratch / "drawn";
    ASSERT_EQ (drawPictures (folder).first, 0);
    const auto clean = picturesIn (folder);
    ASSERT_FALSE (clean.empty());

    std::map<juce::String, juce::MemoryBlock> expected;
    for (const auto& [name, file] : clean)
    {
        // The clean bytes are held in memory because the file itself is spoiled next.
        file.loadFileAsData (expected[name]);
        // A stale file longer than the picture: writing over it without
        // removing it first would leave its bytes in the result.
        ASSERT_TRUE (file.replaceWithText ("stale"));
        // The stale file is the five letters followed by the whole picture: for a picture of 1000
        // bytes it has 1005, and overwriting in place would leave the last 5.
        ASSERT_TRUE (file.appendData (expected[name].getData(), expected[name].getSize()));
    }

    ASSERT_EQ (drawPictures (folder).first, 0);

    // The folder is listed afresh. A picture with a new name would get an empty block from
    // expected[name] and fail the comparison.
    for (const auto& [name, file] : picturesIn (folder))
    {
        juce::MemoryBlock redrawn;
        file.loadFileAsData (redrawn);
        EXPECT_TRUE (redrawn == expected[name]) << name << " was not replaced whole";
    }
}

// Checks both directions: each committed file needs a link in the guide, and each link needs a
// committed file.
TEST (GuidePictures, TheGuideShowsEveryCommittedPictureAndNoMissingOne)
{
    const auto guide = committedFolder.getParentDirectory().getChildFile ("guide.md").loadFileAsString();
    ASSERT_TRUE (guide.isNotEmpty()) << "docs/guide.md is missing";

    const auto committed = picturesIn (committedFolder);
    // The brackets are part of the search, so a name that is merely the beginning or end of
    // another does not match.
    for (const auto& entry : committed)
        EXPECT_TRUE (guide.contains ("(pictures/" + entry.first + ")")) << "docs/guide.md does not show " << entry.first;

    // Every picture the guide links to is committed.
    for (auto rest = guide; rest.contains ("(pictures/");)
    {
        // Cutting through the marker shortens rest on each pass, so the loop ends. A link without
        // its closing bracket yields the remaining text as its name, which then fails the lookup.
        rest = rest.fromFirstOccurrenceOf ("(pictures/", false, false);
        const auto name = rest.upToFirstOccurrenceOf (")", false, false);
        EXPECT_TRUE (committed.count (name) == 1) << "docs/guide.md shows " << name << ", which docs/pictures does not hold";
    }
}
} // namespace
