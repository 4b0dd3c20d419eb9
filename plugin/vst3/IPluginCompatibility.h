// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The VST3 interface through which a plug-in tells hosts which older classes a
// class replaces, from the SDK where the SDK has it. The SDK copy bundled with
// JUCE 7 predates it, so there it is declared here with the SDK's own
// identifier and layout (its identifier is then defined by the factory layer).

#include "../FrameworkDifferences.h"

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>

#if NIGHTWELL_SDK_HAS_PLUGIN_COMPATIBILITY
 #include <pluginterfaces/base/iplugincompatibility.h>
#else
namespace Steinberg
{
class IPluginCompatibility : public FUnknown
{
public:
    /** Writes a UTF-8 JSON array describing the classes and the older classes
        each replaces. */
    virtual tresult PLUGIN_API getCompatibilityJSON (IBStream* stream) = 0;

    static const FUID iid;
};

DECLARE_CLASS_IID (IPluginCompatibility, 0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6)
} // namespace Steinberg

/** Factory category of a class that implements IPluginCompatibility. */
 #define kPluginCompatibilityClass "Plugin Compatibility Class"
#endif
