// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace nightwell::lv2
{
/** The Turtle files that describe the LV2 plug-in to hosts, written from a
    processor: each parameter's identifier, name, range and default come from
    the processor's own parameters, and its unit (LV2 units extension) from
    the parameter definitions (getParameterUnit), so the description cannot
    drift from them. */
struct Lv2Description
{
    /** manifest.ttl: the URI, the binary and the file with the rest. */
    static juce::String manifest (const juce::String& binaryFileName);

    /** The plug-in's ports, features and identity. An empty string, with a
        reason in error, when a parameter cannot be an LV2 control port (its
        identifier is not a valid symbol) or the processor does not have the
        parameters the port layout expects. */
    static juce::String plugin (juce::AudioProcessor& processor, juce::String& error);

    /** The name of the file plugin() is written to. */
    static constexpr const char* pluginFileName = "Nightwell.ttl";
};
} // namespace nightwell::lv2
