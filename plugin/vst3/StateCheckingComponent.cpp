// SPDX-License-Identifier: GPL-3.0-or-later
#include "StateCheckingComponent.h"

#include "../PluginProcessor.h"
#include "../StateBlock.h"
#include "FrameworkClassIds.h"
#include "HostStateReader.h"
#include "SilenceFlags.h"
#include "StateBlockStream.h"

#include <new>
#include <vector>

using namespace Steinberg;

namespace nightwell::vst3
{
namespace
{
// Stands between the host and the framework's component, forwarding calls while it guards restores
// and reports silence. The constructor fetches the component's other interfaces once and keeps
// them until the destructor; queryInterface answers with the layer's own pointers for those found
// and sends other ids to forward. setState reads the host's stream into a block, checks it and
// passes on a new stream over that block, while process compares the processor's counters around
// the framework's call to choose the silence flags.
bool sameId (const TUID a, const TUID b)
{
    return FUnknownPrivate::iidEqual (a, b);
}

// A successful queryInterface adds a reference, so whoever receives a non-null result must release
// it; null means the object lacks the interface.
template <typename Interface>
Interface* interfaceOf (FUnknown* object)
{
    void* found = nullptr;
    if (object->queryInterface (Interface::iid, &found) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (found);
}

template <typename Interface>
void releaseIfHeld (Interface* held)
{
    if (held != nullptr)
        held->release();
}

// The caller casts to the wanted base first, because each base has its own address within the
// object: storing plain this in the void pointer could give the host the wrong vtable. The
// reference added here is the host's to release.
template <typename Interface>
tresult hand (Interface* self, void** obj)
{
    self->addRef();
    *obj = self;
    return kResultOk;
}
} // namespace

// frameworkComponent must not be null, as it is queried at once. Its reference is adopted without
// an addRef, while each interface found brings one of its own. An interface not found stays null,
// and queryInterface then does not claim it.
StateCheckingComponent::StateCheckingComponent (Vst::IComponent* frameworkComponent, const PluginProcessor* processorOfComponent)
    : component (frameworkComponent),
      processor (interfaceOf<Vst::IAudioProcessor> (frameworkComponent)),
      connection (interfaceOf<Vst::IConnectionPoint> (frameworkComponent)),
      contextRequirements (interfaceOf<Vst::IProcessContextRequirements> (frameworkComponent)),
      unitInfo (interfaceOf<Vst::IUnitInfo> (frameworkComponent)),
      pluginProcessor (processorOfComponent)
{
}

StateCheckingComponent::~StateCheckingComponent()
{
    // The interfaces go back first and the component last, since they were obtained from it and
    // the reference adopted in the constructor keeps it alive meanwhile.
    releaseIfHeld (unitInfo);
    releaseIfHeld (contextRequirements);
    releaseIfHeld (connection);
    releaseIfHeld (processor);
    component->release();
}

tresult PLUGIN_API StateCheckingComponent::queryInterface (const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;

    // FUnknown is a base of all five interfaces, so the cast settles on IComponent; COM expects
    // the same pointer for every request for FUnknown.
    if (sameId (iid, Vst::IComponent::iid) || sameId (iid, IPluginBase::iid) || sameId (iid, FUnknown::iid))
        return hand (static_cast<Vst::IComponent*> (this), obj);
    // An optional interface is claimed only when the framework's component has it. The forwarding
    // methods rely on this and use their pointers without a null check.
    if (sameId (iid, Vst::IAudioProcessor::iid) && processor != nullptr)
        return hand (static_cast<Vst::IAudioProcessor*> (this), obj);
    if (sameId (iid, Vst::IConnectionPoint::iid) && connection != nullptr)
        return hand (static_cast<Vst::IConnectionPoint*> (this), obj);
    if (sameId (iid, Vst::IProcessContextRequirements::iid) && contextRequirements != nullptr)
        return hand (static_cast<Vst::IProcessContextRequirements*> (this), obj);
    if (sameId (iid, Vst::IUnitInfo::iid) && unitInfo != nullptr)
        return hand (static_cast<Vst::IUnitInfo*> (this), obj);

    return forward (iid, obj);
}

tresult StateCheckingComponent::forward (const TUID iid, void** obj)
{
    *obj = nullptr;

    // This has to come before the probe below, which calls queryInterface on whatever it finds and
    // would trip that object's assertion.
    if (sameId (iid, frameworkProcessorBridgeId))
        return component->queryInterface (iid, obj);

    // The result waits in a local until it has passed the probe, so a refusal leaves the caller's
    // pointer null.
    void* found = nullptr;
    if (component->queryInterface (iid, &found) != kResultOk || found == nullptr)
        return kNoInterface;

    // Whatever leads back to the framework's component (its own class
    // interface among others) would let a host restore around the layer.
    auto* object = static_cast<FUnknown*> (found);
    if (auto* inner = interfaceOf<Vst::IComponent> (object))
    {
        // Two references are held here, one from the probe and one from the first query; both must
        // go back or the framework's component would outlive its host.
        inner->release();
        object->release();
        return kNoInterface;
    }

    *obj = found;
    // The reference from the first query passes to the caller, so none is added.
    return kResultOk;
}

//==============================================================================
tresult PLUGIN_API StateCheckingComponent::setState (IBStream* state)
{
    if (state == nullptr)
        return kInvalidArgument;

    // Some hosts hand over a stream nobody holds a reference to.
    state->addRef();

    // This answer stands when the stream cannot be read or the block is refused, and the framework
    // is not called at all then.
    tresult result = kResultFalse;
    try
    {
        std::vector<char> block;
        if (readHostState (*state, block) && isRestorableState (block.data(), block.size()))
        {
            // The block moves into the stream, which starts with one reference. Releasing it after
            // the call drops only that one, so the stream survives if the framework has kept a
            // reference of its own.
            auto* checked = new StateBlockStream (std::move (block));
            result = component->setState (checked);
            checked->release();
        }
    }
    catch (const std::bad_alloc&)
    {
        // The block grows with what the host's stream gives, so memory can run out; the exception
        // must not cross the COM boundary into the host.
        result = kOutOfMemory;
    }

    // Balances the addRef above on the refused, restored and out-of-memory paths alike.
    state->release();
    return result;
}

// Saving needs no check, so the host's stream goes to the framework directly.
tresult PLUGIN_API StateCheckingComponent::getState (IBStream* state) { return component->getState (state); }

tresult PLUGIN_API StateCheckingComponent::initialize (FUnknown* context) { return component->initialize (context); }
tresult PLUGIN_API StateCheckingComponent::terminate() { return component->terminate(); }
// TUID is an array type, so classId arrives as a pointer and the framework writes into the host's
// own buffer.
tresult PLUGIN_API StateCheckingComponent::getControllerClassId (TUID classId) { return component->getControllerClassId (classId); }
tresult PLUGIN_API StateCheckingComponent::setIoMode (Vst::IoMode mode) { return component->setIoMode (mode); }

int32 PLUGIN_API StateCheckingComponent::getBusCount (Vst::MediaType type, Vst::BusDirection dir)
{
    return component->getBusCount (type, dir);
}

tresult PLUGIN_API StateCheckingComponent::getBusInfo (Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus)
{
    return component->getBusInfo (type, dir, index, bus);
}

tresult PLUGIN_API StateCheckingComponent::getRoutingInfo (Vst::RoutingInfo& inInfo, Vst::RoutingInfo& outInfo)
{
    return component->getRoutingInfo (inInfo, outInfo);
}

tresult PLUGIN_API StateCheckingComponent::activateBus (Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state)
{
    return component->activateBus (type, dir, index, state);
}

tresult PLUGIN_API StateCheckingComponent::setActive (TBool state) { return component->setActive (state); }

//==============================================================================
tresult PLUGIN_API StateCheckingComponent::setBusArrangements (Vst::SpeakerArrangement* inputs, int32 numIns,
                                                               Vst::SpeakerArrangement* outputs, int32 numOuts)
{
    // processor is not null here, since the host gets this interface from queryInterface only when
    // the framework has it.
    return processor->setBusArrangements (inputs, numIns, outputs, numOuts);
}

tresult PLUGIN_API StateCheckingComponent::getBusArrangement (Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr)
{
    return processor->getBusArrangement (dir, index, arr);
}

tresult PLUGIN_API StateCheckingComponent::canProcessSampleSize (int32 symbolicSampleSize)
{
    return processor->canProcessSampleSize (symbolicSampleSize);
}

uint32 PLUGIN_API StateCheckingComponent::getLatencySamples() { return processor->getLatencySamples(); }
tresult PLUGIN_API StateCheckingComponent::setupProcessing (Vst::ProcessSetup& setup) { return processor->setupProcessing (setup); }
tresult PLUGIN_API StateCheckingComponent::setProcessing (TBool state) { return processor->setProcessing (state); }
tresult PLUGIN_API StateCheckingComponent::process (Vst::ProcessData& data)
{
    // Without the processor there are no counters to compare, so every output is reported as one
    // that may sound.
    if (pluginProcessor == nullptr)
    {
        const auto result = processor->process (data);
        writeOutputSilenceFlags (data, BlockOutcome::computed);
        return result;
    }

    // Both counters must be read before the framework's call, which may advance them; only the
    // change across this block counts.
    const auto asleepBefore = pluginProcessor->getNumSamplesAsleep();
    const auto bypassedBefore = pluginProcessor->getNumBlocksBypassed();
    const auto result = processor->process (data);
    const auto asleepAfter = pluginProcessor->getNumSamplesAsleep();

    // The same test as the CLAP's: the processor slept through every piece of
    // this block (the count grows by the block only then; it did not move when
    // the framework never called the processor, suspended for one).
    const auto numSamples = data.numSamples > 0 ? static_cast<juce::uint64> (data.numSamples) : 0;
    // With a block of 512, a count going from 1000 to 1512 means asleep throughout. A count of 200
    // afterwards is less than the block, and one still at 1000 did not move, so neither passes. An
    // empty or failed block does not pass either.
    const auto sleptThrough = result == kResultOk && numSamples > 0 && asleepAfter >= numSamples && asleepAfter != asleepBefore;
    // Any change in the count will do, as its size does not matter.
    const auto passedThrough = result == kResultOk && pluginProcessor->getNumBlocksBypassed() != bypassedBefore;

    // Sleep is tested first because it says more: every output channel is silent, whereas bypass
    // can only repeat the host's flags for the main input. The flags are written after the
    // framework's call, so they replace whatever it left there.
    writeOutputSilenceFlags (data, sleptThrough    ? BlockOutcome::sleptThrough
                                   : passedThrough ? BlockOutcome::passedThrough
                                                   : BlockOutcome::computed);
    return result;
}
uint32 PLUGIN_API StateCheckingComponent::getTailSamples() { return processor->getTailSamples(); }

//==============================================================================
tresult PLUGIN_API StateCheckingComponent::connect (Vst::IConnectionPoint* other) { return connection->connect (other); }
tresult PLUGIN_API StateCheckingComponent::disconnect (Vst::IConnectionPoint* other) { return connection->disconnect (other); }
// Messages reach the framework's connection point unchanged, and connection is non-null for the
// same reason as processor.
tresult PLUGIN_API StateCheckingComponent::notify (Vst::IMessage* message) { return connection->notify (message); }

uint32 PLUGIN_API StateCheckingComponent::getProcessContextRequirements()
{
    return contextRequirements->getProcessContextRequirements();
}

//==============================================================================
int32 PLUGIN_API StateCheckingComponent::getUnitCount() { return unitInfo->getUnitCount(); }

tresult PLUGIN_API StateCheckingComponent::getUnitInfo (int32 unitIndex, Vst::UnitInfo& info)
{
    return unitInfo->getUnitInfo (unitIndex, info);
}

int32 PLUGIN_API StateCheckingComponent::getProgramListCount() { return unitInfo->getProgramListCount(); }

tresult PLUGIN_API StateCheckingComponent::getProgramListInfo (int32 listIndex, Vst::ProgramListInfo& info)
{
    return unitInfo->getProgramListInfo (listIndex, info);
}

// name is an array parameter and so a pointer: the framework fills the host's buffer with no copy
// in between.
tresult PLUGIN_API StateCheckingComponent::getProgramName (Vst::ProgramListID listId, int32 programIndex, Vst::String128 name)
{
    return unitInfo->getProgramName (listId, programIndex, name);
}

tresult PLUGIN_API StateCheckingComponent::getProgramInfo (Vst::ProgramListID listId, int32 programIndex,
                                                           Vst::CString attributeId, Vst::String128 attributeValue)
{
    return unitInfo->getProgramInfo (listId, programIndex, attributeId, attributeValue);
}

tresult PLUGIN_API StateCheckingComponent::hasProgramPitchNames (Vst::ProgramListID listId, int32 programIndex)
{
    return unitInfo->hasProgramPitchNames (listId, programIndex);
}

tresult PLUGIN_API StateCheckingComponent::getProgramPitchName (Vst::ProgramListID listId, int32 programIndex,
                                                                int16 midiPitch, Vst::String128 name)
{
    return unitInfo->getProgramPitchName (listId, programIndex, midiPitch, name);
}

Vst::UnitID PLUGIN_API StateCheckingComponent::getSelectedUnit() { return unitInfo->getSelectedUnit(); }
tresult PLUGIN_API StateCheckingComponent::selectUnit (Vst::UnitID unitId) { return unitInfo->selectUnit (unitId); }

// unitId is passed on by reference, so the framework's answer lands in the host's variable.
tresult PLUGIN_API StateCheckingComponent::getUnitByBus (Vst::MediaType type, Vst::BusDirection dir, int32 busIndex,
                                                         int32 channel, Vst::UnitID& unitId)
{
    return unitInfo->getUnitByBus (type, dir, busIndex, channel, unitId);
}

tresult PLUGIN_API StateCheckingComponent::setUnitProgramData (int32 listOrUnitId, int32 programIndex, IBStream* data)
{
    return unitInfo->setUnitProgramData (listOrUnitId, programIndex, data);
}
} // namespace nightwell::vst3
