// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small WAV, RF64 and AIFF files built byte by byte, so that tests and the
// fuzzer's seed maker can write exactly the header fields they mean to, and
// patch them afterwards at known places.

#include <juce_core/juce_core.h>

#include <cmath>

namespace nightwell::test
{
/** The bytes of a file, appended field by field and patched in place. */
class FileBytes
{
public:
    FileBytes& id (const char* fourCharacters) { return raw (fourCharacters, 4); }
    FileBytes& u8 (juce::uint32 value) { return little (value, 1); }
    FileBytes& u16le (juce::uint32 value) { return little (value, 2); }
    FileBytes& u32le (juce::uint32 value) { return little (value, 4); }
    FileBytes& u64le (juce::uint64 value) { return little (value, 8); }
    FileBytes& u16be (juce::uint32 value) { return big (value, 2); }
    FileBytes& u32be (juce::uint32 value) { return big (value, 4); }

    /** An 80-bit IEEE 754 extended value, big-endian, as AIFF stores its rate. */
    FileBytes& extended (double value)
    {
        int exponent = 0;
        const auto fraction = std::frexp (value, &exponent); // value = fraction * 2^exponent, fraction in [0.5, 1)
        const auto mantissa = value == 0.0 ? juce::uint64 { 0 } : static_cast<juce::uint64> (std::ldexp (fraction, 64));
        big (value == 0.0 ? 0u : static_cast<juce::uint32> (16382 + exponent), 2);
        return big (mantissa, 8);
    }

    FileBytes& raw (const void* data, size_t numBytes)
    {
        bytes.append (data, numBytes);
        return *this;
    }

    FileBytes& append (const FileBytes& other) { return raw (other.bytes.getData(), other.bytes.getSize()); }

    /** A whole chunk: the identifier, the body's size (little-endian for RIFF,
        big-endian for AIFF), the body and a pad byte after an odd size. */
    FileBytes& chunk (const char* name, const FileBytes& body, bool bigEndianSize = false)
    {
        id (name);
        const auto size = static_cast<juce::uint32> (body.size());
        bigEndianSize ? u32be (size) : u32le (size);
        append (body);
        return (size & 1) != 0 ? u8 (0) : *this;
    }

    void putU16le (size_t offset, juce::uint32 value) { put (offset, value, 2, false); }
    void putU32le (size_t offset, juce::uint32 value) { put (offset, value, 4, false); }
    void putU64le (size_t offset, juce::uint64 value) { put (offset, value, 8, false); }
    void putU16be (size_t offset, juce::uint32 value) { put (offset, value, 2, true); }
    void putU32be (size_t offset, juce::uint32 value) { put (offset, value, 4, true); }
    void putByte (size_t offset, juce::uint8 value) { static_cast<juce::uint8*> (bytes.getData())[offset] = value; }
    juce::uint8 byteAt (size_t offset) const { return static_cast<const juce::uint8*> (bytes.getData())[offset]; }

    void truncate (size_t newSize) { bytes.setSize (newSize); }
    size_t size() const noexcept { return bytes.getSize(); }
    const juce::MemoryBlock& block() const noexcept { return bytes; }

    bool writeTo (const juce::File& file) const { return file.replaceWithData (bytes.getData(), bytes.getSize()); }

private:
    FileBytes& little (juce::uint64 value, int numBytes)
    {
        for (int i = 0; i < numBytes; ++i)
        {
            const auto byte = static_cast<juce::uint8> (value >> (8 * i));
            bytes.append (&byte, 1);
        }
        return *this;
    }

    FileBytes& big (juce::uint64 value, int numBytes)
    {
        for (int i = numBytes; --i >= 0;)
        {
            const auto byte = static_cast<juce::uint8> (value >> (8 * i));
            bytes.append (&byte, 1);
        }
        return *this;
    }

    void put (size_t offset, juce::uint64 value, int numBytes, bool bigEndian)
    {
        for (int i = 0; i < numBytes; ++i)
            putByte (offset + static_cast<size_t> (bigEndian ? numBytes - 1 - i : i), static_cast<juce::uint8> (value >> (8 * i)));
    }

