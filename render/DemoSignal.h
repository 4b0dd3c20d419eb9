// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace nightwell
{
/** A short stereo test signal made on the spot: four drum-like hits (a pitch-
    dropping sine thump plus a burst of decaying noise) followed by a rising
    tone, so both the plain echoes and the slewed, stretched read-out can be
    heard. Deterministic: the same rate always gives the same samples. */
juce::AudioBuffer<float> makeDemoSignal (double sampleRate);
} // namespace nightwell
