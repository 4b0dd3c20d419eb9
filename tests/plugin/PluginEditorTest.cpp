// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// The starting values are reversed, left and top at the maximum and right and bottom at -1, so the
// first bright pixel replaces all four.
struct Extent
{
    int left = std::numeric_limits<int>::max(), right = -1;
    int top = std::numeric_limits<int>::max(), bottom = -1;

    // Column numbers are never negative and all four edges are set together, so right alone tells
    // whether a pixel was found. The centres mean nothing for an empty extent.
    bool empty() const { return right < 0; }
    // The edges are inclusive, so 1 is added for the far side of the last pixel: columns 190 to
    // 209 have their centre at 200, not 199.5.
    float centreX() const { return 0.5f * static_cast<float> (left + right + 1); }
    float centreY() const { return 0.5f * static_cast<float> (top + bottom + 1); }
};

/** Where the editor drew bright (text) pixels over its dark background. */
Extent renderTextExtent (PluginEditor& editor)
{
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    {
        // The inner scope ends the Graphics object before the pixels are read, so drawing it may
        // still hold has reached the image.
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
    }

    Extent extent;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.6f)
            {
                // Dim, smoothed glyph edges fall under the brightness limit, so the extent can be
                // slightly smaller than the drawn text.
                extent.left = juce::jmin (extent.left, x);
                extent.right = juce::jmax (extent.right, x);
                extent.top = juce::jmin (extent.top, y);
                extent.bottom = juce::jmax (extent.bottom, y);
            }
    return extent;
}
} // namespace

TEST (PluginEditor, IsFixedSizeAndNamesProductVersionAndBuild)
{
    PluginProcessor processor;
    // Declared after the processor, the editor is destroyed first, as it must be because it refers
    // to the processor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (dynamic_cast<PluginEditor*> (editor.get()), nullptr);

    EXPECT_EQ (editor->getWidth(), 400);
    EXPECT_EQ (editor->getHeight(), 300);

#if JUCE_DEBUG
    EXPECT_EQ (PluginEditor::getDisplayText(), "Hello from Nightwell v0.1.1 running in Debug");
#else
    EXPECT_EQ (PluginEditor::getDisplayText(), "Hello from Nightwell v0.1.1 running in Release");
#endif
}

TEST (PluginEditor, TextLineIsCentredInTheTopArea)
{
    struct Case
    {
        int width, height;
        float expectedCentreY;
    };

    // The line is centred in the top 150 pixels, or in the whole view when it is shorter.
    const Case cases[] = {
        { 400, 300, 75.0f },
        { 400, 100, 50.0f },
    };

    PluginProcessor processor;

    for (const auto& c : cases)
    {
        PluginEditor editor (processor);
        editor.setSize (c.width, c.height);

        const auto extent = renderTextExtent (editor);
        ASSERT_FALSE (extent.empty()) << "no text drawn at " << c.width << " x " << c.height;
        // The extent measures visible glyphs, not the line's box, and glyphs need not fill that
        // box evenly, hence the tolerance of 3 pixels.
        EXPECT_NEAR (extent.centreY(), c.expectedCentreY, 3.0f) << c.height;
        EXPECT_NEAR (extent.centreX(), 0.5f * static_cast<float> (c.width), 3.0f) << c.width;
        // bottom is the last bright row itself, so within a 150-pixel area it can be at most 149.
        EXPECT_LT (extent.bottom, juce::jmin (c.height, 150));
    }
}

TEST (PluginEditor, NarrowViewCutsTheLineWithoutEllipsis)
{
    PluginProcessor processor;
    PluginEditor wide (processor);
    PluginEditor narrow (processor);
    narrow.setSize (120, 300);

    const auto wideExtent = renderTextExtent (wide);
    const auto narrowExtent = renderTextExtent (narrow);
    ASSERT_FALSE (narrowExtent.empty());

    // The line is cut to the glyphs that fit, at the same size, still centred:
    // it nearly fills the narrow view rather than being shrunk.
    EXPECT_LE (narrowExtent.left, 10);
    // Together with the left limit, this requires the text to span at least 101 of the 120
    // columns.
    EXPECT_GE (narrowExtent.right, 110);
    EXPECT_NEAR (narrowExtent.centreX(), 60.0f, 4.0f);
    // Equal heights show an unchanged font size, provided the visible part still holds the line's
    // highest and lowest glyphs.
    EXPECT_EQ (narrowExtent.bottom - narrowExtent.top, wideExtent.bottom - wideExtent.top);
    // The full line must be wider than the 120-pixel view, or nothing would have been cut.
    EXPECT_GT (wideExtent.right - wideExtent.left, 200);
}
