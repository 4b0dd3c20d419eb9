// SPDX-License-Identifier: GPL-3.0-or-later
#include "ContainerCheck.h"

#include <cmath>
#include <limits>

namespace nightwell
{
namespace
{
using Result = ContainerCheck::Result;

constexpr juce::uint32 chunkId (const char (&name)[5])
{
    return (static_cast<juce::uint32> (static_cast<unsigned char> (name[0])) << 24)
         | (static_cast<juce::uint32> (static_cast<unsigned char> (name[1])) << 16)
         | (static_cast<juce::uint32> (static_cast<unsigned char> (name[2])) << 8)
         | static_cast<juce::uint32> (static_cast<unsigned char> (name[3]));
}

/** Fixed-size fields at absolute places in a stream. A field that the stream
    does not hold in full reads as zero, as it does in the framework's readers. */
class Fields
{
public:
    explicit Fields (juce::InputStream& streamToRead)
        : stream (streamToRead), size (juce::jmax<juce::int64> (0, streamToRead.getTotalLength()))
    {
    }

    juce::int64 getSize() const noexcept { return size; }

    juce::uint32 id (juce::int64 position) { return bigEndian (position, 4); }
    juce::uint32 u16le (juce::int64 position) { return littleEndian (position, 2); }
    juce::uint32 u32le (juce::int64 position) { return littleEndian (position, 4); }
    juce::uint32 u16be (juce::int64 position) { return bigEndian (position, 2); }
    juce::uint32 u32be (juce::int64 position) { return bigEndian (position, 4); }

    juce::int64 i64le (juce::int64 position)
    {
        return static_cast<juce::int64> (static_cast<juce::uint64> (u32le (position))
                                         | static_cast<juce::uint64> (u32le (position + 4)) << 32);
    }

    /** An 80-bit IEEE 754 extended value, big-endian, as AIFF stores its rate. */
    double extended (juce::int64 position)
    {
        unsigned char bytes[10] = {};
        if (! fill (position, bytes, 10))
            return 0.0;

        const auto exponent = ((bytes[0] & 0x7f) << 8) | bytes[1];
        juce::uint64 mantissa = 0;
        for (int i = 2; i < 10; ++i)
            mantissa = (mantissa << 8) | bytes[i];

        if (exponent == 0x7fff)
            return std::numeric_limits<double>::infinity();

        const auto magnitude = std::ldexp (static_cast<double> (mantissa), exponent - 16383 - 63);
        return (bytes[0] & 0x80) != 0 ? -magnitude : magnitude;
    }

private:
    bool fill (juce::int64 position, unsigned char* destination, int numBytes)
    {
        return position >= 0 && numBytes <= size - position && stream.setPosition (position)
            && stream.read (destination, numBytes) == numBytes;
    }

    juce::uint32 bigEndian (juce::int64 position, int numBytes)
    {
        unsigned char bytes[4] = {};
        juce::uint32 value = 0;
        if (fill (position, bytes, numBytes))
            for (int i = 0; i < numBytes; ++i)
                value = (value << 8) | bytes[i];
        return value;
    }

    juce::uint32 littleEndian (juce::int64 position, int numBytes)
    {
        unsigned char bytes[4] = {};
        juce::uint32 value = 0;
        if (fill (position, bytes, numBytes))
            for (int i = numBytes; --i >= 0;)
                value = (value << 8) | bytes[i];
        return value;
    }

