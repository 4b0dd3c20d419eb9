// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModelTree.h"

#include "PluginIdentity.h"

#include <array>

namespace
{
struct ParameterDefinition
{
    const char* identifier;
    float minimum;
    float maximum;
    float defaultValue;
    const char* unit;
};

// A row's position is the parameter index used throughout this file. A new row needs numParameters
// raised with it; a count larger than the rows would leave null identifiers.
constexpr std::array<ParameterDefinition, numParameters> definitions { {
    { "Mix", 0.0f, 100.0f, 55.0f, "%" },
    { "DelayMix", 0.0f, 100.0f, 75.0f, "%" },
    { "OutputGain", -24.0f, 24.0f, 1.0f, "dB" },
    { "Delay", 1.0f, 500.0f, 85.0f, "ms" },
    { "Feedback", 0.0f, 100.0f, 90.0f, "%" },
    { "Threshold", 0.0f, 100.0f, 15.0f, "%" },
    { "Depth", 3.0f, 150.0f, 100.0f, "ms" },
} };

// Values snap to this grid, counted from the minimum: on Mix, a normalised 0.33333 is 33.333 and
// becomes 33.33.
constexpr float parameterStep = 0.01f;
} // namespace

juce::String getParameterId (int index)
{
    if (index < 0 || index >= numParameters)
        return {};

    return definitions[static_cast<size_t> (index)].identifier;
}

juce::String getParameterUnit (int index)
{
    if (index < 0 || index >= numParameters)
        return {};

    return definitions[static_cast<size_t> (index)].unit;
}

// Linear search that returns numParameters for an unknown id, so the result must be checked before
// it is used as an index.
int findParameterIndex (const juce::String& id) noexcept
{
    int index = 0;

    while (index < numParameters && id != definitions[static_cast<size_t> (index)].identifier)
        ++index;

    return index;
}

juce::ParameterID makeParameterId (int index)
{
    return juce::ParameterID (getParameterId (index), 0);
}

const juce::Identifier ModelTree::stateType { nightwell::identity::pluginCode };

juce::AudioProcessorValueTreeState::ParameterLayout ModelTree::createParameterLayout()
{
    ParameterLayout layout;

    for (int index = 0; index < numParameters; ++index)
    {
        const auto& definition = definitions[static_cast<size_t> (index)];
        const juce::NormalisableRange<float> range (definition.minimum, definition.maximum, parameterStep);

        layout.add (std::make_unique<juce::AudioParameterFloat> (makeParameterId (index),
                                                                 definition.identifier,
                                                                 range,
                                                                 definition.defaultValue));
    }

    return layout;
}

ModelTree::ModelTree (juce::AudioProcessor& processor, Listener* listener)
    : AudioProcessorValueTreeState (processor, &undoManager, stateType, createParameterLayout())
{
    // Runs before the listener is added, so setting the start values does not call it.
    startAtDefaults();

    // The listener is held by pointer and not removed in the destructor, so it must stay valid for
    // as long as parameters can change.
    for (int index = 0; index < numParameters; ++index)
        addParameterListener (getParameterId (index), listener);
}

void ModelTree::startAtDefaults()
{
    for (int index = 0; index < numParameters; ++index)
    {
        const auto id = getParameterId (index);
        // Not null here, because the id comes from the same table that built the layout.
        auto& parameter = *getParameter (id);

        // The tree's copy of the value, then the value the tree reads out.
        state.getChildWithProperty ("id", id).setProperty ("value", definitions[static_cast<size_t> (index)].defaultValue, nullptr);
        // This call takes the 0 to 1 form, while the tree holds the plain value: OutputGain's
        // default is stored above as 1 and passed here as (1 + 24) / 48, about 0.52.
        parameter.setValueNotifyingHost (parameter.getDefaultValue());
    }
}

ModelTree::~ModelTree() = default;
