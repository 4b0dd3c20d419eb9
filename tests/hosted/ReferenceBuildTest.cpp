// SPDX-License-Identifier: GPL-3.0-or-later
// This build against a reference build of the same sources on the other
// framework version (the portable JUCE 8 build against the JUCE 7 Release
// build; see scripts/run-portable-tests.sh): the same output bit for bit through the
// renderer and through the hosted bundle, with parameters changed during
// playback, and a state saved by either build restored by the other with
// every parameter equal. Both bundles are hosted side by side in this program.

#include "HostedAudio.h"
#include "HostedPluginLoader.h"

#include <gtest/gtest.h>

#include <map>

using namespace nightwell::test;

namespace
{
struct Build
{
    const char* name;
    juce::String renderer;
    juce::File bundle;
};

const Build thisBuild { "this build", builtRenderer(), builtBundle() };
const Build referenceBuild { "the reference build", NIGHTWELL_REFERENCE_RENDER, juce::File (NIGHTWELL_REFERENCE_BUNDLE) };

struct Case
{
    double sampleRate;
    int blockSize;
};

const Case cases[] = { { 44100.0, 1 }, { 44100.0, 512 }, { 96000.0, 1 }, { 96000.0, 512 } };

juce::String describe (const Case& c)
{
    return juce::String (c.sampleRate) + " Hz, blocks of " + juce::String (c.blockSize);
}

// Every parameter away from its default, in the renderer's plain units.
const juce::StringArray changedSettings { "--set", "Mix=25", "--set", "DelayMix=50", "--set", "OutputGain=-12",
                                          "--set", "Delay=250.5", "--set", "Feedback=75", "--set", "Threshold=10",
                                          "--set", "Depth=76.5" };

/** Runs one build's renderer on the input file; returns the output file, or
    an empty file with the reason in error. */
juce::File render (const Build& build, const juce::File& input, const Case& c, const juce::StringArray& options,
                   juce::String& error)
{
    const auto output = input.getSiblingFile (juce::String (build.name).removeCharacters (" ") + "-"
                                              + juce::String (juce::roundToInt (c.sampleRate)) + "-"
                                              + juce::String (c.blockSize) + ".wav");
    juce::StringArray arguments { "--block", juce::String (c.blockSize), "--tail", "0.3" };
    arguments.addArray (options);
    arguments.addArray ({ input.getFullPathName(), output.getFullPathName() });
    return runRenderer (build.renderer, arguments, error) ? output : juce::File();
}

/** Why two rendered files differ, or empty when they are the same file. */
juce::String fileDifference (const juce::File& a, const juce::File& b)
{
    if (a.hasIdenticalContentTo (b))
        return {};

    juce::AudioBuffer<float> first, second;
    if (! readWav (a, first) || ! readWav (b, second))
        return "unreadable output";

    const auto samples = firstDifference (first, second);
    return samples.isEmpty() ? "same samples, different files" : "first differing sample " + samples;
}
} // namespace

TEST (ReferenceBuild, RendererWritesTheSameFile)
{
    ScratchFolder scratch;

    for (const auto& c : cases)
        for (const auto* options : { &changedSettings, static_cast<const juce::StringArray*> (nullptr) })
        {
            SCOPED_TRACE (describe (c) + (options != nullptr ? ", parameters changed" : ", defaults"));

            const auto input = scratch.folder.getChildFile ("in-" + juce::String (juce::roundToInt (c.sampleRate)) + ".wav");
            ASSERT_TRUE (writeWav (input, makeInput (2, c.sampleRate), c.sampleRate));

            juce::String error;
            const auto ours = render (thisBuild, input, c, options != nullptr ? *options : juce::StringArray(), error);
            ASSERT_TRUE (ours.existsAsFile()) << error;
            const auto reference = render (referenceBuild, input, c, options != nullptr ? *options : juce::StringArray(), error);
            ASSERT_TRUE (reference.existsAsFile()) << error;

            EXPECT_EQ (fileDifference (ours, reference), "");

            juce::AudioBuffer<float> output;
            ASSERT_TRUE (readWav (ours, output));
            EXPECT_GT (output.getMagnitude (0, output.getNumSamples()), 0.1f);
        }
}

namespace
{
struct Change
{
    double seconds;
    int index; // parameter index, as the host lists them
    float normalised;
};

// Changes while the audio plays: echo timing and tracking first, then the
// blend and the feedback, then the output gain.
const Change changes[] = {
    { 0.1, 3, 0.3f },
    { 0.1, 5, 0.6f },
    { 0.2, 0, 0.8f },
    { 0.2, 4, 0.4f },
    { 0.2, 6, 0.2f },
    { 0.3, 2, 0.4f },
    { 0.3, 1, 0.3f },
};

/** The input through a freshly loaded instance of one build's bundle, with the
    changes above made at the first block boundary at or after their time. */
juce::AudioBuffer<float> renderWithChanges (const Build& build, const Case& c, bool applyChanges, juce::String& error)
{
    auto loaded = loadPlugin (c.sampleRate, c.blockSize, build.bundle);
    if (loaded.instance == nullptr)
    {
        error = build.name + juce::String (": ") + loaded.error;
        return {};
    }

    auto& parameters = loaded.instance->getParameters();
    size_t next = 0;
    const auto applyDueChanges = [&] (int firstSample) {
        for (; applyChanges && next < std::size (changes) && changes[next].seconds * c.sampleRate <= firstSample; ++next)
            parameters[changes[next].index]->setValueNotifyingHost (changes[next].normalised);
    };

    return renderHosted (*loaded.instance, makeInput (2, c.sampleRate), c.sampleRate, c.blockSize, false, applyDueChanges);
}
} // namespace

