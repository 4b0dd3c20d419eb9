// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A small CLAP host for the tests: it opens a .clap module, makes its plug-in
// and drives it as a host does, with the calling thread as both the main and
// the audio thread, or with process() alone on a thread of its own (the state
// calls share only the host's atomic record of the parameters' values with
// process()). Audio travels in
// one port each way, stereo or mono, whose input and output are separate
// buffers, as most hosts give them.

#include <clap/clap.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace nightwell::test
{
/** The CLAP module this build made. */
juce::File builtClap();

/** A new host value for one parameter, at the start of a block or at the
    given sample inside it (a block's changes in the order of their times). */
struct ClapParameterChange
{
    clap_id id;
    double value;
    uint32_t time = 0;
};

/** How a host's state stream behaves: it takes or gives at most pieceSize
    bytes a call and, with failAt, answers failWith once that many bytes have
    passed. An endless stream gives 'x' after its bytes for as long as it is
    asked, up to endlessCap bytes (a bound no plug-in that stops reading in
    time reaches; without it one that reads on would fill the memory). */
struct ClapStateStream
{
    size_t pieceSize = 300;
    std::optional<size_t> failAt {};
    int64_t failWith = -1;
    bool endless = false;
    static constexpr size_t endlessCap = size_t { 64 } << 20;
};

class ClapTestHost
{
public:
    /** Opens the module and makes and initialises its first plug-in; error()
        says what failed. Main thread. */
    explicit ClapTestHost (const juce::File& module = builtClap());
    ~ClapTestHost();

    ClapTestHost (const ClapTestHost&) = delete;
    ClapTestHost& operator= (const ClapTestHost&) = delete;

    /** Empty once the plug-in is initialised. */
    const juce::String& error() const noexcept { return failure; }

    const clap_plugin_entry* entry() const noexcept { return moduleEntry; }
    /** The plug-in, for calling its extensions. */
    const clap_plugin* instance() const noexcept { return plugin; }
    const clap_plugin_descriptor* descriptor() const noexcept { return plugin != nullptr ? plugin->desc : nullptr; }

    /** The plug-in's extension, or nullptr. */
    template <typename Extension>
    const Extension* extension (const char* id) const
    {
        return plugin != nullptr ? static_cast<const Extension*> (plugin->get_extension (plugin, id)) : nullptr;
    }

    struct Parameter
    {
        clap_id id;
        juce::String name;
        double minimum, maximum, defaultValue;
        clap_param_info_flags flags;
    };

    std::vector<Parameter> parameters() const;
    std::optional<double> value (clap_id id) const;
    /** The plug-in's text for a value; empty when it gives none. */
    juce::String text (clap_id id, double value) const;
    std::optional<double> valueOf (clap_id id, const juce::String& text) const;
    /** The id of the parameter with this name. */
    std::optional<clap_id> idOf (const juce::String& name) const;
    /** The bypass parameter's id, from the flags a host reads. */
    std::optional<clap_id> bypassId() const;
    /** The ids of the other parameters, in the host's order. */
    std::vector<clap_id> parameterIds() const;
    /** Every parameter's name and value, one line each. */
    juce::String valuesText() const;

    /** The plug-in's saved state; false when it fails. By default the stream
        takes a few hundred bytes a call, as a host may. */
    bool saveState (juce::MemoryBlock& state, const ClapStateStream& stream = {}) const;
    /** Restores a state, handing it over as the stream says; bytesGiven,
        when given, counts the bytes the stream gave. */
    bool loadState (const juce::MemoryBlock& state, const ClapStateStream& stream = {}, size_t* bytesGiven = nullptr) const;

    /** Chooses the plug-in's port layout whose main ports have this many
        channels, as a host does before activating; false when it offers none
        or refuses it. */
    bool selectLayout (int channels);

    /** Activates and starts processing, with the channels of the port layout
        chosen last (stereo when none was); everything the audio thread needs
        is allocated here. */
    bool activate (double sampleRate, uint32_t maxFrames);
    void deactivate();

    /** Processes one block of the active plug-in: the buffer (with the
        layout's channels) is the input, and becomes the output. The changes
        reach the plug-in as parameter events at their times, at most as many
        as reserveEvents made room for (64 without it); later ones are left
        out. Audio thread; no allocation here.

        After the plug-in said CLAP_PROCESS_SLEEP, the host stops its
        processing and, as long as the input is +0.0 throughout, no event
        comes and the plug-in has not asked to process, hands it no block:
        the output is +0.0 and the status CLAP_PROCESS_SLEEP again. Anything
        else starts its processing again first. With honourSleep false, every
        block reaches the plug-in whatever it said. */
    clap_process_status process (juce::AudioBuffer<float>& block, const std::vector<ClapParameterChange>& changes);

    /** Whether the host lets a sleeping plug-in sleep (see process); on by default. */
    void setHonourSleep (bool shouldHonour) noexcept { honourSleep = shouldHonour; }

    /** How many blocks the plug-in slept through without being called. */
    int blocksSkippedAsleep() const noexcept { return numBlocksSkipped; }

    /** How often the plug-in asked the host to process (request_process). */
    int processRequests() const noexcept { return numProcessRequests.load(); }

    /** Makes room for blocks of this many parameter events. Main thread. */
    void reserveEvents (size_t count);

    /** Called on the audio thread once in each block that has events, when the
        plug-in first asks for one of the second half of them in its pass-th
        read through them (a read begins where it asks for an earlier event
        than the one before): between two of the block's events, while the
        plug-in is inside process(). Set it while nothing processes. */
    void setMidBlockCall (int pass, std::function<void()> call)
    {
        midBlockPass = pass;
        midBlockCall = std::move (call);
    }

    /** The value the host holds for the parameter: the last one it sent the
        plug-in, the plug-in sent it, or it read again when the plug-in asked
        it to (after the call that asked). A block's and a flush's events from
        the plug-in come before the host's own, as the plug-in takes them.
        Read it while nothing processes. */
    std::optional<double> hostValue (clap_id id) const;

    /** How often the plug-in asked the host to read its parameters' values
        again. */
    int valueRescans() const noexcept { return numValueRescans; }

    /** How many parameter values the plug-in has sent the host as output
        events, from its blocks and flushes. */
    int outputValueEvents() const noexcept { return numOutputValueEvents; }

    /** The output port's constant mask after the last block. Before each
        block the host fills it with set bits, as a stale mask would be. */
    uint64_t outputConstantMask() const noexcept { return lastOutputConstantMask; }

    /** Hands parameter changes to the plug-in outside processing. */
    void flush (const std::vector<ClapParameterChange>& changes);

private:
    static const void* getExtension (const clap_host*, const char* id);
    static void rescan (const clap_host*, clap_param_rescan_flags);
    static void requestRestart (const clap_host*) {}
    static void requestProcess (const clap_host*);
    static void requestCallback (const clap_host*) {}
    static bool takeOutputEvent (const clap_output_events*, const clap_event_header*);

    /** The changes as an input event list, in the preallocated events. */
    const clap_input_events* eventsFor (const std::vector<ClapParameterChange>& changes);
    /** The host now holds the values of the events it sent. */
    void holdSentValues();
    void hold (clap_id id, double value) const;
    void readValues() const;
    /** What a host does once the plug-in has asked it during a call to read
        the values again: reads them. */
    void readValuesIfAskedSince (int rescansBefore) const;

    clap_host host { CLAP_VERSION_INIT, this, "Nightwell test host", "Kestrelmoor", "", "0.1.1",
                     getExtension, requestRestart, requestProcess, requestCallback };

    juce::DynamicLibrary library;
    const clap_plugin_entry* moduleEntry = nullptr;
    bool entryInitialised = false;
    const clap_plugin* plugin = nullptr;
    bool active = false;
    juce::String failure;

    std::vector<std::pair<clap_id, void*>> cookies;
    // The host's values of the parameters, in the order of heldIds. The main
    // thread may read them again while process() reports values elsewhere.
    std::vector<clap_id> heldIds;
    std::unique_ptr<std::atomic<double>[]> heldValues;
    std::vector<clap_event_param_value> events;
    std::function<void()> midBlockCall;
    int midBlockPass = 0, passesThisBlock = 0;
    uint32_t lastAskedEvent = 0;
    bool midBlockCalled = false;
    clap_input_events eventList {};
    int channels = 2;
    juce::AudioBuffer<float> inputs, outputs;
    std::vector<float> zeros; // a block of silence, to tell silent input by
    int64_t steadyTime = 0;
    uint64_t lastOutputConstantMask = 0;
    int numValueRescans = 0;
    int numOutputValueEvents = 0;
    bool honourSleep = true;
    bool asleep = false; // the plug-in said CLAP_PROCESS_SLEEP and its processing is stopped
    std::atomic<bool> wakeRequested { false };
    std::atomic<int> numProcessRequests { 0 };
    int numBlocksSkipped = 0;
};

/** Sets the saved states' settings (HostedScenarios.h) and the bypass, as a
    host does outside processing. */
void flushSavedSettings (ClapTestHost& host, bool bypassed);

/** Called before each block with the block's first sample; adds the block's
    parameter changes, as a host's automation does. */
using ClapBeforeBlock = std::function<void (int startSample, std::vector<ClapParameterChange>& changes)>;

/** Runs the input (stereo or mono, in the port layout of its channels)
    through the plug-in, activated for this rate and block size, in blocks of
    blockSize, with the bypass parameter on or off from the first block (left
    as it is without a value); false with the reason in error when it cannot. */
bool renderClap (ClapTestHost& host, const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                 std::optional<bool> bypassed, juce::AudioBuffer<float>& output, juce::String& error,
                 const ClapBeforeBlock& beforeBlock = {});
} // namespace nightwell::test
