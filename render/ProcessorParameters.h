// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class PluginProcessor;

namespace nightwell
{
/** The processor's parameter with this identifier, as a host sees it, or
    nullptr when it has none. */
juce::RangedAudioParameter* findParameter (PluginProcessor& processor, const juce::String& id);
} // namespace nightwell
