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
    UTF-8 never uses an ASCII byte inside a multi-byte character. */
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

    // The framework's UTF-8 decoder reads on past the end of a text that stops
    // inside a multi-byte character, so the text is decoded from a copy that
    // ends in a zero byte. This also keeps the framework's debug check for
    // invalid UTF-8 from firing on host data: a malformed sequence decodes as
    // the framework always decodes it, it just is not asserted on.
    juce::HeapBlock<char> text (numTextBytes + 1, true);
    std::copy (bytes + 8, bytes + 8 + numTextBytes, text.get());

    // The parser reads the document type declaration only when the text holds
    // one with exactly this spelling; the plug-in never writes one.
    static constexpr char declaration[] = "<!DOCTYPE";
    const char* const textBegin = text.get();
    const char* const textEnd = textBegin + numTextBytes;

    if (std::search (textBegin, textEnd, declaration, declaration + sizeof (declaration) - 1) != textEnd)
        return {};

    if (countElementTags (textBegin, numTextBytes) > maxStateElements)
        return {};

    return juce::parseXML (juce::String (juce::CharPointer_UTF8 (textBegin), juce::CharPointer_UTF8 (textEnd)));
}
} // namespace nightwell
