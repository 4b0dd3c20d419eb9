// SPDX-License-Identifier: GPL-3.0-or-later
// The VST3 module as a host runs it: its entry, its factory's audio effect,
// the component initialised with a host context, both stereo buses
// activated, processing set up, and the signal in blocks with no parameter
// changes (the plug-in's defaults).

#include "RootHostRun.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsthostapplication.h>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>

namespace nightwell::roots
{
namespace
{
using namespace Steinberg;

// The size is taken from the type because array parameters are really pointers, and sizeof (a)
// would compare only a pointer's worth of bytes.
bool sameIid (const TUID a, const TUID b) { return std::memcmp (a, b, sizeof (TUID)) == 0; }

/** The host context the component is initialised with: a name, and no
    objects to make for the plug-in. It lives as long as the program. */
class RootHostApplication final : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char* text = "Nightwell root host";
        // The bound of i + 1 < 128 leaves room for the closing zero in the 128 characters of
        // String128, however long the text becomes. Each char is widened to a UTF-16 unit, which
        // is correct as long as the text is ASCII.
        size_t i = 0;
        for (; text[i] != 0 && i + 1 < 128; ++i)
            name[i] = static_cast<Vst::TChar> (text[i]);
        name[i] = 0;
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
    {
        *object = nullptr;
        return kResultFalse;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        // The same pointer serves both interfaces, as IHostApplication derives from FUnknown. No
        // reference is added, since this object does not count them.
        if (sameIid (iid, FUnknown_iid) || sameIid (iid, Vst::IHostApplication_iid))
        {
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }

    // The count is fixed, as the object is a static of runVst3 and must not delete itself when a
    // plug-in releases it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

bool failed (const char* what)
{
    std::fprintf (stderr, "vst3: %s\n", what);
    return false;
}

bool processAll (Vst::IAudioProcessor& processor, const RunRequest& request, const StereoSignal& input,
                 StereoSignal& output)
{
    // Steps through the signal in blocks, the last one cut to what is left: 1000 frames in blocks
    // of 512 run as 512 and then 488.
    for (size_t start = 0; start < input.frames; start += request.blockLength)
    {
        const auto length = static_cast<int32> (
            input.frames - start < request.blockLength ? input.frames - start : request.blockLength);
        float* in[2] = { input.channels[0] + start, input.channels[1] + start };
        float* out[2] = { output.channels[0] + start, output.channels[1] + start };

        // The constructors of these structures and of ProcessData clear the fields not set here,
        // so no channel is flagged as silent and the parameter changes, events and context stay
        // null.
        Vst::AudioBusBuffers inputBus, outputBus;
        inputBus.numChannels = outputBus.numChannels = 2;
        inputBus.channelBuffers32 = in;
        outputBus.channelBuffers32 = out;

        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = length;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inputBus;
        data.outputs = &outputBus;
        if (processor.process (data) != kResultOk)
            return failed ("process failed");
    }
    return true;
}
} // namespace

bool runVst3 (const RunRequest& request, const StereoSignal& input, StereoSignal& output)
{
    using ModuleEntry = bool (*) (void*);
    using ModuleExit = bool (*)();
    using GetFactory = IPluginFactory*(PLUGIN_API*)();
    auto entry = reinterpret_cast<ModuleEntry> (dlsym (request.handle, "ModuleEntry"));
    auto moduleExit = reinterpret_cast<ModuleExit> (dlsym (request.handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactory> (dlsym (request.handle, "GetPluginFactory"));
    // All three are required before the module is entered, so moduleExit can be called at the end
    // without another check.
    if (entry == nullptr || moduleExit == nullptr || getFactory == nullptr)
        return failed ("the module lacks ModuleEntry, ModuleExit or GetPluginFactory");
    // Nothing has been made yet when this fails, so it returns directly and skips ModuleExit,
    // which pairs with a successful entry.
    if (! entry (request.handle))
        return failed ("ModuleEntry failed");

    // Static so that the plug-in may hold on to the pointer it gets in initialize until it is
    // released.
    static RootHostApplication hostApplication;
    bool done = false;
    IPluginFactory* factory = getFactory();
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;

    // Each step runs only when the one before it worked; what was made is
    // released below in reverse order either way.
    [&] {
        if (factory == nullptr)
            return failed ("GetPluginFactory gave no factory");
        PClassInfo info {};
        int32 found = -1;
        // The loop ends as soon as found is set, so info still describes the matching class
        // afterwards. With the effect at index 0 and another class at index 1, the second is not
        // read and info.cid remains the effect's.
        for (int32 index = 0; index < factory->countClasses() && found < 0; ++index)
            if (factory->getClassInfo (index, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                found = index;
        if (found < 0)
            return failed ("the factory has no audio effect class");
        if (factory->createInstance (info.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&component)) != kResultOk
            || component == nullptr)
            return failed ("the factory makes no component");
        if (component->initialize (&hostApplication) != kResultOk)
            return failed ("the component does not initialise");
        // Asks the component for its processing side, which yields a second reference to release.
        // A component without it, or one that reports success but gives null, is refused.
        if (component->queryInterface (Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&processor)) != kResultOk
            || processor == nullptr)
            return failed ("the component is no audio processor");

        Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
        // blockLength is announced as the largest block, and processAll keeps to it. The mode and
        // sample size must match those it puts into ProcessData.
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, static_cast<int32> (request.blockLength),
                                  request.sampleRate };
        if (component->activateBus (Vst::kAudio, Vst::kInput, 0, true) != kResultOk
            || component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) != kResultOk)
            return failed ("the stereo buses do not activate");
        if (processor->setBusArrangements (&stereo, 1, &stereo, 1) != kResultOk)
            return failed ("the plug-in refuses stereo in and out");
        // setupProcessing is called only when 32-bit samples are supported, and it has to precede
        // setActive.
        if (processor->canProcessSampleSize (Vst::kSample32) != kResultOk || processor->setupProcessing (setup) != kResultOk)
            return failed ("processing cannot be set up");
        if (component->setActive (true) != kResultOk)
            return failed ("the component does not activate");
        // The result is not checked, so a plug-in that answers with something other than kResultOk
        // still gets its blocks.
        processor->setProcessing (true);
        done = processAll (*processor, request, input, output);
        // Processing is switched off and the component deactivated even when a block failed; done
        // already holds the outcome.
        processor->setProcessing (false);
        component->setActive (false);
        return done;
    }();

    // The pointers start as null, so these checks release just what the lambda got as far as
    // making.
    if (processor != nullptr)
        processor->release();
    if (component != nullptr)
    {
        // terminate has to come before release, which may destroy the component.
        component->terminate();
        component->release();
    }
    if (factory != nullptr)
        factory->release();
    // Comes last because the objects released above run code of the module. The module itself
    // stays loaded until the caller closes the handle.
    moduleExit();
    return done;
}
} // namespace nightwell::roots
