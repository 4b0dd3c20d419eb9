// SPDX-License-Identifier: GPL-3.0-or-later
// The VST3 plug-in's silence flags as a host reads them: every output channel
// flagged once the processor sleeps through a block, none while it may sound,
// the input's flags passed on while bypassed, and whatever the host left in
// the output's flags overwritten; all with the same sound, bit for bit, as a
// processor of the same build that computes every block.

#include "Vst3BuildPaths.h"
#include "hosted/Vst3TestHost.h"
#include "plugin/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

using namespace nightwell::test;
using Steinberg::uint64;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr uint64 bothChannels = 0b11;

// What the host leaves in the output's flags before every call: bits for
// channels the bus does not have, and a claim of silence for both it has.
constexpr uint64 leftInTheOutputFlags = 0xA5A5'5A5A'F00D'BEEFull;

using Signal = float (*) (int channel, int index);

float silence (int, int) { return 0.0f; }
float negativeZero (int, int) { return -0.0f; }
float noise (int channel, int index) { return std::sin (0.001f * static_cast<float> (index * (channel + 3))) * 0.5f; }
float leftSilentRightNoise (int channel, int index) { return channel == 0 ? 0.0f : noise (channel, index); }

bool holdsOnlyPositiveZeros (const float* samples, int numSamples)
{
    const float zero = 0.0f;
    for (int i = 0; i < numSamples; ++i)
        if (std::memcmp (samples + i, &zero, sizeof zero) != 0)
            return false;
    return true;
}

struct Change
{
    juce::String title;
    double normalisedValue;
};

/** The plug-in in the tests' VST3 host beside a processor of the same build
    that never sleeps, both given the same blocks and the same changes. */
class HostedAndComputing
{
public:
    HostedAndComputing() : host (builtBundle())
    {
        EXPECT_EQ (host.error(), "");
        for (const auto& parameter : host.parameters())
        {
            ids[parameter.title] = parameter.id;
            if (parameter.isBypass)
                bypassTitle = parameter.title;
        }
        EXPECT_NE (bypassTitle, "");

        computing->setSleepWhenSilent (false);
        juce::AudioProcessor::BusesLayout stereo;
        stereo.inputBuses.add (juce::AudioChannelSet::stereo());
        stereo.outputBuses.add (juce::AudioChannelSet::stereo());
        EXPECT_TRUE (computing->setBusesLayout (stereo));
        computing->prepareToPlay (sampleRate, blockSize);

        host.setSilenceFlagsGiven (0, leftInTheOutputFlags);
        EXPECT_TRUE (host.start (sampleRate, blockSize));
    }

    /** One block through both, the changes at its start and the host saying
        inputFlags of the input; answers the plug-in's output flags. Adds a
        failure where the two outputs differ in a bit, or where the flags call
        a channel silent that does not hold +0.0 throughout. */
    uint64 process (Signal signal, const std::vector<Change>& changes = {}, uint64 inputFlags = 0)
    {
        const auto at = "block " + std::to_string (blockIndex);
        juce::AudioBuffer<float> hosted (2, blockSize), computed (2, blockSize);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
            {
                hosted.setSample (channel, i, signal (channel, blockIndex * blockSize + i));
                computed.setSample (channel, i, hosted.getSample (channel, i));
            }
        ++blockIndex;

        std::vector<Vst3ParameterChange> hostChanges;
        for (const auto& change : changes)
        {
            const auto id = ids.find (change.title);
            if (id == ids.end())
            {
                ADD_FAILURE() << "no parameter " << change.title;
                continue;
            }
            hostChanges.push_back ({ id->second, change.normalisedValue });

            if (change.title == bypassTitle)
                bypassed = change.normalisedValue >= 0.5;
            else
                setComputingParameter (change.title, static_cast<float> (change.normalisedValue));
        }

        host.setSilenceFlagsGiven (inputFlags, leftInTheOutputFlags);
        EXPECT_EQ (host.process (hosted, hostChanges), Steinberg::kResultOk) << at;

        juce::MidiBuffer midi;
        if (bypassed)
            computing->processBlockBypassed (computed, midi);
        else
            computing->processBlock (computed, midi);

        const auto flags = host.outputSilenceFlags();
        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_EQ (std::memcmp (hosted.getReadPointer (channel), computed.getReadPointer (channel), sizeof (float) * blockSize), 0)
                << at << ", channel " << channel;
            if ((flags >> channel & 1) != 0)
            {
                EXPECT_TRUE (holdsOnlyPositiveZeros (hosted.getReadPointer (channel), blockSize))
                    << at << ": channel " << channel << " is called silent but sounds";
            }
        }
        return flags;
    }

    /** Silent blocks until the plug-in calls both channels silent; false if
        it never does within maxBlocks, or says anything else first. */
    bool silenceUntilFlagged (int maxBlocks)
    {
        for (int i = 0; i < maxBlocks; ++i)
        {
            const auto flags = process (silence);
            if (flags == bothChannels)
                return true;
            if (flags != 0)
                return false;
        }
        return false;
    }

    Vst3TestHost host;
    juce::String bypassTitle;

