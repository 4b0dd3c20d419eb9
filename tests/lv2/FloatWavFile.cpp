// SPDX-License-Identifier: GPL-3.0-or-later
#include "FloatWavFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace nightwell::test
{
namespace
{
// Turns channels of float samples into a WAV file and back. Writing builds the whole file in
// memory, with one fmt and one data chunk, before it goes to disk; reading loads the whole file,
// walks its chunks to find those two, checks the format and then separates the interleaved
// samples. Reads of header fields and samples go through get(), which throws rather than run past
// the end.
constexpr uint16_t formatFloat = 3;
constexpr uint16_t formatExtensible = 0xFFFE;

template <typename T>
void put (std::string& out, T value)
{
    char bytes[sizeof (T)];
    std::memcpy (bytes, &value, sizeof (T)); // the WAV fields are little-endian, as this machine
    out.append (bytes, sizeof (T));
}

template <typename T>
T get (const std::string& in, size_t offset)
{
    // The check covers the whole value: four bytes at offset 10 need a string of at least 14.
    if (offset + sizeof (T) > in.size())
        throw std::runtime_error ("WAV file cut short");
    T value;
    std::memcpy (&value, in.data() + offset, sizeof (T));
    return value;
}
} // namespace

void FloatWavFile::write (const std::string& path) const
{
    const auto numChannels = static_cast<uint16_t> (channels.size());
    const auto frames = channels.empty() ? size_t() : channels[0].size();

    std::string data;
    // Samples are interleaved frame by frame. The first channel sets the length, and at() throws
    // if another one is shorter.
    for (size_t i = 0; i < frames; ++i)
        for (const auto& channel : channels)
            put (data, channel.at (i));

    std::string file = "RIFF";
    // The RIFF size leaves out its own 8 bytes and counts WAVE, the fmt header and body, the data
    // header and the samples. For 100 stereo frames that is 36 + 800 = 836, in a file of 844
    // bytes.
    put (file, static_cast<uint32_t> (4 + 8 + 16 + 8 + data.size()));
    file += "WAVEfmt ";
    put (file, uint32_t { 16 });
    put (file, formatFloat);
    put (file, numChannels);
    put (file, static_cast<uint32_t> (sampleRate));
    put (file, static_cast<uint32_t> (sampleRate) * 4u * numChannels);
    put (file, static_cast<uint16_t> (4 * numChannels));
    put (file, uint16_t { 32 });
    file += "data";
    put (file, static_cast<uint32_t> (data.size()));
    file += data;

    std::ofstream out (path, std::ios::binary);
    out.write (file.data(), static_cast<std::streamsize> (file.size()));
    if (! out)
        throw std::runtime_error ("cannot write " + path);
}

FloatWavFile FloatWavFile::read (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    const std::string blob ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    // A file that could not be opened gives an empty blob and ends here too.
    if (blob.size() < 12 || blob.compare (0, 4, "RIFF") != 0 || blob.compare (8, 4, "WAVE") != 0)
        throw std::runtime_error (path + " is not a WAV file");

    size_t position = 12, fmt = 0, data = 0, dataSize = 0;
    while (position + 8 <= blob.size())
    {
        const auto size = get<uint32_t> (blob, position + 4);
        if (blob.compare (position, 4, "fmt ") == 0)
            fmt = position + 8;
        else if (blob.compare (position, 4, "data") == 0)
            data = position + 8, dataSize = std::min<size_t> (size, blob.size() - position - 8);
        // Chunks start at even offsets: one of 5 bytes takes 8 + 5 + 1 = 14.
        position += 8 + size + (size & 1);
    }
    // Zero can mean "not found", since no chunk body starts before offset 20.
    if (fmt == 0 || data == 0)
        throw std::runtime_error (path + " has no fmt or data chunk");

    auto format = get<uint16_t> (blob, fmt);
    if (format == formatExtensible)
        format = get<uint16_t> (blob, fmt + 24);
    const auto numChannels = get<uint16_t> (blob, fmt + 2);
    const auto bits = get<uint16_t> (blob, fmt + 14);
    if (format != formatFloat || bits != 32 || numChannels == 0)
        throw std::runtime_error (path + " is not a 32-bit float WAV file");

    FloatWavFile wav;
    wav.sampleRate = static_cast<int> (get<uint32_t> (blob, fmt + 4));
    // The division drops an incomplete last frame: 803 bytes of stereo give 100 frames.
    const auto frames = dataSize / (4u * numChannels);
    wav.channels.assign (numChannels, std::vector<float> (frames));
    // The right sample of stereo frame 3 lies at (3 * 2 + 1) * 4 = 28 bytes into the data.
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < numChannels; ++c)
            wav.channels[c][i] = get<float> (blob, data + (i * numChannels + c) * 4);
    return wav;
}
} // namespace nightwell::test
