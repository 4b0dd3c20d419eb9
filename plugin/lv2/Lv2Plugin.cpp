// SPDX-License-Identifier: GPL-3.0-or-later
#include "Lv2Plugin.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace nightwell::lv2
{
namespace
{
// The longest block prepared for when the host announces none. Longer blocks
// still work: the processor runs them in pieces of the prepared length.
constexpr int fallbackBlockLength = 4096;

const void* findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return (*feature)->data;
    return nullptr;
}

/** The block length from the host's options: its maximum, else its nominal
    length, else the fallback. */
int announcedBlockLength (const LV2_Options_Option* options, LV2_URID atomInt, LV2_URID maximum, LV2_URID nominal)
{
    int maximumLength = 0, nominalLength = 0;

    for (auto* option = options; option != nullptr && option->key != 0; ++option)
    {
        if (option->type != atomInt || option->size != sizeof (int32_t) || option->value == nullptr)
            continue;

        int32_t length = 0;
        std::memcpy (&length, option->value, sizeof (length));

        if (option->key == maximum)
            maximumLength = length;
        else if (option->key == nominal)
            nominalLength = length;
    }

    if (maximumLength > 0)
        return maximumLength;
    return nominalLength > 0 ? nominalLength : fallbackBlockLength;
}
} // namespace

std::unique_ptr<Lv2Plugin> Lv2Plugin::create (double sampleRate, const LV2_Feature* const* features)
{
    const auto* map = static_cast<const LV2_URID_Map*> (findFeature (features, LV2_URID__map));
    if (map == nullptr || map->map == nullptr || ! (sampleRate > 0.0))
        return nullptr;

    const auto mapUri = [map] (const char* uri) { return map->map (map->handle, uri); };

    Urids urids;
    urids.stateKey = mapUri ((std::string (NIGHTWELL_LV2_URI) + stateKeyFragment).c_str());
    urids.chunk = mapUri (LV2_ATOM__Chunk);
    urids.atomInt = mapUri (LV2_ATOM__Int);
    urids.maxBlockLength = mapUri (LV2_BUF_SIZE__maxBlockLength);
    urids.nominalBlockLength = mapUri (LV2_BUF_SIZE__nominalBlockLength);

    const auto* options = static_cast<const LV2_Options_Option*> (findFeature (features, LV2_OPTIONS__options));
    const auto blockLength = announcedBlockLength (options, urids.atomInt, urids.maxBlockLength, urids.nominalBlockLength);

    return std::unique_ptr<Lv2Plugin> (new Lv2Plugin (sampleRate, urids, blockLength));
}

Lv2Plugin::Lv2Plugin (double rate, const Urids& ids, int blockLength)
    : urids (ids), sampleRate (rate), maximumBlockLength (blockLength)
{
    const auto& all = processor.getParameters();
    for (int index = 0; index < numParameters; ++index)
        parameters[static_cast<size_t> (index)] = dynamic_cast<juce::RangedAudioParameter*> (all[index]);

    takenValues.fill (std::numeric_limits<float>::quiet_NaN());
    routedValues.fill (std::numeric_limits<float>::quiet_NaN());
}

Lv2Plugin::~Lv2Plugin() = default;

void Lv2Plugin::connectPort (std::uint32_t port, void* data) noexcept
{
    if (port >= firstParameterPort && port < enabledPort)
        parameterPorts[port - firstParameterPort] = static_cast<const float*> (data);
    else if (port == enabledPort)
        enabled = static_cast<const float*> (data);
    else if (port == inputLeftPort || port == inputRightPort)
        inputs[port - inputLeftPort] = static_cast<const float*> (data);
    else if (port == outputLeftPort || port == outputRightPort)
        outputs[port - outputLeftPort] = static_cast<float*> (data);
}

void Lv2Plugin::activate()
{
    processor.setRateAndBufferSizeDetails (sampleRate, maximumBlockLength);
    processor.prepareToPlay (sampleRate, maximumBlockLength);
    firstBlockAfterActivation = true;
}

void Lv2Plugin::deactivate()
{
    processor.releaseResources();
}

