// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Lv2Ports.h"
#include "../PluginProcessor.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <memory>

namespace nightwell::lv2
{
/** One instance of the LV2 plug-in: the plug-in's processor behind plain LV2
    ports. Each parameter is a control input port whose value the processor
    takes at the start of a block when it changed; the enabled port switches
    between processing and the processor's bypass; the state extension saves
    and restores the processor's state document.

    Threads, in LV2's terms: create, activate, deactivate and restore are
    instantiation functions (never concurrent with run); run is the audio
    thread; connectPort may come from either; save may run beside run. */
class Lv2Plugin
{
public:
    /** The instance, or null when the host lacks a required feature (the URID
        map). Host's instantiation thread. */
    static std::unique_ptr<Lv2Plugin> create (double sampleRate, const LV2_Feature* const* features);

    ~Lv2Plugin();

    /** Remembers where the host keeps a port's data; unknown ports are ignored. */
    void connectPort (std::uint32_t port, void* data) noexcept;

    /** Prepares the processor for the sample rate and the longest block the
        host announced. Instantiation thread; allocates. */
    void activate();

    /** Processes numSamples from the input ports into the output ports, which
        may be the same buffers (processing in place). Audio thread. */
    void run (std::uint32_t numSamples);

    void deactivate();

    /** Stores the processor's state document under the state key. */
    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);

    /** Restores a state document stored by save. A state without one changes
        nothing (the host sets the ports itself); a value of another type, or a
        document the processor refuses, is an error and changes nothing. */
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    PluginProcessor& getProcessor() noexcept { return processor; }

private:
    struct Urids
    {
        LV2_URID stateKey = 0, chunk = 0, atomInt = 0, maxBlockLength = 0, nominalBlockLength = 0;
    };

    Lv2Plugin (double sampleRate, const Urids& urids, int maximumBlockLength);

    /** Hands each parameter port whose value changed since the last block to
        the processor, as a host's parameter change: the parameter takes the
        value and the processor's change routing receives it, called directly.
        The framework's listener broadcast, which takes a lock, is left out;
        the tree's copy of the value follows later, in catchUpTree. Audio
        thread. */
    void takeParameterPorts();

    /** Brings the tree's own copy of each parameter taken by run up to the
        parameter's value, without routing it again (run routed it). Before
        the tree is read or replaced: save and restore, never run. */
    void catchUpTree();

    // Keeps the framework initialised for as long as any instance lives.
    juce::SharedResourcePointer<juce::ScopedJuceInitialiser_GUI> framework;
    PluginProcessor processor;
    const Urids urids;
    const double sampleRate;
    const int maximumBlockLength;

    std::array<juce::RangedAudioParameter*, numParameters> parameters {};
    std::array<const float*, numParameters> parameterPorts {};
    // The port value each parameter last received; NaN until the first block
    // and after a restore, so the ports are then taken whatever they hold.
    std::array<float, numParameters> takenValues {};
    // The value the change routing last received for each parameter, as the
    // tree's listener adapter keeps it: NaN until the first, so the first
    // block routes every parameter, as the framework's first notification does.
    std::array<float, numParameters> routedValues {};
    // Set by run for each parameter whose tree copy is behind; cleared by
    // catchUpTree.
    std::array<std::atomic<bool>, numParameters> treeBehind {};
    const float* enabled = nullptr;
    std::array<const float*, numAudioChannels> inputs {};
    std::array<float*, numAudioChannels> outputs {};

    juce::AudioBuffer<float> hostBuffer;
    juce::MidiBuffer noMidi;
    bool firstBlockAfterActivation = false;

    JUCE_DECLARE_NON_COPYABLE (Lv2Plugin)
};
} // namespace nightwell::lv2