    juce::InputStream& stream;
    const juce::int64 size;
};

juce::String nameOf (juce::uint32 id)
{
    juce::String name;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const auto c = static_cast<char> ((id >> shift) & 0xff);
        if (c < 0x20 || c > 0x7e)
            return "0x" + juce::String::toHexString (static_cast<juce::int64> (id)).paddedLeft ('0', 8);
        name += juce::String::charToString (static_cast<juce::juce_wchar> (c));
    }
    return "'" + name + "'";
}

Result fault (const juce::String& description)
{
    Result result;
    result.fault = description;
    return result;
}

Result pastTheEnd (juce::uint32 id, juce::int64 claimed, juce::int64 held)
{
    return fault ("the file is damaged: its " + nameOf (id) + " chunk claims " + juce::String (claimed)
                  + " bytes but only " + juce::String (held) + " follow it");
}

Result truncated (juce::int64 claimed, juce::int64 held)
{
    auto result = fault ("the file is truncated: its audio data chunk claims " + juce::String (claimed)
                         + " bytes but only " + juce::String (held) + " follow it");
    result.truncated = true;
    return result;
}

Result tooLarge (juce::uint32 id, juce::int64 claimed)
{
    return fault ("the file is damaged: its " + nameOf (id) + " chunk claims " + juce::String (claimed)
                  + " bytes, far more than any audio file's metadata");
}

template <size_t n>
bool isOneOf (juce::uint32 id, const juce::uint32 (&ids)[n])
{
    for (auto candidate : ids)
        if (candidate == id)
            return true;
    return false;
}

// Chunks the framework's readers copy into memory, whole or in pieces.
constexpr juce::uint32 wavMetadataChunks[] = { chunkId ("bext"), chunkId ("smpl"), chunkId ("inst"), chunkId ("INST"),
                                               chunkId ("cue "), chunkId ("axml"), chunkId ("iXML"), chunkId ("Trkn"),
                                               chunkId ("LIST") };
constexpr juce::uint32 aiffMetadataChunks[] = { chunkId ("INST"), chunkId ("cate"), chunkId ("MARK"), chunkId ("COMT") };

Result checkWav (Fields& in)
{
    Result result;
    const auto size = in.getSize();
    const auto magic = in.id (0);
    const auto isRF64 = magic == chunkId ("RF64");

    if ((! isRF64 && magic != chunkId ("RIFF")) || in.id (8) != chunkId ("WAVE"))
        return result;

    // The reader walks up to the end the RIFF header (or for RF64 the ds64
    // chunk) gives, and stops early where the file ends.
    juce::uint64 end = 0;
    juce::int64 position = 12;
    juce::int64 rf64DataLength = 0;

    if (isRF64)
    {
        const juce::int64 length = in.u32le (16);
        if (in.id (12) != chunkId ("ds64") || length < 28)
            return result; // the reader finds no chunks at all and refuses the file
        if (length > size - 20)
            return pastTheEnd (chunkId ("ds64"), length, size - 20);

        end = static_cast<juce::uint64> (in.i64le (20)) + 8;
        rf64DataLength = in.i64le (28);
        position = 20 + length + (length & 1);
    }
    else
    {
        end = static_cast<juce::uint64> (in.u32le (4)) + 8;
    }

    bool seenFormat = false, seenData = false;

    while (static_cast<juce::uint64> (position) < end && position + 8 <= size)
    {
        const auto type = in.id (position);
        juce::int64 length = in.u32le (position + 4);
        const auto body = position + 8;

        if (type == chunkId ("data"))
        {
            if (isRF64 && rf64DataLength > 0)
                length = rf64DataLength;
            if (seenData)
                return fault ("the file is damaged: it has more than one audio data chunk");
            if (! seenFormat)
                return fault ("the file is damaged: its audio data comes before its format chunk");
            if (length > size - body)
                return truncated (length, size - body);
            seenData = true;
        }
        else
        {
            if (length > size - body)
                return pastTheEnd (type, length, size - body);

            if (type == chunkId ("fmt "))
            {
                if (seenFormat)
                    return fault ("the file is damaged: it has more than one format chunk");
                seenFormat = true;

                // Anything else is handed on to decoders beyond the ones named.
                const auto tag = in.u16le (body);
                if (tag != 1 && tag != 3 && tag != 0xfffe)
                    return fault ("unsupported WAV encoding (format tag 0x" + juce::String::toHexString (static_cast<int> (tag))
                                  + "): only PCM and floating-point data can be read");

                result.numChannels = static_cast<int> (in.u16le (body + 2));
                result.sampleRate = static_cast<double> (in.u32le (body + 4));
            }
            else if (isOneOf (type, wavMetadataChunks) && length > ContainerCheck::largestMetadataChunk)
            {
                return tooLarge (type, length);
            }
        }

        position = body + length + (length & 1);
    }

    return result;
}

Result checkAiff (Fields& in)
{
    Result result;
    const auto size = in.getSize();
    const auto kind = in.id (8);

    if (in.id (0) != chunkId ("FORM") || (kind != chunkId ("AIFF") && kind != chunkId ("AIFC")))
        return result;

    // The reader takes the FORM size as a signed number.
    const auto end = 8 + static_cast<juce::int64> (static_cast<juce::int32> (in.u32be (4)));
    juce::int64 position = 12;
    bool seenVersion = false, seenCommon = false, seenSound = false;
    juce::int64 frames = 0, bytesPerFrame = 0;

    while (position < end && position + 8 <= size)
    {
        const auto type = in.id (position);
        const juce::int64 length = in.u32be (position + 4);
        const auto body = position + 8;

        if (length > size - body)
            return type == chunkId ("SSND") ? truncated (length, size - body) : pastTheEnd (type, length, size - body);

        if (type == chunkId ("FVER"))
        {
            seenVersion = true;
            const auto version = in.u32be (body);
            if (version != 0 && version != 0xa2805140)
                break; // the reader stops here
        }
        else if (type == chunkId ("COMM"))
        {
            if (seenCommon)
                return fault ("the file is damaged: it has more than one COMM chunk");
            seenCommon = true;

            // Read as the framework's reader reads them: signed 16-bit counts
            // widened to unsigned, the frame count signed.
            const auto channels = static_cast<juce::uint32> (static_cast<juce::int16> (in.u16be (body)));
            const auto bits = static_cast<juce::uint32> (static_cast<juce::int16> (in.u16be (body + 6)));
            frames = static_cast<juce::int32> (in.u32be (body + 2));
            bytesPerFrame = static_cast<int> ((channels * bits) >> 3);

            result.numChannels = static_cast<juce::int16> (in.u16be (body));
            result.sampleRate = in.extended (body + 8);

            if (length > 18)
            {
                const auto compression = in.id (body + 18);
                if (compression != chunkId ("NONE") && compression != chunkId ("twos") && compression != chunkId ("sowt")
                    && compression != chunkId ("fl32") && compression != chunkId ("FL32"))
                    return fault ("unsupported AIFF-C compression " + nameOf (compression)
                                  + ": only uncompressed and 32-bit floating-point data can be read");
            }
        }
        else if (type == chunkId ("SSND"))
        {
            if (seenSound)
                return fault ("the file is damaged: it has more than one sound data chunk");
            if (! seenCommon)
                return fault ("the file's sound data comes before its COMM chunk, which this reader cannot follow");
            seenSound = true;

            // The reader starts the samples the offset after the chunk's
            // eight-byte preamble and takes the smaller of COMM's frame count
            // and the chunk's size in frames (the preamble included).
            const auto offset = static_cast<juce::int32> (in.u32be (body));
            const auto dataStart = body + 8 + static_cast<juce::int64> (offset);
            if (offset < 0 || dataStart > body + length)
                return fault ("the file is damaged: its sound data offset points outside the sound data chunk");

            if (bytesPerFrame > 0)
            {
                const auto readable = juce::jmin (frames, length / bytesPerFrame);
                const auto held = (body + length - dataStart) / bytesPerFrame;
                if (readable > held)
                {
                    auto result = fault ("the file is truncated: its COMM chunk promises " + juce::String (frames)
                                         + " sample frames but its sound data chunk holds " + juce::String (held));
                    result.truncated = true;
                    return result;
                }
            }
        }
        else if (isOneOf (type, aiffMetadataChunks))
        {
            if (length > ContainerCheck::largestMetadataChunk)
                return tooLarge (type, length);

            // The reader takes as many markers or comments as the count says,
            // reading on past the chunk and the file, so a chunk of a few bytes
            // could keep it busy for seconds; each entry takes eight bytes at
            // least, so the count must fit the chunk.
            if (type == chunkId ("MARK") || type == chunkId ("COMT"))
            {
                const juce::int64 count = in.u16be (body);
                const auto room = juce::jmax<juce::int64> (0, length - 2) / 8;
                if (count > room)
                    return fault ("the file is damaged: its " + nameOf (type) + " chunk counts " + juce::String (count)
                                  + " entries but has room for " + juce::String (room));
            }
        }
        else if ((seenVersion && seenSound && seenCommon) || body >= size)
        {
            break; // where the reader stops at an unknown chunk
        }

        const auto chunkEnd = body + length;
        position = chunkEnd + (chunkEnd & 1);
    }

    // Without a sound data chunk the reader would read from a place it never set.
    if (seenCommon && ! seenSound && frames > 0)
        return fault ("the file is damaged: its COMM chunk promises " + juce::String (frames)
                      + " sample frames but it has no sound data chunk");

    return result;
}
Result checkFlac (Fields& in)
{
    // An ID3v2 tag may come first: ten bytes of header, a size in 7-bit
    // bytes, and ten more bytes of footer when its flags say so.
    juce::int64 start = 0;
    if ((in.id (0) >> 8) == (chunkId ("ID3 ") >> 8))
    {
        const auto size = in.u32be (6);
        start = 10 + ((size >> 24 & 0x7f) << 21 | (size >> 16 & 0x7f) << 14 | (size >> 8 & 0x7f) << 7 | (size & 0x7f))
              + ((in.id (4) >> 16 & 0x10) != 0 ? 10 : 0);
    }

    // The stream information block comes first: its 36-bit length starts in
    // the low four bits of its fourteenth byte.
    if (in.id (start) != chunkId ("fLaC") || (in.id (start + 4) & 0x7f000000) != 0)
        return {};

    const auto frames = static_cast<juce::int64> (in.id (start + 8 + 13) >> 24 & 0x0f) << 32 | in.u32be (start + 8 + 14);
    if (frames > static_cast<juce::int64> (std::numeric_limits<juce::uint32>::max()))
        return fault ("its stream information claims " + juce::String (frames)
                      + " sample frames, more than the FLAC reader can count");
    return {};
}
} // namespace

ContainerCheck::Result ContainerCheck::check (juce::InputStream& stream, Container container)
{
    Fields fields (stream);

    switch (container)
    {
        case Container::wav: return checkWav (fields);
        case Container::aiff: return checkAiff (fields);
        case Container::flac: return checkFlac (fields);
    }
    return {};
}
} // namespace nightwell
