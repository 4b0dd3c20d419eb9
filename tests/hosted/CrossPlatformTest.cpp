// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows build must sound exactly like the Linux build and read what the
// other one saved. One platform's run exports its inputs, its outputs and the
// states it saved into a folder; the other platform's run renders the same
// inputs through its own renderer and its own hosted bundle, compares sample
// for sample, restores the states saved over there, and exports in turn.
// scripts/run-windows-tests.sh runs Linux, then Windows under Wine, then Linux
// again, so that each platform reads the other's states.
//
//   NIGHTWELL_EXCHANGE_IN    the folder the other platform exported into
//   NIGHTWELL_EXCHANGE_OUT   the folder to export into
//
// Without either, these tests are skipped.

#include "HostedAudio.h"
#include "HostedPluginLoader.h"
#include "HostedScenarios.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace nightwell::test;

namespace
{
juce::File exchangeFolder (const char* variable)
{
    const auto path = juce::SystemStats::getEnvironmentVariable (variable, {});
    return path.isEmpty() ? juce::File() : juce::File (path);
}

// Short inputs keep the files small: a fifth of a second still holds every
// kind of passage of makeInput and several echoes at the default Delay.
constexpr double inputSeconds = 0.2;

enum class Road
{
    plain,              // the defaults
    automation,         // parameter changes while playing (hosted only)
    stateBeforePrepare, // a saved state restored before prepare
    highest,            // every parameter at the top of its range (but Delay, see rangeEnds)
    lowest,             // every parameter at the bottom of its range
    bypassed,           // the host's bypass on (hosted only)
};

struct SoundCase
{
    juce::String name;
    double sampleRate;
    int blockSize;
    int numChannels;
    Road road;
};

std::vector<SoundCase> soundCases()
{
    std::vector<SoundCase> cases;
    for (auto rate : { 44100.0, 48000.0, 96000.0 })
        for (auto block : { 1, 64, 512, 4096 })
            for (auto channels : { 1, 2 })
                cases.push_back ({ "plain-" + juce::String (rate) + "-" + juce::String (block) + "-" + juce::String (channels),
                                   rate, block, channels, Road::plain });

    // The ends of the sample-rate range, with the shortest and longest blocks.
    cases.push_back ({ "plain-22050-64-1", 22050.0, 64, 1, Road::plain });
    cases.push_back ({ "plain-22050-4096-2", 22050.0, 4096, 2, Road::plain });
    cases.push_back ({ "plain-192000-1-2", 192000.0, 1, 2, Road::plain });
    cases.push_back ({ "plain-192000-512-1", 192000.0, 512, 1, Road::plain });

    cases.push_back ({ "highest-44100-64-2", 44100.0, 64, 2, Road::highest });
    cases.push_back ({ "highest-192000-4096-1", 192000.0, 4096, 1, Road::highest });
    cases.push_back ({ "lowest-48000-1-2", 48000.0, 1, 2, Road::lowest });
    cases.push_back ({ "lowest-22050-512-1", 22050.0, 512, 1, Road::lowest });
    cases.push_back ({ "bypassed-48000-512-2", 48000.0, 512, 2, Road::bypassed });
    cases.push_back ({ "automation-48000-64-2", 48000.0, 64, 2, Road::automation });
    cases.push_back ({ "automation-44100-1-1", 44100.0, 1, 1, Road::automation });
    cases.push_back ({ "automation-96000-512-2", 96000.0, 512, 2, Road::automation });
    cases.push_back ({ "state-44100-512-2", 44100.0, 512, 2, Road::stateBeforePrepare });
    cases.push_back ({ "state-96000-64-1", 96000.0, 64, 1, Road::stateBeforePrepare });
    return cases;
}

juce::String inputName (const SoundCase& c)
{
    return "input-" + juce::String (c.sampleRate) + "-" + juce::String (c.numChannels) + ".wav";
}

bool atRangeEnds (Road road) { return road == Road::highest || road == Road::lowest; }

/** The plug-in's own document inside a state block: the renderer's file holds
    it as it is; the framework's host keeps the component's chunk, in base64,
    inside its own XML, and the chunk starts with the plug-in's block. */
std::unique_ptr<juce::XmlElement> pluginDocument (const juce::MemoryBlock& block, bool heldByHost)
{
    const auto document = heldByHost ? componentChunk (block) : block;
    return juce::AudioProcessor::getXmlFromBinary (document.getData(), static_cast<int> (document.getSize()));
}

/** Every host parameter's value, exactly (as the bits of the float), one line each. */
juce::String parameterValues (juce::AudioPluginInstance& plugin)
{
    juce::StringArray lines;
    for (auto* parameter : plugin.getParameters())
    {
        const auto value = parameter->getValue();
        juce::uint32 bits = 0;
        std::memcpy (&bits, &value, sizeof (bits));
        lines.add (parameter->getName (100) + " " + juce::String::toHexString (static_cast<int> (bits)));
    }
    return lines.joinIntoString ("\n");
}

/** The two exchange folders and the inputs both platforms render. */
class CrossPlatform : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (incoming == juce::File() && outgoing == juce::File())
            GTEST_SKIP() << "set NIGHTWELL_EXCHANGE_IN and/or NIGHTWELL_EXCHANGE_OUT (scripts/run-windows-tests.sh does)";

