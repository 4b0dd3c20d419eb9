// SPDX-License-Identifier: GPL-3.0-or-later
#include "Vst3TestHost.h"

#include "Vst3HostStream.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <dlfcn.h>

#include <cstring>
#include <iterator>

using namespace Steinberg;

namespace nightwell::test
{
namespace
{
// Loads a VST3 module from its bundle and plays the host's part towards it. The constructor goes
// step by step from module to factory, component, processor, controller and connection points, and
// stops with a message in failure at the first step that does not work. start() must succeed
// before process() accepts a block; process() then fills the reused parameter queues, lets the
// plug-in render into a separate buffer and copies the result back over the caller's block. The
// destructor undoes whatever was reached, in reverse.
bool sameInterface (const TUID asked, const FUID& known)
{
    return std::memcmp (asked, known.toTUID(), sizeof (TUID)) == 0;
}

/** The module inside the bundle: the one shared object in its Linux folder. */
juce::File moduleIn (const juce::File& bundle)
{
    // Neither search goes into subfolders, and the first match ends both loops. The wildcard
    // stands for the machine's architecture, as in x86_64-linux. Without a match the answer is an
    // empty File.
    for (const auto& folder : bundle.getChildFile ("Contents").findChildFiles (juce::File::findDirectories, false, "*-linux"))
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.so"))
            return file;
    return {};
}
} // namespace

/** One parameter's changes in a block; the host's memory, reused. */
class Vst3TestHost::ValueQueue : public Vst::IParamValueQueue
{
public:
    tresult PLUGIN_API queryInterface (const TUID asked, void** object) override
    {
        // The base interface and the queue's own are the only ones answered. Any other request
        // gets a null pointer along with the refusal, so the asker is not left with an old value.
        if (sameInterface (asked, FUnknown::iid) || sameInterface (asked, Vst::IParamValueQueue::iid))
        {
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    // The count is constant because the queues are elements of the array in ParameterChanges: a
    // plug-in that releases one must not delete it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return numPoints; }

    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= numPoints)
            return kResultFalse;
        sampleOffset = points[static_cast<size_t> (index)].sampleOffset;
        value = points[static_cast<size_t> (index)].value;
        return kResultTrue;
    }

    tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override
    {
        // A full queue refuses the point and leaves index untouched. Points are appended as they
        // come, without sorting, so the caller's order is the order the plug-in reads.
        if (numPoints == maxPointsPerParameter)
            return kResultFalse;
        index = numPoints;
        points[static_cast<size_t> (numPoints++)] = { id, value, sampleOffset };
        return kResultTrue;
    }

