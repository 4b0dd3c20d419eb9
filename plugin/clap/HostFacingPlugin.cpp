// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostFacingPlugin.h"
#include "../PluginProcessor.h"
#include "../BypassTrailer.h"
#include "PortLayouts.h"
#include "StateStreams.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

namespace nightwell::clap
{
namespace
{
// Stands between a CLAP host and the bridge plug-in: the host calls static callbacks, from() finds
// the object behind them, and most calls go on to the bridge. The layer adds a bypass parameter of
// its own, so screen() takes bypass events out of the host's lists, keeps the value in an atomic
// flag and shows the bridge only what remains. process() then either runs the bridge or copies
// input to output, and records whether the plug-in sleeps so that later changes can wake it. State
// is exchanged with the processor directly, with the bypass in a trailer. init() must come first,
// because it collects the parameter ids the screening relies on.
bool isParameterEvent (const clap_event_header& event) noexcept
{
    // Event type numbers have meaning only within their space, so the same number in another space
    // is a different event.
    if (event.space_id != CLAP_CORE_EVENT_SPACE_ID)
        return false;

    switch (event.type)
    {
        case CLAP_EVENT_PARAM_VALUE:
        case CLAP_EVENT_PARAM_MOD:
        case CLAP_EVENT_PARAM_GESTURE_BEGIN:
        case CLAP_EVENT_PARAM_GESTURE_END:
            return true;
        default:
            return false;
    }
}

/** The parameter an event names; the caller has checked the event's type. An
    event too short to hold its id names none. */
bool parameterOf (const clap_event_header& event, clap_id& id) noexcept
{
    // All parameter events put param_id at the same place after the header.
    constexpr auto idEnd = offsetof (clap_event_param_value, param_id) + sizeof (clap_id);
    static_assert (offsetof (clap_event_param_mod, param_id) == offsetof (clap_event_param_value, param_id));
    static_assert (offsetof (clap_event_param_gesture, param_id) == offsetof (clap_event_param_value, param_id));
    if (event.size < idEnd)
        return false;

    // Only param_id may be read through this type here: a gesture event is shorter and has no
    // value field.
    id = reinterpret_cast<const clap_event_param_value&> (event).param_id;
    return true;
}

// Folds only the ASCII letters, so the result does not depend on the process's locale.
bool equalIgnoringCase (const char* a, const char* b) noexcept
{
    const auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c; };
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (lower (*a) != lower (*b))
            return false;
    // The loop stops at the end of the shorter text, and the two match only if both end there:
    // "on" against "one" compares the terminator with 'e' and fails.
    return *a == *b;
}

/** The bypass value a host's text names, as the VST3 bypass reads it. */
bool bypassFromText (const char* text, double& value) noexcept
{
    // The words are tried before the number, and a text that matches neither leaves value
    // untouched.
    for (const auto* on : { "on", "yes", "true" })
        if (equalIgnoringCase (text, on))
        {
            value = 1.0;
            return true;
        }

    for (const auto* off : { "off", "no", "false" })
        if (equalIgnoringCase (text, off))
        {
            value = 0.0;
            return true;
        }

    char* end = nullptr;
    const auto number = std::strtod (text, &end);
    // Refuses a text with no number at its start, and one with anything after the number: "0.7"
    // gives 1.0, while "0.7x" is rejected.
    if (end == text || *end != '\0')
        return false;

    value = number >= 0.5 ? 1.0 : 0.0;
    return true;
}
} // namespace

// These tables are filled by position, so the entries must stay in the order in which the CLAP
// structs declare their function pointers.
const clap_plugin_params HostFacingPlugin::parameters {
    parameterCount,
    parameterInfo,
    parameterValue,
    valueToText,
    textToValue,
    flush,
};

const clap_plugin_state HostFacingPlugin::state { saveState, loadState };

const clap_plugin_tail HostFacingPlugin::tail { tailLength };

const clap_plugin_audio_ports HostFacingPlugin::audioPorts { portCount, portInfo };

