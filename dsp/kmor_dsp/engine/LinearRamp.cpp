// SPDX-License-Identifier: GPL-3.0-or-later
namespace juce::kmor_dsp
{

// Sets up a value's move to its target in equal steps: reset fixes the step count and rampTo
// derives the step size from it, so reset must come before the first rampTo.
bool LinearRamp::reset (float newSampleRate, float newRampSeconds) noexcept
{
    bool recompute = false;

    if (sampleRate != newSampleRate)
    {
        sampleRate = newSampleRate;
        recompute = true;
    }

    if (rampSeconds != newRampSeconds)
    {
        rampSeconds = newRampSeconds;
        recompute = true;
    }

    // The added 1 gives a zero duration one step, so that rampTo can divide by the length; 0.5 s
    // at 44100 Hz gives 22051.
    if (recompute)
        rampLength = static_cast<int> (rampSeconds * sampleRate + 1.0f);

    if (remaining > 0)
    {
        current = target;
        remaining = 0;
        return true;
    }

    return false;
}

void LinearRamp::rampTo (float newTarget) noexcept
{
    target = newTarget;

    // Equal or unordered: nothing left to ramp.
    if (! (current < newTarget || current > newTarget))
    {
        remaining = 0;
        return;
    }

    remaining = rampLength;
    step = (newTarget - current) / static_cast<float> (rampLength);
}

void LinearRamp::jumpTo (float value) noexcept
{
    current = value;
    target = value;
    remaining = 0;
}

} // namespace juce::kmor_dsp