    Vst::ParamID id = 0;
    int32 numPoints = 0;
    std::array<Vst3ParameterChange, maxPointsPerParameter> points {};
};

/** A block's parameter changes, one queue a parameter. */
class Vst3TestHost::ParameterChanges final : public Vst::IParameterChanges
{
public:
    tresult PLUGIN_API queryInterface (const TUID asked, void** object) override
    {
        if (sameInterface (asked, FUnknown::iid) || sameInterface (asked, Vst::IParameterChanges::iid))
        {
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    int32 PLUGIN_API getParameterCount() override { return numQueues; }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        // The pointer leads into the host's own array, so nothing is handed over; an index out of
        // range gives null.
        return index >= 0 && index < numQueues ? &queues[static_cast<size_t> (index)] : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        // The loop counter is also the caller's result. With queues for ids 7 and 9, asking for 9
        // returns with index 1; asking for 12 runs to the end and leaves index 2, which is the
        // slot the new queue takes below.
        for (index = 0; index < numQueues; ++index)
            if (queues[static_cast<size_t> (index)].id == id)
                return &queues[static_cast<size_t> (index)];

        if (numQueues == maxParameters)
            return nullptr;

        auto& queue = queues[static_cast<size_t> (numQueues++)];
        queue.id = id;
        // A reused queue still holds the points of an earlier block, since clear() resets only the
        // number of queues.
        queue.numPoints = 0;
        return &queue;
    }

    void clear() noexcept { numQueues = 0; }

private:
    int32 numQueues = 0;
    std::array<ValueQueue, maxParameters> queues {};
};

// A failed step returns instead of throwing, so the object still counts as constructed and its
// destructor runs. Pointers of steps not reached stay null, which the other methods and the
// destructor test for.
Vst3TestHost::Vst3TestHost (const juce::File& bundle)
    : inputChanges (std::make_unique<ParameterChanges>())
{
    const auto file = moduleIn (bundle);
    // RTLD_NOW resolves the module's symbols here, so a missing one fails the opening and not a
    // later call. RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
    module = dlopen (file.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
    {
        failure = "cannot open the module in " + bundle.getFullPathName();
        return;
    }

    using EntryFunction = bool (*) (void*);
    using FactoryFunction = IPluginFactory*(PLUGIN_API*)();
    const auto entry = reinterpret_cast<EntryFunction> (dlsym (module, "ModuleEntry"));
    const auto getFactory = reinterpret_cast<FactoryFunction> (dlsym (module, "GetPluginFactory"));
    // The order of the tests matters: both functions must be found before either is called, and
    // the module's entry must have succeeded before the factory is asked for.
    if (entry == nullptr || getFactory == nullptr || ! entry (module) || (factory = getFactory()) == nullptr)
    {
        failure = "the module has no working entry or factory";
        return;
    }

    // A factory lists controller classes as well, so the category picks out the audio effects. The
    // loop ends once one of them has given a component.
    for (int32 index = 0; index < factory->countClasses() && component == nullptr; ++index)
    {
        PClassInfo info {};
        if (factory->getClassInfo (index, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            factory->createInstance (info.cid, Vst::IComponent::iid.toTUID(), reinterpret_cast<void**> (&component));
    }
    if (component == nullptr || component->initialize (nullptr) != kResultOk)
    {
        failure = "no audio component";
        return;
    }

    TUID controllerId {};
    // The processor is another interface of the component, while the controller is an object of
    // its own: the component names its class and the same factory makes it.
    if (component->queryInterface (Vst::IAudioProcessor::iid.toTUID(), reinterpret_cast<void**> (&processor)) != kResultOk
        || component->getControllerClassId (controllerId) != kResultOk
        || factory->createInstance (controllerId, Vst::IEditController::iid.toTUID(), reinterpret_cast<void**> (&controller)) != kResultOk
        || controller->initialize (nullptr) != kResultOk)
    {
        failure = "no audio processor or edit controller";
        return;
    }

    // The controller and the component find each other through their
    // connection points, as in a host.
    if (component->queryInterface (Vst::IConnectionPoint::iid.toTUID(), reinterpret_cast<void**> (&componentConnection)) != kResultOk
        || controller->queryInterface (Vst::IConnectionPoint::iid.toTUID(), reinterpret_cast<void**> (&controllerConnection)) != kResultOk)
    {
        failure = "no connection points";
        return;
    }
    // Each side is told of the other separately, as one call connects one direction only.
    componentConnection->connect (controllerConnection);
    controllerConnection->connect (componentConnection);

    for (int32 index = 0; index < controller->getParameterCount(); ++index)
    {
        Vst::ParameterInfo info {};
        if (controller->getParameterInfo (index, info) == kResultOk)
            parameterList.push_back ({ info.id, (info.flags & Vst::ParameterInfo::kIsBypass) != 0,
                                       juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title)),
                                                     std::size (info.title)) });
    }
}

// The order is the reverse of the making: processing stops, the connection is undone, the
// interfaces are released, and the module closes last because the code of all these objects lives
// in it.
Vst3TestHost::~Vst3TestHost()
{
    if (active)
    {
        processor->setProcessing (false);
        component->setActive (false);
    }
    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->disconnect (controllerConnection);
        controllerConnection->disconnect (componentConnection);
    }
    for (auto* connection : { componentConnection, controllerConnection })
        if (connection != nullptr)
            connection->release();
    if (processor != nullptr)
        processor->release();
    if (controller != nullptr)
    {
        controller->terminate();
        controller->release();
    }
    if (component != nullptr)
    {
        component->terminate();
        component->release();
    }
    if (factory != nullptr)
        factory->release();
    if (module != nullptr)
    {
        using ExitFunction = bool (*)();
        // ModuleExit has to run after the last release and before dlclose, while its code is still
        // mapped. It is optional here, so a module without it is simply closed.
        if (const auto exit = reinterpret_cast<ExitFunction> (dlsym (module, "ModuleExit")))
            exit();
        dlclose (module);
    }
}

bool Vst3TestHost::start (double sampleRate, int maximumBlockLength)
{
    if (processor == nullptr)
        return false;

    // Stereo in and out, both buses switched on, as a host sets them up.
    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maximumBlockLength, sampleRate };
    // Buses and setup have to be settled while the component is inactive, so setActive comes last.
    // The first refusal ends the chain, and active stays false.
    if (processor->setBusArrangements (&stereo, 1, &stereo, 1) != kResultTrue
        || component->activateBus (Vst::kAudio, Vst::kInput, 0, true) != kResultOk
        || component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) != kResultOk
        || processor->setupProcessing (setup) != kResultOk || component->setActive (true) != kResultOk)
        return false;

    processor->setProcessing (true);
    active = true;
    maximumLength = maximumBlockLength;
    // The buffer gets its full size here, so that process() need not allocate on the audio thread.
    outputs.setSize (2, maximumBlockLength);
    return true;
}

