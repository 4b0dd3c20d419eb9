// SPDX-License-Identifier: GPL-3.0-or-later
// The CLAP module's entry point. The framework bridge (clap-juce-extensions)
// makes the plug-in from the shared code; its entry point is renamed at
// compile time in its translation unit (see CMakeLists.txt here), and this
// one is exported instead. Its factory describes the plug-in as the other
// formats name it and puts HostFacingPlugin in front of each bridge plug-in.

#include "../PluginIdentity.h"
#include "../PluginProcessor.h"
#include "HostFacingPlugin.h"

#include <cstring>
#include <new>

extern "C" const clap_plugin_entry nightwellBridgeClapEntry;

namespace
{
const char* const features[] = {
    CLAP_PLUGIN_FEATURE_AUDIO_EFFECT,
    CLAP_PLUGIN_FEATURE_DELAY,
    CLAP_PLUGIN_FEATURE_STEREO,
    CLAP_PLUGIN_FEATURE_MONO,
    nullptr,
};

const clap_plugin_descriptor descriptor {
    CLAP_VERSION_INIT,
    nightwell::identity::clapId,
    nightwell::identity::productName,
    nightwell::identity::companyName,
    "", // url
    "", // manual_url
    "", // support_url
    nightwell::identity::versionString,
    "A feedback delay whose tracking read-out falls behind on steep passages and stretches the sound",
    features,
};

const clap_plugin_factory* bridgeFactory()
{
    return static_cast<const clap_plugin_factory*> (nightwellBridgeClapEntry.get_factory (CLAP_PLUGIN_FACTORY_ID));
}

uint32_t pluginCount (const clap_plugin_factory*) { return 1; }

const clap_plugin_descriptor* pluginDescriptor (const clap_plugin_factory*, uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}

const clap_plugin* createPlugin (const clap_plugin_factory*, const clap_host* host, const char* id)
{
    if (host == nullptr || id == nullptr || std::strcmp (id, nightwell::identity::clapId) != 0)
        return nullptr;

    const auto* factory = bridgeFactory();
    if (factory == nullptr)
        return nullptr;

    const auto* bridgePlugin = factory->create_plugin (factory, host, id);
    auto* processor = nightwell::takeLastCreatedProcessor();
    if (bridgePlugin == nullptr)
        return nullptr;

    auto* layer = processor != nullptr ? new (std::nothrow) nightwell::clap::HostFacingPlugin (bridgePlugin, *processor, &descriptor, host)
                                       : nullptr;
    if (layer == nullptr)
    {
        bridgePlugin->destroy (bridgePlugin);
        return nullptr;
    }
    return layer->plugin();
}

const clap_plugin_factory factory { pluginCount, pluginDescriptor, createPlugin };

bool entryInit (const char* path) { return nightwellBridgeClapEntry.init (path); }
void entryDeinit() { nightwellBridgeClapEntry.deinit(); }

const void* entryFactory (const char* id)
{
    return id != nullptr && std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr;
}
} // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry clap_entry { CLAP_VERSION_INIT, entryInit, entryDeinit, entryFactory };