        if (incoming != juce::File())
        {
            ASSERT_TRUE (incoming.getChildFile ("inputs").isDirectory()) << "nothing exported in " << incoming.getFullPathName();
        }

        if (outgoing != juce::File())
        {
            ASSERT_TRUE (outgoing.createDirectory().wasOk()) << outgoing.getFullPathName();
        }

        ASSERT_NO_FATAL_FAILURE (provideInputs());
    }

    /** The inputs come from the other platform when it exported them, and are
        made here otherwise; an exporting run passes them on. */
    void provideInputs()
    {
        if (outgoing == juce::File() || outgoing.getChildFile ("inputs").isDirectory())
            return;

        const auto inputs = outgoing.getChildFile ("inputs");
        if (incoming != juce::File())
        {
            ASSERT_TRUE (incoming.getChildFile ("inputs").copyDirectoryTo (inputs));
            return;
        }

        ASSERT_TRUE (inputs.createDirectory().wasOk());
        for (const auto& c : soundCases())
        {
            const auto file = inputs.getChildFile (inputName (c));
            if (! file.existsAsFile())
            {
                ASSERT_TRUE (writeWav (file, makeInput (c.numChannels, c.sampleRate, inputSeconds), c.sampleRate));
            }
        }
        ASSERT_NO_FATAL_FAILURE (saveRendererState (inputs.getChildFile ("state.bin")));
        ASSERT_NO_FATAL_FAILURE (saveHostState (inputs.getChildFile ("host-state.bin")));
    }

    juce::File inputs() const { return (incoming != juce::File() ? incoming : outgoing).getChildFile ("inputs"); }

    /** The renderer's state document after the saved settings. */
    void saveRendererState (const juce::File& destination)
    {
        ScratchFolder scratch;
        const auto in = scratch.folder.getChildFile ("in.wav");
        ASSERT_TRUE (writeWav (in, makeInput (1, 44100.0, 0.01), 44100.0));

        juce::StringArray arguments;
        for (const auto& s : savedSettings)
            arguments.addArray ({ "--set", juce::String (s.id) + "=" + s.value });
        arguments.addArray ({ "--tail", "0", "--save-state", destination.getFullPathName(),
                              in.getFullPathName(), scratch.folder.getChildFile ("out.wav").getFullPathName() });

        juce::String error;
        ASSERT_TRUE (runRenderer (arguments, error)) << error;
    }

    /** The framework host's state of an instance with the saved settings. */
    void saveHostState (const juce::File& destination)
    {
        auto loaded = loadPlugin();
        ASSERT_NE (loaded.instance, nullptr) << loaded.error;
        for (const auto& s : savedSettings)
            loaded.instance->getParameters()[s.parameter]->setValueNotifyingHost (s.normalised);

        juce::MemoryBlock state;
        loaded.instance->getStateInformation (state);
        ASSERT_TRUE (destination.replaceWithData (state.getData(), state.getSize()));

        // What this platform's host sees after restoring that state, for the
        // other platform to see exactly the same.
        auto restored = loadPlugin();
        ASSERT_NE (restored.instance, nullptr) << restored.error;
        restored.instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        ASSERT_TRUE (destination.withFileExtension ("txt").replaceWithText (parameterValues (*restored.instance), false, false, "\n"));
    }

    /** Writes this platform's output of a case where the other platform finds
        it, and compares it with the other platform's output of the case. */
    void exchange (const juce::String& road, const SoundCase& c, const juce::AudioBuffer<float>& output)
    {
        const auto name = c.name + ".wav";

        if (outgoing != juce::File())
        {
            const auto folder = outgoing.getChildFile (road);
            ASSERT_TRUE (folder.createDirectory().wasOk());
            ASSERT_TRUE (writeWav (folder.getChildFile (name), output, c.sampleRate));
        }

        if (incoming != juce::File())
        {
            juce::AudioBuffer<float> theirs;
            ASSERT_TRUE (readWav (incoming.getChildFile (road).getChildFile (name), theirs)) << "no " << road << "/" << name;
            EXPECT_EQ (firstDifference (output, theirs), "");
        }
    }

    const juce::File incoming = exchangeFolder ("NIGHTWELL_EXCHANGE_IN");
    const juce::File outgoing = exchangeFolder ("NIGHTWELL_EXCHANGE_OUT");
};
} // namespace

