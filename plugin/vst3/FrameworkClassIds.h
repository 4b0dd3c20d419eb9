// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Class and interface identifiers that the framework's VST3 client derives from
// the plug-in's manufacturer and plug-in codes (the same words in JUCE 7 and 8).

#include "../PluginIdentity.h"

#include <pluginterfaces/base/funknown.h>

namespace nightwell::vst3
{
/** A four-character code as the big-endian word the identifiers hold. */
constexpr Steinberg::uint32 fourCharWord (const char* code)
{
    return (static_cast<Steinberg::uint32> (static_cast<unsigned char> (code[0])) << 24)
         | (static_cast<Steinberg::uint32> (static_cast<unsigned char> (code[1])) << 16)
         | (static_cast<Steinberg::uint32> (static_cast<unsigned char> (code[2])) << 8)
         | static_cast<Steinberg::uint32> (static_cast<unsigned char> (code[3]));
}

inline constexpr Steinberg::uint32 manufacturerWord = fourCharWord (identity::manufacturerCode);
inline constexpr Steinberg::uint32 pluginWord = fourCharWord (identity::pluginCode);

static_assert (manufacturerWord == 0x4B6D6F72u && pluginWord == 0x4E773031u);

/** The interface through which the framework's edit controller, once
    connected, asks the component's connection point for the framework's
    processor object. That object answers no interface at all (its
    queryInterface asserts), so it is handed on as it is. */
inline const Steinberg::TUID frameworkProcessorBridgeId = INLINE_UID (0x0101ABAB, 0xABCDEF01, manufacturerWord, pluginWord);
} // namespace nightwell::vst3