void Vst3TestHost::setFromController (Vst::ParamID id, double value)
{
    if (controller != nullptr)
        controller->setParamNormalized (id, value);
}

tresult Vst3TestHost::restoreComponent (IBStream& stream)
{
    return component != nullptr ? component->setState (&stream) : kResultFalse;
}

tresult Vst3TestHost::restoreController (IBStream& stream)
{
    return controller != nullptr ? controller->setComponentState (&stream) : kResultFalse;
}

bool Vst3TestHost::saveComponent (juce::MemoryBlock& state)
{
    Vst3HostStream stream;
    if (component == nullptr || component->getState (&stream) != kResultOk || stream.content().isEmpty())
        return false;
    state = stream.content();
    return true;
}

tresult Vst3TestHost::process (juce::AudioBuffer<float>& block, const std::vector<Vst3ParameterChange>& changes)
{
    const auto frames = block.getNumSamples();
    // Longer blocks are refused because outputs and the plug-in were both set up for maximumLength
    // frames.
    if (! active || block.getNumChannels() != 2 || frames > maximumLength)
        return kResultFalse;

    inputChanges->clear();
    for (const auto& change : changes)
    {
        int32 index = 0;
        // Here index first receives the queue's position and then the point's; neither is used. A
        // change for a seventeenth parameter, or a fifth point for one parameter, is dropped
        // without an error.
        if (auto* queue = inputChanges->addParameterData (change.id, index))
            queue->addPoint (change.sampleOffset, change.value, index);
    }

    // Without this, a plug-in that leaves its output unwritten would seem to play the previous
    // block again.
    for (int channel = 0; channel < 2; ++channel)
        outputs.clear (channel, 0, frames);

    Vst::AudioBusBuffers in {}, out {};
    in.numChannels = out.numChannels = 2;
    // The SDK names the channels through a non-const pointer table.
    in.channelBuffers32 = const_cast<Vst::Sample32**> (block.getArrayOfWritePointers());
    // Input and output are different memory, so the plug-in can write its output without changing
    // input it has yet to read.
    out.channelBuffers32 = const_cast<Vst::Sample32**> (outputs.getArrayOfWritePointers());
    in.silenceFlags = inputSilenceFlags;
    out.silenceFlags = outputFlagsBeforeTheCall;

    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = frames;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    data.inputParameterChanges = inputChanges.get();

    const auto result = processor->process (data);
    // The flags are read back from the bus because the plug-in may change them during the call.
    lastOutputSilenceFlags = out.silenceFlags;

    // The copy happens whatever the result is; after a failed call the block holds what the
    // plug-in wrote, or silence.
    for (int channel = 0; channel < 2; ++channel)
        block.copyFrom (channel, 0, outputs, channel, 0, frames);
    return result;
}
} // namespace nightwell::test
