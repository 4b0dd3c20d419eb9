// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace nightwell
{
/** A picture of signals in panels stacked from top to bottom, each panel with a
    zero line, time ticks along its lower edge and any number of traces drawn
    over one another.

    Everything is drawn as opaque rectangles on whole pixels, without text or
    anti-aliasing, so the pixels depend only on the samples, never on fonts or
    on how a version of the framework smooths edges.
*/
class TracePlot
{
public:
    /** A picture width pixels wide holding numPanels panels of panelHeight pixels. */
    TracePlot (int width, int numPanels, int panelHeight);

    /** Marks every samplesPerTick-th sample of the numSamples shown in a panel with a
        tick on its lower edge, and every ticksPerLongTick-th tick with a longer one. */
    void drawTimeTicks (int panel, int numSamples, int samplesPerTick, int ticksPerLongTick);

    /** Draws numSamples samples across the panel's full width, the panel's half
        height standing for fullScale. A column showing several samples spans
        their range; between samples the line runs straight, so a jump from one
        sample to the next shows as a vertical stroke. Later traces cover earlier ones. */
    void drawTrace (int panel, const float* samples, int numSamples, juce::Colour colour, float fullScale = 1.0f);

    const juce::Image& getImage() const noexcept { return image; }

    /** The colours the guide names: the input, the plain tap, the signal the
        tracking read-out may fall behind to (the tap Depth later), the output. */
    static const juce::Colour inputColour;
    static const juce::Colour tapColour;
    static const juce::Colour boundColour;
    static const juce::Colour outputColour;

private:
    juce::Rectangle<int> panelArea (int panel) const;

    static constexpr int margin = 6;
    static constexpr int gap = 6;

    juce::Image image;
    int panelHeight;
};
} // namespace nightwell
