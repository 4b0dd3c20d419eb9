// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <clap/clap.h>

#include <atomic>
#include <cstdint>

class PluginProcessor;

namespace nightwell::clap
{
/** The CLAP plug-in a host sees: it stands in front of the framework
    bridge's plug-in, passes every call through, and answers itself where the
    bridge falls short of the other formats:

    - the host's bypass, as a CLAP bypass parameter. While bypassed the audio
      passes untouched and the plug-in's DSP state is cleared once, on the
      first bypassed block after processing, so that no old echo returns when
      bypass ends; parameter changes still reach the plug-in.
    - the state: the processor's document with the bypass behind it, as the
      VST3 saves it (see BypassTrailer.h), read from streams that give a few
      bytes at a time; a state the processor refuses is reported as refused,
      and after a load that changed a value the host is told to read the
      values again, as after a preset.
    - the tail, as the VST3 gives it: the bridge turns an endless tail (full
      feedback) into none.
    - the mono layout beside the stereo one, which the bridge cannot offer
      (see PortLayouts.h).
    - the outputs' constant mask, marking each channel whose block holds one
      value throughout.
    - sleep: when the processor slept through a whole block (its output is
      then +0.0 and nothing moves until input or an event comes), process
      says CLAP_PROCESS_SLEEP and marks every channel constant without
      reading it; so does a bypassed block of +0.0 once the state is
      cleared. A parameter change outside processing while asleep (flush,
      a state load) asks the host to process again.
    - parameter events and calls that name no parameter of the plug-in stop
      here: the bridge would look such an id up as if it were there.
    - in init it runs the bridge's first block itself, on an activation of
      its own: the bridge allocates and logs once on its first block, which
      must not happen on the audio thread.

    The host's clap_plugin pointer is this object's first member, and carries
    the bridge plug-in's plugin_data, so that the bridge's extensions, which
    the host calls with that pointer, find their own object. */
class HostFacingPlugin
{
public:
    static constexpr uint32_t maxBridgeParameters = 64;

    /** The bypass parameter's id ("byps"); the framework's parameters take
        hashes of their names, which never give this one (a test checks). */
    static constexpr clap_id bypassParameterId = 0x62797073u;

    /** Takes ownership of the bridge's plug-in, whose processor is given,
        made for this host. Main thread. */
    HostFacingPlugin (const clap_plugin* bridgePlugin, PluginProcessor& processor,
                      const clap_plugin_descriptor* descriptor, const clap_host* host) noexcept;

    HostFacingPlugin (const HostFacingPlugin&) = delete;
    HostFacingPlugin& operator= (const HostFacingPlugin&) = delete;

    /** What the host gets from the factory. */
    const clap_plugin* plugin() const noexcept { return &outer; }

private:
    static HostFacingPlugin& from (const clap_plugin* plugin) noexcept;

    // clap_plugin, each with the thread the host calls it on.
    static bool init (const clap_plugin*) noexcept;                                        // main
    static void destroy (const clap_plugin*) noexcept;                                     // main
    static bool activate (const clap_plugin*, double, uint32_t, uint32_t) noexcept;        // main
    static void deactivate (const clap_plugin*) noexcept;                                  // main
    static bool startProcessing (const clap_plugin*) noexcept;                             // audio
    static void stopProcessing (const clap_plugin*) noexcept;                              // audio
    static void reset (const clap_plugin*) noexcept;                                       // audio
    static clap_process_status process (const clap_plugin*, const clap_process*) noexcept; // audio
    static const void* getExtension (const clap_plugin*, const char* id) noexcept;         // any
    static void onMainThread (const clap_plugin*) noexcept;                                // main

    // clap_plugin_params: the bridge's parameters, then the bypass.
    static uint32_t parameterCount (const clap_plugin*) noexcept;                                                   // main
    static bool parameterInfo (const clap_plugin*, uint32_t index, clap_param_info* info) noexcept;                 // main
    static bool parameterValue (const clap_plugin*, clap_id id, double* value) noexcept;                            // main
    static bool valueToText (const clap_plugin*, clap_id id, double value, char* text, uint32_t capacity) noexcept; // main
    static bool textToValue (const clap_plugin*, clap_id id, const char* text, double* value) noexcept;             // main
    static void flush (const clap_plugin*, const clap_input_events*, const clap_output_events*) noexcept;           // active ? audio : main

