// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace juce::kmor_dsp
{

/** Linear smoothing state of a second-family argument, in raw (unconverted)
    units and single precision.

    The owning argument guards every change with its own lock; the ramp itself
    is a plain value type.
*/
class LinearRamp
{
public:
    /** Takes over a sample rate (Hz) and a ramp duration (seconds), recomputes
        the ramp length when either changed, and ends a running ramp at its
        target. Returns true when a ramp was running and has been ended.
        Called under the owning argument's lock.
    */
    bool reset (float newSampleRate, float newRampSeconds) noexcept;

    /** Starts a fresh ramp of the full length from the present value towards
        newTarget, or stops at once when the present value already equals it.
        Called under the owning argument's lock.
    */
    void rampTo (float newTarget) noexcept;

    /** Sets the present value and the target to value and stops any ramp.
        Called under the owning argument's lock, or before audio starts.
    */
    void jumpTo (float value) noexcept;

    /** True while steps remain to be taken. Under the owning argument's lock. */
    bool isRamping() const noexcept { return remaining > 0; }

    /** Takes one step of a running ramp. Called under the owning argument's lock. */
    void advance() noexcept
    {
        --remaining;
        current += step;
    }

    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    float rampSeconds = -1.0f;
    float sampleRate = -1.0f;
    int rampLength = 0;
    int remaining = 0;
};

} // namespace juce::kmor_dsp
