// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginProcessor.h"
#include "TailLength.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Set = juce::AudioChannelSet;

// The processor is asked straight after construction, with no prepareToPlay(), so none of these
// answers may depend on a sample rate or block size.
TEST (HostContract, ConstantAnswers)
{
    PluginProcessor processor;

    EXPECT_EQ (processor.getName(), "Nightwell_v0-1-1");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsMPE());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_FALSE (processor.hasEditor());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    // The flag picks the side: true asks about inputs, false about outputs. Both sides refuse
    // adding and removing, so the bus counts cannot change.
    EXPECT_FALSE (processor.canAddBus (true));
    EXPECT_FALSE (processor.canAddBus (false));
    EXPECT_FALSE (processor.canRemoveBus (true));
    EXPECT_FALSE (processor.canRemoveBus (false));

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // Index 3 lies outside the single program, and program 0 has a fixed name. Both calls must
    // leave no trace: the index stays 0 and the name stays "Default".
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
}

TEST (HostContract, BusesAtConstruction)
{
    PluginProcessor processor;

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabledByDefault());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabledByDefault());
}

// checkBusesLayoutSupported() only answers and does not apply the layout, so one processor serves
// every case and the order of the cases does not matter.
TEST (HostContract, AcceptedAndRefusedLayouts)
{
    struct Case
    {
        Set input, output;
        bool accepted;
        const char* what;
    };

    // Equal channel counts are not enough, because the sets are compared by channel type:
    // canonicalChannelSet (2) is left and right and passes, while two discrete channels are
    // refused. Equal input and output do not suffice either, as the disabled pair shows.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true, "mono to mono" },
        { Set::stereo(), Set::stereo(), true, "stereo to stereo" },
        { Set::stereo(), Set::mono(), false, "stereo to mono" },
        { Set::mono(), Set::stereo(), false, "mono to stereo" },
        { Set::createLCR(), Set::createLCR(), false, "three channels" },
        { Set::quadraphonic(), Set::quadraphonic(), false, "four channels" },
        { Set::canonicalChannelSet (2) /* L R */, Set::stereo(), true, "canonical stereo" },
        { Set::discreteChannels (2), Set::discreteChannels (2), false, "two discrete channels" },
        { Set::disabled(), Set::disabled(), false, "disabled buses" },
        { Set::disabled(), Set::stereo(), false, "disabled input" },
    };

    PluginProcessor processor;

    for (const auto& c : cases)
    {
        // One set is added per bus. With another number of sets than the processor has buses, the
        // answer would be false before the channel sets were considered.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted) << c.what;
    }
}

// The expected time is (delay + depth) / 1000 * (1 + n), where n is the smallest number of repeats
// that brings the feedback factor below 1e-5, which is -100 dB. For 100 ms, 50 ms and 50 % a pass
// lasts 0.15 s and n is 17, giving 2.7 s. At 100 % the factor stays 1 and no n exists, hence
// infinity.
TEST (TailLength, DecaysBelowMinus100dBForTheCurrentSettings)
{
    constexpr auto infinity = std::numeric_limits<double>::infinity();

    struct Case
    {
        float delayMs, depthMs, feedbackPercent;
        double expectedSeconds;
    };

    // Passes are Delay + Depth long; the feedback must fall below 1e-5.
    const Case cases[] = {
        { 85.0f, 100.0f, 0.0f, 0.185 }, // no feedback: one pass
        { 500.0f, 150.0f, 0.0f, 0.650 },
        { 100.0f, 100.0f, 20.0f, 0.2 * (1 + 8) },    // 0.2^8 = 2.6e-6, 0.2^7 = 1.3e-5
        { 100.0f, 50.0f, 50.0f, 0.15 * (1 + 17) },   // 0.5^17 = 7.6e-6, 0.5^16 = 1.5e-5
        { 85.0f, 100.0f, 90.0f, 0.185 * (1 + 110) }, // 0.9^110 = 9.6e-6, 0.9^109 = 1.07e-5
        { 1.0f, 3.0f, 100.0f, infinity },
    };

    for (const auto& c : cases)
    {
        const auto tail = nightwell::tailLengthSeconds (c.delayMs, c.depthMs, c.feedbackPercent);

        // Infinity minus infinity is NaN, so a tolerance on the difference means nothing here and
        // the values are compared for equality.
        if (std::isinf (c.expectedSeconds))
            EXPECT_EQ (tail, c.expectedSeconds);
        else
            EXPECT_NEAR (tail, c.expectedSeconds, 1.0e-9) << c.delayMs << " ms, " << c.depthMs << " ms, " << c.feedbackPercent << " %";
    }
}

TEST (TailLength, ProcessorAnswersForItsParameters)
{
    PluginProcessor processor;
    // The defaults are 85 ms, 100 ms and 90 %: a pass of 0.185 s, played once and repeated 110
    // times, about 20.5 s.
    EXPECT_NEAR (processor.getTailLengthSeconds(), 0.185 * 111, 1.0e-6);

    auto& tree = processor.getTree();
    // Hosts set normalised values, so 1.0 is the top of the range, here 100 % feedback.
    tree.getParameter ("Feedback")->setValueNotifyingHost (1.0f);
    EXPECT_EQ (processor.getTailLengthSeconds(), std::numeric_limits<double>::infinity());

    tree.getParameter ("Feedback")->setValueNotifyingHost (0.0f);
    // Delay starts at 1 ms, not 0, so 200 ms must be converted through the range: (200 - 1) / 499
    // is about 0.399. With no feedback, one pass of 200 + 50 ms remains.
    tree.getParameter ("Delay")->setValueNotifyingHost (tree.getParameterRange ("Delay").convertTo0to1 (200.0f));
    tree.getParameter ("Depth")->setValueNotifyingHost (tree.getParameterRange ("Depth").convertTo0to1 (50.0f));
    EXPECT_NEAR (processor.getTailLengthSeconds(), 0.25, 1.0e-6);
}
