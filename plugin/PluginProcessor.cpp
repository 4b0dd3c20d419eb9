// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "PluginIdentity.h"
#include "StateBlock.h"
#include "StateValueText.h"
#include "TailLength.h"

#include <cmath>
#include <utility>

namespace
{
juce::File searchPresetsFolder()
{
    // Every instance in the process shares one search: a host restoring a
    // project creates many instances at once, often on several threads.
    static juce::kmor_gui::SharedDataFolders dataFolders ([] {
        return juce::kmor_gui::locateDataFolders (nightwell::identity::companyName, nightwell::identity::pluginName);
    });

    return dataFolders.get().presetsFolder;
}
} // namespace

PluginProcessor::PluginProcessor() : PluginProcessor (std::optional<juce::File>()) {}

PluginProcessor::PluginProcessor (const juce::File& presetsFolder)
    : PluginProcessor (std::optional<juce::File> (presetsFolder))
{
}

PluginProcessor::PluginProcessor (std::optional<juce::File> presetsFolder)
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      tree (*this, this),
      // The data folder is searched for (and created when missing) only once the
      // tree exists, right before the library that indexes its presets.
      presetManager (*this, nightwell::identity::pluginCode,
                     presetsFolder.has_value() ? *presetsFolder : searchPresetsFolder())
{
    const auto parameterValue = [this] (int index) {
        return tree.getRawParameterValue (getParameterId (index))->load();
    };

    // Nothing else can reach these objects yet, so the engine's construction-time
    // setters, which take no lock, are safe here.
    mix.setValue (parameterValue (mixIndex), true);
    outputGain.gainArg.setValue (parameterValue (outputGainIndex), true);
    engine.delayMix.setImmediately (parameterValue (delayMixIndex));
    engine.feedback.setImmediately (parameterValue (feedbackIndex));
    engine.threshold.setImmediately (parameterValue (thresholdIndex));
    engine.delay.initialiseDelayMs (parameterValue (delayIndex));
    engine.depth.initialiseDelayMs (parameterValue (depthIndex));

    callEveryParameterListenerOnce();

    // An undo must never return to a state from before construction.
    tree.undoManager.clearUndoHistory();
}

PluginProcessor::~PluginProcessor() = default;

void PluginProcessor::callEveryParameterListenerOnce()
{
    for (auto* parameter : getParameters())
    {
        const auto value = parameter->getValue();
        parameter->setValueNotifyingHost (value < 0.5f ? 1.0f : 0.0f);
        parameter->setValueNotifyingHost (value);
    }

    // The routing marked the preset modified; nothing has changed it.
    presetModified = false;
}

//==============================================================================
void PluginProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const auto numChannels = getTotalNumInputChannels();
    samplesPerBlock = juce::jmax (0, samplesPerBlock);

    workBuffer.setSize (numChannels, samplesPerBlock, true, false, true);

    const juce::dsp::ProcessSpec spec { sampleRate,
                                        static_cast<juce::uint32> (samplesPerBlock),
                                        static_cast<juce::uint32> (numChannels) };
    engine.prepare (spec);
    outputGain.prepare (spec);
    mix.prepare (sampleRate, samplesPerBlock);

    preparedBlockSize = samplesPerBlock;
    numSamplesAsleep = 0;
}

void PluginProcessor::releaseResources() {}

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    hasProcessed = true;
    const juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    // An empty block has nothing to process and nothing to copy back.
    if (numSamples == 0 || buffer.getNumChannels() == 0)
        return;

    // Hosts promise blocks no longer than the prepared size; one that breaks the
    // promise is run in consecutive pieces so that no buffer overruns and nothing
    // allocates. Each piece behaves exactly as a block of its own would.
    const auto pieceLength = preparedBlockSize > 0 ? preparedBlockSize : numSamples;

    if (numSamples <= pieceLength)
    {
        processPiece (buffer, 0, numSamples);
        return;
    }

    for (int start = 0; start < numSamples; start += pieceLength)
        processPiece (buffer, start, juce::jmin (pieceLength, numSamples - start));
}

bool PluginProcessor::sleepsThrough (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (! sleepWhenSilent)
        return false;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        if (! juce::kmor_dsp::holdsOnlyPositiveZeros (buffer.getReadPointer (channel, startSample), numSamples))
            return false;

    // The engine's check moves it on, so it comes last. With +0.0 from the
    // engine and +0.0 dry, any Mix and any gain (both positive) give +0.0:
    // the input is already the output.
    return mix.wouldHoldStill() && outputGain.gainArg.wouldHoldStill()
        && engine.restThroughSilence (buffer.getNumChannels(), numSamples);
}

