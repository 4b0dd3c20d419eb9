// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClapTestHost.h"
#include "HostedScenarios.h"

#include <algorithm>
#include <cstring>

namespace nightwell::test
{
namespace
{
// Hosts hand states over in pieces; the plug-in must put them together.
struct StateWriter
{
    // Both are references to the caller's objects, so a writer must not outlive the saveState call
    // that makes it.
    juce::MemoryBlock& destination;
    const ClapStateStream& shape;

    static int64_t write (const clap_ostream* stream, const void* buffer, uint64_t size)
    {
        auto& self = *static_cast<StateWriter*> (stream->ctx);
        // Checked before any bytes are taken, so the total can pass failAt by part of a piece:
        // with pieces of 17 and failAt 100, the failure comes at 102 bytes.
        if (self.shape.failAt.has_value() && self.destination.getSize() >= *self.shape.failAt)
            return self.shape.failWith;

        // A short count is a normal answer in CLAP, and the plug-in has to offer the remaining
        // bytes again in another call.
        const auto taken = std::min<uint64_t> (size, self.shape.pieceSize);
        self.destination.append (buffer, static_cast<size_t> (taken));
        return static_cast<int64_t> (taken);
    }
};

struct StateReader
{
    const juce::MemoryBlock& source;
    const ClapStateStream& shape;
    size_t position = 0;

