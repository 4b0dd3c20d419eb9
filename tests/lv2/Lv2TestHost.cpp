// SPDX-License-Identifier: GPL-3.0-or-later
#include "Lv2TestHost.h"

#include "AllocationCounter.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace nightwell::test
{
namespace
{
struct NodeDeleter
{
    void operator() (LilvNode* node) const { lilv_node_free (node); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;
} // namespace

Lv2TestHost::Lv2TestHost (const std::string& lv2Path)
{
    world = lilv_world_new();
    const Node path (lilv_new_string (world, lv2Path.c_str()));
    lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path.get());
    lilv_world_load_all (world);

    mapFeature.handle = this;
    mapFeature.map = [] (LV2_URID_Map_Handle handle, const char* uri) {
        return static_cast<Lv2TestHost*> (handle)->map (uri);
    };
    unmapFeature.handle = this;
    unmapFeature.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid) {
        return static_cast<Lv2TestHost*> (handle)->unmap (urid);
    };
}

Lv2TestHost::~Lv2TestHost()
{
    lilv_world_free (world);
}

const LilvPlugin* Lv2TestHost::findPlugin (const std::string& uri) const
{
    const Node node (lilv_new_uri (world, uri.c_str()));
    return lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node.get());
}

LV2_URID Lv2TestHost::map (const std::string& uri)
{
    if (const auto found = urids.find (uri); found != urids.end())
        return found->second;

    // A URID is the URI's position in uris plus one: the first URI gets 1, the second 2. Zero
    // stays free because LV2 reserves it for "no URID". Entries are never removed, so a number
    // keeps its meaning for the host's lifetime.
    uris.push_back (uri);
    const auto urid = static_cast<LV2_URID> (uris.size());
    urids.emplace (uri, urid);
    return urid;
}

const char* Lv2TestHost::unmap (LV2_URID urid) const
{
    // Reverses the numbering of map, so URID 1 reads uris[0]. Zero and numbers not yet handed out
    // give null.
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

const LV2_Feature* const* Lv2TestHost::features (int blockLength)
{
    // The returned array points into members, not locals, so it stays valid after the return.
    // Another call rebuilds those members and changes the announced length in place, which also
    // shows through option pointers from an earlier call.
    announcedBlockLength = blockLength;
    const auto intType = map (LV2_ATOM__Int);
    options = {
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &announcedBlockLength },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &announcedBlockLength },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };

    featureStorage = {
        { LV2_URID__map, &mapFeature },
        { LV2_URID__unmap, &unmapFeature },
        { LV2_OPTIONS__options, options.data() },
        { LV2_BUF_SIZE__boundedBlockLength, nullptr },
    };

    // Pointers are taken only once featureStorage is complete, since growing that vector could
    // move its elements.
    featureList.clear();
    for (auto& feature : featureStorage)
        featureList.push_back (&feature);
    // LV2 feature arrays have no count; the null marks the end.
    featureList.push_back (nullptr);
    return featureList.data();
}

//==============================================================================
Lv2TestInstance::Lv2TestInstance (Lv2TestHost& h, const LilvPlugin* p, double sampleRate, int length)
    : host (h), plugin (p), blockLength (length)
{
    auto* world = host.getWorld();
    const Node audioClass (lilv_new_uri (world, LV2_CORE__AudioPort));
    const Node controlClass (lilv_new_uri (world, LV2_CORE__ControlPort));
    const Node inputClass (lilv_new_uri (world, LV2_CORE__InputPort));

    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<float> minimum (numPorts), maximum (numPorts);
    controlValues.assign (numPorts, 0.0f);
    // The defaults land in controlValues, so every control starts at the plug-in's own default.
    // The array has a slot for each port, audio ones included, so a port index can be used
    // directly.
    lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), controlValues.data());

    for (uint32_t index = 0; index < numPorts; ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, index);
        const bool isInput = lilv_port_is_a (plugin, port, inputClass.get());

        // Control inputs and outputs go into the same map, so getControl can also read a value the
        // plug-in writes. Direction matters only for audio ports.
        if (lilv_port_is_a (plugin, port, controlClass.get()))
            controlPorts.emplace (lilv_node_as_string (lilv_port_get_symbol (plugin, port)), index);
        else if (lilv_port_is_a (plugin, port, audioClass.get()))
            (isInput ? audioInputs : audioOutputs).push_back (index);
        else
            throw std::runtime_error ("port " + std::to_string (index) + " is neither audio nor control");
    }

    lilvInstance = lilv_plugin_instantiate (plugin, sampleRate, host.features (blockLength));

    // The plug-in keeps these addresses, so controlValues must not be resized after this point.
    // Audio ports stay unconnected until a render.
    if (lilvInstance != nullptr)
        for (const auto& [symbol, index] : controlPorts)
            lilv_instance_connect_port (lilvInstance, index, &controlValues[index]);
}

