// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 plug-in as a host runs it: the descriptor with the plug-in's URI,
// instantiated with the features its description asks for (urid:map, and the
// block-length options it supports), every port connected (the control ports
// to the values the caller read from the description), and the signal run in
// blocks.

#include "RootHostRun.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace nightwell::roots
{
namespace
{
/** urid:map over a fixed table: URIDs are table places from 1 on. */
struct UridTable
{
    static constexpr std::size_t capacity = 128;
    const char* uris[capacity] {};
    std::size_t count = 0;

    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& table = *static_cast<UridTable*> (handle);
        for (std::size_t i = 0; i < table.count; ++i)
            if (std::strcmp (table.uris[i], uri) == 0)
                return static_cast<LV2_URID> (i + 1);
        if (table.count == capacity)
            return 0; // the plug-in must cope with an unmapped URI
        table.uris[table.count] = strdup (uri);
        return static_cast<LV2_URID> (++table.count);
    }
};

bool failed (const char* what)
{
    std::fprintf (stderr, "lv2: %s\n", what);
    return false;
}

/** The folder of the module, with its final slash, as LV2 passes it. */
char* bundleOf (const char* module)
{
    char* path = strdup (module);
    char* slash = std::strrchr (path, '/');
    if (slash != nullptr)
        slash[1] = 0;
    else
        std::strcpy (path, "./");
    return path;
}
} // namespace

bool runLv2 (const RunRequest& request, const StereoSignal& input, StereoSignal& output)
{
    if (request.pluginId == nullptr)
        return failed ("no plug-in URI (--uri)");
    auto descriptorAt = reinterpret_cast<LV2_Descriptor_Function> (dlsym (request.handle, "lv2_descriptor"));
    if (descriptorAt == nullptr)
        return failed ("the module exports no lv2_descriptor");
    const LV2_Descriptor* descriptor = nullptr;
    for (std::uint32_t index = 0; descriptor == nullptr; ++index)
    {
        const auto* candidate = descriptorAt (index);
        if (candidate == nullptr)
            return failed ("the module has no plug-in with that URI");
        if (std::strcmp (candidate->URI, request.pluginId) == 0)
            descriptor = candidate;
    }

    static UridTable urids;
    LV2_URID_Map map { &urids, UridTable::map };
    const auto atomInt = UridTable::map (&urids, LV2_ATOM__Int);
    const auto blockLength = static_cast<std::int32_t> (request.blockLength);
    LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, UridTable::map (&urids, LV2_BUF_SIZE__maxBlockLength), sizeof (std::int32_t), atomInt, &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, UridTable::map (&urids, LV2_BUF_SIZE__nominalBlockLength), sizeof (std::int32_t), atomInt, &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapFeature { LV2_URID__map, &map };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    char* bundle = bundleOf (request.module);
    LV2_Handle instance = descriptor->instantiate (descriptor, request.sampleRate, bundle, features);
    std::free (bundle);
    if (instance == nullptr)
        return failed ("the plug-in does not instantiate");

    // Control ports are connected once, to values that stay put.
    float* values = static_cast<float*> (std::calloc (request.numControls + 1, sizeof (float)));
    for (std::size_t i = 0; i < request.numControls; ++i)
    {
        values[i] = request.controls[i].value;
        descriptor->connect_port (instance, request.controls[i].index, &values[i]);
    }

    if (descriptor->activate != nullptr)
        descriptor->activate (instance);
    for (std::size_t start = 0; start < input.frames; start += request.blockLength)
    {
        const auto length = input.frames - start < request.blockLength ? input.frames - start : request.blockLength;
        for (int channel = 0; channel < 2; ++channel)
        {
            descriptor->connect_port (instance, request.audioPorts[channel], input.channels[channel] + start);
            descriptor->connect_port (instance, request.audioPorts[2 + channel], output.channels[channel] + start);
        }
        descriptor->run (instance, static_cast<std::uint32_t> (length));
    }
    if (descriptor->deactivate != nullptr)
        descriptor->deactivate (instance);
    descriptor->cleanup (instance);
    std::free (values);
    return true;
}
} // namespace nightwell::roots
