// SPDX-License-Identifier: GPL-3.0-or-later
// nightwell-render's failures: each one ends with a message naming the
// problem and an exit code other than 0, and leaves the output folder exactly
// as it was (an existing output untouched, no new output, no temporary files).

#include "RenderTestSupport.h"

#include <unistd.h>

namespace nightwell::test
{
namespace
{
// Starts the renderer as a child process on a freshly built folder of good and bad files, and
// compares a snapshot of that folder from before the run with one from after. Failures that follow
// one pattern are rows of a table run by a single parameterised test. The two late failures have
// tests of their own, because they need a name too long for the table's fixed strings, and one of
// them expects a new file to remain.
constexpr double sampleRate = 48000.0;

/** A folder holding every file the cases refer to, by name. */
class ErrorScene
{
public:
    ErrorScene()
    {
        writeAudio (scratch / "input.wav", makeNoise (2, 4800, 3, 0.1f), sampleRate);
        writeAudio (scratch / "existing.wav", makeNoise (2, 100, 4, 0.1f), sampleRate);
        // A valid file apart from its channel count, so the run can only be refused for that.
        writeAudio (scratch / "three.wav", makeNoise (3, 4800, 5, 0.1f), sampleRate);
        (scratch / "garbage.wav").replaceWithText ("this is not audio");
        (scratch / "plain.txt").replaceWithText ("a file, not a folder");
        (scratch / "folder.wav").createDirectory();

        // Well-formed binary XML with a foreign root tag, which gets past a format check that
        // plain garbage would fail and so tests the check of the tag.
        juce::MemoryBlock otherState;
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SomeOtherPlugin"), otherState);
        (scratch / "other.state").replaceWithData (otherState.getData(), otherState.getSize());

        // Larger than any state document; a restore must not even read it.
        (scratch / "huge.state").replaceWithData (juce::MemoryBlock (3 << 20, true).getData(), 3 << 20);

        (scratch / "unreadable.wav").replaceWithText ("RIFF");
        (scratch / "unreadable.wav").setReadOnly (true);
        // Read-only still allows reading; mode 0 takes that away too, which the "permission
        // denied" case for the input needs.
        chmod ((scratch / "unreadable.wav").getFullPathName().toRawUTF8(), 0);

        (scratch / "locked").createDirectory();
        // Written before the folder is locked, since no file can be created in it afterwards.
        // ScratchFolder's destructor lifts the lock again before deleting.
        writeAudio (scratch / "locked/existing.wav", makeNoise (2, 100, 6, 0.1f), sampleRate);
        (scratch / "locked").setReadOnly (true);
    }

    /** Turns "@name" into the full path of name in the scene. */
    juce::StringArray resolve (std::initializer_list<const char*> arguments) const
    {
        juce::StringArray resolved;
        // "@locked/existing.wav" becomes a full path inside this scene, while "--set" or "Mix=50"
        // passes through unchanged.
        for (const juce::String argument : arguments)
            resolved.add (argument.startsWith ("@") ? (scratch / argument.substring (1)).getFullPathName() : argument);
        return resolved;
    }

