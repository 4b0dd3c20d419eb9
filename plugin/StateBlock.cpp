#include "StateBlock.h"

#include <algorithm>

namespace nightwell
{
namespace
{
constexpr juce::uint32 xmlBlockMagic = 0x21324356;

/** Counts the places where the parser may start an element: every '<' that
    does not begin a closing tag, a comment or declaration ("<!") or a
    processing instruction ("<?"). Every element the parser builds, even one
    from an entity reference, starts at one of these characters, so the count
    bounds how many elements, and how deep a nesting, the parser can reach.
    Well-formed UTF-8 never uses an ASCII byte inside a multi-byte character. */
int countElementTags (const char* text, size_t numBytes)
{
    int count = 0;

    for (size_t i = 0; i < numBytes; ++i)
    {
        if (text[i] != '<')
            continue;

        const auto next = i + 1 < numBytes ? text[i + 1] : '\0';

        if (next != '/' && next != '!' && next != '?')
            ++count;
    }

    return count;
}

/** Removes the text (and CDATA) content of an element and its descendants.
    A state tree has no place for it: the framework drops it when it builds the
    tree, and asserts in debug builds. The depth is bounded by the element
    count limit. */
void removeTextContent (juce::XmlElement& element)
{
    element.deleteAllTextElements();

    for (auto* child : element.getChildIterator())
        removeTextContent (*child);
}
} // namespace

std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != xmlBlockMagic)
        return {};

    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (length <= 0)
        return {};

    const auto numTextBytes = static_cast<size_t> (std::min (length, sizeInBytes - 8));

    // A zero byte after the text stops the decoder at its end.
    juce::HeapBlock<char> bytesOfText (numTextBytes + 1, true);
    std::copy (bytes + 8, bytes + 8 + numTextBytes, bytesOfText.get());

    // The text is decoded character by character, which writes every malformed
    // UTF-8 sequence as a well-formed character. The framework's parser steps
    // through a String by the length its lead bytes announce, so malformed text
    // copied in as it is (as juce::String::fromUTF8 does) makes it read past the
    // end of the String. The checks below look at the decoded text, since an
    // overlong sequence may decode to '<' or any other ASCII character.
    juce::String text (juce::CharPointer_UTF8 (bytesOfText.get()), numTextBytes);

    // A hexadecimal character reference ("&#x41") cut off by the end of the
    // text makes the parser step over the text's terminating zero and read on.
    // A space after an unterminated reference at the end stops it there; the
    // text is cut short anyway, so the space cannot end up in a document.
    if (text.lastIndexOfChar ('&') > text.lastIndexOfChar (';'))
        text << ' ';

    // The parser reads a document type declaration only when the text holds one
    // with exactly this spelling; the plug-in never writes one.
    if (text.contains ("<!DOCTYPE"))
        return {};

    // Nor does the plug-in write a processing instruction after the XML
    // declaration, and the parser loops for ever on one that is followed by
    // text inside an element.
    const auto start = text.trimStart();
    const auto afterDeclaration = start.startsWith ("<?xml") ? start.fromFirstOccurrenceOf ("?>", false, false) : start;
    if (afterDeclaration.contains ("<?"))
        return {};

    if (countElementTags (text.toRawUTF8(), text.getNumBytesAsUTF8()) > maxStateElements)
        return {};

    auto xml = juce::parseXML (text);

    if (xml != nullptr)
        removeTextContent (*xml);

    return xml;
}
} // namespace nightwell
