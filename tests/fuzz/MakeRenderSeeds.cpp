// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpus of the renderer's input fuzzer into the folder named
// on the command line: small valid files in each layout the renderer reads
// (WAV, RF64, AIFF, AIFF-C and FLAC, with and without metadata) and state
// documents the plug-in saves. Each file is one input.

#include "AudioFileBytes.h"
#include "AudioFiles.h"
#include "PluginProcessor.h"

#include <cstdlib>
#include <iostream>
#include <vector>

namespace
{
using namespace nightwell::test;

// Builds the chunks the wav-with-metadata seed passes to makeWav. The cue point, its label, its
// note and its region are tied together only by the identifier 1, so a change to one needs the
// same change in the others.
FileBytes wavMetadata()
{
    // The lengths given to raw count the terminating zero, as RIFF text chunks hold it: "Take 3"
    // is six characters and a zero, so 7.
    FileBytes info;
    info.id ("INFO").chunk ("INAM", FileBytes().raw ("Take 3", 7)).chunk ("IART", FileBytes().raw ("me", 3));

    // In ltxt the 100 is the region's length in frames. It starts at the cue point's frame 100, so
    // it ends at 200, the length of the seed that carries it.
    FileBytes labels;
    labels.id ("adtl")
        .chunk ("labl", FileBytes().u32le (1).raw ("intro", 6))
        .chunk ("note", FileBytes().u32le (1).raw ("quiet", 6))
        .chunk ("ltxt", FileBytes().u32le (1).u32le (100).id ("rgn ").u16le (0).u16le (0).u16le (0).u16le (0).raw ("x", 2));

    FileBytes cue;
    cue.u32le (1).u32le (1).u32le (0).id ("data").u32le (0).u32le (0).u32le (100);

    // Nine 32-bit fields come before the loops: these seven, then the loop count 1 and the size of
    // extra sampler data, 0. The loop itself takes six more, starting with its identifier 7.
    FileBytes sampler;
    for (int i = 0; i < 7; ++i)
        sampler.u32le (0);
    sampler.u32le (1).u32le (0).u32le (7).u32le (0).u32le (10).u32le (200).u32le (0).u32le (0);

    // The fixed part of a bext chunk is 602 bytes, and the free-length coding history follows it.
    // The temporary zeroed block lives until the end of the whole statement, so its pointer is
    // valid during the call.
    FileBytes broadcast;
    broadcast.raw (juce::MemoryBlock (602, true).getData(), 602).raw ("A=PCM,F=48000\r\n", 15);

    FileBytes chunks;
    chunks.chunk ("LIST", info).chunk ("LIST", labels).chunk ("cue ", cue).chunk ("smpl", sampler).chunk ("bext", broadcast).chunk ("iXML", FileBytes().raw ("<BWFXML/>", 9)).chunk ("acid", FileBytes().u32le (1).u16le (60).u16le (0).u32le (4).u16le (4).u16le (4).u32le (0x42f00000));
    return chunks;
}

/** A 24-bit extensible-format WAV file. */
FileBytes extensibleWav()
{
    const int channels = 2, bits = 24, frames = 200;
    FileBytes format;
    // One frame is 2 channels of 3 bytes, hence 6 for the block size and 44100 * 6 for the byte
    // rate. The 22 counts the extension after it: 2 bytes of valid bits, 4 of channel mask and 16
    // of subformat GUID. The GUID's tail holds zero bytes, so its length is passed explicitly.
    format.u16le (0xfffe).u16le (channels).u32le (44100).u32le (44100 * 6).u16le (6).u16le (bits).u16le (22).u16le (bits).u32le (3).u32le (1).u16le (0).u16le (0x10).raw ("\x80\x00\x00\xaa\x00\x38\x9b\x71", 8);

    FileBytes body;
    body.id ("WAVE").chunk ("fmt ", format).chunk ("data", pcmFrames (channels, bits, frames, false));
    FileBytes file;
    file.chunk ("RIFF", body);
    return file;
}

// The AIFF counterpart, with big-endian numbers. The comment refers to the marker by its
// identifier 1.
FileBytes aiffMetadata()
{
    FileBytes marks;
    // The marker name is a length byte and its text, padded to an even size: 1 + 4 bytes need the
    // final zero.
    marks.u16be (1).u16be (1).u32be (10).u8 (4).raw ("loop", 4).u8 (0);
    FileBytes comments;
    comments.u16be (1).u32be (0).u16be (1).u16be (4).raw ("note", 4);
    FileBytes instrument;
    instrument.u8 (60).u8 (0).u8 (0).u8 (127).u8 (0).u8 (127).u16be (0).u16be (0).u16be (1).u16be (1).u16be (0);

    FileBytes chunks;
    chunks.chunk ("MARK", marks, true).chunk ("COMT", comments, true).chunk ("INST", instrument, true);
    return chunks;
}

/** A file as the renderer's own writer makes it for the extension (32-bit
    float WAV, 24-bit AIFF or FLAC), read back into memory. */
FileBytes written (const juce::File& folder, const char* extension, int channels, double sampleRate, int frames)
{
    juce::AudioBuffer<float> signal (channels, frames);
    // A signed 16-bit value divided by 32768 lies between -1 and just under 1; 16384 becomes 0.5.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            signal.setSample (c, i, static_cast<float> (sampleValue (i, c, 16)) / 32768.0f);

    const auto file = folder.getNonexistentChildFile ("written", extension, false);
    juce::String error;
    if (! nightwell::AudioFiles::write (file, signal, sampleRate, error))
    {
        std::cerr << error << "\n";
        std::exit (1);
    }
    auto bytes = readBytes (file);
    // The folder is the corpus itself, so a scratch file left here would count as another input.
    file.deleteFile();
    return bytes;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: render_fuzz_seeds FOLDER\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI library;
    // A relative argument is resolved against the working directory; an absolute one is taken as
    // it is.
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    // The first of each pair becomes the file name, so names must differ. They need no extension,
    // because the fuzzer picks the reader from the first bytes.
    std::vector<std::pair<juce::String, FileBytes>> seeds;

    seeds.emplace_back ("wav-16bit-stereo", makeWav ({ 2, 48000, 16, 300 }));
    seeds.emplace_back ("wav-8bit-mono-8k", makeWav ({ 1, 8000, 8, 300 }));
    seeds.emplace_back ("wav-24bit-mono-96k", makeWav ({ 1, 96000, 24, 300 }));
    seeds.emplace_back ("wav-32bit-stereo-768k", makeWav ({ 2, 768000, 32, 300 }));
    seeds.emplace_back ("wav-with-metadata", makeWav ({ 2, 44100, 16, 200 }, wavMetadata()));
    seeds.emplace_back ("wav-extensible-24bit", extensibleWav());
    seeds.emplace_back ("rf64-16bit-stereo", makeRf64 ({ 2, 48000, 16, 300 }));
    seeds.emplace_back ("aiff-16bit-stereo", makeAiff ({ 2, 44100, 16, 300 }));
    // The nullptr and 0 fill the places where the AIFF-C seeds pass a compression type and an
    // offset.
    seeds.emplace_back ("aiff-24bit-mono-with-metadata", makeAiff ({ 1, 48000, 24, 300 }, nullptr, 0, aiffMetadata()));
    seeds.emplace_back ("aifc-little-endian-offset", makeAiff ({ 2, 22050, 16, 300 }, "sowt", 4));
    seeds.emplace_back ("aifc-float", makeAiff ({ 1, 44100, 32, 300 }, "fl32"));
    seeds.emplace_back ("wav-float-stereo", written (folder, ".wav", 2, 48000.0, 300));
    seeds.emplace_back ("flac-stereo", written (folder, ".flac", 2, 44100.0, 3000));
    seeds.emplace_back ("flac-mono-96k", written (folder, ".flac", 1, 96000.0, 3000));

    {
        PluginProcessor processor { juce::File() };
        juce::MemoryBlock state;
        // Taken before the loop below changes the same processor, or this seed would not hold the
        // defaults.
        processor.getStateInformation (state);
        seeds.emplace_back ("state-default", FileBytes().raw (state.getData(), state.getSize()));

        const std::pair<const char*, float> extremes[] = { { "Mix", 100.0f }, { "DelayMix", 0.0f }, { "OutputGain", 24.0f }, { "Delay", 1.0f }, { "Feedback", 100.0f }, { "Threshold", 100.0f }, { "Depth", 3.0f } };
        for (const auto& [id, value] : extremes)
        {
            // Each id must name an existing parameter, as the pointer is used unchecked. Values
            // are in the parameter's own units and are converted to the 0 to 1 range that
            // setValueNotifyingHost expects.
            auto* parameter = processor.getTree().getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
        processor.getStateInformation (state);
        seeds.emplace_back ("state-extremes", FileBytes().raw (state.getData(), state.getSize()));
    }

    // Nothing is written under a seed name until all seeds are built; a failed write stops here
    // and leaves the earlier files in place.
    for (const auto& [name, bytes] : seeds)
    {
        if (! bytes.writeTo (folder.getChildFile (name)))
        {
            std::cerr << "cannot write " << name << "\n";
            return 1;
        }
    }

    std::cout << "wrote " << seeds.size() << " seeds to " << folder.getFullPathName() << "\n";
    return 0;
}