    // clap_plugin_state.
    static bool saveState (const clap_plugin*, const clap_ostream*) noexcept; // main
    static bool loadState (const clap_plugin*, const clap_istream*) noexcept; // main

    // clap_plugin_tail.
    static uint32_t tailLength (const clap_plugin*) noexcept; // main, audio

    // clap_plugin_audio_ports and clap_plugin_audio_ports_config.
    static uint32_t portCount (const clap_plugin*, bool isInput) noexcept;                                   // main
    static bool portInfo (const clap_plugin*, uint32_t index, bool isInput, clap_audio_port_info*) noexcept; // main
    static uint32_t layoutCount (const clap_plugin*) noexcept;                                               // main
    static bool layoutInfo (const clap_plugin*, uint32_t index, clap_audio_ports_config*) noexcept;          // main
    static bool selectLayout (const clap_plugin*, clap_id layout) noexcept;                                  // main, inactive

    /** One block of silence through the bridge, outside the audio thread,
        in an activation that ends with it. */
    void runFirstBlock() noexcept;

    bool isBridgeParameter (clap_id id) const noexcept;

    /** Whether any parameter's value, the bypass included, differs from the
        values saved in before (which then holds the current ones). */
    bool valuesChangedSince (double (&before)[maxBridgeParameters + 1]) const noexcept;
    /** Has the host read every parameter's value again, as after a preset. */
    void askHostToRescanValues() const noexcept;

    /** Takes the bypass changes among the host's events and returns the
        events the bridge is to see: all but those and those naming no
        parameter, in their order. */
    const clap_input_events* screen (const clap_input_events* events) noexcept;
    static uint32_t screenedSize (const clap_input_events*) noexcept;
    static const clap_event_header* screenedEvent (const clap_input_events*, uint32_t index) noexcept;
    bool passesScreen (const clap_event_header& event) const noexcept;

    void passAudioThrough (const clap_process& block) const noexcept;

    /** Sets each output's constant mask from what its channels hold. */
    static void markConstantChannels (const clap_process& block) noexcept;
    /** Whether every output channel holds +0.0 throughout, from the constant
        masks just set. */
    static bool holdsOnlyPositiveZeros (const clap_process& block) noexcept;
    /** Marks every output channel constant, for a block known to be silent. */
    static void markEveryChannelConstant (const clap_process& block) noexcept;

    /** Asks the host to call process again if the last block said
        CLAP_PROCESS_SLEEP: something changed that a block must take up. */
    void wakeIfAsleep() const noexcept;

    static const clap_plugin_params parameters;
    static const clap_plugin_state state;
    static const clap_plugin_tail tail;
    static const clap_plugin_audio_ports audioPorts;
    static const clap_plugin_audio_ports_config portLayouts;

    clap_plugin outer; // must stay the first member, see above
    const clap_plugin* bridge;
    PluginProcessor* processor;
    const clap_host* host;
    const clap_plugin_params* bridgeParameters = nullptr;

    // The bridge's parameter ids, read once in init.
    clap_id bridgeIds[maxBridgeParameters] {};
    uint32_t numBridgeIds = 0;

    bool active = false; // main thread
    std::atomic<bool> bypassed { false };
    bool clearOnNextBypassedBlock = false; // audio thread
    // The last block said CLAP_PROCESS_SLEEP; written by the audio thread.
    std::atomic<bool> sleeping { false };

    // The screened view of one call's events. process and flush never run at
    // the same time, so one view serves both. Reading it in order, as the
    // bridge does, walks the host's list once.
    const clap_input_events* hostEvents = nullptr;
    clap_input_events screened {};
    uint32_t numScreened = 0;
    uint32_t lastIndex = 0, lastPosition = 0;
};
} // namespace nightwell::clap
