// SPDX-License-Identifier: GPL-3.0-or-later
// What the root host asks of each plug-in format: process a stereo signal in
// blocks, as a host would, with the plug-in at its defaults. The host is plain
// C++ on the C library alone (no framework, no C++ run-time beyond what the
// compiler inlines), so that it starts wherever the C library does, and a
// module that fails to load there fails because of its own needs.
#pragma once

#include <cstddef>

namespace nightwell::roots
{
/** A stereo signal in two separate channels. */
struct StereoSignal
{
    float* channels[2] {};
    std::size_t frames = 0;
};

/** An LV2 control input port and the value the host connects it to. */
struct ControlValue
{
    unsigned index = 0;
    float value = 0.0f;
};

struct RunRequest
{
    const char* module = nullptr; // the shared object, loaded as handle
    void* handle = nullptr;
    const char* pluginId = nullptr; // LV2: the plug-in's URI
    double sampleRate = 48000.0;
    unsigned blockLength = 512;
    // LV2 only: the audio ports (left input, right input, left output, right
    // output) and the control ports with their values.
    unsigned audioPorts[4] { 0, 1, 2, 3 };
    const ControlValue* controls = nullptr;
    std::size_t numControls = 0;
};

/** Each fills output (already sized like input) and returns true, or returns
    false after printing why to standard error. */
bool runVst3 (const RunRequest& request, const StereoSignal& input, StereoSignal& output);
bool runLv2 (const RunRequest& request, const StereoSignal& input, StereoSignal& output);
bool runClap (const RunRequest& request, const StereoSignal& input, StereoSignal& output);

/** dlopen()s the module, printing the loader's message when it cannot. */
void* openModule (const char* path);
} // namespace nightwell::roots
