// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace nightwell
{
/** The host's bypass behind the processor's state document, in the shape the
    framework's VST3 wrapper writes it: eight zero bytes, the framework's
    binary tree "JUCEPrivateData" holding the one property "Bypass", that
    tree's size as a little-endian 64-bit number, and the 15 characters
    "JUCEPrivateData" that end the block. A CLAP state and a VST3 component
    state of the same settings are then the same bytes, and either format
    reads the other's bypass. The document in front keeps its own framing
    and is never looked into here.

    The framework's VST3 wrapper reads this trailer with sizes, counts and
    nesting taken from the data; a block is handed to it only when read()
    finds the trailer intact, or none.

    Main thread; allocates. */
namespace bypassTrailer
{
/** Appends the trailer for this bypass to a state document. */
void append (juce::MemoryBlock& state, bool bypassed);

/** What a state block holds, read from its end. */
struct Contents
{
    /** False when the block ends with the trailer's name but what stands in
        front of it is not a trailer this plug-in writes: sizes that do not
        fit the block, no zero bytes in their place, or a private tree other
        than the bypass alone. Such a block is refused as a whole. */
    bool intact = true;

    /** The bytes of the state document, from the block's start. */
    size_t documentSize = 0;

    /** Off when the block has no trailer (a state saved before the bypass
        was, or the processor's document alone) or an empty private part. */
    bool bypassed = false;
};

Contents read (const void* data, size_t size);
} // namespace bypassTrailer
} // namespace nightwell
