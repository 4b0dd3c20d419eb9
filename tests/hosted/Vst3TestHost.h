// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <array>
#include <cstdint>
#include <vector>

namespace nightwell::test
{
/** A new normalised value for one parameter at a sample inside a block. */
struct Vst3ParameterChange
{
    Steinberg::Vst::ParamID id;
    double value;
    int32_t sampleOffset = 0;
};

/** A small VST3 host of the tests' own, talking to the module through the
    SDK's interfaces only: it opens the module as a host's loader does, makes
    the component and its edit controller and connects them, and processes
    blocks with the host's parameter changes in them. Nothing of a framework
    host runs between the test and the plug-in, so what a block costs on the
    audio thread is the plug-in's. Blocks are processed on the calling thread,
    without allocating; everything else is the main thread's. */
class Vst3TestHost
{
public:
    explicit Vst3TestHost (const juce::File& bundle);
    ~Vst3TestHost();

    Vst3TestHost (const Vst3TestHost&) = delete;
    Vst3TestHost& operator= (const Vst3TestHost&) = delete;

    /** Empty once the component and controller are made and connected. */
    const juce::String& error() const noexcept { return failure; }

    struct Parameter
    {
        Steinberg::Vst::ParamID id;
        bool isBypass;
        juce::String title;
    };
    const std::vector<Parameter>& parameters() const noexcept { return parameterList; }

    /** Sets the processing up for stereo in and out, activates the component
        and starts processing. */
    bool start (double sampleRate, int maximumBlockLength);

    /** Processes the block in place with the given changes (each parameter's
        changes in the order of their offsets, at most maxPointsPerParameter
        of them). */
    Steinberg::tresult process (juce::AudioBuffer<float>& block, const std::vector<Vst3ParameterChange>& changes);

    /** What the host says of the input channels of the next blocks (one bit
        a channel, set for a silent one), and what it leaves in the output's
        flags before each call (hosts may leave anything there). */
    void setSilenceFlagsGiven (Steinberg::uint64 input, Steinberg::uint64 outputBeforeTheCall) noexcept
    {
        inputSilenceFlags = input;
        outputFlagsBeforeTheCall = outputBeforeTheCall;
    }

    /** What the plug-in left in the output's silence flags in the last block. */
    Steinberg::uint64 outputSilenceFlags() const noexcept { return lastOutputSilenceFlags; }

    /** Sets a parameter through the edit controller, as a host's interface
        thread does; any thread. */
    void setFromController (Steinberg::Vst::ParamID id, double value);

    /** Restores the component from the stream, as a host opening a project
        does, and answers what the component answered. */
    Steinberg::tresult restoreComponent (Steinberg::IBStream& stream);

    /** Hands the edit controller the component's state, as hosts do after
        restoring the component. */
    Steinberg::tresult restoreController (Steinberg::IBStream& stream);

    /** The component's state as a host saves it; false when the component
        refuses or writes nothing. */
    bool saveComponent (juce::MemoryBlock& state);

    static constexpr int maxParameters = 16, maxPointsPerParameter = 4;

private:
    class ValueQueue;
    class ParameterChanges;

    void* module = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IConnectionPoint* componentConnection = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerConnection = nullptr;
    bool active = false;
    int maximumLength = 0;
    juce::String failure;
    std::vector<Parameter> parameterList;
    std::unique_ptr<ParameterChanges> inputChanges;
    juce::AudioBuffer<float> outputs;
    Steinberg::uint64 inputSilenceFlags = 0, outputFlagsBeforeTheCall = 0, lastOutputSilenceFlags = 0;
};
} // namespace nightwell::test