TEST (ReferenceBuild, HostedBundleSoundsTheSameWithParameterChangesDuringPlayback)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (describe (c));

        juce::String error;
        const auto ours = renderWithChanges (thisBuild, c, true, error);
        ASSERT_GT (ours.getNumSamples(), 0) << error;
        const auto reference = renderWithChanges (referenceBuild, c, true, error);
        ASSERT_GT (reference.getNumSamples(), 0) << error;

        EXPECT_EQ (firstDifference (ours, reference), "");

        // The changes reached the plug-in: without them the output differs.
        const auto unchanged = renderWithChanges (thisBuild, c, false, error);
        ASSERT_GT (unchanged.getNumSamples(), 0) << error;
        EXPECT_NE (firstDifference (ours, unchanged), "");
    }
}

namespace
{
// Every parameter away from its default, on its 0.01 grid, so that the
// normalised value the host holds survives a save and restore exactly.
const std::pair<int, float> savedChanges[] = { { 0, 0.25f }, { 1, 0.5f }, { 2, 0.25f }, { 3, 0.5f }, { 4, 0.75f }, { 5, 0.1f }, { 6, 0.5f } };

const std::pair<const Build*, const Build*> directions[] = { { &referenceBuild, &thisBuild }, { &thisBuild, &referenceBuild } };
} // namespace

TEST (ReferenceBuild, HostStateSavedByEitherBuildRestoresInTheOther)
{
    for (const auto& [from, to] : directions)
    {
        SCOPED_TRACE (juce::String ("from ") + from->name + " to " + to->name);

        auto source = loadPlugin (48000.0, 512, from->bundle);
        ASSERT_NE (source.instance, nullptr) << source.error;
        auto& sourceParameters = source.instance->getParameters();
        ASSERT_EQ (sourceParameters.size(), 8);

        for (const auto& [index, normalised] : savedChanges)
            sourceParameters[index]->setValueNotifyingHost (normalised);

        juce::MemoryBlock saved;
        source.instance->getStateInformation (saved);

        auto destination = loadPlugin (48000.0, 512, to->bundle);
        ASSERT_NE (destination.instance, nullptr) << destination.error;
        destination.instance->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

        auto& destinationParameters = destination.instance->getParameters();
        ASSERT_EQ (destinationParameters.size(), sourceParameters.size());
        for (int index = 0; index < sourceParameters.size(); ++index)
        {
            SCOPED_TRACE (sourceParameters[index]->getName (100));
            EXPECT_EQ (destinationParameters[index]->getValue(), sourceParameters[index]->getValue());
            EXPECT_EQ (destinationParameters[index]->getCurrentValueAsText(), sourceParameters[index]->getCurrentValueAsText());
        }

        for (const auto& [index, normalised] : savedChanges)
            EXPECT_EQ (destinationParameters[index]->getValue(), normalised) << destinationParameters[index]->getName (100);
    }
}

namespace
{
/** The parameter values in a state document written by --save-state. */
std::map<juce::String, juce::String> parametersIn (const juce::File& stateFile)
{
    juce::MemoryBlock block;
    if (! stateFile.loadFileAsData (block))
        return {};

    const auto document = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    if (document == nullptr)
        return {};

    std::map<juce::String, juce::String> values;
    for (const auto* param : document->getChildWithTagNameIterator ("PARAM"))
        values[param->getStringAttribute ("id")] = param->getStringAttribute ("value");
    return values;
}
} // namespace

TEST (ReferenceBuild, RendererStateDocumentSavedByEitherBuildRestoresInTheOther)
{
    ScratchFolder scratch;
    const Case c { 48000.0, 512 };
    const auto input = scratch.folder.getChildFile ("in.wav");
    ASSERT_TRUE (writeWav (input, makeInput (2, c.sampleRate), c.sampleRate));

    for (const auto& [from, to] : directions)
    {
        SCOPED_TRACE (juce::String ("from ") + from->name + " to " + to->name);

        const auto saved = scratch.folder.getChildFile ("saved.state");
        const auto resaved = scratch.folder.getChildFile ("resaved.state");

        auto savingOptions = changedSettings;
        savingOptions.addArray ({ "--save-state", saved.getFullPathName() });
        juce::String error;
        const auto savedOutput = render (*from, input, c, savingOptions, error);
        ASSERT_TRUE (savedOutput.existsAsFile()) << error;
        const auto savedOutputCopy = scratch.folder.getChildFile ("saved-output.wav");
        ASSERT_TRUE (savedOutput.moveFileTo (savedOutputCopy));

        const auto restoredOutput = render (*to, input, c, { "--state", saved.getFullPathName(), "--save-state", resaved.getFullPathName() }, error);
        ASSERT_TRUE (restoredOutput.existsAsFile()) << error;

        const auto savedValues = parametersIn (saved);
        EXPECT_EQ (savedValues.size(), 7u);
        EXPECT_EQ (savedValues.count ("Delay") == 1 ? savedValues.at ("Delay") : juce::String(), "250.5");
        EXPECT_EQ (parametersIn (resaved), savedValues);

        // The restored settings sound as the saved ones did.
        EXPECT_EQ (fileDifference (restoredOutput, savedOutputCopy), "");
    }
}