    juce::MemoryBlock bytes;
};

/** A quiet, deterministic integer sample of the given size. */
inline juce::int32 sampleValue (int frame, int channel, int bits)
{
    const auto value = (frame * 37 + channel * 11) % 2001 - 1000; // within +-1000 of a 16-bit range
    return bits >= 16 ? value * (1 << (bits - 16)) : value / 256;
}

/** Interleaved integer samples, little-endian for WAV or big-endian for AIFF. */
inline FileBytes pcmFrames (int channels, int bits, int frames, bool bigEndian)
{
    FileBytes data;
    for (int frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < channels; ++channel)
        {
            const auto value = sampleValue (frame, channel, bits);
            const auto stored = static_cast<juce::uint32> (bits == 8 && ! bigEndian ? value + 128 : value);
            for (int i = 0; i < bits / 8; ++i)
            {
                const auto shift = bigEndian ? bits - 8 - 8 * i : 8 * i;
                data.u8 ((stored >> shift) & 0xff);
            }
        }
    return data;
}

struct PcmLayout
{
    int channels = 2;
    juce::uint32 sampleRate = 48000;
    int bits = 16;
    int frames = 1024;
};

/** Where makeWav puts the fields a test may patch. */
namespace wavAt
{
constexpr size_t riffSize = 4, formatTag = 20, channels = 22, sampleRate = 24, bits = 34, dataSize = 40, data = 44;
}

/** A PCM WAV file: the RIFF header, a 16-byte format chunk, the data chunk
    and then any further chunks (whole, as FileBytes::chunk makes them). */
inline FileBytes makeWav (const PcmLayout& layout, const FileBytes& chunksAfterData = {})
{
    const auto frameBytes = static_cast<juce::uint32> (layout.channels * layout.bits / 8);
    FileBytes format;
    format.u16le (1).u16le (static_cast<juce::uint32> (layout.channels)).u32le (layout.sampleRate).u32le (layout.sampleRate * frameBytes).u16le (frameBytes).u16le (static_cast<juce::uint32> (layout.bits));

    FileBytes body;
    body.id ("WAVE").chunk ("fmt ", format).chunk ("data", pcmFrames (layout.channels, layout.bits, layout.frames, false));
    body.append (chunksAfterData);

    FileBytes file;
    file.chunk ("RIFF", body);
    return file;
}

/** Where makeRf64 puts the fields a test may patch. */
namespace rf64At
{
constexpr size_t dataSize64 = 28;
}

/** A PCM RF64 file: the sizes are in the ds64 chunk, the 32-bit ones say -1. */
inline FileBytes makeRf64 (const PcmLayout& layout)
{
    const auto frameBytes = static_cast<juce::uint32> (layout.channels * layout.bits / 8);
    const auto data = pcmFrames (layout.channels, layout.bits, layout.frames, false);
    const juce::uint64 riffSize = 4 + (8 + 28) + (8 + 16) + (8 + data.size());

    FileBytes file;
    file.id ("RF64").u32le (0xffffffff).id ("WAVE");
    file.id ("ds64").u32le (28).u64le (riffSize).u64le (data.size()).u64le (static_cast<juce::uint64> (layout.frames)).u32le (0);
    file.id ("fmt ").u32le (16).u16le (1).u16le (static_cast<juce::uint32> (layout.channels)).u32le (layout.sampleRate).u32le (layout.sampleRate * frameBytes).u16le (frameBytes).u16le (static_cast<juce::uint32> (layout.bits));
    file.id ("data").u32le (0xffffffff).append (data);
    return file;
}

/** Where makeAiff puts the fields a test may patch. */
namespace aiffAt
{
constexpr size_t formSize = 4, channels = 20, frames = 22, bits = 26, sampleRate = 28;
}

/** An AIFF file (an AIFF-C file when compression is given, "sowt" for
    little-endian samples): the COMM chunk, then the sound data chunk with the
    given offset before the samples, then any further chunks. */
inline FileBytes makeAiff (const PcmLayout& layout, const char* compression = nullptr, juce::uint32 soundOffset = 0,
                           const FileBytes& chunksAfterSound = {})
{
    FileBytes common;
    common.u16be (static_cast<juce::uint32> (layout.channels)).u32be (static_cast<juce::uint32> (layout.frames)).u16be (static_cast<juce::uint32> (layout.bits)).extended (layout.sampleRate);
    if (compression != nullptr)
        common.id (compression).u8 (0).u8 (0); // an empty Pascal string for the name, padded

    const auto littleEndian = compression != nullptr && juce::String (compression) == "sowt";
    FileBytes sound;
    sound.u32be (soundOffset).u32be (0);
    for (juce::uint32 i = 0; i < soundOffset; ++i)
        sound.u8 (0);
    sound.append (pcmFrames (layout.channels, layout.bits, layout.frames, ! littleEndian));

    FileBytes body;
    body.id (compression != nullptr ? "AIFC" : "AIFF").chunk ("COMM", common, true).chunk ("SSND", sound, true);
    body.append (chunksAfterSound);

    FileBytes file;
    file.chunk ("FORM", body, true);
    return file;
}

/** Where a FLAC file keeps its stream information (right after "fLaC" and
    the metadata block header): the rate, channel count, sample size and
    total length, packed into bits. */
namespace flacAt
{
constexpr size_t streamInfo = 8, packedFields = streamInfo + 10; // 20 bits rate, 3 channels-1, 5 bits-1, 36 length
}

/** Rewrites the 36-bit total length of a FLAC file's stream information. */
inline void setFlacLength (FileBytes& flac, juce::uint64 frames)
{
    const auto at = flacAt::packedFields + 3;
    flac.putByte (at, static_cast<juce::uint8> ((flac.byteAt (at) & 0xf0) | ((frames >> 32) & 0x0f)));
    for (int i = 0; i < 4; ++i)
        flac.putByte (at + 1 + static_cast<size_t> (i), static_cast<juce::uint8> (frames >> (24 - 8 * i)));
}

/** Rewrites the 20-bit sample rate of a FLAC file's stream information. */
inline void setFlacSampleRate (FileBytes& flac, juce::uint32 rate)
{
    const auto at = flacAt::packedFields;
    flac.putByte (at, static_cast<juce::uint8> (rate >> 12));
    flac.putByte (at + 1, static_cast<juce::uint8> (rate >> 4));
    flac.putByte (at + 2, static_cast<juce::uint8> (((rate & 0x0f) << 4) | (flac.byteAt (at + 2) & 0x0f)));
}

/** Rewrites the 3-bit channel count of a FLAC file's stream information. */
inline void setFlacChannels (FileBytes& flac, int channels)
{
    const auto at = flacAt::packedFields + 2;
    flac.putByte (at, static_cast<juce::uint8> ((flac.byteAt (at) & 0xf1) | (((channels - 1) & 0x7) << 1)));
}

inline FileBytes readBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    FileBytes bytes;
    bytes.raw (block.getData(), block.getSize());
    return bytes;
}
} // namespace nightwell::test
