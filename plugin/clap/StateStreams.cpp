// SPDX-License-Identifier: GPL-3.0-or-later
#include "StateStreams.h"

#include "../StateBlock.h"

#include <algorithm>
#include <cstdint>

namespace nightwell::clap::stateStreams
{
bool writeAll (const clap_ostream& stream, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);

    for (size_t written = 0; written < size;)
    {
        const auto asked = static_cast<uint64_t> (size - written);
        const auto taken = stream.write (&stream, bytes + written, asked);

        // A stream that takes nothing would be asked again forever.
        if (taken <= 0 || static_cast<uint64_t> (taken) > asked)
            return false;
        written += static_cast<size_t> (taken);
    }
    return true;
}

bool readAll (const clap_istream& stream, juce::MemoryBlock& destination)
{
    char piece[4096];
    destination.reset();

    for (;;)
    {
        // Never more than one byte beyond the bound is asked for, so a stream
        // that never ends is refused as soon as it is longer than a state.
        const auto room = maxStateBlockBytes + 1 - destination.getSize();
        const auto asked = std::min (sizeof (piece), room);
        const auto given = stream.read (&stream, piece, static_cast<uint64_t> (asked));
        if (given == 0)
            return true;
        if (given < 0 || static_cast<uint64_t> (given) > asked)
            return false;
        destination.append (piece, static_cast<size_t> (given));
        if (destination.getSize() > maxStateBlockBytes)
        {
            destination.reset();
            return false;
        }
    }
}
} // namespace nightwell::clap::stateStreams