void Lv2Plugin::takeParameterPorts()
{
    for (size_t index = 0; index < parameterPorts.size(); ++index)
    {
        auto* parameter = parameters[index];
        const auto* port = parameterPorts[index];
        if (parameter == nullptr || port == nullptr)
            continue;

        // A value that is not a number leaves the parameter where it is;
        // anything else is kept inside the parameter's range.
        const auto value = *port;
        if (std::isnan (value) || value == takenValues[index])
            continue;

        takenValues[index] = value;
        const auto& range = parameter->getNormalisableRange();
        static_cast<juce::AudioProcessorParameter*> (parameter)->setValue (range.convertTo0to1 (juce::jlimit (range.start, range.end, value)));

        // What the tree's listener adapter would do on the parameter's
        // notification: route the parameter's value, read back from it the
        // way the adapter reads it, when it differs from the last one routed
        // (JUCE 8's adapter compares within a float's precision; the values
        // lie on the parameters' 0.01 grid, where the two tests agree). The
        // adapter's own copy is left behind until catchUpTree.
        const auto routed = parameter->convertFrom0to1 (parameter->getValue());
        treeBehind[index].store (true);
        if (routed == routedValues[index])
            continue;

        routedValues[index] = routed;
        processor.parameterChanged (parameter->paramID, routed);
    }
}

void Lv2Plugin::catchUpTree()
{
    auto& tree = processor.getTree();

    for (size_t index = 0; index < parameters.size(); ++index)
    {
        auto* parameter = parameters[index];
        if (parameter == nullptr || ! treeBehind[index].exchange (false))
            continue;

        // The notification reaches the tree's adapter, which takes the
        // parameter's value; the processor, the adapter's only listener, is
        // away for it, as run has routed the value already (and run may be
        // routing a newer one beside this, which must not be overtaken).
        tree.removeParameterListener (parameter->paramID, &processor);
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
        tree.addParameterListener (parameter->paramID, &processor);
    }
}

void Lv2Plugin::run (std::uint32_t numSamples)
{
    for (int channel = 0; channel < numAudioChannels; ++channel)
        if (inputs[static_cast<size_t> (channel)] == nullptr || outputs[static_cast<size_t> (channel)] == nullptr)
            return;

    takeParameterPorts();

    // Values the host set before the first block (a restored session, a
    // bounce starting) are taken at once, as values set before the processor
    // is prepared are, instead of ramping there from the old values.
    if (firstBlockAfterActivation)
    {
        processor.reset();
        firstBlockAfterActivation = false;
    }

    const auto length = static_cast<int> (std::min<std::uint32_t> (numSamples, std::numeric_limits<int>::max()));

    // The processor works in place on the output buffers; with separate
    // buffers the input is copied there first. Equal pointers mean the host
    // processes in place; LV2 allows no other overlap.
    for (size_t channel = 0; channel < outputs.size(); ++channel)
        if (inputs[channel] != outputs[channel])
            std::copy (inputs[channel], inputs[channel] + length, outputs[channel]);

    hostBuffer.setDataToReferTo (outputs.data(), numAudioChannels, length);

    if (enabled == nullptr || *enabled > 0.0f)
        processor.processBlock (hostBuffer, noMidi);
    else
        processor.processBlockBypassed (hostBuffer, noMidi);
}

LV2_State_Status Lv2Plugin::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    catchUpTree();
    juce::MemoryBlock document;
    processor.getStateInformation (document);

    return store (handle, urids.stateKey, document.getData(), document.getSize(), urids.chunk,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Lv2Plugin::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const auto* data = retrieve (handle, urids.stateKey, &size, &type, &flags);

    if (data == nullptr)
        return LV2_STATE_SUCCESS;

    if (type != urids.chunk)
        return LV2_STATE_ERR_BAD_TYPE;

    // The tree compares the restored values with its own copies, which must
    // hold what run last gave the parameters.
    catchUpTree();

    if (size > static_cast<size_t> (std::numeric_limits<int>::max())
        || ! processor.setState (data, static_cast<int> (size)))
        return LV2_STATE_ERR_UNKNOWN;

    // The restored values stand until a port says otherwise: each port is
    // compared afresh at the next block, and one holding the restored value
    // changes nothing. The restore routed every value it changed.
    takenValues.fill (std::numeric_limits<float>::quiet_NaN());
    for (size_t index = 0; index < parameters.size(); ++index)
        if (auto* parameter = parameters[index])
            routedValues[index] = parameter->convertFrom0to1 (parameter->getValue());
    return LV2_STATE_SUCCESS;
}
} // namespace nightwell::lv2
