// SPDX-License-Identifier: GPL-3.0-or-later
// nightwell-root-host: loads a plug-in module the way a host does and runs a
// signal through it, for the tests that run the portable binaries in a root
// of an old system (see root_test.py).
//
//   nightwell-root-host load MODULE
//   nightwell-root-host call MODULE FUNCTION       (an int function(void) that gives 1)
//   nightwell-root-host vst3|lv2|clap MODULE INPUT OUTPUT [--rate HZ] [--block N]
//                       [--uri URI] [--audio-ports IN_L,IN_R,OUT_L,OUT_R] [--control INDEX=VALUE]...
//
// INPUT and OUTPUT are raw interleaved stereo 32-bit floats in this machine's
// byte order. Exit codes: 0 done, 1 the plug-in failed, 2 the module did not
// load, 3 a usage or file problem.

#include "RootHostRun.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace
{
using namespace nightwell::roots;

constexpr int pluginFailed = 1, loadFailed = 2, usageFailed = 3;
// Sizes the array in main and bounds parseOption, so a 65th --control is refused instead of being
// written past the end.
constexpr std::size_t maxControls = 64;

// Gives back the exit code, so main can print the help and leave with return usage().
int usage()
{
    std::fputs ("usage: nightwell-root-host load MODULE\n"
                "       nightwell-root-host call MODULE FUNCTION\n"
                "       nightwell-root-host vst3|lv2|clap MODULE INPUT OUTPUT [--rate HZ] [--block N]\n"
                "                           [--uri URI] [--audio-ports A,B,C,D] [--control INDEX=VALUE]...\n",
                stderr);
    return usageFailed;
}

/** The whole file, or null with a message. */
float* readSamples (const char* path, std::size_t& count)
{
    auto* file = std::fopen (path, "rb");
    if (file == nullptr)
    {
        std::fprintf (stderr, "cannot open %s: %s\n", path, std::strerror (errno));
        return nullptr;
    }
    std::fseek (file, 0, SEEK_END);
    const auto bytes = std::ftell (file);
    std::fseek (file, 0, SEEK_SET);
    // A failed ftell gives -1, which becomes a count of 0 here and is then refused by the
    // remainder test below. An empty file also has a count of 0 but passes, as a signal of no
    // frames.
    count = bytes > 0 ? static_cast<std::size_t> (bytes) / sizeof (float) : 0;
    // The extra element keeps the request above zero bytes, so a null result means a lack of
    // memory even for an empty file. The caller owns the buffer.
    auto* samples = static_cast<float*> (std::malloc ((count + 1) * sizeof (float)));
    const bool read = samples != nullptr && std::fread (samples, sizeof (float), count, file) == count;
    std::fclose (file);
    // Reading whole floats is not enough, as a frame takes two. A file of 12 bytes reads fully as
    // 3 floats, but 12 % 8 leaves 4 and it is refused; 16 bytes give 4 floats, or 2 frames.
    if (! read || bytes % static_cast<long> (2 * sizeof (float)) != 0)
    {
        std::fprintf (stderr, "%s is not a whole number of stereo float frames\n", path);
        std::free (samples);
        return nullptr;
    }
    return samples;
}

bool writeSamples (const char* path, const float* samples, std::size_t count)
{
    auto* file = std::fopen (path, "wb");
    if (file == nullptr)
    {
        std::fprintf (stderr, "cannot write %s: %s\n", path, std::strerror (errno));
        return false;
    }
    const bool written = std::fwrite (samples, sizeof (float), count, file) == count;
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts because buffered data may only reach the disk, and fail to, at that point.
    return std::fclose (file) == 0 && written;
}

StereoSignal makeSignal (std::size_t frames)
{
    StereoSignal signal;
    signal.frames = frames;
    // The zeros mean that output frames a plug-in leaves untouched come out as silence.
    for (auto*& channel : signal.channels)
        channel = static_cast<float*> (std::calloc (frames + 1, sizeof (float)));
    return signal;
}

bool parseControl (const char* text, ControlValue& control)
{
    char* end = nullptr;
    const auto index = std::strtoul (text, &end, 10);
    // For "7=0.5" the index parse stops at the equals sign. Text without leading digits, such as
    // "=0.5", leaves end at the start and is refused.
    if (end == text || *end != '=')
        return false;
    const char* valueText = end + 1;
    control.index = static_cast<unsigned> (index);
    control.value = std::strtof (valueText, &end);
    // Refuses both an empty value ("7=") and trailing text ("7=1x").
    return end != valueText && *end == 0;
}

bool parseAudioPorts (const char* text, unsigned (&ports)[4])
{
    char end = 0;
    // The final %c matches only when something follows the fourth number, so "0,1,2,3" gives 4
    // conversions and passes, while "0,1,2,3,4" gives 5 and fails.
    return std::sscanf (text, "%u,%u,%u,%u%c", &ports[0], &ports[1], &ports[2], &ports[3], &end) == 4;
}

bool parseNumber (const char* text, double& number)
{
    char* end = nullptr;
    number = std::strtod (text, &end);
    return end != text && *end == 0;
}

/** One option and its value into the request; false when either is wrong. */
bool parseOption (const char* option, const char* value, RunRequest& request, ControlValue* controls)
{
    if (std::strcmp (option, "--rate") == 0)
        return parseNumber (value, request.sampleRate);
    if (std::strcmp (option, "--block") == 0)
    {
        double number = 0.0;
        // The range is written as a negated condition so that NaN, which fails both comparisons,
        // is refused too. It also has to be checked before the cast below, which is undefined for
        // a double that does not fit.
        if (! parseNumber (value, number) || ! (number >= 1.0 && number <= 1048576.0))
            return false;
        request.blockLength = static_cast<unsigned> (number);
        // Refuses fractions: 512.5 is stored as 512, which no longer equals the number given.
        return request.blockLength == number;
    }
    if (std::strcmp (option, "--uri") == 0)
    {
        // Keeps the pointer without copying, which works because the text belongs to argv and
        // lasts as long as the program.
        request.pluginId = value;
        return true;
    }
    if (std::strcmp (option, "--audio-ports") == 0)
        return parseAudioPorts (value, request.audioPorts);
    if (std::strcmp (option, "--control") == 0 && request.numControls < maxControls)
        return parseControl (value, controls[request.numControls++]);
    return false;
}
} // namespace

