// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The settings the hosted comparisons play with: parameter changes while
// playing, the settings of the saved states, and every parameter's range ends.
// Parameters are named by their host index, the order all formats list them in.

namespace nightwell::test
{
struct Automation
{
    double seconds;
    int parameter; // host parameter index
    float normalised;
};

// Every parameter moves at least once, the output gain twice (its conversion
// runs on every sample of a ramp).
inline const Automation automation[] = {
    { 0.02, 2, 0.3f },
    { 0.05, 3, 0.05f },
    { 0.08, 4, 0.4f },
    { 0.1, 5, 0.6f },
    { 0.12, 0, 0.9f },
    { 0.15, 1, 0.2f },
    { 0.17, 6, 0.05f },
    { 0.18, 2, 0.6f },
};

// The settings of the saved states, as host values on the parameters' 0.01
// grid and, for the renderer, in the parameters' own units.
struct Setting
{
    int parameter;
    const char* id;
    float normalised;
    const char* value;
    const char* text;
};

inline const Setting savedSettings[] = {
    { 0, "Mix", 0.7f, "70", "70.00" },
    { 1, "DelayMix", 0.4f, "40", "40.00" },
    { 2, "OutputGain", 0.4f, "-4.8", "-4.80" },
    { 3, "Delay", 0.06f, "30.94", "30.94" },
    { 4, "Feedback", 0.6f, "60", "60.00" },
    { 5, "Threshold", 0.3f, "30", "30.00" },
    { 6, "Depth", 0.1f, "17.7", "17.70" },
};

/** A range end of every parameter: the host value and, for the renderer,
    the value in the parameter's own unit. At the top, Delay stays at the
    saved settings' 30.94 ms: at 500 ms every echo would fall beyond the
    short inputs, and the wet-only output would be silence. */
struct RangeEnd
{
    int parameter;
    const char* id;
    const char* lowest;
    float highestNormalised;
    const char* highest;
};

inline const RangeEnd rangeEnds[] = {
    { 0, "Mix", "0", 1.0f, "100" },
    { 1, "DelayMix", "0", 1.0f, "100" },
    { 2, "OutputGain", "-24", 1.0f, "24" },
    { 3, "Delay", "1", 0.06f, "30.94" },
    { 4, "Feedback", "0", 1.0f, "100" },
    { 5, "Threshold", "0", 1.0f, "100" },
    { 6, "Depth", "3", 1.0f, "150" },
};
} // namespace nightwell::test