void PluginProcessor::processPiece (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (sleepsThrough (buffer, startSample, numSamples))
    {
        numSamplesAsleep += static_cast<juce::uint64> (numSamples);
        return;
    }

    numSamplesAsleep = 0;
    const auto numChannels = buffer.getNumChannels();

    // The effect works in the processor's own buffer; the host's buffer stays the
    // untouched dry signal until the result is copied back. The engine reads the
    // host's buffer and writes its own, which saves copying the input first.
    workBuffer.setSize (numChannels, numSamples, false, false, true);

    juce::dsp::AudioBlock<float> work (workBuffer);

    const juce::dsp::AudioBlock<const float> dry (
        juce::dsp::AudioBlock<float> (buffer).getSubBlock (static_cast<size_t> (startSample),
                                                           static_cast<size_t> (numSamples)));
    engine.process (juce::dsp::ProcessContextNonReplacing<float> (dry, work));

    mix.process (work, dry, work);

    outputGain.process (juce::dsp::ProcessContextReplacing<float> (work));

    const auto channelsBack = juce::jmin (numChannels, workBuffer.getNumChannels());
    const auto samplesBack = juce::jmin (numSamples, workBuffer.getNumSamples());

    for (int channel = 0; channel < channelsBack; ++channel)
        buffer.copyFrom (channel, startSample, workBuffer, channel, 0, samplesBack);
}

void PluginProcessor::processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    // The input passes, so the output is not known to be silent.
    numSamplesAsleep = 0;
    ++numBlocksBypassed;

    if (! hasProcessed)
        return;

    reset();
    hasProcessed = false;
}

void PluginProcessor::reset()
{
    mix.reset();
    outputGain.reset();
    engine.reset();
}

//==============================================================================
juce::AudioProcessorEditor* PluginProcessor::createEditor() { return new PluginEditor (*this); }
bool PluginProcessor::hasEditor() const { return false; }

const juce::String PluginProcessor::getName() const { return nightwell::identity::pluginName; }
bool PluginProcessor::acceptsMidi() const { return false; }
bool PluginProcessor::producesMidi() const { return false; }
bool PluginProcessor::isMidiEffect() const { return false; }
bool PluginProcessor::supportsMPE() const { return false; }
bool PluginProcessor::supportsDoublePrecisionProcessing() const { return false; }
bool PluginProcessor::canAddBus (bool) const { return false; }
bool PluginProcessor::canRemoveBus (bool) const { return false; }

double PluginProcessor::getTailLengthSeconds() const
{
    const auto valueOf = [this] (int index) {
        return tree.getRawParameterValue (getParameterId (index))->load();
    };

    return nightwell::tailLengthSeconds (valueOf (delayIndex), valueOf (depthIndex), valueOf (feedbackIndex));
}

int PluginProcessor::getNumPrograms() { return 1; }
int PluginProcessor::getCurrentProgram() { return 0; }
void PluginProcessor::setCurrentProgram (int) {}

// Hosts and validators reject a program list whose program has no name.
const juce::String PluginProcessor::getProgramName (int) { return "Default"; }
void PluginProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    getState (destData, true);
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The host is not told when a document is refused; the processor stays as it was.
    setState (data, sizeInBytes);
}

