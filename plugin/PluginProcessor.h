#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ModelTree.h"

/** The plug-in's audio processor: one per plug-in instance, created by the
    framework's VST3 wrapper. It owns the parameter tree and, by value, every
    DSP object of the signal chain. */
class PluginProcessor : public juce::AudioProcessor,
                        public juce::AudioProcessorValueTreeState::Listener
{
public:
    PluginProcessor();
    ~PluginProcessor() override;

    //==============================================================================
    // Host or message thread; the host never calls these during processBlock.
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Audio thread.
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;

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

    //==============================================================================
    /** Called by the tree on whichever thread changed a parameter. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    ModelTree& getTree() noexcept { return tree; }

private:
    ModelTree tree;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
