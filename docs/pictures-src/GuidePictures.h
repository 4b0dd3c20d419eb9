// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace nightwell
{
/** The pictures of docs/guide.md: each one the processor's output for a
    synthesised signal at a few settings, drawn with TracePlot. */
class GuidePictures
{
public:
    struct Picture
    {
        juce::String fileName;
        /** Draws the picture into image; false when a render failed. */
        std::function<bool (juce::Image& image)> draw;
    };

    /** Every picture of the guide, in the order the guide shows them. */
    static std::vector<Picture> all();

    /** The tracking read-out against the plain tap on a steep passage, at two
        Threshold settings, with the tap delayed by Depth as the limit. */
    static bool trackingReadOut (juce::Image& image);

    /** Mix and OutputGain on three tone hits. */
    static bool mixGroup (juce::Image& image);

    /** DelayMix on the first echo of a tone hit, close up. */
    static bool delayMix (juce::Image& image);

    /** Delay and Feedback on a single bump. */
    static bool timeGroup (juce::Image& image);

    /** Threshold and Depth on a steep tone. */
    static bool trackingGroup (juce::Image& image);
};
} // namespace nightwell