private:
    void setComputingParameter (const juce::String& title, float normalisedValue)
    {
        for (auto* parameter : computing->getParameters())
            if (parameter->getName (128) == title)
            {
                parameter->setValueNotifyingHost (normalisedValue);
                return;
            }
        ADD_FAILURE() << "the processor has no parameter " << title;
    }

    std::unique_ptr<PluginProcessor> computing = makeProcessor();
    std::map<juce::String, Steinberg::Vst::ParamID> ids;
    bool bypassed = false;
    int blockIndex = 0;
};
} // namespace

TEST (Vst3SilenceFlags, EveryChannelWhileAsleepNoneWhileItMaySoundTheInputsWhileBypassed)
{
    HostedAndComputing hosts;
    ASSERT_FALSE (::testing::Test::HasFailure());

    // Signal: nothing is silent, whatever the host left in the flags.
    // (The echoes die to exact zero within seconds at this feedback.)
    EXPECT_EQ (hosts.process (noise, { { "Feedback", 0.3 } }), 0u);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (hosts.process (noise), 0u);
    EXPECT_EQ (hosts.process (silence), 0u) << "the echoes ring";

    // Once the echoes have died, every channel, and only the bus's two.
    ASSERT_TRUE (hosts.silenceUntilFlagged (4000));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (hosts.process (silence), bothChannels);

    // Signal again: nothing is silent from its first block on.
    EXPECT_EQ (hosts.process (noise), 0u);
    ASSERT_TRUE (hosts.silenceUntilFlagged (4000));

    // The input's flags are the host's word, given for -0.0 too; the
    // processor's own check decides.
    EXPECT_EQ (hosts.process (negativeZero, {}, bothChannels), 0u);
    ASSERT_TRUE (hosts.silenceUntilFlagged (4000));

    // A change while asleep: the argument ramps, so the block may sound.
    EXPECT_EQ (hosts.process (silence, { { "Delay", 0.5 } }), 0u);
    ASSERT_TRUE (hosts.silenceUntilFlagged (40));

    // Bypassed, the output is the input, and so are its flags: those of the
    // bus's channels, as the host gave them.
    struct BypassedBlock
    {
        const char* what;
        Signal signal;
        uint64 inputFlags, expected;
    };
    const BypassedBlock bypassedBlocks[] = {
        { "silence said to be silent", silence, bothChannels, bothChannels },
        { "one silent channel said to be", leftSilentRightNoise, 0b01, 0b01 },
        { "signal", noise, 0, 0 },
        { "silence, flags beyond the bus's channels", silence, ~uint64 { 0 }, bothChannels },
        { "silence the host says nothing of", silence, 0, 0 },
    };
    EXPECT_EQ (hosts.process (silence, { { hosts.bypassTitle, 1.0 } }, bothChannels), bothChannels) << "the first bypassed block";
    for (const auto& block : bypassedBlocks)
        EXPECT_EQ (hosts.process (block.signal, {}, block.inputFlags), block.expected) << "bypassed: " << block.what;

    // Back from the bypass the input's flags are not passed on, even where
    // the host says more than is true; the processor sleeps again.
    EXPECT_EQ (hosts.process (noise, { { hosts.bypassTitle, 0.0 } }, bothChannels), 0u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (hosts.process (noise), 0u);
    ASSERT_TRUE (hosts.silenceUntilFlagged (4000));
    EXPECT_EQ (hosts.process (noise), 0u);
}