    static int64_t read (const clap_istream* stream, void* buffer, uint64_t size)
    {
        auto& self = *static_cast<StateReader*> (stream->ctx);
        if (self.shape.failAt.has_value() && self.position >= *self.shape.failAt)
            return self.shape.failWith;

        // Taking the larger of the cap and the source's size keeps end at or beyond position, so
        // the unsigned subtraction below cannot wrap even for a source larger than the cap.
        const auto end = self.shape.endless ? std::max (ClapStateStream::endlessCap, self.source.getSize()) : self.source.getSize();
        // Once everything has been given this is 0, which CLAP reads as the end of the stream.
        const auto given = static_cast<size_t> (std::min<uint64_t> ({ size, end - self.position, self.shape.pieceSize }));
        // The inner minimum stops the difference from wrapping once an endless stream is past its
        // source. With 1000 source bytes, position 900 and 300 bytes to give, 100 come from the
        // source and 200 are filler.
        const auto fromSource = std::min (given, self.source.getSize() - std::min (self.source.getSize(), self.position));
        if (fromSource > 0)
            std::memcpy (buffer, static_cast<const char*> (self.source.getData()) + self.position, fromSource);
        std::memset (static_cast<char*> (buffer) + fromSource, 'x', given - fromSource);
        self.position += given;
        return static_cast<int64_t> (given);
    }
};

constexpr size_t maxEventsPerBlock = 64;
} // namespace

const void* ClapTestHost::getExtension (const clap_host*, const char* id)
{
    // The table is static because the plug-in may keep the pointer beyond this call. Only rescan
    // does anything; requests to clear a parameter or to flush are accepted and ignored.
    static const clap_host_params parameters {
        rescan,
        [] (const clap_host*, clap_id, clap_param_clear_flags) {},
        [] (const clap_host*) {},
    };
    return id != nullptr && std::strcmp (id, CLAP_EXT_PARAMS) == 0 ? &parameters : nullptr;
}

bool ClapTestHost::takeOutputEvent (const clap_output_events* list, const clap_event_header* event)
{
    // An event type has a meaning only within its space, so the space is checked before the header
    // is cast to the larger value event. Other events are accepted and dropped.
    if (event != nullptr && event->space_id == CLAP_CORE_EVENT_SPACE_ID && event->type == CLAP_EVENT_PARAM_VALUE)
    {
        auto& self = *static_cast<ClapTestHost*> (list->ctx);
        ++self.numOutputValueEvents;
        const auto& change = *reinterpret_cast<const clap_event_param_value*> (event);
        self.hold (change.param_id, change.value);
    }
    return true;
}

// Can be const because only the atomics behind the pointer change. The ids are fixed once the
// constructor ends, so threads can search them without a lock; an unknown id is ignored.
void ClapTestHost::hold (clap_id id, double value) const
{
    for (size_t index = 0; index < heldIds.size(); ++index)
        if (heldIds[index] == id)
            heldValues[index].store (value);
}

std::optional<double> ClapTestHost::hostValue (clap_id id) const
{
    for (size_t index = 0; index < heldIds.size(); ++index)
        if (heldIds[index] == id)
            return heldValues[index].load();
    return std::nullopt;
}

void ClapTestHost::holdSentValues()
{
    // Walks the events in the order they were sent, so the last of several changes to one
    // parameter is the value that stays.
    for (const auto& event : events)
        hold (event.param_id, event.value);
}

void ClapTestHost::readValues() const
{
    // A parameter whose value the plug-in does not give keeps the one already held.
    for (const auto id : heldIds)
        if (const auto current = value (id))
            hold (id, *current);
}

void ClapTestHost::readValuesIfAskedSince (int rescansBefore) const
{
    // The reading waits until the plug-in's call has returned, rather than calling back into the
    // plug-in from inside its rescan request.
    if (numValueRescans != rescansBefore)
        readValues();
}

void ClapTestHost::reserveEvents (size_t count)
{
    events.reserve (count);
}

void ClapTestHost::rescan (const clap_host* host, clap_param_rescan_flags flags)
{
    // Other flags, such as changed texts or ranges, are not counted, since only values are
    // mirrored here.
    if ((flags & CLAP_PARAM_RESCAN_VALUES) != 0)
        ++static_cast<ClapTestHost*> (host->host_data)->numValueRescans;
}

void ClapTestHost::requestProcess (const clap_host* host)
{
    auto* self = static_cast<ClapTestHost*> (host->host_data);
    // The counter is for tests to read, while the flag is what process() consumes to wake a
    // sleeping plug-in. Both are atomic because the request may come from another thread.
    ++self->numProcessRequests;
    self->wakeRequested = true;
}

ClapTestHost::ClapTestHost (const juce::File& module)
{
    // Each failure below leaves its reason in error() and returns early. The object is still
    // complete then, and the destructor undoes just the steps that were reached.
    events.reserve (maxEventsPerBlock);
    eventList.ctx = this;
    eventList.size = [] (const clap_input_events* list) {
        return static_cast<uint32_t> (static_cast<const ClapTestHost*> (list->ctx)->events.size());
    };
    eventList.get = [] (const clap_input_events* list, uint32_t index) -> const clap_event_header* {
        // The list is the host's own; the plug-in only reads it.
        auto& self = *static_cast<ClapTestHost*> (list->ctx);
        // A pass is counted at the first request and whenever the index falls: requests for 0, 1,
        // 2, 0, 1 make two passes. Asking for the same index twice starts no new one.
        if (self.passesThisBlock == 0 || index < self.lastAskedEvent)
            ++self.passesThisBlock;
        self.lastAskedEvent = index;
        // With four events the call comes when index 2 is asked for, after the first two have been
        // handed over. With a single event, 1 / 2 is 0 and it comes at that event.
        if (self.midBlockCall && ! self.midBlockCalled && self.passesThisBlock == self.midBlockPass
            && index >= self.events.size() / 2)
        {
            // Set before the call, so that reading the list again during it cannot start it a
            // second time.
            self.midBlockCalled = true;
            self.midBlockCall();
        }
        return index < self.events.size() ? &self.events[index].header : nullptr;
    };

    if (! library.open (module.getFullPathName()))
    {
        failure = "cannot open " + module.getFullPathName();
        return;
    }

    moduleEntry = static_cast<const clap_plugin_entry*> (library.getFunction ("clap_entry"));
    if (moduleEntry == nullptr)
    {
        failure = "the module exports no clap_entry";
        return;
    }

    // The version is tested first, and an incompatible module's init is never called.
    if (! clap_version_is_compatible (moduleEntry->clap_version) || ! moduleEntry->init (module.getFullPathName().toRawUTF8()))
    {
        failure = "the module's entry does not initialise";
        return;
    }
    // Recorded only after init has succeeded, because deinit must be called just for an entry that
    // was initialised.
    entryInitialised = true;

    const auto* factory = static_cast<const clap_plugin_factory*> (moduleEntry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr || factory->get_plugin_count (factory) == 0)
    {
        failure = "the module has no plug-in factory or no plug-in";
        return;
    }

    const auto* description = factory->get_plugin_descriptor (factory, 0);
    plugin = description != nullptr ? factory->create_plugin (factory, &host, description->id) : nullptr;
    if (plugin == nullptr)
    {
        failure = "the factory makes no plug-in";
        return;
    }

    // A plug-in that fails here is still kept in the member, so the destructor destroys it.
    if (! plugin->init (plugin))
    {
        failure = "the plug-in does not initialise";
        return;
    }

    // Hosts hand back, in every event, the cookie the parameter's description carries.
    if (const auto* params = extension<clap_plugin_params> (CLAP_EXT_PARAMS))
        for (uint32_t index = 0; index < params->count (plugin); ++index)
        {
            // Parameters that give no information are left out of both lists, so the held values
            // cover just those a host could describe.
            clap_param_info info {};
            if (params->get_info (plugin, index, &info))
            {
                cookies.push_back ({ info.id, info.cookie });
                heldIds.push_back (info.id);
            }
        }

    // Allocated once all ids are known, since atomics cannot be moved into a growing vector. After
    // an early return heldIds is empty, so no loop reaches the missing array.
    heldValues = std::make_unique<std::atomic<double>[]> (heldIds.size());
    readValues();
}

ClapTestHost::~ClapTestHost()
{
    // The order matters: a plug-in must be deactivated before it is destroyed, destroyed before
    // its entry is deinitialised, and the library closed last because all that code lives in it.
    deactivate();
    if (plugin != nullptr)
        plugin->destroy (plugin);
    if (entryInitialised)
        moduleEntry->deinit();
    library.close();
}

std::vector<ClapTestHost::Parameter> ClapTestHost::parameters() const
{
    std::vector<Parameter> result;
    const auto* params = extension<clap_plugin_params> (CLAP_EXT_PARAMS);
    if (params == nullptr)
        return result;

    for (uint32_t index = 0; index < params->count (plugin); ++index)
    {
        // Asked of the plug-in afresh on each call, in its own index order. Searches by name or
        // flag go through this list and take the first match.
        clap_param_info info {};
        if (params->get_info (plugin, index, &info))
            result.push_back ({ info.id, juce::String::fromUTF8 (info.name), info.min_value, info.max_value,
                                info.default_value, info.flags });
    }
    return result;
}

std::optional<double> ClapTestHost::value (clap_id id) const
{
    const auto* params = extension<clap_plugin_params> (CLAP_EXT_PARAMS);
    double result = 0.0;
    // Without a plug-in, extension() gives nullptr, so this and the similar calls return nothing
    // after a failed construction instead of crashing.
    if (params == nullptr || ! params->get_value (plugin, id, &result))
        return std::nullopt;
    return result;
}

juce::String ClapTestHost::text (clap_id id, double valueToShow) const
{
    const auto* params = extension<clap_plugin_params> (CLAP_EXT_PARAMS);
    char text[CLAP_NAME_SIZE] {};
    if (params == nullptr || ! params->value_to_text (plugin, id, valueToShow, text, sizeof (text)))
        return {};
    return juce::String::fromUTF8 (text);
}

std::optional<double> ClapTestHost::valueOf (clap_id id, const juce::String& text) const
{
    const auto* params = extension<clap_plugin_params> (CLAP_EXT_PARAMS);
    double result = 0.0;
    if (params == nullptr || ! params->text_to_value (plugin, id, text.toRawUTF8(), &result))
        return std::nullopt;
    return result;
}

std::optional<clap_id> ClapTestHost::idOf (const juce::String& name) const
{
    for (const auto& parameter : parameters())
        if (parameter.name == name)
            return parameter.id;
    return std::nullopt;
}

std::optional<clap_id> ClapTestHost::bypassId() const
{
    for (const auto& parameter : parameters())
        if ((parameter.flags & CLAP_PARAM_IS_BYPASS) != 0)
            return parameter.id;
    return std::nullopt;
}

std::vector<clap_id> ClapTestHost::parameterIds() const
{
    // The order is kept because flushSavedSettings uses a setting's parameter number as an index
    // into this list.
    std::vector<clap_id> ids;
    for (const auto& parameter : parameters())
        if ((parameter.flags & CLAP_PARAM_IS_BYPASS) == 0)
            ids.push_back (parameter.id);
    return ids;
}

juce::String ClapTestHost::valuesText() const
{
    juce::StringArray lines;
    for (const auto& parameter : parameters())
        lines.add (parameter.name + " " + juce::String (value (parameter.id).value_or (-1.0), 9));
    return lines.joinIntoString ("\n");
}

bool ClapTestHost::saveState (juce::MemoryBlock& state, const ClapStateStream& shape) const
{
    const auto* extension = this->extension<clap_plugin_state> (CLAP_EXT_STATE);
    // Emptied first because the writer takes the block's size as the count of bytes passed, for
    // failAt too. After a failed save the block holds what was taken until then.
    state.reset();
    StateWriter writer { state, shape };
    const clap_ostream stream { &writer, StateWriter::write };
    return extension != nullptr && extension->save (plugin, &stream);
}

bool ClapTestHost::loadState (const juce::MemoryBlock& state, const ClapStateStream& shape, size_t* bytesGiven) const
{
    const auto* extension = this->extension<clap_plugin_state> (CLAP_EXT_STATE);
    StateReader reader { state, shape };
    const clap_istream stream { &reader, StateReader::read };
    const auto rescansBefore = numValueRescans;
    const auto loaded = extension != nullptr && extension->load (plugin, &stream);
    // Runs after a refused load as well, so a rescan asked for by a failing load would show in the
    // held values. The count of bytes given is likewise reported either way.
    readValuesIfAskedSince (rescansBefore);
    if (bytesGiven != nullptr)
        *bytesGiven = reader.position;
    return loaded;
}

bool ClapTestHost::selectLayout (int channelCount)
{
    const auto* layouts = extension<clap_plugin_audio_ports_config> (CLAP_EXT_AUDIO_PORTS_CONFIG);
    // CLAP allows a layout to be selected only while the plug-in is inactive.
    if (layouts == nullptr || active)
        return false;

    for (uint32_t index = 0; index < layouts->count (plugin); ++index)
    {
        clap_audio_ports_config layout {};
        if (layouts->get (plugin, index, &layout) && layout.has_main_input && layout.has_main_output
            && layout.main_input_channel_count == static_cast<uint32_t> (channelCount)
            && layout.main_output_channel_count == static_cast<uint32_t> (channelCount))
        {
            if (! layouts->select (plugin, layout.id))
                return false;
            // Changed only after the plug-in has accepted the layout. A refusal leaves the former
            // count, which activate() and process() go on using.
            channels = channelCount;
            return true;
        }
    }
    return false;
}

bool ClapTestHost::activate (double sampleRate, uint32_t maxFrames)
{
    if (plugin == nullptr || active)
        return false;

    // Sized by the channel count of the moment, so selectLayout has to come before. process()
    // later refuses blocks longer than these buffers, which keeps it from allocating.
    inputs.setSize (channels, static_cast<int> (maxFrames));
    zeros.assign (maxFrames, 0.0f);
    outputs.setSize (channels, static_cast<int> (maxFrames));
    if (! plugin->activate (plugin, sampleRate, 1, maxFrames))
        return false;

    // Set before processing starts, so deactivate() still deactivates the plug-in when
    // start_processing fails.
    active = true;
    return plugin->start_processing (plugin);
}

void ClapTestHost::deactivate()
{
    if (! active)
        return;

    // A sleeping plug-in's processing was already stopped in process() and must not be stopped
    // twice.
    if (! asleep)
        plugin->stop_processing (plugin);
    plugin->deactivate (plugin);
    active = false;
    // Cleared so that the next activation does not begin with the plug-in taken for asleep.
    asleep = false;
}

const clap_input_events* ClapTestHost::eventsFor (const std::vector<ClapParameterChange>& changes)
{
    // Clearing keeps the capacity, so the vector does not allocate as long as the loop stops at
    // that capacity. The returned list reads this same vector, so it is valid only until the next
    // call, and the changes must already be in time order.
    events.clear();

    for (const auto& change : changes)
    {
        if (events.size() == events.capacity())
            break;

        clap_event_param_value event {};
        event.header = { sizeof (clap_event_param_value), change.time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
        event.param_id = change.id;
        // In CLAP -1 matches any note, port, channel or key, so the change applies to the
        // parameter as a whole.
        event.note_id = -1;
        event.port_index = -1;
        event.channel = -1;
        event.key = -1;
        event.value = change.value;

        // An id the plug-in never described keeps a null cookie, which CLAP permits; the plug-in
        // then has to find the parameter by its id.
        for (const auto& [id, cookie] : cookies)
            if (id == change.id)
                event.cookie = cookie;
        events.push_back (event);
    }

    return &eventList;
}

clap_process_status ClapTestHost::process (juce::AudioBuffer<float>& block, const std::vector<ClapParameterChange>& changes)
{
    const auto frames = block.getNumSamples();
    // Refused before any state changes, so a mismatched block neither wakes the plug-in nor moves
    // the time.
    if (! active || block.getNumChannels() != channels || frames > inputs.getNumSamples())
        return CLAP_PROCESS_ERROR;

    if (asleep)
    {
        // Silence is +0.0 bit for bit: a sign bit can reach the output.
        auto silent = changes.empty();
        for (int channel = 0; channel < channels && silent; ++channel)
            silent = std::memcmp (block.getReadPointer (channel), zeros.data(), sizeof (float) * static_cast<size_t> (frames)) == 0;

        // A sleeping plug-in's output is silence.
        if (silent && ! wakeRequested.exchange (false))
        {
            for (int channel = 0; channel < channels; ++channel)
                juce::FloatVectorOperations::clear (block.getWritePointer (channel), frames);
            // One bit for each channel: for stereo (1 << 2) - 1 = 3, so both channels are marked
            // constant, as silence is.
            lastOutputConstantMask = (uint64_t { 1 } << channels) - 1;
            // The time moves on through skipped blocks too, so the plug-in sees no step back or
            // repeat when it wakes.
            steadyTime += frames;
            ++numBlocksSkipped;
            return CLAP_PROCESS_SLEEP;
        }

        // When an event or sound ends the sleep, the condition above never reaches its exchange,
        // so a pending request is dropped here. It comes before start_processing so that a request
        // made from then on is kept.
        wakeRequested = false;
        if (! plugin->start_processing (plugin))
            return CLAP_PROCESS_ERROR;
        asleep = false;
    }

    for (int channel = 0; channel < channels; ++channel)
    {
        // The plug-in reads from a copy, which keeps input and output apart. The cleared output
        // means a plug-in that writes nothing gives silence rather than the previous block.
        inputs.copyFrom (channel, 0, block, channel, 0, frames);
        outputs.clear (channel, 0, frames);
    }

    // CLAP's buffers name their channels through a non-const pointer table.
    const auto count = static_cast<uint32_t> (channels);
    // The input's mask of 0 makes no claim that a channel is constant, so the plug-in has to look
    // at the samples.
    clap_audio_buffer in { const_cast<float**> (inputs.getArrayOfWritePointers()), nullptr, count, 0, 0 };
    clap_audio_buffer out { const_cast<float**> (outputs.getArrayOfWritePointers()), nullptr, count, 0, ~uint64_t { 0 } };
    const clap_output_events outEvents { this, takeOutputEvent };
    const clap_process data { steadyTime, static_cast<uint32_t> (frames), nullptr, &in, &out, 1, 1,
                              eventsFor (changes), &outEvents };

    // Arms the mid-block call again, which a flush switches off, and lets the first event request
    // of this block count as pass 1.
    midBlockCalled = false;
    passesThisBlock = 0;
    const auto status = plugin->process (plugin, &data);
    // The plug-in's output events were held while process() ran; holding the host's own afterwards
    // lets them win where both name the same parameter.
    holdSentValues();
    steadyTime += frames;
    lastOutputConstantMask = out.constant_mask;

    for (int channel = 0; channel < channels; ++channel)
        block.copyFrom (channel, 0, outputs, channel, 0, frames);

    if (status == CLAP_PROCESS_SLEEP && honourSleep)
    {
        // Stopped straight away, but this block's output has already been copied out, so a tail
        // that ends in it is not lost.
        plugin->stop_processing (plugin);
        asleep = true;
    }
    return status;
}

void ClapTestHost::flush (const std::vector<ClapParameterChange>& changes)
{
    const auto* params = extension<clap_plugin_params> (CLAP_EXT_PARAMS);
    const clap_output_events outEvents { this, takeOutputEvent };
    // Unlike a block, a flush may allocate, so room is made for all its changes and none is
    // dropped. The added room stays for later blocks.
    if (changes.size() > events.capacity())
        events.reserve (changes.size());
    if (params != nullptr)
    {
        // Marks the mid-block call as already made, since the plug-in reads the same event list
        // here and would otherwise set it off outside a block.
        midBlockCalled = true;
        const auto rescansBefore = numValueRescans;
        params->flush (plugin, eventsFor (changes), &outEvents);
        holdSentValues();
        // Comes after the sent values are held, so when the plug-in asked for a rescan its actual
        // values replace the ones sent.
        readValuesIfAskedSince (rescansBefore);
    }
}

void flushSavedSettings (ClapTestHost& host, bool bypassed)
{
    const auto ids = host.parameterIds();
    std::vector<ClapParameterChange> changes;
    // A setting whose number lies beyond the plug-in's parameters is skipped without an error, so
    // callers that need all of them must check the count first.
    for (const auto& s : savedSettings)
        if (static_cast<size_t> (s.parameter) < ids.size())
            changes.push_back ({ ids[static_cast<size_t> (s.parameter)], s.normalised });
    if (const auto bypass = host.bypassId())
        changes.push_back ({ *bypass, bypassed ? 1.0 : 0.0 });
    host.flush (changes);
}

bool renderClap (ClapTestHost& host, const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                 std::optional<bool> bypassed, juce::AudioBuffer<float>& output, juce::String& error,
                 const ClapBeforeBlock& beforeBlock)
{
    const auto bypass = host.bypassId();
    if (! bypass.has_value())
    {
        error = "the plug-in has no bypass parameter";
        return false;
    }

    output.makeCopyOf (input);
    // A host left active by an earlier run would refuse the layout, so it is deactivated first.
    host.deactivate();
    if (! host.selectLayout (input.getNumChannels()))
    {
        error = "the plug-in offers no port layout of " + juce::String (input.getNumChannels()) + " channels";
        return false;
    }
    // Flushed before activation, so the bypass is in place when the first block starts and not
    // changed during it.
    if (bypassed.has_value())
        host.flush ({ { *bypass, *bypassed ? 1.0 : 0.0 } });
    if (! host.activate (sampleRate, static_cast<uint32_t> (blockSize)))
    {
        error = "the plug-in does not activate at " + juce::String (sampleRate) + " Hz, " + juce::String (blockSize) + " frames";
        return false;
    }

    std::vector<ClapParameterChange> changes;
    changes.reserve (64);
    // The block size must be above zero or the loop would not advance. With 1000 samples in blocks
    // of 480 the starts are 0, 480 and 960, and the last block has 40.
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        changes.clear();
        // The callback gets the position in the whole input, but the times it writes count from
        // the start of the block.
        if (beforeBlock)
            beforeBlock (start, changes);

        const auto length = juce::jmin (blockSize, output.getNumSamples() - start);
        // The view refers to the output's own memory, which began as a copy of the input, so each
        // block is replaced in place.
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), output.getNumChannels(), start, length);
        if (host.process (view, changes) == CLAP_PROCESS_ERROR)
        {
            error = "processing failed at sample " + juce::String (start);
            // Leaves the host inactive as the normal exit does, so it can be used again. The
            // output then holds processed blocks up to the failure and not a finished result.
            host.deactivate();
            return false;
        }
    }
    host.deactivate();
    return true;
}
} // namespace nightwell::test
