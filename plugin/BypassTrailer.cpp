// SPDX-License-Identifier: GPL-3.0-or-later
#include "BypassTrailer.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstring>

namespace nightwell::bypassTrailer
{
namespace
{
constexpr char name[] = "JUCEPrivateData";
// The array's size counts its closing zero byte; taking that off leaves 15, the length written
// into the block.
constexpr size_t nameSize = sizeof (name) - 1;
constexpr size_t numberSize = sizeof (juce::uint64);

/** The private tree exactly as the framework writes it for this bypass. Only
    these bytes are read back: the framework's general tree reader would
    follow sizes and nesting taken from the data itself. */
juce::MemoryBlock privateTree (bool bypassed)
{
    juce::ValueTree tree (name);
    tree.setProperty ("Bypass", bypassed, nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}
} // namespace

void append (juce::MemoryBlock& state, bool bypassed)
{
    const auto tree = privateTree (bypassed);
    juce::MemoryOutputStream out;
    out.writeInt64 (0);
    out.write (tree.getData(), tree.getSize());
    // Counts the tree alone, not the eight zero bytes before it, because read() subtracts those
    // separately.
    out.writeInt64 (static_cast<juce::int64> (tree.getSize()));
    out.write (name, nameSize);
    state.append (out.getData(), out.getDataSize());
}

Contents read (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    // The size test comes before the comparison, which in a shorter block would start ahead of the
    // data.
    if (bytes == nullptr || size < 2 * numberSize + nameSize || std::memcmp (bytes + size - nameSize, name, nameSize) != 0)
        return { true, size, false };

    const Contents malformed { false, 0, false };
    const auto room = size - nameSize - 2 * numberSize;
    // The number is unsigned and is checked against room first, so the subtraction below cannot
    // wrap round. With 131 bytes, room is 100; a tree size of 30 puts the document in bytes 0 to
    // 69, the zeros at 70 and the tree at 78.
    const auto treeSize = juce::ByteOrder::littleEndianInt64 (bytes + size - nameSize - numberSize);
    if (treeSize > room)
        return malformed;

    const auto documentSize = static_cast<size_t> (room - treeSize);
    if (juce::ByteOrder::littleEndianInt64 (bytes + documentSize) != 0)
        return malformed;

    if (treeSize == 0)
        return { true, documentSize, false };

    const auto* tree = bytes + documentSize + numberSize;
    // Both possible trees are rebuilt and compared whole, length included, so a single differing
    // byte makes the block malformed.
    for (const auto bypassed : { false, true })
        if (privateTree (bypassed).matches (tree, static_cast<size_t> (treeSize)))
            return { true, documentSize, bypassed };

    return malformed;
}
} // namespace nightwell::bypassTrailer