const clap_plugin_audio_ports_config HostFacingPlugin::portLayouts { layoutCount, layoutInfo, selectLayout };

// The outer plug-in carries the bridge's plugin_data but this layer's descriptor and callbacks.
// The layer needs no plugin_data for itself, since from() finds it by address. It takes over
// bridgePlugin, which destroy() later destroys.
HostFacingPlugin::HostFacingPlugin (const clap_plugin* bridgePlugin, PluginProcessor& processorToAsk,
                                    const clap_plugin_descriptor* descriptor, const clap_host* madeFor) noexcept
    : outer { descriptor, bridgePlugin->plugin_data, init, destroy, activate, deactivate, startProcessing,
              stopProcessing, reset, process, getExtension, onMainThread },
      bridge (bridgePlugin),
      processor (&processorToAsk),
      host (madeFor)
{
}

// Valid only for the address of a layer's own outer member. In a standard-layout class the first
// member shares the object's address, which makes the cast work. Adding a virtual function or
// putting a field before outer would break that, and the assertions then stop the build.
HostFacingPlugin& HostFacingPlugin::from (const clap_plugin* plugin) noexcept
{
    static_assert (std::is_standard_layout_v<HostFacingPlugin>);
    static_assert (offsetof (HostFacingPlugin, outer) == 0);
    return *reinterpret_cast<HostFacingPlugin*> (const_cast<clap_plugin*> (plugin));
}

//==============================================================================
bool HostFacingPlugin::init (const clap_plugin* plugin) noexcept
{
    auto& self = from (plugin);
    // CLAP allows get_extension only after a plug-in's init, so the bridge has to be initialised
    // before its parameters are looked up.
    if (! self.bridge->init (self.bridge))
        return false;

    self.bridgeParameters = static_cast<const clap_plugin_params*> (self.bridge->get_extension (self.bridge, CLAP_EXT_PARAMS));
    // Without the extension no ids are collected, so isBridgeParameter() refuses them all and this
    // null pointer is not followed on those paths. The code that does not go through an id tests
    // the pointer itself.
    if (self.bridgeParameters == nullptr)
    {
        self.runFirstBlock();
        return true;
    }

    const auto count = self.bridgeParameters->count (self.bridge);
    // The ids go into a fixed array, so a bridge with too many parameters fails here instead of
    // writing past its end.
    if (count > maxBridgeParameters)
        return false;

    for (uint32_t index = 0; index < count; ++index)
    {
        clap_param_info info {};
        // A bridge parameter sharing the bypass id would make events and queries ambiguous, so
        // init fails rather than let one hide the other.
        if (! self.bridgeParameters->get_info (self.bridge, index, &info) || info.id == bypassParameterId)
            return false;
        self.bridgeIds[self.numBridgeIds++] = info.id;
    }

    self.runFirstBlock();
    return true;
}

void HostFacingPlugin::destroy (const clap_plugin* plugin) noexcept
{
    // The plugin pointer lies inside the object being deleted, so the bridge is destroyed first,
    // while its pointer can still be read from here.
    auto* self = &from (plugin);
    self->bridge->destroy (self->bridge);
    delete self;
}

bool HostFacingPlugin::activate (const clap_plugin* plugin, double sampleRate, uint32_t minFrames, uint32_t maxFrames) noexcept
{
    auto& self = from (plugin);
    // A failed activation leaves active false. selectLayout() reads the flag to refuse a layout
    // change while the plug-in is active.
    self.active = self.bridge->activate (self.bridge, sampleRate, minFrames, maxFrames);
    return self.active;
}

