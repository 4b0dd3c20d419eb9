// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginEditor.h"

#include "PluginIdentity.h"
#include "PluginProcessor.h"

namespace
{
#if JUCE_DEBUG
// Paints one centred line of text on a plain background. Each repaint calls getDisplayText, which
// joins the shared identity constants with the configuration name picked here at compile time.
constexpr const char* buildConfiguration = "Debug";
#else
constexpr const char* buildConfiguration = "Release";
#endif
} // namespace

PluginEditor::PluginEditor (PluginProcessor& processor)
    : AudioProcessorEditor (processor), processorRef (processor)
{
    juce::ignoreUnused (processorRef);
    setSize (400, 300);
}

PluginEditor::~PluginEditor() = default;

juce::String PluginEditor::getDisplayText()
{
    // Starting from a juce::String makes each + a string concatenation; two plain char pointers
    // cannot be added.
    return juce::String ("Hello from ") + nightwell::identity::productName
         + " v" + nightwell::identity::versionString
         + " running in " + buildConfiguration;
}

void PluginEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    g.setColour (juce::Colours::white);
    g.setFont (16.0f);

    // The box is at most 150 high, so in the 300-high editor the line centres at y = 75.
    const juce::Rectangle<float> textArea (0.0f, 0.0f,
                                           static_cast<float> (getWidth()),
                                           static_cast<float> (juce::jmin (getHeight(), 150)));
    g.drawText (getDisplayText(), textArea, juce::Justification::centred, false);
}