Lv2TestInstance::~Lv2TestInstance()
{
    lilv_instance_free (lilvInstance);
}

void Lv2TestInstance::setControl (const std::string& symbol, float value)
{
    // The port is connected to this very element, so the plug-in sees the new value at its next
    // run. An unknown symbol throws std::out_of_range.
    controlValues.at (controlPorts.at (symbol)) = value;
}

float Lv2TestInstance::getControl (const std::string& symbol) const
{
    return controlValues.at (controlPorts.at (symbol));
}

Channels Lv2TestInstance::render (const Channels& input, bool inPlace, const std::function<void (size_t)>& beforeBlock)
{
    return renderBlocks (input, inPlace, beforeBlock, {});
}

void Lv2TestInstance::renderWhile (const Channels& input, const std::function<void (size_t)>& beforeBlock,
                                   const std::function<bool()>& afterBlock)
{
    // The collected output is dropped; each further pass has overwritten the one before it.
    renderBlocks (input, false, beforeBlock, afterBlock);
}

// Without afterBlock, one pass through the input; with it, passes until it
// returns false.
Channels Lv2TestInstance::renderBlocks (const Channels& input, bool inPlace, const std::function<void (size_t)>& beforeBlock,
                                        const std::function<bool()>& afterBlock)
{
    if (input.size() != audioInputs.size() || audioOutputs.size() != audioInputs.size())
        throw std::runtime_error ("the input's channel count does not match the plug-in's audio ports");

    const auto length = input.empty() ? size_t() : input[0].size();
    const auto numChannels = input.size();
    Channels output (numChannels, std::vector<float> (length));

    // Host-owned block buffers, as a host has them: the plug-in sees only these.
    Channels inBlock (numChannels, std::vector<float> (static_cast<size_t> (blockLength)));
    Channels outBlock (numChannels, std::vector<float> (static_cast<size_t> (blockLength)));

    for (size_t channel = 0; channel < numChannels; ++channel)
    {
        lilv_instance_connect_port (lilvInstance, audioInputs[channel], inBlock[channel].data());
        lilv_instance_connect_port (lilvInstance, audioOutputs[channel], (inPlace ? inBlock : outBlock)[channel].data());
    }

    lastRenderAllocations = {};
    const auto beforeActivate = allocationsOnThisThread();
    lilv_instance_activate (lilvInstance);
    lastRenderAllocations.inActivate = allocationsOnThisThread() - beforeActivate;

    for (size_t start = 0; start < length;)
    {
        const auto count = std::min (static_cast<size_t> (blockLength), length - start);

        if (beforeBlock)
            beforeBlock (start);

        for (size_t channel = 0; channel < numChannels; ++channel)
        {
            std::copy_n (input[channel].begin() + static_cast<std::ptrdiff_t> (start), count, inBlock[channel].begin());
            std::fill (outBlock[channel].begin(), outBlock[channel].end(), 0.0f);
        }

        const auto beforeRun = allocationsOnThisThread();
        if (watchedRuns != nullptr)
            watchedRuns->measure ([&] { lilv_instance_run (lilvInstance, static_cast<uint32_t> (count)); });
        else
            lilv_instance_run (lilvInstance, static_cast<uint32_t> (count));
        lastRenderAllocations.inRun += allocationsOnThisThread() - beforeRun;

        for (size_t channel = 0; channel < numChannels; ++channel)
            std::copy_n ((inPlace ? inBlock : outBlock)[channel].begin(), count,
                         output[channel].begin() + static_cast<std::ptrdiff_t> (start));

        start += count;

        if (afterBlock)
        {
            if (! afterBlock())
                break;
            if (start == length)
                start = 0;
        }
    }

    lilv_instance_deactivate (lilvInstance);
    return output;
}

