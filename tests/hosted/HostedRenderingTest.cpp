// SPDX-License-Identifier: GPL-3.0-or-later
// The built plug-in, hosted through the framework's VST3 hosting, must sound
// exactly like the in-process processor (rendered by nightwell-render) at every
// host sample rate and block size, mono and stereo.

#include "HostedAudio.h"
#include "HostedPluginLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace nightwell::test;

namespace
{
/** Counts non-finite and denormal (subnormal) output samples. */
int countUnhealthySamples (const juce::AudioBuffer<float>& audio)
{
    int count = 0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto sample = audio.getSample (c, i);
            // Zero needs its own exemption: min() is the smallest positive normal float, about
            // 1.2e-38, so silence would otherwise count as denormal. A sample of 1e-40 counts, 0.0
            // does not.
            if (! std::isfinite (sample) || (sample != 0.0f && std::abs (sample) < std::numeric_limits<float>::min()))
                ++count;
        }
    return count;
}

struct Setting
{
    double sampleRate;
    int blockSize;
    int numChannels;
};

// Crosses 5 rates, 6 block sizes and 2 channel counts into 60 settings, the channel count changing
// fastest: 44100/1/1, then 44100/1/2, then 44100/16/1.
std::vector<Setting> allSettings()
{
    std::vector<Setting> settings;
    for (auto rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (auto block : { 1, 16, 64, 512, 1000, 4096 })
            for (auto channels : { 1, 2 })
                settings.push_back ({ rate, block, channels });
    return settings;
}
} // namespace

TEST (HostedRendering, EqualsTheInProcessProcessorAtEveryRateAndBlockSize)
{
    // One instance plays all the settings in turn, so a result that depended on what the previous
    // setting left behind can fail here too.
    auto loaded = loadPlugin();
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;

    for (const auto& setting : allSettings())
    {
        SCOPED_TRACE (juce::String (setting.sampleRate) + " Hz, blocks of " + juce::String (setting.blockSize)
                      + ", " + juce::String (setting.numChannels) + " channel(s)");

        const auto input = makeInput (setting.numChannels, setting.sampleRate);

        juce::AudioBuffer<float> expected;
        juce::String error;
        // Without a reference there is nothing to compare, so a failed render ends the whole test,
        // while the EXPECTs below let the remaining settings run.
        ASSERT_TRUE (renderInProcess (input, setting.sampleRate, setting.blockSize, expected, error)) << error;

        const auto hosted = renderHosted (*loaded.instance, input, setting.sampleRate, setting.blockSize, false);
        EXPECT_EQ (firstDifference (hosted, expected), "");
        // Equality alone would accept bad samples that both renders share.
        EXPECT_EQ (countUnhealthySamples (hosted), 0);
        // Two silent renders would also be equal, so the peak over all channels must exceed 0.1.
        EXPECT_GT (hosted.getMagnitude (0, hosted.getNumSamples()), 0.1f);
    }
}

TEST (HostedRendering, BypassPassesAudioUntouched)
{
    auto loaded = loadPlugin();
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;

    for (const auto& setting : { Setting { 44100.0, 64, 2 }, Setting { 96000.0, 1000, 1 }, Setting { 48000.0, 1, 2 } })
    {
        const auto input = makeInput (setting.numChannels, setting.sampleRate);
        // With bypass on, the input itself is the reference, so a change in gain or timing counts
        // as a difference.
        const auto hosted = renderHosted (*loaded.instance, input, setting.sampleRate, setting.blockSize, true);
        EXPECT_EQ (firstDifference (hosted, input), "") << setting.sampleRate << " Hz, " << setting.blockSize;
    }
}
