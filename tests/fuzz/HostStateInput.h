// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The input format the host-state fuzzers share (their seeds are one corpus):
// the first byte chooses how many bytes each read of the host's stream gives,
// the second what the stream reports as its size (the VST3's ISizeableStream;
// the CLAP's streams report none), and the rest is the state block.

#include <cstddef>
#include <cstdint>

namespace nightwell::fuzz
{
struct HostStateInput
{
    /** The most bytes one read gives; 0: all that is asked for. */
    int32_t piece = 0;
    /** 0 none, 1 the true size, 2 half of it, 3 twice it, 4 junk. */
    int sizeMode = 0;
    const std::uint8_t* block = nullptr;
    std::size_t blockSize = 0;
};

inline constexpr int32_t readPieces[] = { 0, 1, 3, 7, 17, 64, 300, 4096 };
inline constexpr int numSizeModes = 5;

inline bool splitHostStateInput (const std::uint8_t* data, std::size_t size, HostStateInput& input)
{
    if (size < 2)
        return false;
    input.piece = readPieces[data[0] % (sizeof (readPieces) / sizeof (readPieces[0]))];
    input.sizeMode = data[1] % numSizeModes;
    input.block = data + 2;
    input.blockSize = size - 2;
    return true;
}
} // namespace nightwell::fuzz
