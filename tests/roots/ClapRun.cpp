// SPDX-License-Identifier: GPL-3.0-or-later
// The CLAP plug-in as a host runs it: clap_entry initialised with the module's
// path, the factory's first plug-in made, initialised, activated and started,
// the signal processed in blocks with no events (the plug-in's defaults), and
// everything undone in reverse order.

#include "RootHostRun.h"

#include <clap/clap.h>

#include <cstdio>
#include <dlfcn.h>

namespace nightwell::roots
{
namespace
{
// Returning false lets a caller print its reason and leave in one statement, return failed (...).
bool failed (const char* what)
{
    std::fprintf (stderr, "clap: %s\n", what);
    return false;
}

// The host offers no extensions and does whatever is asked of it later, as
// this run never comes back to the main thread.
const void* noExtension (const clap_host*, const char*) { return nullptr; }
void ignoreRequest (const clap_host*) {}

// The fields are filled by position. The data pointer after the version is null because the
// callbacks ignore the host they are given, and the last three entries are the restart, process
// and callback requests, which share one function. The plug-in keeps a pointer to this object, so
// it has to outlive the plug-in, which a namespace-scope constant does.
const clap_host host {
    CLAP_VERSION_INIT,
    nullptr,
    "Nightwell root host",
    "Kestrelmoor",
    "",
    "0.1",
    noExtension,
    ignoreRequest,
    ignoreRequest,
    ignoreRequest,
};

uint32_t noEvents (const clap_input_events*) { return 0; }
const clap_event_header* noEvent (const clap_input_events*, uint32_t) { return nullptr; }
// True tells the plug-in its event was taken, so it does not treat the output queue as full.
bool dropEvent (const clap_output_events*, const clap_event_header*) { return true; }

bool processAll (const clap_plugin& plugin, const RunRequest& request, const StereoSignal& input,
                 StereoSignal& output)
{
    const clap_input_events inEvents { nullptr, noEvents, noEvent };
    const clap_output_events outEvents { nullptr, dropEvent };
    // The last block may be shorter: 1000 frames in blocks of 512 run as 512 and then 488. With no
    // frames at all, process is not called and the run counts as done.
    for (size_t start = 0; start < input.frames; start += request.blockLength)
    {
        const auto length = input.frames - start < request.blockLength ? input.frames - start : request.blockLength;
        float* in[2] = { input.channels[0] + start, input.channels[1] + start };
        float* out[2] = { output.channels[0] + start, output.channels[1] + start };
        clap_audio_buffer inBuffer { in, nullptr, 2, 0, 0 };
        clap_audio_buffer outBuffer { out, nullptr, 2, 0, 0 };
        // The start frame doubles as the steady time, so it grows by exactly the frames already
        // processed. The null after the length means there is no transport.
        const clap_process process { static_cast<int64_t> (start), static_cast<uint32_t> (length), nullptr,
                                     &inBuffer, &outBuffer, 1, 1, &inEvents, &outEvents };
        // Only the error status ends the run. A plug-in that reports a tail or asks to sleep still
        // gets the remaining blocks, so the output is filled to its end.
        if (plugin.process (&plugin, &process) == CLAP_PROCESS_ERROR)
            return failed ("process failed");
    }
    return true;
}
} // namespace

bool runClap (const RunRequest& request, const StereoSignal& input, StereoSignal& output)
{
    const auto* entry = static_cast<const clap_plugin_entry*> (dlsym (request.handle, "clap_entry"));
    if (entry == nullptr)
        return failed ("the module exports no clap_entry");
    // The version is checked first, so init is not called on an entry with an incompatible layout.
    // Once init has succeeded, every path has to reach deinit below.
    if (! clap_version_is_compatible (entry->clap_version) || ! entry->init (request.module))
        return failed ("the entry does not initialise");

    bool done = false;
    const auto* factory = static_cast<const clap_plugin_factory*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    const clap_plugin* plugin = nullptr;
    // The lambda's own result is discarded. Its early returns only skip the remaining steps, so
    // that destroy and deinit still run, and done stays false unless processAll succeeded.
    [&] {
        if (factory == nullptr || factory->get_plugin_count (factory) == 0)
            return failed ("the module has no plug-in factory or no plug-in");
        const auto* descriptor = factory->get_plugin_descriptor (factory, 0);
        plugin = descriptor != nullptr ? factory->create_plugin (factory, &host, descriptor->id) : nullptr;
        if (plugin == nullptr)
            return failed ("the factory makes no plug-in");
        if (! plugin->init (plugin))
            return failed ("the plug-in does not initialise");
        // The range from 1 to blockLength covers the short last block that processAll may send.
        if (! plugin->activate (plugin, request.sampleRate, 1, request.blockLength))
            return failed ("the plug-in does not activate");
        if (plugin->start_processing (plugin))
        {
            done = processAll (*plugin, request, input, output);
            // Runs even after a failed block, since stopping must come before deactivate.
            plugin->stop_processing (plugin);
        }
        else
            failed ("the plug-in does not start processing");
        plugin->deactivate (plugin);
        return done;
    }();

    // A plug-in whose init failed is destroyed too; only one that was not created is skipped.
    if (plugin != nullptr)
        plugin->destroy (plugin);
    entry->deinit();
    return done;
}
} // namespace nightwell::roots
