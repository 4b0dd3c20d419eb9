// SPDX-License-Identifier: GPL-3.0-or-later
#include "WaveformImage.h"

namespace nightwell
{
namespace
{
// Draws channel 0 only. totalSamples is the length of the shared time axis, not of this buffer, so
// both lanes place the same moment in the same column.
void drawLane (juce::Graphics& g, const juce::AudioBuffer<float>& audio, juce::Rectangle<int> area,
               int totalSamples, juce::Colour colour, const juce::String& title)
{
    g.setColour (juce::Colour (0xff1c1f26));
    g.fillRect (area);
    g.setColour (juce::Colours::grey.withAlpha (0.5f));
    g.drawHorizontalLine (area.getCentreY(), static_cast<float> (area.getX()), static_cast<float> (area.getRight()));

    // 118000 samples over 1180 columns make 100 per column. The inner jmax prevents a division by
    // zero, the outer one a step of 0 when there are fewer samples than columns.
    const auto samplesPerColumn = juce::jmax (1, totalSamples / juce::jmax (1, area.getWidth()));
    const auto halfHeight = static_cast<float> (area.getHeight()) * 0.45f;
    const auto centre = static_cast<float> (area.getCentreY());

    g.setColour (colour);
    for (int x = 0; x < area.getWidth(); ++x)
    {
        const auto start = x * samplesPerColumn;
        // A buffer shorter than the axis ends here and leaves the rest of its lane as background;
        // past this test the range below holds at least one sample.
        if (start >= audio.getNumSamples())
            break;

        const auto range = audio.findMinMax (0, start, juce::jmin (samplesPerColumn, audio.getNumSamples() - start));
        // y grows downwards, so the maximum gives the top. Samples beyond full scale are clamped
        // and stay inside the lane.
        const auto top = centre - juce::jlimit (-1.0f, 1.0f, range.getEnd()) * halfHeight;
        const auto bottom = centre - juce::jlimit (-1.0f, 1.0f, range.getStart()) * halfHeight;
        // Silence has equal top and bottom; the extra pixel keeps it visible as a line.
        g.drawVerticalLine (area.getX() + x, top, juce::jmax (bottom, top + 1.0f));
    }

    g.setColour (juce::Colours::white);
    g.setFont (16.0f);
    g.drawText (title, area.reduced (8).removeFromTop (20), juce::Justification::topLeft, false);
}
} // namespace

juce::Image drawWaveforms (const juce::AudioBuffer<float>& input,
                           const juce::AudioBuffer<float>& output,
                           double sampleRate,
                           int width,
                           int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);

    const auto totalSamples = juce::jmax (input.getNumSamples(), output.getNumSamples());
    const auto seconds = juce::String (static_cast<double> (totalSamples) / sampleRate, 1);

    auto area = image.getBounds().reduced (10);
    // At the default 1200 x 600 the margins leave 1180 x 580, and the 10 pixel gap leaves two
    // lanes of 285.
    const auto laneHeight = (area.getHeight() - 10) / 2;
    drawLane (g, input, area.removeFromTop (laneHeight), totalSamples, juce::Colour (0xff5fb3f9), "Input (left channel)");
    area.removeFromTop (10);
    drawLane (g, output, area.removeFromTop (laneHeight), totalSamples, juce::Colour (0xfff9a65f),
              "Nightwell output at default settings (left channel), " + seconds + " s");
    return image;
}
} // namespace nightwell