std::string Lv2TestInstance::saveState()
{
    const auto getValue = [] (const char* symbol, void* self, uint32_t* size, uint32_t* type) -> const void* {
        auto& instance = *static_cast<Lv2TestInstance*> (self);
        const auto found = instance.controlPorts.find (symbol);
        if (found == instance.controlPorts.end())
            return nullptr;

        *size = sizeof (float);
        *type = instance.host.map (LV2_ATOM__Float);
        return &instance.controlValues[found->second];
    };

    auto* state = lilv_state_new_from_instance (plugin, lilvInstance, host.getMap(), nullptr, nullptr, nullptr,
                                                nullptr, getValue, this, 0, nullptr);
    if (state == nullptr)
        return {};

    auto* text = lilv_state_to_string (host.getWorld(), host.getMap(), host.getUnmap(), state,
                                       "urn:nightwell:test-state", nullptr);
    std::string result = text != nullptr ? text : "";
    lilv_free (text);
    lilv_state_free (state);
    return result;
}

bool Lv2TestInstance::restoreState (const std::string& turtle)
{
    auto* state = lilv_state_new_from_string (host.getWorld(), host.getMap(), turtle.c_str());
    if (state == nullptr)
        return false;

    const auto setValue = [] (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type) {
        auto& instance = *static_cast<Lv2TestInstance*> (self);
        const auto found = instance.controlPorts.find (symbol);
        if (found != instance.controlPorts.end() && size == sizeof (float) && type == instance.host.map (LV2_ATOM__Float))
            std::memcpy (&instance.controlValues[found->second], value, sizeof (float));
    };

    lilv_state_restore (state, lilvInstance, setValue, this, 0, nullptr);
    lilv_state_free (state);
    return true;
}

const LV2_State_Interface* Lv2TestInstance::stateInterface() const
{
    // Null when the plug-in offers no state interface; both callers check for it.
    return static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (lilvInstance, LV2_STATE__interface));
}

std::vector<Lv2TestInstance::StoredValue> Lv2TestInstance::saveOwnState()
{
    std::vector<StoredValue> stored;
    const auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t flags) {
        const auto* bytes = static_cast<const char*> (value);
        static_cast<std::vector<StoredValue>*> (handle)->push_back ({ key, type, flags, std::vector<char> (bytes, bytes + size) });
        return LV2_STATE_SUCCESS;
    };

    const auto* state = stateInterface();
    if (state == nullptr || state->save (lilv_instance_get_handle (lilvInstance), store, &stored, 0, nullptr) != LV2_STATE_SUCCESS)
        return {};
    return stored;
}

LV2_State_Status Lv2TestInstance::restoreOwnState (const std::vector<StoredValue>& values)
{
    const auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
        for (const auto& value : *static_cast<const std::vector<StoredValue>*> (handle))
        {
            if (value.key == key)
            {
                *size = value.data.size();
                *type = value.type;
                *flags = value.flags;
                // An empty value is still a value: never the null of "nothing stored".
                static const char nothing = 0;
                return value.data.empty() ? &nothing : value.data.data();
            }
        }
        return nullptr;
    };

    const auto* state = stateInterface();
    if (state == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;
    return state->restore (lilv_instance_get_handle (lilvInstance), retrieve,
                           const_cast<std::vector<StoredValue>*> (&values), 0, nullptr);
}
} // namespace nightwell::test