// Pushes one silent stereo frame through the bridge and discards the result. It calls the bridge
// directly and not through this layer's callbacks, so active, sleeping and the bypass handling are
// left as they were.
void HostFacingPlugin::runFirstBlock() noexcept
{
    float left = 0.0f, right = 0.0f, leftOut = 0.0f, rightOut = 0.0f;
    float* inputs[] = { &left, &right };
    float* outputs[] = { &leftOut, &rightOut };
    clap_audio_buffer in { inputs, nullptr, 2, 0, 0 };
    clap_audio_buffer out { outputs, nullptr, 2, 0, 0 };

    const clap_input_events noEvents { nullptr,
                                       [] (const clap_input_events*) -> uint32_t { return 0; },
                                       [] (const clap_input_events*, uint32_t) -> const clap_event_header* { return nullptr; } };
    // Answers true for each event, so the bridge takes it as delivered although it is dropped.
    const clap_output_events dropEvents { nullptr, [] (const clap_output_events*, const clap_event_header*) { return true; } };
    // The steady time of -1 means that none is available, and the null transport means free
    // running. One frame matches the limits passed to activate below.
    const clap_process block { -1, 1, nullptr, &in, &out, 1, 1, &noEvents, &dropEvents };

    // Before the host can change anything, at the defaults; the host's own
    // activation then prepares the processor afresh.
    if (! bridge->activate (bridge, 48000.0, 1, 1))
        return;

    // Processing is allowed only between start and stop. If starting fails, the block is skipped
    // but the activation is still undone.
    if (bridge->start_processing (bridge))
    {
        bridge->process (bridge, &block);
        bridge->stop_processing (bridge);
    }
    bridge->deactivate (bridge);
}

void HostFacingPlugin::deactivate (const clap_plugin* plugin) noexcept
{
    auto& self = from (plugin);
    self.bridge->deactivate (self.bridge);
    self.active = false;
}

bool HostFacingPlugin::startProcessing (const clap_plugin* plugin) noexcept
{
    auto& self = from (plugin);
    return self.bridge->start_processing (self.bridge);
}

void HostFacingPlugin::stopProcessing (const clap_plugin* plugin) noexcept
{
    auto& self = from (plugin);
    self.bridge->stop_processing (self.bridge);
}

void HostFacingPlugin::reset (const clap_plugin* plugin) noexcept
{
    auto& self = from (plugin);
    self.bridge->reset (self.bridge);
}

clap_process_status HostFacingPlugin::process (const clap_plugin* plugin, const clap_process* block) noexcept
{
    auto& self = from (plugin);
    auto forwarded = *block;
    // Screening comes before the bypass test below because it updates the flag. A bypass event
    // therefore applies to the whole block, whatever its time within it, and the last of several
    // wins. The copied struct still points at the host's audio buffers; only its event list is
    // replaced.
    forwarded.in_events = self.screen (block->in_events);

    if (! self.bypassed.load (std::memory_order_relaxed))
    {
        // A block run through the bridge may leave sound in its delay line, so the next bypassed
        // block has to clear it.
        self.clearOnNextBypassedBlock = true;
        const auto asleepBefore = self.processor->getNumSamplesAsleep();
        const auto status = self.bridge->process (self.bridge, &forwarded);
        // With 256 frames, a count going from 512 to 768 means the whole block was slept through.
        // One going from 512 to 100 means the processor woke during the block, so it is handled as
        // ordinary output.
        const auto asleepAfter = self.processor->getNumSamplesAsleep();

        // The processor slept through every piece the bridge gave it: the
        // output is +0.0 throughout, and nothing changes until input or an
        // event comes. (A count that did not move means the bridge never
        // called it.)
        if (status != CLAP_PROCESS_ERROR && block->frames_count > 0
            && asleepAfter >= block->frames_count && asleepAfter != asleepBefore)
        {
            // The output is known here, so the channels are marked without scanning their samples.
            markEveryChannelConstant (*block);
            self.sleeping.store (true, std::memory_order_relaxed);
            return CLAP_PROCESS_SLEEP;
        }

        self.sleeping.store (false, std::memory_order_relaxed);
        markConstantChannels (*block);
        return status;
    }

    self.sleeping.store (false, std::memory_order_relaxed);

    // Bypassed: the parameters still follow the host, the DSP state is cleared
    // once, and the input is the output.
    if (self.bridgeParameters != nullptr && forwarded.in_events != nullptr)
        self.bridgeParameters->flush (self.bridge, forwarded.in_events, block->out_events);

    // The reset follows the flush and happens once per stretch of bypass. Later bypassed blocks
    // skip it, and when bypass ends the bridge starts without the echoes from before.
    if (self.clearOnNextBypassedBlock)
    {
        self.bridge->reset (self.bridge);
        self.clearOnNextBypassedBlock = false;
    }

    self.passAudioThrough (*block);
    // The marks must be made after the copy and before the zero test below, which trusts them
    // instead of reading whole channels.
    markConstantChannels (*block);

    // Bypassed, a block changes nothing once the state is cleared: with +0.0
    // in, the output is known until input or an event comes.
    if (holdsOnlyPositiveZeros (*block))
    {
        // Recorded so that a flush or a loaded state can ask the host to resume calls to
        // process().
        self.sleeping.store (true, std::memory_order_relaxed);
        return CLAP_PROCESS_SLEEP;
    }
    return CLAP_PROCESS_CONTINUE;
}

