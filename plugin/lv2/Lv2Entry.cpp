// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 entry point: the descriptor the host finds with lv2_descriptor(),
// whose C callbacks forward to Lv2Plugin. No exception crosses into the host.

#include "Lv2Plugin.h"

#include <cstring>

namespace
{
using nightwell::lv2::Lv2Plugin;

Lv2Plugin& pluginOf (LV2_Handle instance) { return *static_cast<Lv2Plugin*> (instance); }

LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features)
{
    try
    {
        // Processors made from here on say they run as an LV2. Set once, by the
        // first instantiation; hosts may instantiate on several threads at once.
        static const auto wrapperTypeSet = [] {
            juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_LV2;
            return true;
        }();
        juce::ignoreUnused (wrapperTypeSet);

        return Lv2Plugin::create (sampleRate, features).release();
    }
    catch (...)
    {
        return nullptr;
    }
}

void connectPort (LV2_Handle instance, uint32_t port, void* data)
{
    pluginOf (instance).connectPort (port, data);
}

void activate (LV2_Handle instance)
{
    try
    {
        pluginOf (instance).activate();
    }
    catch (...)
    {
    }
}

void run (LV2_Handle instance, uint32_t numSamples)
{
    pluginOf (instance).run (numSamples);
}

void deactivate (LV2_Handle instance)
{
    pluginOf (instance).deactivate();
}

void cleanup (LV2_Handle instance)
{
    delete static_cast<Lv2Plugin*> (instance);
}

LV2_State_Status save (LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle,
                       uint32_t, const LV2_Feature* const*)
{
    try
    {
        return pluginOf (instance).save (store, handle);
    }
    catch (...)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status restore (LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                          uint32_t, const LV2_Feature* const*)
{
    try
    {
        return pluginOf (instance).restore (retrieve, handle);
    }
    catch (...)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const void* extensionData (const char* uri)
{
    static const LV2_State_Interface state { save, restore };
    return std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}

const LV2_Descriptor descriptor { NIGHTWELL_LV2_URI, instantiate, connectPort, activate, run,
                                  deactivate, cleanup, extensionData };
} // namespace

// LV2_SYMBOL_EXPORT gives the entry point C linkage and default visibility.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
