// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: arbitrary bytes as a file handed to nightwell-render, as a
// damaged or hostile download would be. Bytes that start like a state block
// are restored as a --state file and a short fixed input is then rendered with
// that state; all others are an audio input, read as WAV, AIFF or FLAC
// according to their first bytes (where the renderer goes by the extension,
// so a finding reproduces with the matching extension). An audio input goes
// the renderer's whole way: open and check, prepare the processor, read,
// process and write in pieces, and replace the target only when complete. The
// output format (WAV, AIFF or FLAC) follows the input's size, so that every
// writer meets the rates and channel counts the inputs bring.
//
// A refusal must say why and leave no file behind; a render must leave
// exactly its output. Anything else stops the fuzzer as a finding, as do the
// sanitizers, a hang (-timeout) and memory sized by a header's claims
// (-rss_limit_mb, -malloc_limit_mb).

#include "AudioFiles.h"
#include "FileRender.h"
#include "PluginProcessor.h"
#include "StateFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Real content can be long even in a small file (FLAC holds silence in a few
// bytes a frame); anything longer is opened and checked but not rendered, to
// keep each run short.
constexpr juce::int64 longestRender = 1 << 20;

constexpr int blockSize = 256;

struct Harness
{
    Harness()
    {
        // In memory where the system offers it: every input is a file.
        const juce::File shm ("/dev/shm");
        const auto parent = shm.isDirectory() && shm.hasWriteAccess()
                              ? shm
                              : juce::File::getSpecialLocation (juce::File::tempDirectory);
        folder = parent.getNonexistentChildFile ("nightwell-render-fuzz", "", false);
        folder.createDirectory();

        // The fixed input rendered after each restored state: a short burst.
        juce::AudioBuffer<float> burst (2, 2 * blockSize + 17);
        burst.clear();
        for (int i = 0; i < 64; ++i)
            burst.setSample (i % 2, i, 0.5f - static_cast<float> (i) / 64.0f);
        juce::String error;
        stateInput = folder.getChildFile ("state-input.wav");
        if (! nightwell::AudioFiles::write (stateInput, burst, 48000.0, error))
            fail ("cannot write the fixed input: " + error);
    }

    ~Harness() { folder.deleteRecursively(); }

    [[noreturn]] static void fail (const juce::String& what)
    {
        std::fprintf (stderr, "render_input_fuzzer: %s\n", what.toRawUTF8());
        std::abort();
    }

    /** The files in the folder, hidden ones included. */
    juce::StringArray files() const
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
        names.sort (false);
        return names;
    }

    void expectFiles (juce::StringArray expected, const juce::String& after) const
    {
        expected.sort (false);
        const auto names = files();
        if (names != expected)
            fail (after + ": the folder holds [" + names.joinIntoString (", ") + "], not ["
                  + expected.joinIntoString (", ") + "]");
    }

    /** Renders input into output; a refusal must say why and leave the folder
        as it was, a render must add the output and nothing else. */
    void render (PluginProcessor& processor, const juce::File& input, const juce::File& output)
    {
        const auto before = files();
        juce::String error;
        nightwell::FileRender job;
        auto rendered = job.open (processor, input, error);

        if (rendered && job.getInput().getLengthInSamples() > longestRender)
            return;

        if (rendered)
            rendered = job.render (output, blockSize, 0, {}, {}, error);

        if (rendered)
        {
            auto expected = before;
            expected.add (output.getFileName());
            expectFiles (expected, "a render");
            output.deleteFile();
        }
        else
        {
            if (error.isEmpty())
                fail ("a refusal without a message");
            expectFiles (before, "a refusal (" + error + ")");
        }
    }

    juce::ScopedJuceInitialiser_GUI library;
    juce::File folder, stateInput;

    // The audio inputs share one processor at its defaults (no presets folder:
    // nothing is looked up on disk); each render prepares, and so resets, it.
    PluginProcessor processor { juce::File() };
};

Harness& harness()
{
    // Built once and never destroyed; libFuzzer ends the process with exit().
    static auto* const instance = new Harness();
    return *instance;
}

bool startsWith (const std::uint8_t* data, std::size_t size, const char* magic)
{
    const auto length = std::strlen (magic);
    return size >= length && std::memcmp (data, magic, length) == 0;
}

const char* extensionFor (const std::uint8_t* data, std::size_t size)
{
    if (startsWith (data, size, "fLaC") || startsWith (data, size, "ID3"))
        return ".flac";
    if (startsWith (data, size, "FORM"))
        return ".aiff";
    return ".wav";
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& h = harness();

    static const char* const outputs[] = { "out.wav", "out.aiff", "out.flac" };
    const auto output = h.folder.getChildFile (outputs[size % 3]);

    if (startsWith (data, size, "VC2!"))
    {
        // A processor of its own for each state, so that no state outlives its input.
        PluginProcessor processor { juce::File() };

        const auto stateFile = h.folder.getChildFile ("input.state");
        if (! stateFile.replaceWithData (data, size))
            Harness::fail ("cannot write the input");

        juce::String error;
        const auto restored = nightwell::StateFiles::load (processor, stateFile, error);
        stateFile.deleteFile();

        if (restored)
            h.render (processor, h.stateInput, output);
        else if (error.isEmpty())
            Harness::fail ("a state refused without a message");
        return 0;
    }

    const auto input = h.folder.getChildFile (juce::String ("input") + extensionFor (data, size));
    if (! input.replaceWithData (data, size))
        Harness::fail ("cannot write the input");

    h.render (h.processor, input, output);
    input.deleteFile();
    return 0;
}