// Relies on markConstantChannels() having just set the masks for this block, so one sample per
// channel is enough. An unmarked or missing channel gives false, which keeps the host processing,
// and so does -0.0.
bool HostFacingPlugin::holdsOnlyPositiveZeros (const clap_process& block) noexcept
{
    if (block.audio_outputs == nullptr || block.frames_count == 0)
        return false;

    for (uint32_t port = 0; port < block.audio_outputs_count; ++port)
    {
        const auto& out = block.audio_outputs[port];
        const auto channels = std::min<uint32_t> (out.channel_count, 64);
        // The mask has 64 bits and cannot describe further channels, so a wider port is never
        // reported as silent.
        if (out.data32 == nullptr || out.channel_count > 64)
            return false;

        // Constant channels hold their first sample throughout.
        for (uint32_t channel = 0; channel < channels; ++channel)
            if (out.data32[channel] == nullptr || ((out.constant_mask >> channel) & 1u) == 0
                || ! juce::kmor_dsp::isPositiveZero (out.data32[channel][0]))
                return false;
    }
    return true;
}

// The five extensions answered here replace the bridge's own, which would know nothing of the
// bypass or of this layer's ports and state handling. Any other id, null included, goes to the
// bridge unchanged.
const void* HostFacingPlugin::getExtension (const clap_plugin* plugin, const char* id) noexcept
{
    if (id != nullptr && std::strcmp (id, CLAP_EXT_PARAMS) == 0)
        return &parameters;
    if (id != nullptr && std::strcmp (id, CLAP_EXT_STATE) == 0)
        return &state;
    if (id != nullptr && std::strcmp (id, CLAP_EXT_TAIL) == 0)
        return &tail;
    if (id != nullptr && std::strcmp (id, CLAP_EXT_AUDIO_PORTS) == 0)
        return &audioPorts;
    if (id != nullptr && std::strcmp (id, CLAP_EXT_AUDIO_PORTS_CONFIG) == 0)
        return &portLayouts;

    auto& self = from (plugin);
    return self.bridge->get_extension (self.bridge, id);
}

void HostFacingPlugin::onMainThread (const clap_plugin* plugin) noexcept
{
    auto& self = from (plugin);
    self.bridge->on_main_thread (self.bridge);
}

//==============================================================================
uint32_t HostFacingPlugin::parameterCount (const clap_plugin* plugin) noexcept
{
    // The bypass is listed last, so the bridge's parameters keep their own indices: with five of
    // them the count is six and the bypass has index 5.
    return from (plugin).numBridgeIds + 1;
}

bool HostFacingPlugin::parameterInfo (const clap_plugin* plugin, uint32_t index, clap_param_info* info) noexcept
{
    auto& self = from (plugin);
    if (info == nullptr)
        return false;

    if (index < self.numBridgeIds)
        return self.bridgeParameters->get_info (self.bridge, index, info);

    if (index != self.numBridgeIds)
        return false;

    *info = {};
    // The struct was cleared just before, so the cookie is null and the module path empty unless
    // set here.
    info->id = bypassParameterId;
    info->flags = CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_AUTOMATABLE;
    std::snprintf (info->name, sizeof (info->name), "%s", "Bypass");
    info->min_value = 0.0;
    info->max_value = 1.0;
    info->default_value = 0.0;
    return true;
}

