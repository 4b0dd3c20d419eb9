// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <array>

using namespace nightwell::test;

namespace
{
constexpr double sampleRate = 48000.0;

/** Each argument's settled value in DSP units: a prepare ends most ramps, and
    0.2 s of silence lets the rest (the engine's delay mix keeps ramping through
    a prepare) run to their end. */
std::array<float, 7> settledArguments (PluginProcessor& processor)
{
    processor.prepareToPlay (sampleRate, 256);
    juce::AudioBuffer<float> silence (2, static_cast<int> (sampleRate * 0.2));
    silence.clear();
    processInBlocks (processor, silence, 256);

    const auto& engine = processor.getEngine();

    return { processor.getMixArgument().convertedValue.load(),
             engine.delayMix.getValue (0),
             processor.getOutputGain().gainArg.convertedValue.load(),
             engine.delay.getValue (0),
             engine.feedback.getValue (0),
             engine.threshold.getValue (0),
             engine.depth.getValue (0) };
}

struct Route
{
    const char* identifier;
    float value;
    int reachedIndex; // -1: nothing
    float expectedSettled;
};

// Expected values worked out by hand: percent * 0.01, dB to gain,
// milliseconds * 48 samples, threshold setting * 2.534 + 0.6.
const Route routes[] = {
    { "Mix", 20.0f, 0, 0.2f },
    { "Mix_anything", 20.0f, 0, 0.2f },
    { "DelayMix", 30.0f, 1, 0.3f },
    { "OutputGain", -6.0f, 2, 0.50118723f },
    { "Delay", 250.0f, 3, 12000.0f },
    { "Delay_2", 125.0f, 3, 6000.0f },
    { "Feedback", 10.0f, 4, 0.1f },
    { "Threshold", 40.0f, 5, 101.96f },
    { "Depth", 20.0f, 6, 960.0f },
    { "mix", 20.0f, -1, 0.0f },
    { "DELAY", 250.0f, -1, 0.0f },
    { "Unknown", 20.0f, -1, 0.0f },
    { "", 20.0f, -1, 0.0f },
    { "_Mix", 20.0f, -1, 0.0f },
};
} // namespace

TEST (ParameterRouting, EachKeyReachesExactlyItsArgument)
{
    auto untouched = makeProcessor();
    const auto defaults = settledArguments (*untouched);

    for (const auto& route : routes)
    {
        SCOPED_TRACE (route.identifier);

        auto processor = makeProcessor();
        processor->parameterChanged (route.identifier, route.value);
        const auto settled = settledArguments (*processor);

        for (int index = 0; index < 7; ++index)
        {
            if (index == route.reachedIndex)
                // A ramp lands within rounding of its target (the engine adds its step
                // thousands of times and does not snap to the target).
                EXPECT_NEAR (settled[(size_t)index], route.expectedSettled, std::abs (route.expectedSettled) * 1.0e-4f) << index;
            else
                EXPECT_EQ (settled[(size_t)index], defaults[(size_t)index]) << index;
        }

        // Every matched key marks the current preset as changed; others do not.
        EXPECT_EQ (processor->presetModified.load(), route.reachedIndex >= 0);
    }
}

TEST (ParameterRouting, HostParameterChangesRouteThroughTheTree)
{
    auto processor = makeProcessor();
    setParameter (*processor, "Delay", 100.0f);
    setParameter (*processor, "OutputGain", 0.0f);

    const auto settled = settledArguments (*processor);
    EXPECT_EQ (settled[3], 4800.0f);
    EXPECT_EQ (settled[2], 1.0f);
}

TEST (ParameterRouting, RepeatingTheSameValueStillMarksThePreset)
{
    auto processor = makeProcessor();
    EXPECT_FALSE (processor->presetModified.load());

    processor->parameterChanged ("Feedback", 90.0f); // the value it already has
    EXPECT_TRUE (processor->presetModified.load());
}
