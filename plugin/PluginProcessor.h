// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <kmor_dsp/kmor_dsp.h>
#include <kmor_gui/kmor_gui.h>

#include <optional>

#include "ModelTree.h"

/** The plug-in's audio processor: one per plug-in instance, created by the
    framework's VST3 wrapper. It owns the parameter tree, the preset library
    and, by value, every DSP object of the signal chain. */
class PluginProcessor : public juce::AudioProcessor,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public juce::kmor_gui::PresetManager::PresetLoader
{
public:
    /** Finds or creates the data folder in the machine's usual places and
        indexes the presets in it. The search is made once for every instance
        of the process (see juce::kmor_gui::SharedDataFolders); an instance
        made while another thread searches waits for that search. Thread that
        creates the instance. */
    PluginProcessor();

    /** Indexes the presets in the given folder instead of searching for the
        data folder (nothing is created on disk). */
    explicit PluginProcessor (const juce::File& presetsFolder);

    ~PluginProcessor() override;

    //==============================================================================
    // Host or message thread; the host never calls these during processBlock.
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Audio thread.
    using AudioProcessor::processBlock;
    using AudioProcessor::processBlockBypassed;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;

    /** Called instead of processBlock while the host's bypass is engaged: the
        audio passes untouched, and the first bypassed block after processing
        clears the DSP state so that no old echo returns when bypass ends. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;

    /** Clears every DSP object's state. Any thread, the audio thread included. */
    void reset() override;

    //==============================================================================
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    const juce::String getName() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    bool supportsMPE() const override;
    bool supportsDoublePrecisionProcessing() const override;
    bool canAddBus (bool isInput) const override;
    bool canRemoveBus (bool isInput) const override;

    /** Time for the echoes to fall below -100 dB at the current Delay, Depth and
        Feedback; infinite at 100 % feedback. Any thread. */
    double getTailLengthSeconds() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    //==============================================================================
    // Host or message thread.
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Writes the state document: the parameter tree as XML, stamped with the
        maker, product and version and, with includePresetInfo, the current
        preset's reference, in the framework's binary XML wrapper. */
    void getState (juce::MemoryBlock& destData, bool includePresetInfo) override;

    /** Restores a state document; false, with nothing changed, when the block is
        not one (bad wrapper, unparsable XML, another root element). */
    bool setState (const void* data, int sizeInBytes) override;

    //==============================================================================
    /** Called by the tree on whichever thread changed a parameter. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    ModelTree& getTree() noexcept { return tree; }
    const juce::kmor_gui::PresetManager& getPresetManager() const noexcept { return presetManager; }

    // Read-only views of the signal chain, for diagnostics and tests.
    const juce::kmor_dsp::Stillpool<float>& getEngine() const noexcept { return engine; }
    const juce::kmor_dsp::PercentArg<float>& getMixArgument() const noexcept { return mix; }
    const juce::kmor_dsp::Gain<float>& getOutputGain() const noexcept { return outputGain; }

    /** Chooses the engine's loop build (see Stillpool::LoopBuild; the engine
        starts with the fastest this machine runs), for benchmarks and tests
        that compare the builds. Any thread, while no block runs. */
    void setEngineLoopBuild (juce::kmor_dsp::Stillpool<float>::LoopBuild build) noexcept { engine.setLoopBuild (build); }

    /** Whether blocks that cannot sound are slept through (see
        sleepsThrough); on by default. Off, every block is computed, which
        gives the same output and state bit for bit: for tests and
        benchmarks that compare the two. Any thread, while no block runs. */
    void setSleepWhenSilent (bool shouldSleep) noexcept { sleepWhenSilent = shouldSleep; }

    /** How many of the latest samples, counted back from the last one
        processed, were slept through: their output is +0.0 on every channel
        and the processor is asleep when this is positive. Audio thread (the
        format layer asks right after processBlock). */
    juce::uint64 getNumSamplesAsleep() const noexcept { return numSamplesAsleep; }

    /** How many blocks processBlockBypassed has been given. A format layer
        that lets the framework choose between processBlock and
        processBlockBypassed compares the count from before a call with the
        count after it: when it moved, the framework passed the input through
        to the output. Audio thread. */
    juce::uint64 getNumBlocksBypassed() const noexcept { return numBlocksBypassed; }

private:
    explicit PluginProcessor (std::optional<juce::File> presetsFolder);

    /** A piece whose output is known without computing it: its input is
        +0.0 throughout, Mix and OutputGain hold still, and the engine can rest
        through it (Stillpool::restThroughSilence). Then the output is the
        input itself, and the engine has taken the piece's steps. The work is
        bounded by the piece: a scan of its input, and none for a piece of signal
        beyond its first sample. */
    bool sleepsThrough (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    /** Readies a restored tree for binding: a "value" that is not a number is
        dropped (the parameter then takes its default), and every parameter
        without a child gets one holding its current value, so it keeps it. */
    void prepareParameterChildren (juce::ValueTree& newState) const;

    /** The copy of a restored tree it is given, with every parameter's child
        changed to hold the value the parameter ended up with, written as the
        tree writes it; or an invalid tree when every child already does. */
    juce::ValueTree withSettledParameterValues (juce::ValueTree restored) const;

    /** Moves every parameter to the other end of its range and back, before
        any host holds the processor. The framework's listener lists (JUCE
        8's) make room for their iteration record the first time they call
        out; this is that first time, so that a host's first automation on
        the audio thread allocates nothing, in every format. */
    void callEveryParameterListenerOnce();

    /** Runs one piece of at most the prepared block size through the chain. */
    void processPiece (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    ModelTree tree;
    juce::kmor_gui::PresetManager presetManager;
    juce::AudioBuffer<float> workBuffer;
    juce::kmor_dsp::Stillpool<float> engine;
    juce::kmor_dsp::PercentArg<float> mix { 0.0f, 100.0f, 50.0f, "Mix", "%" };
    juce::kmor_dsp::Gain<float> outputGain { "Output Gain", "dB" };
    bool hasProcessed = false;
    bool sleepWhenSilent = true;
    juce::uint64 numSamplesAsleep = 0;  // audio thread
    juce::uint64 numBlocksBypassed = 0; // audio thread

    // The longest piece the chain's buffers were prepared for; longer host
    // blocks are processed in pieces of this length.
    int preparedBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};

namespace nightwell
{
/** The processor the framework's client last made on the calling thread
    (through createPluginFilter), handed over once: a format layer that lets
    the framework make an instance finds its processor here. Then nullptr
    until the next one. */
PluginProcessor* takeLastCreatedProcessor() noexcept;
} // namespace nightwell
