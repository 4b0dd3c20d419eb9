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
} // namespace nightwell
