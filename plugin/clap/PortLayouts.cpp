// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortLayouts.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <iterator>

namespace nightwell::clap::ports
{
namespace
{
// Answers a host's port and layout queries from two sources: a fixed table of selectable layouts,
// and the processor's live main buses. Selecting looks an id up in the table and writes the
// matching channel sets to the processor, so the next port query reports the new channel count
// without any state being kept here.
struct Layout
{
    clap_id id;
    const char* name;
    uint32_t channels;
    const char* portType;
};

// A layout's position is the index the host enumerates by, while selection goes by id, so
// reordering rows changes the listing but not what an id selects.
const Layout layouts[] = {
    { stereoLayoutId, "Stereo", 2, CLAP_PORT_STEREO },
    { monoLayoutId, "Mono", 1, CLAP_PORT_MONO },
};

const Layout* layoutWithId (clap_id id) noexcept
{
    for (const auto& layout : layouts)
        if (layout.id == id)
            return &layout;
    return nullptr;
}

juce::AudioChannelSet channelSetOf (const Layout& layout)
{
    // Any channel count other than 1 becomes stereo, so a wider row in the table would need its
    // own case here.
    return layout.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}
} // namespace

uint32_t count (bool) noexcept { return 1; }

bool info (const juce::AudioProcessor& processor, uint32_t index, bool isInput, clap_audio_port_info& port) noexcept
{
    const auto* bus = processor.getBus (isInput, 0);
    if (index != 0 || bus == nullptr)
        return false;

    const auto channels = bus->getCurrentLayout();
    // Only these two sets have a port type below; any other gets no port description.
    if (channels != juce::AudioChannelSet::mono() && channels != juce::AudioChannelSet::stereo())
        return false;

    port = {};
    port.id = isInput ? inputPortId : outputPortId;
    std::snprintf (port.name, sizeof (port.name), "%s", bus->getName().toRawUTF8());
    port.flags = CLAP_AUDIO_PORT_IS_MAIN;
    port.channel_count = static_cast<uint32_t> (channels.size());
    port.port_type = channels == juce::AudioChannelSet::mono() ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
    // Each port names the opposite one, so the host may use one buffer for both: input 32768 pairs
    // with output 1, and the reverse.
    port.in_place_pair = isInput ? outputPortId : inputPortId;
    return true;
}

uint32_t layoutCount() noexcept { return static_cast<uint32_t> (std::size (layouts)); }

bool layoutInfo (uint32_t index, clap_audio_ports_config& config) noexcept
{
    if (index >= layoutCount())
        return false;

    const auto& layout = layouts[index];
    config = {};
    config.id = layout.id;
    std::snprintf (config.name, sizeof (config.name), "%s", layout.name);
    config.input_port_count = 1;
    config.output_port_count = 1;
    config.has_main_input = true;
    config.main_input_channel_count = layout.channels;
    config.main_input_port_type = layout.portType;
    config.has_main_output = true;
    config.main_output_channel_count = layout.channels;
    config.main_output_port_type = layout.portType;
    return true;
}

bool selectLayout (juce::AudioProcessor& processor, clap_id id) noexcept
{
    const auto* layout = layoutWithId (id);
    if (layout == nullptr)
        return false;

    auto requested = processor.getBusesLayout();
    if (requested.inputBuses.size() != 1 || requested.outputBuses.size() != 1)
        return false;

    // Both sides change in one copied layout, so the processor is never asked for mono in with
    // stereo out, and a refusal comes back as false.
    requested.getChannelSet (true, 0) = channelSetOf (*layout);
    requested.getChannelSet (false, 0) = channelSetOf (*layout);
    return processor.setBusesLayout (requested);
}
} // namespace nightwell::clap::ports