    ScratchFolder scratch;
};

// Common file systems allow 255 bytes in a name, so 300 characters fail even before an extension
// is added.
const juce::String longName = juce::String::repeatedString ("x", 300);

struct ErrorCase
{
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    // The list does not own its strings' array. That works because the table has static storage; a
    // case built inside a function would leave copies of it dangling.
    std::initializer_list<const char*> arguments;
    // In the table, 2 stands for a mistake in the options or arguments and 1 for a problem with a
    // file or folder.
    int exitCode;
    const char* message;          // a piece of the message on standard error
    bool permissionsOnly = false; // the superuser ignores file permissions
};

// Rows naming existing.wav as output show that a failure does not overwrite it, and rows naming
// new.wav show that none is created. Give a new row a single fault, so that its message can come
// from nothing else. Values lie just outside the range where possible: Depth=150.5 against a limit
// of 150, after a valid Mix=50.
const ErrorCase errorCases[] = {
    // The input
    { "MissingInput", { "@missing.wav", "@new.wav" }, 1, "not found" },
    { "MissingInputKeepsExistingOutput", { "@missing.wav", "@existing.wav" }, 1, "not found" },
    { "InputIsNotAudio", { "@garbage.wav", "@existing.wav" }, 1, "unsupported format" },
    { "InputIsAFolder", { "@folder.wav", "@new.wav" }, 1, "is a folder" },
    { "InputUnreadable", { "@unreadable.wav", "@new.wav" }, 1, "permission denied", true },
    { "InputHasThreeChannels", { "@three.wav", "@existing.wav" }, 1, "channel count 3" },
    // Parameters and other options
    { "UnknownParameter", { "--set", "Volume=3", "@input.wav", "@existing.wav" }, 2, "unknown parameter \"Volume\"" },
    { "ParameterNamesAreCaseSensitive", { "--set", "mix=3", "@input.wav", "@new.wav" }, 2, "unknown parameter \"mix\"" },
    { "ValueBelowRange", { "--set", "Delay=0.5", "@input.wav", "@new.wav" }, 2, "Delay takes values from 1 to 500" },
    { "ValueAboveRange", { "--set", "Mix=50", "--set", "Depth=150.5", "@input.wav", "@existing.wav" }, 2, "Depth takes values from 3 to 150" },
    { "SetWithoutValue", { "--set", "Mix", "@input.wav", "@new.wav" }, 2, "--set needs ID=VALUE" },
    { "SetWithText", { "--set", "Mix=loud", "@input.wav", "@new.wav" }, 2, "--set needs ID=VALUE" },
    { "BlockZero", { "--block", "0", "@input.wav", "@existing.wav" }, 2, "--block needs" },
    { "BlockNotWhole", { "--block", "12.5", "@input.wav", "@new.wav" }, 2, "--block needs" },
    { "NegativeTail", { "--tail", "-1", "@input.wav", "@new.wav" }, 2, "--tail needs" },
    { "UnknownOption", { "--speed", "2", "@input.wav", "@new.wav" }, 2, "unknown option --speed" },
    { "NoOutputNamed", { "@input.wav" }, 2, "expected INPUT and OUTPUT" },
    // The output
    { "UnsupportedOutputFormat", { "@input.wav", "@new.mp3" }, 1, "unsupported output format \".mp3\"" },
    { "OutputFolderMissing", { "@input.wav", "@nowhere/out.wav" }, 1, "does not exist" },
    { "OutputIsAFolder", { "@input.wav", "@folder.wav" }, 1, "is a folder" },
    { "OutputInsideAFile", { "@input.wav", "@plain.txt/out.wav" }, 1, "is a file, not a folder" },
    { "OutputFolderReadOnly", { "@input.wav", "@locked/existing.wav" }, 1, "permission denied", true },
    // The state documents
    { "StateFileMissing", { "--state", "@missing.state", "@input.wav", "@existing.wav" }, 1, "cannot read the state file" },
    { "StateFileIsNotAState", { "--state", "@garbage.wav", "@input.wav", "@new.wav" }, 1, "is not a Nightwell state document" },
    { "StateOfAnotherPlugin", { "--state", "@other.state", "@input.wav", "@existing.wav" }, 1, "is not a Nightwell state document" },
    { "StateFileIsAFolder", { "--state", "@folder.wav", "@input.wav", "@new.wav" }, 1, "cannot read the state file" },
    { "StateFileTooLarge", { "--state", "@huge.state", "@input.wav", "@existing.wav" }, 1, "too large to be a Nightwell state document (3145728 bytes)" },
    { "SaveStateFolderMissing", { "--save-state", "@nowhere/s.state", "@input.wav", "@new.wav" }, 1, "--save-state: cannot write" },
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo (const ErrorCase& testCase, std::ostream* stream) { *stream << testCase.name; }

class RendererErrors : public ::testing::TestWithParam<ErrorCase>
{};

TEST_P (RendererErrors, FailWithAMessageAndLeaveTheFolderAsItWas)
{
    const auto& testCase = GetParam();
    // Checked before the scene is built, so a skipped case creates no files.
    if (testCase.permissionsOnly && geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind the superuser";

    ErrorScene scene;
    const auto before = scene.scratch.snapshot();

    // Only standard error is captured, so a message sent to standard output fails the checks
    // below. A run that cannot start or times out reports -1, which matches no row.
    const auto run = runRenderer (scene.resolve (testCase.arguments));

    EXPECT_EQ (run.exitCode, testCase.exitCode) << run.text;
    EXPECT_TRUE (run.text.startsWith ("nightwell-render: ")) << run.text;
    EXPECT_TRUE (run.text.contains (testCase.message)) << run.text;
    // Compares names as well as content hashes, so a leftover temporary file shows up just as a
    // changed output does.
    EXPECT_EQ (scene.scratch.snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P (Cases, RendererErrors, ::testing::ValuesIn (errorCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// A name too long for the file system passes every check made before
// rendering, so the write itself fails: the temporary file must go too.
TEST (RendererLateFailures, OutputThatCannotBeCreatedLeavesNothingBehind)
{
    ErrorScene scene;
    const auto before = scene.scratch.snapshot();

    const auto run = runRenderer ({ (scene.scratch / "input.wav").getFullPathName(),
                                    (scene.scratch / (longName + ".wav")).getFullPathName() });

    EXPECT_EQ (run.exitCode, 1) << run.text;
    EXPECT_TRUE (run.text.contains ("cannot write")) << run.text;
    EXPECT_EQ (scene.scratch.snapshot(), before);
}

// The audio is complete when the state is saved; a state that cannot be saved
// fails the run but keeps the audio.
TEST (RendererLateFailures, StateThatCannotBeSavedKeepsTheRenderedAudio)
{
    ErrorScene scene;
    // Not const, because the one file this run may add is entered further down.
    auto expectedFiles = scene.scratch.snapshot();

    // With no tail the output is as long as the input, 4800 frames, matching the tail of 0 in the
    // reference render below.
    const auto run = runRenderer ({ "--tail", "0", "--save-state", (scene.scratch / longName).getFullPathName(),
                                    (scene.scratch / "input.wav").getFullPathName(),
                                    (scene.scratch / "new.wav").getFullPathName() });

    EXPECT_EQ (run.exitCode, 1) << run.text;
    EXPECT_TRUE (run.text.contains ("the state was not saved")) << run.text;

    DecodedAudio input, output;
    ASSERT_TRUE (readAudio (scene.scratch / "input.wav", input));
    ASSERT_TRUE (readAudio (scene.scratch / "new.wav", output));
    // The reference starts from the decoded file and not from the generated noise, so any rounding
    // in writing the input affects both sides alike.
    EXPECT_EQ (firstDifference (output.samples, renderInProcess (input.samples, sampleRate, 512, 0, {})), -1);

    // The audio has just been checked sample by sample, so its own fingerprint can serve as the
    // expected entry; the comparison then rules out any other new or changed file.
    expectedFiles["new.wav"] = ScratchFolder::fingerprint (scene.scratch / "new.wav");
    EXPECT_EQ (scene.scratch.snapshot(), expectedFiles);
}
} // namespace
} // namespace nightwell::test
