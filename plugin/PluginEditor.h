// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class PluginProcessor;

/** A fixed-size placeholder view naming the product, its version and the build.
    The plug-in reports no editor to hosts; this view exists for callers that ask
    the processor for it directly. Message thread only. */
class PluginEditor : public juce::AudioProcessorEditor
{
public:
    explicit PluginEditor (PluginProcessor& processor);
    ~PluginEditor() override;

    void paint (juce::Graphics& g) override;

    /** The line the editor shows. */
    static juce::String getDisplayText();

private:
    PluginProcessor& processorRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