bool HostFacingPlugin::parameterValue (const clap_plugin* plugin, clap_id id, double* value) noexcept
{
    auto& self = from (plugin);
    if (value == nullptr)
        return false;

    if (id == bypassParameterId)
    {
        *value = self.bypassed.load (std::memory_order_relaxed) ? 1.0 : 0.0;
        return true;
    }

    // The id is checked first: a match proves that init() found the bridge's parameter table, so
    // the pointer can be followed.
    return self.isBridgeParameter (id) && self.bridgeParameters->get_value (self.bridge, id, value);
}

bool HostFacingPlugin::valueToText (const clap_plugin* plugin, clap_id id, double value, char* text, uint32_t capacity) noexcept
{
    auto& self = from (plugin);
    if (text == nullptr || capacity == 0)
        return false;

    if (id == bypassParameterId)
    {
        // The threshold of 0.5 is the one screen() and bypassFromText() use, so the text shown
        // agrees with how the value is applied.
        std::snprintf (text, capacity, "%s", value >= 0.5 ? "On" : "Off");
        return true;
    }

    if (! self.isBridgeParameter (id) || ! self.bridgeParameters->value_to_text (self.bridge, id, value, text, capacity))
        return false;

    // The bridge copies at most capacity characters and may leave the text unended.
    text[capacity - 1] = '\0';
    return true;
}

bool HostFacingPlugin::textToValue (const clap_plugin* plugin, clap_id id, const char* text, double* value) noexcept
{
    auto& self = from (plugin);
    if (text == nullptr || value == nullptr)
        return false;

    if (id == bypassParameterId)
        return bypassFromText (text, *value);

    return self.isBridgeParameter (id) && self.bridgeParameters->text_to_value (self.bridge, id, text, value);
}

void HostFacingPlugin::flush (const clap_plugin* plugin, const clap_input_events* in, const clap_output_events* out) noexcept
{
    auto& self = from (plugin);
    // Runs even when the bridge has no parameters, because screening is also what applies a bypass
    // change.
    const auto* screened = self.screen (in);
    if (self.bridgeParameters != nullptr && screened != nullptr)
        self.bridgeParameters->flush (self.bridge, screened, out);

    // Looks at the host's list and not the screened one: a lone bypass event is screened out, yet
    // it changes the output and has to wake the plug-in.
    if (in != nullptr && in->size (in) > 0)
        self.wakeIfAsleep();
}

// Leaves the sleeping flag set, since the next call to process() decides it anew. Several changes
// before that block may therefore each ask the host again.
void HostFacingPlugin::wakeIfAsleep() const noexcept
{
    if (sleeping.load (std::memory_order_relaxed) && host != nullptr && host->request_process != nullptr)
        host->request_process (host);
}