TEST_F (CrossPlatform, RendererOutputEqualsTheOtherPlatforms)
{
    for (const auto& c : soundCases())
    {
        if (c.road == Road::automation || c.road == Road::bypassed)
            continue;

        SCOPED_TRACE (c.name);
        ScratchFolder scratch;
        // A name beyond ASCII and beyond any one code page: the renderer must
        // take it from its command line intact on both platforms.
        const auto out = scratch.folder.getChildFile (juce::CharPointer_UTF8 ("r\xc3\xa9sultat \xe2\x99\xaa.wav"));

        juce::StringArray arguments { "--block", juce::String (c.blockSize), "--tail", "0" };
        if (c.road == Road::stateBeforePrepare)
            arguments.addArray ({ "--state", inputs().getChildFile ("state.bin").getFullPathName() });
        if (atRangeEnds (c.road))
            for (const auto& end : rangeEnds)
                arguments.addArray ({ "--set", juce::String (end.id) + "=" + (c.road == Road::highest ? end.highest : end.lowest) });
        arguments.addArray ({ inputs().getChildFile (inputName (c)).getFullPathName(), out.getFullPathName() });

        juce::String error;
        ASSERT_TRUE (runRenderer (arguments, error)) << error;

        juce::AudioBuffer<float> output;
        ASSERT_TRUE (readWav (out, output));
        EXPECT_GT (output.getMagnitude (0, output.getNumSamples()), c.road == Road::lowest ? 0.0f : 0.1f);
        exchange ("renderer", c, output);
    }
}

TEST_F (CrossPlatform, HostedBundleOutputEqualsTheOtherPlatforms)
{
    juce::MemoryBlock hostState;
    ASSERT_TRUE (inputs().getChildFile ("host-state.bin").loadFileAsData (hostState));

    for (const auto& c : soundCases())
    {
        SCOPED_TRACE (c.name);
        juce::AudioBuffer<float> input;
        double sampleRate = 0.0;
        ASSERT_TRUE (readWav (inputs().getChildFile (inputName (c)), input, &sampleRate));
        ASSERT_EQ (sampleRate, c.sampleRate);

        // A fresh instance for every case, so that no case inherits another's settings.
        auto loaded = loadPlugin (c.sampleRate, c.blockSize);
        ASSERT_NE (loaded.instance, nullptr) << loaded.error;
        auto& plugin = *loaded.instance;

        BeforeBlock beforeBlock;
        if (c.road == Road::stateBeforePrepare)
            plugin.setStateInformation (hostState.getData(), static_cast<int> (hostState.getSize()));

        if (atRangeEnds (c.road))
            for (const auto& end : rangeEnds)
                plugin.getParameters()[end.parameter]->setValueNotifyingHost (c.road == Road::highest ? end.highestNormalised : 0.0f);

        if (c.road == Road::automation)
            beforeBlock = [&plugin, &c] (int start) {
                for (const auto& a : automation)
                {
                    const auto at = static_cast<int> (a.seconds * c.sampleRate);
                    if (at >= start && at < start + c.blockSize)
                        plugin.getParameters()[a.parameter]->setValueNotifyingHost (a.normalised);
                }
            };

        const auto output = renderHosted (plugin, input, c.sampleRate, c.blockSize, c.road == Road::bypassed, beforeBlock);
        EXPECT_GT (output.getMagnitude (0, output.getNumSamples()), c.road == Road::lowest ? 0.0f : 0.1f);
        exchange ("hosted", c, output);
    }
}

