// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RefCounted.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>

class PluginProcessor;

namespace nightwell::vst3
{
/** What a host holds as the plug-in's component: the framework's component
    behind a layer that reads every state the host restores whole and checks
    it before the framework sees a byte of it.

    The framework's component reads the host's stream with sizes the stream
    or the data reports, and then reads its own trailer behind the document
    with sizes, counts and nesting taken from the data. Here the stream is
    read with HostStateReader's bounds, and the block is restored only when
    nightwell::isRestorableState accepts all of it: the document through the
    processor's own checks and the trailer exactly as the framework writes it.
    The framework is then given that block alone, in a stream of known size.
    A refused block reaches nothing, so it changes nothing (parameters,
    bypass, preset selection), and setState answers kResultFalse.

    Every other call goes straight to the framework's component. The layer
    answers for the interfaces the framework's component has; any other
    interface is asked of the framework's component and handed on unless it
    leads back to that component, so no host reaches setState around the
    layer.

    process() also tells the host which output channels are silent, which the
    framework leaves to the plug-in: every channel when the processor slept
    through the whole block, the input's flags when the framework passed the
    input through (bypass), and none otherwise. It reads two counters of the
    processor and writes the flags; nothing else is added to the audio
    thread. The input's flags are not taken as a reason to skip work: hosts
    set them for -0.0 too, and the processor's own check, which stops at the
    first sample that is not +0.0, costs next to nothing on signal. */
class StateCheckingComponent final : public Steinberg::Vst::IComponent,
                                     public Steinberg::Vst::IAudioProcessor,
                                     public Steinberg::Vst::IConnectionPoint,
                                     public Steinberg::Vst::IProcessContextRequirements,
                                     public Steinberg::Vst::IUnitInfo,
                                     private RefCounted
{
public:
    /** Takes over the caller's reference to the framework's component;
        processorOfComponent is the processor that component made (it lives
        as long as the component), or nullptr when it is not known, and then
        no output is ever said to be silent. */
    StateCheckingComponent (Steinberg::Vst::IComponent* frameworkComponent, const PluginProcessor* processorOfComponent);
    ~StateCheckingComponent();

    StateCheckingComponent (const StateCheckingComponent&) = delete;
    StateCheckingComponent& operator= (const StateCheckingComponent&) = delete;

    // FUnknown
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return addReference(); }
    Steinberg::uint32 PLUGIN_API release() override { return releaseReference (this); }

    // IPluginBase and IComponent; the host's main thread.
    Steinberg::tresult PLUGIN_API initialize (Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;
    Steinberg::tresult PLUGIN_API getControllerClassId (Steinberg::TUID classId) override;
    Steinberg::tresult PLUGIN_API setIoMode (Steinberg::Vst::IoMode mode) override;
    Steinberg::int32 PLUGIN_API getBusCount (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir) override;
    Steinberg::tresult PLUGIN_API getBusInfo (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                              Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override;
    Steinberg::tresult PLUGIN_API getRoutingInfo (Steinberg::Vst::RoutingInfo& inInfo, Steinberg::Vst::RoutingInfo& outInfo) override;
    Steinberg::tresult PLUGIN_API activateBus (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                               Steinberg::int32 index, Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setActive (Steinberg::TBool state) override;
    /** Reads, checks and only then restores; see the class comment. */
    Steinberg::tresult PLUGIN_API setState (Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState (Steinberg::IBStream* state) override;

    // IAudioProcessor; process() on the audio thread, the rest on the main thread.
    Steinberg::tresult PLUGIN_API setBusArrangements (Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                                      Steinberg::Vst::SpeakerArrangement* outputs, Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API getBusArrangement (Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                                     Steinberg::Vst::SpeakerArrangement& arr) override;
    Steinberg::tresult PLUGIN_API canProcessSampleSize (Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    Steinberg::tresult PLUGIN_API setupProcessing (Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setProcessing (Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API process (Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override;

    // IConnectionPoint: the edit controller and the component find each other through these.
    Steinberg::tresult PLUGIN_API connect (Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API disconnect (Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API notify (Steinberg::Vst::IMessage* message) override;

    // IProcessContextRequirements
    Steinberg::uint32 PLUGIN_API getProcessContextRequirements() override;

    // IUnitInfo
    Steinberg::int32 PLUGIN_API getUnitCount() override;
    Steinberg::tresult PLUGIN_API getUnitInfo (Steinberg::int32 unitIndex, Steinberg::Vst::UnitInfo& info) override;
    Steinberg::int32 PLUGIN_API getProgramListCount() override;
    Steinberg::tresult PLUGIN_API getProgramListInfo (Steinberg::int32 listIndex, Steinberg::Vst::ProgramListInfo& info) override;
    Steinberg::tresult PLUGIN_API getProgramName (Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                                  Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API getProgramInfo (Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                                  Steinberg::Vst::CString attributeId, Steinberg::Vst::String128 attributeValue) override;
    Steinberg::tresult PLUGIN_API hasProgramPitchNames (Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex) override;
    Steinberg::tresult PLUGIN_API getProgramPitchName (Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                                       Steinberg::int16 midiPitch, Steinberg::Vst::String128 name) override;
    Steinberg::Vst::UnitID PLUGIN_API getSelectedUnit() override;
    Steinberg::tresult PLUGIN_API selectUnit (Steinberg::Vst::UnitID unitId) override;
    Steinberg::tresult PLUGIN_API getUnitByBus (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                                Steinberg::int32 busIndex, Steinberg::int32 channel,
                                                Steinberg::Vst::UnitID& unitId) override;
    Steinberg::tresult PLUGIN_API setUnitProgramData (Steinberg::int32 listOrUnitId, Steinberg::int32 programIndex,
                                                      Steinberg::IBStream* data) override;

private:
    /** An interface of the framework's component that the layer does not
        answer for itself. */
    Steinberg::tresult forward (const Steinberg::TUID iid, void** obj);

    Steinberg::Vst::IComponent* const component;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IConnectionPoint* connection = nullptr;
    Steinberg::Vst::IProcessContextRequirements* contextRequirements = nullptr;
    Steinberg::Vst::IUnitInfo* unitInfo = nullptr;
    const PluginProcessor* const pluginProcessor;
};
} // namespace nightwell::vst3
