// SPDX-License-Identifier: GPL-3.0-or-later
// The built plug-in under the strain a busy session puts on it: automation on
// every short block, state saved and restored on the message thread while the
// audio thread runs, and the host preparing again at other rates and sizes.

#include "HostedPluginLoader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace nightwell::test;

namespace
{
bool healthy (const juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto sample = audio.getSample (c, i);
            if (! std::isfinite (sample) || (sample != 0.0f && std::abs (sample) < std::numeric_limits<float>::min()))
                return false;
        }
    return true;
}

void fillNoise (juce::AudioBuffer<float>& block, juce::Random& random)
{
    for (int c = 0; c < block.getNumChannels(); ++c)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (c, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
}
} // namespace

TEST (HostedTorture, AutomationEvery32SamplesStateTrafficAndRepreparing)
{
    auto loaded = loadPlugin (48000.0, 512);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    const auto& parameters = plugin.getParameters();
    ASSERT_GE (parameters.size(), 7);

    struct Phase
    {
        double sampleRate;
        int maximumBlock;
    };
    const Phase phases[] = { { 48000.0, 512 }, { 96000.0, 64 }, { 44100.0, 1000 }, { 192000.0, 4096 } };

    int unhealthyBlocks = 0, blocksRun = 0, emptyStates = 0;

    for (const auto& phase : phases)
    {
        plugin.releaseResources();
        plugin.setRateAndBufferSizeDetails (phase.sampleRate, phase.maximumBlock);
        plugin.prepareToPlay (phase.sampleRate, phase.maximumBlock);

        std::atomic<bool> tripsDone { false };
        std::atomic<int> phaseBlocks { 0 };

        // The audio thread: 32-sample blocks, each preceded by an automation
        // move; at least 2000 of them, and on until the state traffic is over.
        std::thread audio ([&] {
            juce::Random audioRandom (static_cast<juce::int64> (phase.sampleRate));
            juce::AudioBuffer<float> block (2, 32);
            juce::MidiBuffer midi;

            while (! tripsDone.load() || phaseBlocks.load() < 2000)
            {
                parameters[audioRandom.nextInt (7)]->setValueNotifyingHost (audioRandom.nextFloat());
                fillNoise (block, audioRandom);
                plugin.processBlock (block, midi);
                if (! healthy (block))
                    ++unhealthyBlocks;
                ++phaseBlocks;
            }
        });

        // Meanwhile the message thread saves and restores the state, each
        // round trip after the audio thread has run another block, so that
        // the round trips fall among the blocks however the threads are
        // scheduled.
        for (int i = 0, seenBlocks = 0; i < 40; ++i)
        {
            while (phaseBlocks.load() == seenBlocks)
                std::this_thread::yield();
            seenBlocks = phaseBlocks.load();

            juce::MemoryBlock state;
            plugin.getStateInformation (state);
            if (state.getSize() == 0)
                ++emptyStates;
            plugin.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        }

        tripsDone = true;
        audio.join();
        blocksRun += phaseBlocks.load();
    }

    EXPECT_EQ (unhealthyBlocks, 0) << "of " << blocksRun << " blocks";
    EXPECT_EQ (emptyStates, 0) << "of 160 saves";
}

TEST (HostedTorture, StateRoundTripsKeepEveryParameterOnItsStep)
{
    auto source = loadPlugin();
    ASSERT_NE (source.instance, nullptr) << source.error;
    const auto& sourceParameters = source.instance->getParameters();

    juce::Random random (42);

    for (int round = 0; round < 20; ++round)
    {
        for (int index = 0; index < 7; ++index)
            sourceParameters[index]->setValueNotifyingHost (random.nextFloat());

        juce::MemoryBlock saved;
        source.instance->getStateInformation (saved);

        auto restored = loadPlugin();
        ASSERT_NE (restored.instance, nullptr) << restored.error;
        restored.instance->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

        const auto& restoredParameters = restored.instance->getParameters();
        for (int index = 0; index < 7; ++index)
        {
            auto* ranged = dynamic_cast<juce::HostedAudioProcessorParameter*> (restoredParameters[index]);
            ASSERT_NE (ranged, nullptr);

            // Values travel in the parameter's own units; within one 0.01 step.
            const auto span = index == 2 ? 48.0f : index == 3 ? 499.0f
                                             : index == 6     ? 147.0f
                                                              : 100.0f;
            EXPECT_NEAR (restoredParameters[index]->getValue(), sourceParameters[index]->getValue(), 0.01f / span)
                << "round " << round << ", parameter " << index;
        }

        juce::MemoryBlock resaved;
        restored.instance->getStateInformation (resaved);
        EXPECT_EQ (resaved, saved) << "round " << round;
    }
}
