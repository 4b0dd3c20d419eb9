// SPDX-License-Identifier: GPL-3.0-or-later
#include "TracePlot.h"

#include <cmath>

namespace nightwell
{
namespace
{
const juce::Colour background (0xff101216);
const juce::Colour panelBackground (0xff1c1f26);
const juce::Colour zeroLine (0xff3a3f4a);
const juce::Colour tick (0xff6a7080);

/** The signal between samples, joined by straight lines, at a fractional
    sample position inside the signal. */
float valueAt (const float* samples, int numSamples, double position)
{
    // The clamp also catches a position that rounding has pushed just past the last sample.
    // numSamples must be at least 1.
    const auto index = juce::jlimit (0, numSamples - 1, static_cast<int> (std::floor (position)));
    if (index + 1 >= numSamples)
        return samples[index];

    // Position 2.25 gives sample 2 plus a quarter of the step to sample 3.
    const auto fraction = static_cast<float> (position - index);
    return samples[index] + fraction * (samples[index + 1] - samples[index]);
}
} // namespace

const juce::Colour TracePlot::inputColour (0xff9aa0aa);
const juce::Colour TracePlot::tapColour (0xff4f9fe8);
const juce::Colour TracePlot::boundColour (0xff34597d);
const juce::Colour TracePlot::outputColour (0xfff9a65f);

TracePlot::TracePlot (int width, int numPanels, int height)
    : image (juce::Image::RGB, width, 2 * margin + numPanels * height + (numPanels - 1) * gap, false),
      panelHeight (height)
{
    // The image is created without clearing, so this fill must cover all of it. The initialiser
    // above uses the height argument because image is declared, and so initialised, before
    // panelHeight.
    juce::Graphics g (image);
    g.fillAll (background);

    for (int panel = 0; panel < numPanels; ++panel)
    {
        const auto area = panelArea (panel);
        g.setColour (panelBackground);
        g.fillRect (area);
        g.setColour (zeroLine);
        g.fillRect (area.getX(), area.getCentreY(), area.getWidth(), 1);
    }
}

juce::Rectangle<int> TracePlot::panelArea (int panel) const
{
    // With panels 130 pixels high, panel 1 starts at 6 + 136 = 142. The panel number is not
    // checked.
    return { margin, margin + panel * (panelHeight + gap), image.getWidth() - 2 * margin, panelHeight };
}

void TracePlot::drawTimeTicks (int panel, int numSamples, int samplesPerTick, int ticksPerLongTick)
{
    const auto area = panelArea (panel);
    juce::Graphics g (image);
    g.setColour (tick);

    // Both sample counts must be positive: samplesPerTick lets the loop end and numSamples is the
    // divisor below. The 64-bit product cannot overflow on long signals.
    for (int n = 0; static_cast<juce::int64> (n) * samplesPerTick <= numSamples; ++n)
    {
        // Multiplying before dividing keeps the precision. In a panel 948 wide, sample 480 of 1920
        // lands 236 columns in, and sample 1920 on the last column, 947.
        const auto x = area.getX() + static_cast<int> (static_cast<juce::int64> (n) * samplesPerTick * (area.getWidth() - 1) / numSamples);
        const auto length = n % ticksPerLongTick == 0 ? 8 : 4;
        g.fillRect (x, area.getBottom() - length, 1, length);
    }
}

void TracePlot::drawTrace (int panel, const float* samples, int numSamples, juce::Colour colour, float fullScale)
{
    if (numSamples <= 0)
        return;

    const auto area = panelArea (panel);
    const auto width = area.getWidth();
    // The 2 pixels held back keep a full-scale stroke, with its extra thickness, inside the panel.
    const auto halfHeight = static_cast<float> (area.getHeight() / 2 - 2);
    const auto centre = area.getCentreY();

    // Rows count downwards, so a higher value gives a smaller row. Values beyond fullScale are
    // drawn at the edge and do not spill into the next panel.
    const auto rowOf = [&] (float value) {
        const auto clipped = juce::jlimit (-1.0f, 1.0f, value / fullScale);
        return centre - static_cast<int> (std::lround (clipped * halfHeight));
    };

    juce::Graphics g (image);
    g.setColour (colour);

    // Column x covers the sample positions from x to x + 1 times the samples per
    // column; the line through them reaches its extremes at the column's edges
    // or at a sample inside it.
    const auto samplesPerColumn = static_cast<double> (numSamples - 1) / static_cast<double> (width);

    for (int x = 0; x < width; ++x)
    {
        // Each column starts at the position where the one before it ended, so neighbouring
        // strokes meet and a steep trace has no gaps.
        const auto start = x * samplesPerColumn;
        const auto end = (x + 1) * samplesPerColumn;
        auto low = juce::jmin (valueAt (samples, numSamples, start), valueAt (samples, numSamples, end));
        auto high = juce::jmax (valueAt (samples, numSamples, start), valueAt (samples, numSamples, end));

        // The edges are already in low and high, so only whole samples between them remain. With
        // 1920 samples on 948 columns, column 0 runs from 0 to about 2.02 and takes in samples 0,
        // 1 and 2.
        for (auto index = static_cast<int> (std::ceil (start)); index < end && index < numSamples; ++index)
        {
            low = juce::jmin (low, samples[index]);
            high = juce::jmax (high, samples[index]);
        }

        // Two pixels thick, so a flat stretch stays visible beside the zero line.
        const auto top = rowOf (high) - 1;
        // The bottom row is exclusive: a flat stretch on row r fills r - 1 and r.
        const auto bottom = rowOf (low) + 1;
        g.fillRect (area.getX() + x, top, 1, bottom - top);
    }
}
} // namespace nightwell
