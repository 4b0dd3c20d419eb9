// SPDX-License-Identifier: GPL-3.0-or-later
#include "Lv2TestSupport.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

// Supplies what a comparison of renders needs: a repeatable input, a reference output made by
// running nightwell-render as a separate process, and a bit-exact check. The input reaches that
// process as a WAV file in a temporary folder and the settings as command-line text; the output
// file is read back before the folder goes. The child is given this process's environment through
// environ, so a HOME set with setenv beforehand applies to it too.
extern char** environ;

namespace nightwell::test
{
Channels makeTestSignal (size_t length, double sampleRate)
{
    Channels signal (2, std::vector<float> (length, 0.0f));
    uint32_t noise = 12345;
    // Integer division: for length 1000 the last 250 samples stay zero and ringOut is 750. With
    // length 0 the loop body, which divides by ringOut, does not run.
    const auto ringOut = length - length / 4;

    for (size_t i = 0; i < ringOut; ++i)
    {
        const auto t = static_cast<double> (i) / sampleRate;
        // Quarter of the sounding part, 0 to 3. With ringOut 750, i = 374 gives 1 (still the sine)
        // and i = 375 gives 2 (the steps).
        const auto section = i * 4 / ringOut;

        signal[0][i] = section < 2 ? static_cast<float> (0.6 * std::sin (2.0 * M_PI * 220.0 * t) * std::exp (-2.0 * t))
                                   : ((i / 700) % 2 == 0 ? 0.5f : -0.25f);

        // Unsigned arithmetic wraps, so the fixed seed gives the same sequence in each run. The
        // upper 24 bits are then scaled to the range from -1 up to, but not including, 1.
        noise = noise * 1103515245u + 12345u;
        const auto white = static_cast<double> (noise >> 8) / static_cast<double> (1u << 24) * 2.0 - 1.0;
        signal[1][i] = static_cast<float> (0.5 * white * std::exp (-3.0 * t));
    }
    return signal;
}

TemporaryFolder::TemporaryFolder()
{
    auto pattern = (std::filesystem::temp_directory_path() / "nightwell-lv2-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern must be writable and afterwards holds the real
    // folder name.
    if (mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot create a temporary folder");
    folder = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all (folder, ignored);
}

namespace
{
std::string exactText (float value)
{
    // to_chars writes the shortest text that reads back as the same float, and no terminator,
    // hence the end pointer.
    char text[32] {};
    return std::string (text, std::to_chars (text, text + sizeof (text), value).ptr);
}

/** Runs a program with arguments and waits for it; its exit code, or -1. */
int runProgram (const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    pid_t child = 0;
    // posix_spawn does not search PATH, so the first argument must be a path to the program.
    if (posix_spawn (&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;

    int status = 0;
    if (waitpid (child, &status, 0) != child || ! WIFEXITED (status))
        return -1;
    return WEXITSTATUS (status);
}
} // namespace

Channels renderWithNightwellRender (const Channels& input, int sampleRate, const Settings& settings, int blockLength)
{
    const TemporaryFolder folder;
    const auto inputPath = (folder.path() / "input.wav").string();
    const auto outputPath = (folder.path() / "output.wav").string();
    FloatWavFile { input, sampleRate }.write (inputPath);

    std::vector<std::string> command { NIGHTWELL_RENDER, "--block", std::to_string (blockLength), "--tail", "0" };
    for (const auto& [id, value] : settings)
        command.insert (command.end(), { "--set", id + "=" + exactText (value) });
    command.insert (command.end(), { inputPath, outputPath });

    const auto exitCode = runProgram (command);
    if (exitCode != 0)
    {
        ADD_FAILURE() << "nightwell-render exited with " << exitCode;
        return {};
    }

    const auto output = FloatWavFile::read (outputPath);
    EXPECT_EQ (output.sampleRate, sampleRate);
    return output.channels;
}

::testing::AssertionResult sameSamples (const Channels& actual, const Channels& expected)
{
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " channels, expected " << expected.size();

    for (size_t c = 0; c < actual.size(); ++c)
    {
        if (actual[c].size() != expected[c].size())
            return ::testing::AssertionFailure() << "channel " << c << " has " << actual[c].size()
                                                 << " samples, expected " << expected[c].size();

        size_t differing = 0, first = 0;
        // Comparing bytes tells 0.0 from -0.0 and accepts NaNs with equal bits. The count is
        // raised only on a mismatch, so first is set once.
        for (size_t i = 0; i < actual[c].size(); ++i)
            if (std::memcmp (&actual[c][i], &expected[c][i], sizeof (float)) != 0 && differing++ == 0)
                first = i;

        if (differing > 0)
            return ::testing::AssertionFailure() << "channel " << c << " differs in " << differing << " of "
                                                 << actual[c].size() << " samples, first at " << first << " ("
                                                 << actual[c][first] << ", expected " << expected[c][first] << ")";
    }
    return ::testing::AssertionSuccess();
}
} // namespace nightwell::test
