// SPDX-License-Identifier: GPL-3.0-or-later
// nightwell-render run as a child process: what it writes for each option,
// compared with the processor run in this process the way a host runs it.

#include "RenderTestSupport.h"

#include <cmath>
#include <optional>

#if defined(__unix__)
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

namespace nightwell::test
{
namespace
{
// 8388608 is 2 to the power 23, the full scale of a signed 24-bit sample, so the bound is two
// 24-bit steps, about 2.4e-7.
constexpr float maximumQuantisationError = 2.0f / 8388608.0f; // 24 bits, rounding on write and scaling on read

/** Deterministic input; quiet enough that no output sample reaches full scale. */
juce::AudioBuffer<float> makeInput (int numChannels, int numSamples, juce::int64 seed = 7)
{
    // A sample past full scale would be clipped in a 24-bit file and miss the float reference by
    // far more than maximumQuantisationError.
    return makeNoise (numChannels, numSamples, seed, 0.1f);
}

// These are EXPECT checks, so a wrong format is reported and the calling test still goes on to
// compare the samples.
void expectFloatWav (const DecodedAudio& audio)
{
    EXPECT_EQ (audio.formatName, "WAV file");
    EXPECT_EQ (audio.bitsPerSample, 32u);
    EXPECT_TRUE (audio.usesFloatingPointData);
}

//==============================================================================
struct ExactCase
{
    const char* name;
    int numChannels;
    double sampleRate;
    int inputSamples;
    // An empty optional leaves the option off the command line, which puts the renderer's own
    // default under test. A tail of 0.0 is not empty: it is passed on and asks for no tail.
    std::optional<int> blockSize; // --block, default 512
    std::optional<double> tail;   // --tail, default the processor's tail capped at 30 s
    // Written out by hand as tail times sample rate, for example 0.25 s at 44100 Hz is 11025. A
    // case without a tail has either -1, worked out in the test, or the capped length, 30 s at
    // 8000 Hz being 240000.
    int expectedTailSamples;      // -1: the processor's answer, capped at 30 s
    Settings settings;
};

const ExactCase exactCases[] = {
    { "StereoDefaults", 2, 48000.0, 12000, std::nullopt, 0.5, 24000, {} },
    { "MonoSmallBlocksSomeSettings", 1, 44100.0, 10000, 100, 0.25, 11025, { { "Mix", 80.0f }, { "Threshold", 0.0f }, { "Depth", 150.0f } } },
    { "StereoEveryParameterOneSampleBlocksNoTail", 2, 48000.0, 3000, 1, 0.0, 0, { { "Mix", 100.0f }, { "DelayMix", 30.0f }, { "OutputGain", -6.5f }, { "Delay", 12.34f }, { "Feedback", 40.0f }, { "Threshold", 70.0f }, { "Depth", 20.0f } } },
    { "LargeBlocksDefaultTail", 2, 16000.0, 8000, 4096, std::nullopt, -1, { { "Delay", 30.0f }, { "Feedback", 60.0f } } },
    { "EndlessFeedbackTailCappedAtThirtySeconds", 1, 8000.0, 4000, 512, std::nullopt, 240000, { { "Feedback", 100.0f } } },
    // Longer than the pieces the renderer reads, processes and writes at a time.
    { "StereoAcrossSeveralPieces", 2, 48000.0, 200000, 1000, 0.1, 4800, { { "Delay", 3.0f }, { "Feedback", 70.0f } } },
    { "DefaultBlocksPastOnePiece", 1, 96000.0, 150001, std::nullopt, 0.05, 4800, {} },
    { "BlockLongerThanAPiece", 2, 44100.0, 250000, 100000, 0.0, 0, { { "Mix", 100.0f } } },
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExactCase. Without it a failure would show the struct as raw bytes.
void PrintTo (const ExactCase& testCase, std::ostream* stream) { *stream << testCase.name; }

class RendererExactness : public ::testing::TestWithParam<ExactCase>
{};

// Renders a file in the child process and the same samples in this one, then compares the two.
// Float output involves no rounding to integers, so even a difference in the last bit counts as a
// failure.
TEST_P (RendererExactness, FloatWavOutputEqualsTheInProcessProcessorBitForBit)
{
    const auto& testCase = GetParam();
    ScratchFolder scratch;
    const auto input = makeInput (testCase.numChannels, testCase.inputSamples);
    writeAudio (scratch / "in.wav", input, testCase.sampleRate);

    auto arguments = setArguments (testCase.settings);
    if (testCase.blockSize)
        arguments.addArray ({ "--block", juce::String (*testCase.blockSize) });
    if (testCase.tail)
        arguments.addArray ({ "--tail", juce::String (*testCase.tail) });
    // The two file names go last, input before output, after whatever options the case has added.
    arguments.addArray ({ (scratch / "in.wav").getFullPathName(), (scratch / "out.wav").getFullPathName() });

    const auto run = runRenderer (arguments);
    ASSERT_EQ (run.exitCode, 0) << run.text;

    auto expectedTail = testCase.expectedTailSamples;
    // Only -1 asks a processor with the same settings for its tail. The answer is rounded up to a
    // whole sample, so 1.00001 s at 16000 Hz, which is 16000.16 samples, would give 16001.
    if (expectedTail < 0)
    {
        auto probe = makeProcessor();
        for (const auto& [id, value] : testCase.settings)
            setParameter (*probe, id, value);
        const auto seconds = probe->getTailLengthSeconds();
        // At 30 s or more the renderer's cap would decide the length, and the uncapped figure
        // below would be wrong. The check also keeps an infinite answer away from the conversion
        // to int.
        ASSERT_LT (seconds, 30.0) << "the case is meant to use the processor's own answer";
        expectedTail = static_cast<int> (std::ceil (seconds * testCase.sampleRate));
    }
    else if (! testCase.tail)
    {
        auto probe = makeProcessor();
        for (const auto& [id, value] : testCase.settings)
            setParameter (*probe, id, value);
        // The 240000 samples in the table hold only while the processor asks for more than 30 s.
        // Should a change to the processor shorten this tail, the test stops here rather than at a
        // puzzling length mismatch. An infinite tail passes.
        ASSERT_GT (probe->getTailLengthSeconds(), 30.0) << "the case is meant to hit the cap";
    }

    // The 512 stands in for a missing --block and has to match the renderer's default block size.
    const auto expected = renderInProcess (input, testCase.sampleRate, testCase.blockSize.value_or (512),
                                           expectedTail, testCase.settings);

    DecodedAudio output;
    ASSERT_TRUE (readAudio (scratch / "out.wav", output));
    expectFloatWav (output);
    EXPECT_EQ (output.sampleRate, testCase.sampleRate);
    ASSERT_EQ (output.samples.getNumChannels(), testCase.numChannels);
    // The output holds the whole input followed by the tail: StereoDefaults expects 12000 + 24000
    // = 36000 samples. Channels and length are asserted first, so the comparison below works on
    // buffers of the expected shape.
    ASSERT_EQ (output.samples.getNumSamples(), testCase.inputSamples + expectedTail);
    EXPECT_EQ (firstDifference (output.samples, expected), -1);
}

// The names become part of the test names, so each must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Options, RendererExactness, ::testing::ValuesIn (exactCases),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct FormatCase
{
    const char* name;
    const char* inputFile;
    const char* outputFile;
    int numChannels;
    const char* expectedFormatName;
    unsigned int expectedBits; // 32 means floating point, compared bit for bit
};

// The first three cases write WAV and must match bit for bit. The other three write 24-bit files
// and are held to the quantisation bound instead.
const FormatCase formatCases[] = {
    { "AiffInputStereo", "in.aiff", "out.wav", 2, "WAV file", 32 },
    { "FlacInputMono", "in.flac", "out.wav", 1, "WAV file", 32 },
    { "UpperCaseWavExtension", "in.wav", "OUT.WAV", 2, "WAV file", 32 },
    { "AiffOutput", "in.wav", "out.aiff", 2, "AIFF file", 24 },
    { "AifOutputMono", "in.wav", "out.aif", 1, "AIFF file", 24 },
    { "FlacOutput", "in.wav", "out.flac", 2, "FLAC file", 24 },
};

void PrintTo (const FormatCase& testCase, std::ostream* stream) { *stream << testCase.name; }

class RendererFormats : public ::testing::TestWithParam<FormatCase>
{};

TEST_P (RendererFormats, ReadsAndWritesTheFormatTheExtensionNames)
{
    const auto& testCase = GetParam();
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 256;
    ScratchFolder scratch;
    writeAudio (scratch / testCase.inputFile, makeInput (testCase.numChannels, 6000, 11), sampleRate);

    // The reference starts from the input as the framework decodes it.
    DecodedAudio input;
    // FLAC stores whole-number samples, so writing the input has already rounded the noise. A
    // reference made from the noise itself would differ before the renderer had done anything.
    ASSERT_TRUE (readAudio (scratch / testCase.inputFile, input));

    const auto run = runRenderer ({ "--block", juce::String (blockSize), "--tail", "0.1",
                                    (scratch / testCase.inputFile).getFullPathName(),
                                    (scratch / testCase.outputFile).getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.text;

    // 4410 is the 0.1 s tail at 44100 Hz, so each output should be 6000 + 4410 = 10410 samples
    // long.
    const auto expected = renderInProcess (input.samples, sampleRate, blockSize, 4410, {});

    DecodedAudio output;
    ASSERT_TRUE (readAudio (scratch / testCase.outputFile, output));
    EXPECT_EQ (output.formatName, testCase.expectedFormatName);
    EXPECT_EQ (output.bitsPerSample, testCase.expectedBits);
    EXPECT_EQ (output.sampleRate, sampleRate);
    ASSERT_EQ (output.samples.getNumChannels(), testCase.numChannels);
    ASSERT_EQ (output.samples.getNumSamples(), 6000 + 4410);

    if (testCase.expectedBits == 32)
    {
        EXPECT_TRUE (output.usesFloatingPointData);
        EXPECT_EQ (firstDifference (output.samples, expected), -1);
        return;
    }

    // Keeps the largest error over all channels and samples, so one bad sample is enough to fail.
    // The channel and length checks above keep the indices inside the output.
    float worst = 0.0f;
    for (int c = 0; c < testCase.numChannels; ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (output.samples.getSample (c, i) - expected.getSample (c, i)));
    EXPECT_LE (worst, maximumQuantisationError);
    // Two silent buffers would also meet the error bound, so the reference must reach a level far
    // above it.
    EXPECT_GT (expected.getMagnitude (0, expected.getNumSamples()), 0.01f) << "the comparison needs a signal";
}

INSTANTIATE_TEST_SUITE_P (Files, RendererFormats, ::testing::ValuesIn (formatCases),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST (RendererState, SavedStateRestoresTheSettingsAndLaterSetsOverrideIt)
{
    constexpr double sampleRate = 48000.0;
    ScratchFolder scratch;
    const auto input = makeInput (2, 9600);
    writeAudio (scratch / "in.wav", input, sampleRate);
    const auto in = (scratch / "in.wav").getFullPathName();
    const auto path = [&scratch] (const char* name) { return (scratch / name).getFullPathName(); };

    // All three values differ from the defaults of 85, 90 and 55, so a state that was saved or
    // restored without effect changes the sound and is noticed.
    const Settings settings { { "Delay", 20.0f }, { "Feedback", 50.0f }, { "Mix", 100.0f } };
    auto saving = setArguments (settings);
    // This run both saves the state and renders with it, so its output is what the restored run
    // has to reproduce.
    saving.addArray ({ "--tail", "0.2", "--save-state", path ("saved.state"), in, path ("saving.wav") });
    const auto saved = runRenderer (saving);
    ASSERT_EQ (saved.exitCode, 0) << saved.text;
    ASSERT_TRUE ((scratch / "saved.state").existsAsFile());

    const auto restored = runRenderer ({ "--tail", "0.2", "--state", path ("saved.state"), in, path ("restored.wav") });
    ASSERT_EQ (restored.exitCode, 0) << restored.text;

    // Only Delay is set again. Feedback at 50 and Mix at 100 must still come from the state file,
    // which shows that --set changes one value and does not reset the rest.
    const auto overridden = runRenderer ({ "--tail", "0.2", "--state", path ("saved.state"), "--set", "Delay=35",
                                           in, path ("overridden.wav") });
    ASSERT_EQ (overridden.exitCode, 0) << overridden.text;

    DecodedAudio savingOutput, restoredOutput, overriddenOutput;
    ASSERT_TRUE (readAudio (scratch / "saving.wav", savingOutput));
    ASSERT_TRUE (readAudio (scratch / "restored.wav", restoredOutput));
    ASSERT_TRUE (readAudio (scratch / "overridden.wav", overriddenOutput));

    EXPECT_EQ (firstDifference (restoredOutput.samples, savingOutput.samples), -1);
    // The 9600 passed here is the tail, 0.2 s at 48000 Hz. It merely equals the input length, and
    // the output is 19200 samples long.
    EXPECT_EQ (firstDifference (savingOutput.samples, renderInProcess (input, sampleRate, 512, 9600, settings)), -1);
    EXPECT_NE (firstDifference (restoredOutput.samples, renderInProcess (input, sampleRate, 512, 9600, {})), -1)
        << "the restored state must not be the defaults";
    EXPECT_EQ (firstDifference (overriddenOutput.samples,
                                renderInProcess (input, sampleRate, 512, 9600,
                                                 { { "Delay", 35.0f }, { "Feedback", 50.0f }, { "Mix", 100.0f } })),
               -1);
}

//==============================================================================
TEST (RendererListParameters, ListsTheSevenParametersWithRangeDefaultAndCurrentValue)
{
    struct Row
    {
        const char* id;
        double minimum, maximum, defaultValue, current;
    };
    // The rows are in the order the renderer must list them. Mix alone has a current value unlike
    // its default, which shows that --set is applied before listing and leaves the default column
    // at 55.
    const Row expected[] = {
        { "Mix", 0, 100, 55, 10 }, // set below
        { "DelayMix", 0, 100, 75, 75 },
        { "OutputGain", -24, 24, 1, 1 },
        { "Delay", 1, 500, 85, 85 },
        { "Feedback", 0, 100, 90, 90 },
        { "Threshold", 0, 100, 15, 15 },
        { "Depth", 3, 150, 100, 100 },
    };

    const auto run = runRenderer ({ "--set", "Mix=10", "--list-parameters" }, juce::ChildProcess::wantStdOut);
    ASSERT_EQ (run.exitCode, 0) << run.text;

    auto lines = juce::StringArray::fromLines (run.text.trim());
    // This has to stop the test on a mismatch, because the loop below indexes seven lines once the
    // heading is removed.
    ASSERT_EQ (lines.size(), 8) << run.text; // a heading and one line per parameter
    lines.remove (0);

    for (int i = 0; i < 7; ++i)
    {
        // Splits at white space and drops the empty pieces that runs of spaces leave, so the width
        // of the columns does not matter. An extra word, such as a unit after a number, would
        // break the count of five.
        auto fields = juce::StringArray::fromTokens (lines[i], false);
        fields.removeEmptyStrings();
        ASSERT_EQ (fields.size(), 5) << lines[i];
        EXPECT_EQ (fields[0], expected[i].id);
        EXPECT_DOUBLE_EQ (fields[1].getDoubleValue(), expected[i].minimum) << lines[i];
        EXPECT_DOUBLE_EQ (fields[2].getDoubleValue(), expected[i].maximum) << lines[i];
        EXPECT_DOUBLE_EQ (fields[3].getDoubleValue(), expected[i].defaultValue) << lines[i];
        EXPECT_DOUBLE_EQ (fields[4].getDoubleValue(), expected[i].current) << lines[i];
    }
}

//==============================================================================
#if defined(__unix__)
/** Runs the renderer with standard error on a pseudo-terminal (standard output
    discarded) and returns what appeared on the terminal and the exit code. */
ProgramRun runRendererOnTerminal (const juce::StringArray& arguments)
{
    ProgramRun run;
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal. The other end
    // can be opened only after grantpt and unlockpt have succeeded.
    const auto master = posix_openpt (O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt (master) != 0 || unlockpt (master) != 0)
        return run;

    // ptsname returns a buffer that a later call may overwrite, so the name is copied.
    const juce::String terminalName (ptsname (master));
    const auto* terminalPath = terminalName.toRawUTF8(); // nothing is allocated after fork
    juce::StringArray command { renderExecutable() };
    command.addArray (arguments);
    // The pointers lead into the strings of command, which must stay alive and unchanged until
    // execv. The list ends with a null pointer, as execv requires.
    std::vector<char*> argv;
    for (auto& argument : command)
        argv.push_back (const_cast<char*> (argument.toRawUTF8()));
    argv.push_back (nullptr);

    const auto child = fork();
    if (child == 0)
    {
        const auto terminal = open (terminalPath, O_RDWR | O_NOCTTY);
        const auto nothing = open ("/dev/null", O_WRONLY);
        // _exit skips the exit handlers and stream flushing inherited from the test process, which
        // must not run twice. The code 127 is the shell's for a command that could not be run, and
        // fails the callers' checks for 0.
        if (terminal < 0 || nothing < 0)
            _exit (127);
        dup2 (terminal, STDERR_FILENO);
        dup2 (nothing, STDOUT_FILENO);
        close (master);
        execv (argv[0], argv.data());
        _exit (127);
    }

    // Reading comes before waitpid because a terminal buffers only so much: a child blocked on a
    // full one would never exit. This process does not open the child's end, so the loop can
    // finish when the child closes it.
    char buffer[4096];
    for (;;)
    {
        const auto got = read (master, buffer, sizeof (buffer));
        if (got > 0)
            run.text += juce::String (juce::CharPointer_UTF8 (buffer), static_cast<size_t> (got));
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break; // the terminal closes (EIO) once the child has gone
    }
    close (master);

    int status = 0;
    waitpid (child, &status, 0);
    // A child ended by a signal has no exit code and is reported as -1, which cannot be mistaken
    // for success.
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    return run;
}

// Three renders separate the two conditions: 8 s on a terminal shows the bar, 1 s on a terminal
// does not, and 8 s without a terminal does not. The low sample rate keeps the files small.
TEST (RendererProgress, BarOnlyOnATerminalAndOnlyForFilesLongerThanAFewSeconds)
{
    constexpr double sampleRate = 8000.0;
    ScratchFolder scratch;
    writeAudio (scratch / "long.wav", makeInput (1, 8 * 8000), sampleRate);
    writeAudio (scratch / "short.wav", makeInput (1, 1 * 8000), sampleRate);
    const auto path = [&scratch] (const char* name) { return (scratch / name).getFullPathName(); };

    // With no tail the output is as long as the input. The default tail could add up to 30 s and
    // blur the difference between the long and the short file.
    const auto longOnTerminal = runRendererOnTerminal ({ "--tail", "0", path ("long.wav"), path ("a.wav") });
    EXPECT_EQ (longOnTerminal.exitCode, 0);
    EXPECT_TRUE (longOnTerminal.text.contains ("100%")) << longOnTerminal.text;

    const auto shortOnTerminal = runRendererOnTerminal ({ "--tail", "0", path ("short.wav"), path ("b.wav") });
    EXPECT_EQ (shortOnTerminal.exitCode, 0);
    // Comparing with an empty text, rather than looking for a percentage, also catches any other
    // message from a successful render.
    EXPECT_EQ (shortOnTerminal.text, "");

    const auto longOnPipe = runRenderer ({ "--tail", "0", path ("long.wav"), path ("c.wav") });
    EXPECT_EQ (longOnPipe.exitCode, 0);
    EXPECT_EQ (longOnPipe.text, "");
}
#endif
} // namespace
} // namespace nightwell::test
