#include "StateStreams.h"

#include <cstdint>
#include <limits>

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
    constexpr auto limit = static_cast<size_t> (std::numeric_limits<int>::max());
    char piece[4096];
    destination.reset();

    for (;;)
    {
        const auto given = stream.read (&stream, piece, sizeof (piece));
        if (given == 0)
            return true;
        if (given < 0 || static_cast<uint64_t> (given) > sizeof (piece)
            || static_cast<size_t> (given) > limit - destination.getSize())
            return false;
        destination.append (piece, static_cast<size_t> (given));
    }
}
} // namespace nightwell::clap::stateStreams
