// SPDX-License-Identifier: GPL-3.0-or-later
#include "StateBlock.h"

#include "BypassTrailer.h"
#include "PluginIdentity.h"

#include <algorithm>
#include <limits>

namespace nightwell
{
namespace
{
// Turns a saved block into XML, or null when a check fails. The block holds this magic number, a
// text length, both little-endian, then the text. readStateDocument adds the root name check, and
// isRestorableState runs the same path on the part its trailer reader reports as the document.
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

    // A stored length of 0x80000000 or more turns negative in the cast and is refused here.
    if (length <= 0)
        return {};

    // An overlong length is cut to the bytes present: 500 in a 108-byte block gives 100.
    const auto numTextBytes = static_cast<size_t> (std::min (length, sizeInBytes - 8));
    const auto check = checkStateDocument ({ bytes + 8, numTextBytes });

    if (! check.accepted())
        return {};

    return juce::parseXML (juce::String::fromUTF8 (check.markup.data(), static_cast<int> (check.markup.size())));
}

std::unique_ptr<juce::XmlElement> readStateDocument (const void* data, int sizeInBytes)
{
    auto xml = readStateBlock (data, sizeInBytes);

    // The parameter tree's type is the plug-in code (see ModelTree::stateType).
    if (xml == nullptr || xml->getTagName() != identity::pluginCode)
        return {};

    return xml;
}

bool isRestorableState (const void* data, size_t size)
{
    // The size must fit an int before the cast below.
    const auto contents = bypassTrailer::read (data, size);
    if (! contents.intact || contents.documentSize == 0
        || contents.documentSize > static_cast<size_t> (std::numeric_limits<int>::max()))
        return false;

    return readStateDocument (data, static_cast<int> (contents.documentSize)) != nullptr;
}
} // namespace nightwell