TEST_F (CrossPlatform, StatesSavedByTheOtherPlatformRestoreEveryParameter)
{
    if (outgoing != juce::File())
    {
        const auto saved = outgoing.getChildFile ("saved");
        ASSERT_TRUE (saved.createDirectory().wasOk());
        ASSERT_NO_FATAL_FAILURE (saveRendererState (saved.getChildFile ("state.bin")));
        ASSERT_NO_FATAL_FAILURE (saveHostState (saved.getChildFile ("host-state.bin")));
    }

    if (incoming == juce::File())
        return;

    const auto theirs = incoming.getChildFile ("saved");

    {
        SCOPED_TRACE ("the renderer's state document");
        juce::MemoryBlock block;
        ASSERT_TRUE (theirs.getChildFile ("state.bin").loadFileAsData (block));
        const auto document = pluginDocument (block, false);
        ASSERT_NE (document, nullptr);

        // Restored, then saved again at once: the parameters must come back unchanged.
        ScratchFolder scratch;
        const auto in = scratch.folder.getChildFile ("in.wav");
        const auto resaved = scratch.folder.getChildFile ("resaved.bin");
        ASSERT_TRUE (writeWav (in, makeInput (1, 44100.0, 0.01), 44100.0));
        juce::String error;
        ASSERT_TRUE (runRenderer ({ "--state", theirs.getChildFile ("state.bin").getFullPathName(), "--tail", "0",
                                    "--save-state", resaved.getFullPathName(), in.getFullPathName(),
                                    scratch.folder.getChildFile ("out.wav").getFullPathName() },
                                  error))
            << error;

        juce::MemoryBlock ours;
        ASSERT_TRUE (resaved.loadFileAsData (ours));
        const auto again = pluginDocument (ours, false);
        ASSERT_NE (again, nullptr);

        for (const auto& s : savedSettings)
        {
            const auto* param = document->getChildByAttribute ("id", s.id);
            const auto* restored = again->getChildByAttribute ("id", s.id);
            ASSERT_NE (param, nullptr) << s.id;
            ASSERT_NE (restored, nullptr) << s.id;
            EXPECT_EQ (restored->getStringAttribute ("value"), param->getStringAttribute ("value")) << s.id;
        }
        EXPECT_EQ (again->toString(), document->toString());
    }

    {
        SCOPED_TRACE ("the framework host's state");
        juce::MemoryBlock block;
        ASSERT_TRUE (theirs.getChildFile ("host-state.bin").loadFileAsData (block));
        const auto document = pluginDocument (block, true);
        ASSERT_NE (document, nullptr);

        auto loaded = loadPlugin();
        ASSERT_NE (loaded.instance, nullptr) << loaded.error;
        loaded.instance->setStateInformation (block.getData(), static_cast<int> (block.getSize()));

        // Every parameter as the other platform's host saw it after restoring,
        // bit for bit, and the settings' texts.
        EXPECT_EQ (parameterValues (*loaded.instance), theirs.getChildFile ("host-state.txt").loadFileAsString());
        const auto& parameters = loaded.instance->getParameters();
        for (const auto& s : savedSettings)
            EXPECT_EQ (parameters[s.parameter]->getCurrentValueAsText(), s.text) << s.id;

        juce::MemoryBlock ours;
        loaded.instance->getStateInformation (ours);
        const auto again = pluginDocument (ours, true);
        ASSERT_NE (again, nullptr);
        EXPECT_EQ (again->toString(), document->toString());
    }
}