void PluginProcessor::getState (juce::MemoryBlock& destData, bool includePresetInfo)
{
    auto state = tree.copyState();
    state.setProperty ("CompanyName", nightwell::identity::companyName, nullptr);
    state.setProperty ("ProductNameWithoutVersion", nightwell::identity::productName, nullptr);
    state.setProperty ("ProductVersion", nightwell::identity::versionString, nullptr);

    if (includePresetInfo)
        presetManager.writePresetInfo (state);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

bool PluginProcessor::setState (const void* data, int sizeInBytes)
{
    // The root element must name this plug-in's tree exactly, letter case included.
    const auto xml = nightwell::readStateDocument (data, sizeInBytes);
    if (xml == nullptr)
        return false;

    auto newState = juce::ValueTree::fromXml (*xml);
    prepareParameterChildren (newState);

    // Every changed parameter travels the change routing on this thread here.
    tree.replaceState (newState);

    // The tree writes a parameter's value back into its child only when the
    // parameter moved. A value it clamped, snapped or read from another text
    // form would otherwise be saved as the document gave it by an instance
    // whose parameter already held the result, and as the result by any other.
    // The parameters already hold these values, so nothing moves again. The
    // restored tree is the live one now, which the tree's timer writes on the
    // message thread, so it is read in a copy taken under the tree's lock.
    if (auto settled = withSettledParameterValues (tree.copyState()); settled.isValid())
        tree.replaceState (settled);

    const auto reference = tree.state.getProperty ("LoadedPreset").toString();
    if (reference.isNotEmpty())
        presetManager.applyPresetInfo (reference, nightwell::StateValueText::readFlag (tree.state.getProperty ("LoadedPresetModified")));

    return true;
}

void PluginProcessor::prepareParameterChildren (juce::ValueTree& newState) const
{
    // The tree binds each parameter to the last child, of any type, whose "id"
    // names it.
    static const juce::Identifier idKey ("id"), valueKey ("value"), childType ("PARAM");

    for (auto child : newState)
    {
        if (tree.getParameter (child[idKey].toString()) == nullptr || ! child.hasProperty (valueKey))
            continue;

        // The framework reads the value text as a number; some texts overflow
        // its exponent arithmetic, so they reach it with an exponent it reads safely.
        const auto text = child[valueKey].toString();
        if (const auto limited = nightwell::StateValueText::limitExponentDigits (text); limited != text)
            child.setProperty (valueKey, limited, nullptr);

        // "nan" reads as a number that every range lets through; it would reach
        // the DSP and be saved again. A value that is not a number counts as no
        // value, which gives the parameter its default.
        if (std::isnan (static_cast<float> (child[valueKey])))
            child.removeProperty (valueKey, nullptr);
    }

    // A parameter the document has no child for keeps its value. The tree would
    // add an empty child for it and so set it to its default; a child that
    // carries the current value keeps it, and later saves write that value.
    for (int index = 0; index < numParameters; ++index)
    {
        const auto id = getParameterId (index);

        if (! newState.getChildWithProperty (idKey, id).isValid())
            newState.appendChild (juce::ValueTree (childType, { { idKey, id },
                                                                { valueKey, tree.getRawParameterValue (id)->load() } }),
                                  nullptr);
    }
}

juce::ValueTree PluginProcessor::withSettledParameterValues (juce::ValueTree restored) const
{
    static const juce::Identifier idKey ("id"), valueKey ("value");

    bool changed = false;

    for (int index = 0; index < numParameters; ++index)
    {
        const auto id = getParameterId (index);

        // As the tree binds: the last child, of any type, whose "id" names it.
        int childIndex = restored.getNumChildren();
        while (--childIndex >= 0 && restored.getChild (childIndex)[idKey].toString() != id)
        {
        }

        if (childIndex < 0)
            continue;

        // What the tree itself writes when the parameter moves.
        const juce::var held (tree.getRawParameterValue (id)->load());
        const auto* current = restored.getChild (childIndex).getPropertyPointer (valueKey);

        // Compared as saved: a text and a number that are written alike.
        if (current != nullptr && current->toString() == held.toString())
            continue;

        restored.getChild (childIndex).setProperty (valueKey, held, nullptr);
        changed = true;
    }

    return changed ? restored : juce::ValueTree();
}

//==============================================================================
void PluginProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Called on whichever thread changed the value, the audio thread among
    // them, so nothing here allocates. The key is the identifier up to its
    // first "_", compared exactly.
    const auto key = parameterID.upToFirstOccurrenceOf ("_", false, false);

    switch (findParameterIndex (key))
    {
        case mixIndex: mix.setValue (newValue, false); break;
        case delayMixIndex: engine.delayMix.setTarget (newValue); break;
        case outputGainIndex: outputGain.gainArg.setValue (newValue, false); break;
        case delayIndex: engine.delay.setDelayMs (newValue); break;
        case feedbackIndex: engine.feedback.setTarget (newValue); break;
        case thresholdIndex: engine.threshold.setTarget (newValue); break;
        case depthIndex: engine.depth.setDelayMs (newValue); break;
        default: return;
    }

    presetManager.markPresetModified();
}

//==============================================================================
namespace
{
thread_local PluginProcessor* lastCreatedOnThisThread = nullptr;
}

PluginProcessor* nightwell::takeLastCreatedProcessor() noexcept
{
    return std::exchange (lastCreatedOnThisThread, nullptr);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new PluginProcessor();
    lastCreatedOnThisThread = processor;
    return processor;
}
