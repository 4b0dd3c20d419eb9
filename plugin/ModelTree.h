// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Positions of the seven parameters, in the order the host sees them. */
enum ParameterIndex
{
    mixIndex = 0,
    delayMixIndex,
    outputGainIndex,
    delayIndex,
    feedbackIndex,
    thresholdIndex,
    depthIndex,
    numParameters
};

/** The identifier of a parameter index, or an empty string outside 0 to 6. */
juce::String getParameterId (int index);

/** The unit a parameter index's values are in, as its symbol ("%", "dB",
    "ms"), or an empty string outside 0 to 6. The one place that says it: the
    LV2 description takes each port's unit from here. The parameters' own
    label (what the VST3 shows next to a value) stays empty. */
juce::String getParameterUnit (int index);

/** The index whose identifier is exactly id, or numParameters when none is.
    Compares the texts in place, without making strings, so that the audio
    thread can use it. */
int findParameterIndex (const juce::String& id) noexcept;

/** A ParameterID with the identifier of a parameter index and version hint 0. */
juce::ParameterID makeParameterId (int index);

/** The parameter tree: the seven automatable parameters and the undo history.

    The tree calls its listener synchronously on whichever thread changed a
    value (audio, automation or message thread).
*/
class ModelTree : public juce::AudioProcessorValueTreeState
{
public:
    /** Type of the state tree, and so the root element of the saved state. */
    static const juce::Identifier stateType;

    /** The seven parameters, in index order. */
    static ParameterLayout createParameterLayout();

    ModelTree (juce::AudioProcessor& processor, Listener* listener);
    ~ModelTree() override;

    // The base keeps only this address while it is being built; it is first
    // used once construction is over.
    juce::UndoManager undoManager;

private:
    /** Puts every parameter exactly at its default, in the tree and in the
        value the tree reads out. The framework starts the read-out value from
        the normalised default converted back without snapping it to the step
        (Threshold's 15 becomes 15.000001). JUCE 7 replaces it with the snapped
        value as it attaches the tree; JUCE 8 ignores a change that small and
        keeps it, which would move the engine's threshold by a rounding step.
        On JUCE 7 this changes nothing. */
    void startAtDefaults();

    JUCE_DECLARE_NON_COPYABLE (ModelTree)
};