void* nightwell::roots::openModule (const char* path)
{
    // RTLD_NOW resolves all symbols during the load, so a missing function shows up here as a load
    // failure and not later in the middle of a run. RTLD_LOCAL keeps the module's symbols from
    // serving libraries loaded afterwards.
    void* handle = dlopen (path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        std::fprintf (stderr, "cannot load %s: %s\n", path, dlerror());
    return handle;
}

int main (int argc, char** argv)
{
    if (argc == 3 && std::strcmp (argv[1], "load") == 0)
    {
        void* handle = openModule (argv[2]);
        if (handle == nullptr)
            return loadFailed;
        std::printf ("loaded %s\n", argv[2]);
        dlclose (handle);
        return 0;
    }
    if (argc == 4 && std::strcmp (argv[1], "call") == 0)
    {
        void* handle = openModule (argv[2]);
        if (handle == nullptr)
            return loadFailed;
        auto function = reinterpret_cast<int (*)()> (dlsym (handle, argv[3]));
        // A function that is not found counts as -1, so it is reported and ends with the same exit
        // code as one that gives the wrong result.
        const int result = function != nullptr ? function() : -1;
        std::printf ("%s() gave %d\n", argv[3], result);
        dlclose (handle);
        return result == 1 ? 0 : pluginFailed;
    }
    if (argc < 5)
        return usage();

    const char* format = argv[1];
    // The three formats share one signature, so everything after this choice is the same for each
    // of them.
    bool (*run) (const RunRequest&, const StereoSignal&, StereoSignal&) = nullptr;
    if (std::strcmp (format, "vst3") == 0)
        run = runVst3;
    else if (std::strcmp (format, "lv2") == 0)
        run = runLv2;
    else if (std::strcmp (format, "clap") == 0)
        run = runClap;
    else
        return usage();

    RunRequest request;
    request.module = argv[2];
    ControlValue controls[maxControls];
    request.controls = controls;
    // Options come in pairs from the sixth word on. An option left without its value, as in a
    // trailing "--block", ends in the usage message before argv is read past its last word.
    for (int i = 5; i < argc; i += 2)
        if (i + 1 >= argc || ! parseOption (argv[i], argv[i + 1], request, controls))
            return usage();
    // Also catches a rate of NaN, which parseNumber accepts.
    if (! (request.sampleRate > 0.0))
        return usage();

    std::size_t count = 0;
    float* interleaved = readSamples (argv[3], count);
    if (interleaved == nullptr)
        return usageFailed;
    // readSamples accepts only whole frames, so count is even and nothing is lost here.
    const auto frames = count / 2;
    auto input = makeSignal (frames);
    auto output = makeSignal (frames);
    // Splits the channels: frame 3 comes from elements 6 (left) and 7 (right).
    for (std::size_t frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < 2; ++channel)
            input.channels[channel][frame] = interleaved[2 * frame + static_cast<std::size_t> (channel)];

    // A module the loader refuses is told apart from one that loads and fails.
    request.handle = openModule (request.module);
    if (request.handle == nullptr)
        return loadFailed;
    const bool ran = run (request, input, output);
    // The module can go before the output is read, because the samples lie in buffers this program
    // allocated.
    dlclose (request.handle);
    if (! ran)
        return pluginFailed;

    // The input is no longer needed, and its buffer has exactly the size of the output, so it is
    // reused for interleaving.
    for (std::size_t frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < 2; ++channel)
            interleaved[2 * frame + static_cast<std::size_t> (channel)] = output.channels[channel][frame];
    if (! writeSamples (argv[4], interleaved, count))
        return usageFailed;
    std::printf ("%s: %zu frames processed in blocks of %u at %g Hz\n", format, frames, request.blockLength,
                 request.sampleRate);
    return 0;
}
