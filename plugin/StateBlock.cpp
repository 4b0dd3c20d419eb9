/*
 * Unwraps the XML text from a binary state block, passes it through checkStateDocument, and parses
 * the filtered markup that check returns, not the block's own text.
 */
#include "StateBlock.h"

#include <algorithm>

namespace nightwell
{
namespace
{
constexpr juce::uint32 xmlBlockMagic = 0x21324356;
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

    // A stated length of 100 in a 58-byte block gives 50, so the view stays inside the data.
    const auto numTextBytes = static_cast<size_t> (std::min (length, sizeInBytes - 8));
    const auto check = checkStateDocument ({ bytes + 8, numTextBytes });

    if (! check.accepted())
        return {};

    return juce::parseXML (juce::String::fromUTF8 (check.markup.data(), static_cast<int> (check.markup.size())));
}
} // namespace nightwell
