#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace nightwell
{
/** The most elements a state document may hold. The plug-in writes about ten;
    the limit keeps the framework's recursive XML reading and tree building far
    from the end of a host thread's stack (a thread of 1 MB survives some
    thousands of nested elements), whatever the document's shape. */
inline constexpr int maxStateElements = 256;

/** Reads the XML document out of a state block written by
    juce::AudioProcessor::copyXmlToBinary, with the same acceptance rules as
    juce::AudioProcessor::getXmlFromBinary: more than 8 bytes, the magic
    0x21324356 and a positive length N (little-endian) in the first 8 bytes,
    then min (N, sizeInBytes - 8) bytes of UTF-8 text that parse as XML.

    Unlike the framework's reader, it decodes malformed UTF-8 into well-formed
    characters and ends a character reference cut off by the end of the text
    before parsing (on either, the framework's parser reads past the end of
    the text), and it refuses, before parsing, a text the parser cannot
    be trusted with: one holding a document type declaration (whose entity
    definitions can make the parser recurse without end), a processing
    instruction after the XML declaration (which can make it loop for ever),
    or more than maxStateElements element tags. Text content is removed from
    the document it returns, since a state tree has no place for it. Null
    data, and any refused block, gives null.

    Host or message thread; allocates, so never the audio thread. */
std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes);
} // namespace nightwell