//==============================================================================
bool HostFacingPlugin::saveState (const clap_plugin* plugin, const clap_ostream* stream) noexcept
{
    auto& self = from (plugin);
    if (stream == nullptr)
        return false;

    // The callback is noexcept, so a failed allocation that escaped would end the host's process.
    // It is reported as a failed save instead.
    try
    {
        juce::MemoryBlock block;
        self.processor->getStateInformation (block);
        // An empty block means there is no document, and writing on would save a state made of the
        // trailer alone.
        if (block.isEmpty())
            return false;

        // The trailer goes after the processor's document, and loadState() uses the document size
        // it reads back to hand over only the part before it.
        bypassTrailer::append (block, self.bypassed.load (std::memory_order_relaxed));
        return stateStreams::writeAll (*stream, block.getData(), block.getSize());
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

bool HostFacingPlugin::loadState (const clap_plugin* plugin, const clap_istream* stream) noexcept
{
    auto& self = from (plugin);
    if (stream == nullptr)
        return false;

    try
    {
        juce::MemoryBlock block;
        if (! stateStreams::readAll (*stream, block))
            return false;

        // A damaged trailer makes the whole block suspect: nothing is applied.
        const auto contents = bypassTrailer::read (block.getData(), block.getSize());
        // One slot more than the bridge can fill, for the bypass that valuesChangedSince() puts
        // last.
        double values[maxBridgeParameters + 1] {};
        // This first call only takes a snapshot, so its result against the zeroed array is
        // ignored. The call after loading compares with it.
        self.valuesChangedSince (values);
        // Nothing is stored before this test passes, so a state refused here leaves the bypass as
        // it was.
        if (! contents.intact || ! self.processor->setState (block.getData(), static_cast<int> (contents.documentSize)))
            return false;

        // A state restores every setting: one saved without the bypass was
        // saved by a plug-in whose reloaded state was never bypassed.
        self.bypassed.store (contents.bypassed, std::memory_order_relaxed);

        // The host is disturbed only if a value really moved; reloading the current state causes
        // neither a rescan nor a wake-up.
        if (self.valuesChangedSince (values))
        {
            self.askHostToRescanValues();
            self.wakeIfAsleep();
        }
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

//==============================================================================
uint32_t HostFacingPlugin::tailLength (const clap_plugin* plugin) noexcept
{
    auto& self = from (plugin);
    const auto seconds = self.processor->getTailLengthSeconds();
    const auto sampleRate = self.processor->getSampleRate();

    // From INT32_MAX up, a tail never ends for a CLAP host.
    constexpr auto endless = static_cast<uint32_t> (std::numeric_limits<int32_t>::max());
    // Written negated so that NaN also gives no tail, as does a sample rate that is still zero.
    if (! (seconds > 0.0) || ! (sampleRate > 0.0))
        return 0;
    // Tested before the conversion so that the rounded value fits an int. At 48 kHz a tail of 9 s
    // gives 432000 samples, and the limit is reached at about 44739 s.
    if (std::isinf (seconds) || seconds * sampleRate >= static_cast<double> (endless))
        return endless;

    // Rounded as the framework rounds the VST3's tail.
    return static_cast<uint32_t> (juce::roundToIntAccurate (seconds * sampleRate));
}

//==============================================================================
uint32_t HostFacingPlugin::portCount (const clap_plugin*, bool isInput) noexcept
{
    return ports::count (isInput);
}

bool HostFacingPlugin::portInfo (const clap_plugin* plugin, uint32_t index, bool isInput, clap_audio_port_info* info) noexcept
{
    return info != nullptr && ports::info (*from (plugin).processor, index, isInput, *info);
}

uint32_t HostFacingPlugin::layoutCount (const clap_plugin*) noexcept
{
    return ports::layoutCount();
}

bool HostFacingPlugin::layoutInfo (const clap_plugin*, uint32_t index, clap_audio_ports_config* layout) noexcept
{
    return layout != nullptr && ports::layoutInfo (index, *layout);
}

bool HostFacingPlugin::selectLayout (const clap_plugin* plugin, clap_id layout) noexcept
{
    auto& self = from (plugin);
    // The active test comes first, so the processor's layout is not touched between activate and
    // deactivate.
    return ! self.active && ports::selectLayout (*self.processor, layout);
}

//==============================================================================
bool HostFacingPlugin::isBridgeParameter (clap_id id) const noexcept
{
    // With no ids collected the range is empty and the answer is false, which the callers rely on
    // when the bridge has no parameters.
    return std::find (bridgeIds, bridgeIds + numBridgeIds, id) != bridgeIds + numBridgeIds;
}

// Compares the current values with before and overwrites before with them, so one function serves
// as both snapshot and comparison.
bool HostFacingPlugin::valuesChangedSince (double (&before)[maxBridgeParameters + 1]) const noexcept
{
    auto changed = false;
    const auto compare = [&changed, &before] (uint32_t index, double value) {
        // Compares bits, not numbers: an unchanged NaN counts as equal, and 0.0 and -0.0 as
        // different. Once a change is found the comparison is skipped, but the line below still
        // stores each value.
        changed = changed || std::memcmp (&before[index], &value, sizeof (value)) != 0;
        before[index] = value;
    };

    for (uint32_t index = 0; index < numBridgeIds; ++index)
    {
        // Starts at zero so that a failed read gives the same value in both calls and does not
        // look like a change.
        double value = 0.0;
        bridgeParameters->get_value (bridge, bridgeIds[index], &value);
        compare (index, value);
    }
    compare (numBridgeIds, bypassed.load (std::memory_order_relaxed) ? 1.0 : 0.0);
    return changed;
}

void HostFacingPlugin::askHostToRescanValues() const noexcept
{
    // A host need not offer this extension, so both the table and its function are tested before
    // use.
    const auto* hostParameters = static_cast<const clap_host_params*> (host->get_extension (host, CLAP_EXT_PARAMS));
    if (hostParameters != nullptr && hostParameters->rescan != nullptr)
        hostParameters->rescan (host, CLAP_PARAM_RESCAN_VALUES);
}

// Decides what the bridge may see: events that are not about parameters pass, and parameter events
// pass only with an id the bridge declared. Bypass events, unknown ids and events too short to
// name one are held back.
bool HostFacingPlugin::passesScreen (const clap_event_header& event) const noexcept
{
    if (! isParameterEvent (event))
        return true;

    clap_id id = CLAP_INVALID_ID;
    return parameterOf (event, id) && isBridgeParameter (id);
}

// Applies bypass changes and counts what passes in one walk, then returns the host's own list or a
// filtered view of it. The view copies no events and allocates nothing. It points at the host's
// list, so it is valid only during the current call and until the next screening.
const clap_input_events* HostFacingPlugin::screen (const clap_input_events* events) noexcept
{
    if (events == nullptr)
        return nullptr;

    const auto size = events->size (events);
    uint32_t passing = 0;

    for (uint32_t position = 0; position < size; ++position)
    {
        const auto* event = events->get (events, position);
        if (event == nullptr)
            continue;

        clap_id id = CLAP_INVALID_ID;
        // Only a value event moves the bypass. Modulation and gestures aimed at it are held back
        // without effect. isParameterEvent() is asked as well because it checks the event space.
        if (event->type == CLAP_EVENT_PARAM_VALUE && isParameterEvent (*event) && parameterOf (*event, id)
            && id == bypassParameterId)
        {
            const auto value = reinterpret_cast<const clap_event_param_value*> (event)->value;
            bypassed.store (value >= 0.5, std::memory_order_relaxed);
        }

        if (passesScreen (*event))
            ++passing;
    }

    // A null event is not counted as passing, so a list holding one also gets the filtered view.
    if (passing == size)
        return events;

    hostEvents = events;
    numScreened = passing;
    // The cursor must restart with each new list, since a position kept from the previous one
    // would skip events.
    lastIndex = 0;
    lastPosition = 0;
    // The ctx pointer leads the two static callbacks back to this object. For a bypass, a bridge
    // value and a note, the view reports two events, and its index 0 is host position 1.
    screened = { this, screenedSize, screenedEvent };
    return &screened;
}

uint32_t HostFacingPlugin::screenedSize (const clap_input_events* list) noexcept
{
    return static_cast<const HostFacingPlugin*> (list->ctx)->numScreened;
}

// Finds an event by walking the host's list and counting those that pass. The cursor lets a reader
// going upwards cover the list in about one walk instead of starting over for each index.
const clap_event_header* HostFacingPlugin::screenedEvent (const clap_input_events* list, uint32_t index) noexcept
{
    auto& self = *static_cast<HostFacingPlugin*> (list->ctx);
    if (index >= self.numScreened)
        return nullptr;

    // The screened event at lastIndex lies at host position lastPosition, and
    // any later one further on.
    uint32_t screenedIndex = 0, position = 0;
    // A smaller index than the last one found starts again from the front. Otherwise the walk
    // resumes on the last event found and counts it again: after index 0 at position 1, asking for
    // index 1 passes position 1 and stops at 2.
    if (index >= self.lastIndex)
    {
        screenedIndex = self.lastIndex;
        position = self.lastPosition;
    }

    // This local hides the member of the same name: here it is the host's event list, not the host
    // itself.
    const auto* host = self.hostEvents;
    const auto size = host->size (host);
    for (; position < size; ++position)
    {
        const auto* event = host->get (host, position);
        // Must apply the same rule as the count in screen(), or the reported size and the events
        // handed out would disagree.
        if (event == nullptr || ! self.passesScreen (*event))
            continue;

        if (screenedIndex == index)
        {
            self.lastIndex = index;
            self.lastPosition = position;
            return event;
        }
        ++screenedIndex;
    }
    return nullptr;
}

// Pairs ports and channels by index and fills an output that has no matching input with zeros.
// With a mono input and a stereo output, the left channel is copied and the right is silent.
void HostFacingPlugin::passAudioThrough (const clap_process& block) const noexcept
{
    const auto frames = static_cast<size_t> (block.frames_count);

    for (uint32_t port = 0; port < block.audio_outputs_count; ++port)
    {
        const auto& out = block.audio_outputs[port];
        const auto* in = port < block.audio_inputs_count ? &block.audio_inputs[port] : nullptr;
        if (out.data32 == nullptr)
            continue;

        for (uint32_t channel = 0; channel < out.channel_count; ++channel)
        {
            auto* destination = out.data32[channel];
            if (destination == nullptr)
                continue;

            const float* source = nullptr;
            if (in != nullptr && in->data32 != nullptr && channel < in->channel_count)
                source = in->data32[channel];

            // Hosts may process in place: then input and output are one buffer.
            if (source == nullptr)
                std::fill_n (destination, frames, 0.0f);
            else if (source != destination)
                std::memmove (destination, source, frames * sizeof (float));
        }
    }
}

// Meant for a block already known to hold one value per channel. Bit n stands for channel n, so
// two channels give a mask of 3, and a channel without a buffer stays unmarked.
void HostFacingPlugin::markEveryChannelConstant (const clap_process& block) noexcept
{
    if (block.audio_outputs == nullptr)
        return;

    for (uint32_t port = 0; port < block.audio_outputs_count; ++port)
    {
        auto& out = block.audio_outputs[port];
        uint64_t mask = 0;
        // Shifting a 64-bit value by 64 or more is undefined, so channels past the mask's width
        // are left out.
        const auto channels = std::min<uint32_t> (out.channel_count, 64);

        if (out.data32 != nullptr)
            for (uint32_t channel = 0; channel < channels; ++channel)
                if (out.data32[channel] != nullptr)
                    mask |= uint64_t { 1 } << channel;

        out.constant_mask = mask;
    }
}

// Scans the finished output so that the host may skip work on constant channels. A channel that
// varies costs little, as its scan stops at the first sample that differs.
void HostFacingPlugin::markConstantChannels (const clap_process& block) noexcept
{
    if (block.audio_outputs == nullptr)
        return;

    const auto frames = static_cast<size_t> (block.frames_count);
    const auto holdsOneValue = [frames] (const float* samples) {
        // Bit for bit: a reader of a constant channel takes its first sample for all.
        for (size_t i = 1; i < frames; ++i)
            if (std::memcmp (samples + i, samples, sizeof (float)) != 0)
                return false;
        return true;
    };

    for (uint32_t port = 0; port < block.audio_outputs_count; ++port)
    {
        auto& out = block.audio_outputs[port];
        uint64_t mask = 0;
        const auto channels = std::min<uint32_t> (out.channel_count, 64);

        // With no frames there is no first sample to compare, so nothing is marked. A single frame
        // always counts as constant.
        if (out.data32 != nullptr && frames > 0)
            for (uint32_t channel = 0; channel < channels; ++channel)
                if (out.data32[channel] != nullptr && holdsOneValue (out.data32[channel]))
                    mask |= uint64_t { 1 } << channel;

        // Assigned even when zero, so a mask left in the host's buffer from an earlier block
        // cannot survive and be taken for this one's.
        out.constant_mask = mask;
    }
}
} // namespace nightwell::clap
