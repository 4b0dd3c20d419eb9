// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "StateDocumentGate.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace nightwell
{
/** The most bytes a state block may hold: the wrapper, the longest document
    that is read and the host bypass behind it fit with room to spare. A host
    stream that gives more is refused without reading it further. */
inline constexpr size_t maxStateBlockBytes = maxStateDocumentBytes + 64 * 1024;

/** Reads the XML document out of a state block written by
    juce::AudioProcessor::copyXmlToBinary, with the block rules of
    juce::AudioProcessor::getXmlFromBinary: more than 8 bytes, the magic
    0x21324356 and a positive length N (little-endian) in the first 8 bytes,
    then min (N, sizeInBytes - 8) bytes of UTF-8 text.

    Unlike the framework's reader, it hands the text to the framework's XML
    parser only when checkStateDocument accepts it, and then only the element
    tags it found: the parser never sees malformed UTF-8, a document type
    declaration, a processing instruction, an incomplete reference or a text
    it could read past the end of. Null data, and any refused block, gives null.

    Host or message thread; allocates, so never the audio thread. */
std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes);

/** The state document of a block that the processor restores: what
    readStateBlock reads, when its root element names the parameter tree's
    type ("Nw01") exactly, letter case included. Null for a block the
    processor refuses. Nothing is applied. Host or message thread; allocates. */
std::unique_ptr<juce::XmlElement> readStateDocument (const void* data, int sizeInBytes);

/** Whether a whole state block as the VST3 and the CLAP store it (the
    processor's block, then the host's bypass in the framework's trailer, see
    BypassTrailer.h) is restored as a whole: the trailer intact or absent,
    and a document in front of it that readStateDocument accepts. A block
    that is a trailer alone is refused. Nothing is applied. Host or message
    thread; allocates. */
bool isRestorableState (const void* data, size_t size);
} // namespace nightwell
