// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModelTree.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// A row's position is part of the expectation: it is the index used for the processor's list and
// for the identifier lookups, so reordering rows changes what is tested. The identifier also
// serves as the expected display name.
struct ExpectedParameter
{
    const char* identifier;
    float minimum, maximum, defaultValue;
    const char* defaultText;
};

// The host-visible parameter list, in order.
const ExpectedParameter expectedParameters[] = {
    { "Mix", 0.0f, 100.0f, 55.0f, "55.00" },
    { "DelayMix", 0.0f, 100.0f, 75.0f, "75.00" },
    { "OutputGain", -24.0f, 24.0f, 1.0f, "1.00" },
    { "Delay", 1.0f, 500.0f, 85.0f, "85.00" },
    { "Feedback", 0.0f, 100.0f, 90.0f, "90.00" },
    { "Threshold", 0.0f, 100.0f, 15.0f, "15.00" },
    { "Depth", 3.0f, 150.0f, 100.0f, "100.00" },
};
} // namespace

TEST (ParameterSet, SevenParametersInOrderWithRangesDefaultsAndTexts)
{
    PluginProcessor processor;
    const auto& parameters = processor.getParameters();
    // The loop pairs rows and parameters by position, so a wrong count ends the test here.
    ASSERT_EQ (parameters.size(), 7);

    for (int index = 0; index < 7; ++index)
    {
        const auto& expected = expectedParameters[index];
        SCOPED_TRACE (expected.identifier);

        // The range and the plain value belong to the float parameter class. The null check must
        // come before the first use of the pointer.
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (parameters[index]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getParameterID(), expected.identifier);
        EXPECT_EQ (parameter->getName (100), expected.identifier);
        EXPECT_EQ (parameter->getLabel(), "");
        EXPECT_EQ (parameter->range.start, expected.minimum);
        EXPECT_EQ (parameter->range.end, expected.maximum);
        EXPECT_EQ (parameter->range.interval, 0.01f);
        // A skew of 1 without symmetric skew makes the mapping linear: for Delay, the normalised
        // value 0.5 is 250.5 ms.
        EXPECT_EQ (parameter->range.skew, 1.0f);
        EXPECT_FALSE (parameter->range.symmetricSkew);
        EXPECT_EQ (parameter->get(), expected.defaultValue);
        EXPECT_EQ (parameter->getCurrentValueAsText(), expected.defaultText);
        EXPECT_EQ (parameter->getVersionHint(), 0);
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
        EXPECT_FALSE (parameter->isOrientationInverted());
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);

        // Typed text is read as a plain decimal number.
        const juce::AudioProcessorParameter& base = *parameter;
        // The call goes through the base class because AudioParameterFloat declares its override
        // private. The result is normalised, so it is converted back before comparing. 12.5 lies
        // inside all seven ranges, so the limit changes nothing with the present table; it matters
        // only for a range that excludes 12.5.
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (base.getValueForText ("12.5")), juce::jlimit (expected.minimum, expected.maximum, 12.5f));

        // The tree's raw value is in the parameter's own units, not normalised: 85 for Delay, not
        // 0.168.
        EXPECT_EQ (processor.getTree().getRawParameterValue (expected.identifier)->load(), expected.defaultValue);
    }
}

// Index to identifier and back must return the same index for every row.
TEST (ParameterSet, IdentifierLookups)
{
    for (int index = 0; index < 7; ++index)
    {
        EXPECT_EQ (getParameterId (index), expectedParameters[index].identifier);
        EXPECT_EQ (makeParameterId (index).getParamID(), expectedParameters[index].identifier);
        EXPECT_EQ (makeParameterId (index).getVersionHint(), 0);
        EXPECT_EQ (findParameterIndex (expectedParameters[index].identifier), index);
    }

    // -1 and 7 are the nearest indexes outside 0 to 6. They give an empty identifier, while an
    // unknown identifier gives numParameters, which is not a valid index and must be checked
    // before use.
    for (int outside : { -1, 7, 100 })
        EXPECT_EQ (getParameterId (outside), "") << outside;

    // Only the exact identifier names a parameter.
    for (const char* other : { "", "mix", "Mi", "Mix ", "Mix_1", "DelayMixx", "Bypass" })
        EXPECT_EQ (findParameterIndex (other), numParameters) << "\"" << other << "\"";

    EXPECT_EQ (ModelTree::stateType.toString(), "Nw01");
}

TEST (ParameterSet, TreeHasStateTypeAndNoUndoHistoryAfterConstruction)
{
    PluginProcessor processor;
    EXPECT_EQ (processor.getTree().state.getType().toString(), "Nw01");
    // Setting up the parameters must not leave a step that a user could undo.
    EXPECT_FALSE (processor.getTree().undoManager.canUndo());
}
