// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nightwell::test;

TEST (TailLength, OutputDecaysBelowMinus100dBWithinTheReportedTail)
{
    struct Case
    {
        float delayMs, depthMs, feedbackPercent, threshold, delayMix;
    };

    const Case cases[] = {
        { 85.0f, 100.0f, 90.0f, 15.0f, 75.0f },  // the defaults: about 20 s
        { 20.0f, 3.0f, 95.0f, 0.0f, 100.0f },    // short passes, slow decay, all tracking
        { 500.0f, 150.0f, 30.0f, 100.0f, 0.0f }, // long passes, the plain tap only
        { 1.0f, 150.0f, 0.0f, 15.0f, 75.0f },    // no feedback: one pass
    };

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 1024;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.delayMs) + " ms, " + juce::String (c.depthMs) + " ms, " + juce::String (c.feedbackPercent) + " %");

        auto processor = makeProcessor();
        setParameter (*processor, "Delay", c.delayMs);
        setParameter (*processor, "Depth", c.depthMs);
        setParameter (*processor, "Feedback", c.feedbackPercent);
        setParameter (*processor, "Threshold", c.threshold);
        setParameter (*processor, "DelayMix", c.delayMix);
        setParameter (*processor, "Mix", 100.0f);
        processor->prepareToPlay (sampleRate, blockSize);

        const auto tail = processor->getTailLengthSeconds();
        ASSERT_TRUE (std::isfinite (tail));

        // Half a second of full-scale noise, then silence for the tail and a little more.
        const auto inputLength = static_cast<int> (sampleRate * 0.5);
        const auto tailLength = static_cast<int> (std::ceil (tail * sampleRate));
        auto audio = makeNoise (2, inputLength + tailLength + static_cast<int> (sampleRate * 0.2), 51, 1.0f);
        for (int ch = 0; ch < 2; ++ch)
            audio.clear (ch, inputLength, audio.getNumSamples() - inputLength);

        const auto output = processInBlocks (*processor, audio, blockSize);

        const auto level = [&] (int start, int end) { return output.getMagnitude (start, end - start); };
        const auto outputGain = gainOf (1.0f);
        const auto silenceLevel = 1.0e-5f * outputGain; // -100 dB below the full-scale input

        // The echoes do ring on after the input (the test is not vacuous)...
        EXPECT_GT (level (inputLength, inputLength + tailLength / 2 + 1), silenceLevel);
        // ...and are below -100 dB from the end of the reported tail on.
        EXPECT_LT (level (inputLength + tailLength, output.getNumSamples()), silenceLevel);
    }
}
