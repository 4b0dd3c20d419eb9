// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace juce::kmor_dsp
{

/** A named, bounded parameter value with a linear 0.1 s ramp.

    Owners push new values from any thread with setValue(); the audio thread
    draws one value per sample once per block (tryFillValues, or fillValues with
    the lock already held), already converted into the unit the DSP code works
    in. Subclasses change only the conversion.

    No virtual destructor: arguments are members of their unit or owner and are
    never deleted through a pointer to this class.
*/
template <typename T>
class Arg
{
public:
    /** Bounds [minimum, maximum]; current value and target start at defaultValue
        (not clamped), with a ramp length for 44100 Hz. Called on the thread that
        builds the owner. */
    Arg (T minimum, T maximum, T defaultValue, juce::String displayName, juce::String displayUnit);

    Arg (const Arg&) = delete;
    Arg& operator= (const Arg&) = delete;

    /** Clamps newValue into [minValue, maxValue] (NaN gives minValue) and either
        jumps there or starts a ramp of the full length towards it. A ramped
        request for the present target changes nothing. Any thread; takes lock. */
    void setValue (T newValue, bool immediately);

    /** Sets the ramp length to floor (sampleRate * 0.1) samples and ends any
        running ramp at its target. Called by the owner's prepare and reset
        (host thread, or the audio thread on bypass); takes lock. */
    void reset (double sampleRate);

    /** Draws min (numSamples, buffer size) converted values into buffer and returns
        true when the block is constant; then only buffer[0] is written and holds
        the value for every sample. Returns false without writing when nothing is to
        be drawn. Audio thread, with lock already held by the caller. */
    bool fillValues (std::vector<T>& buffer, int numSamples);

    /** fillValues under a try-lock. When the lock is busy, buffer[0] receives the
        last converted value, the ramp stays where it is and true is returned.
        Returns false for an empty buffer. Audio thread; never waits. */
    bool tryFillValues (std::vector<T>& buffer, int numSamples);

    /** Whether drawing a block now would leave the argument as it is: no ramp
        runs, or another thread holds lock (a draw then falls back to the last
        converted value and the ramp waits). Audio thread; never waits. */
    bool wouldHoldStill();

    /** User unit to DSP unit; the identity here. Any thread; pure. */
    virtual T convert (T userValue);

    /** name + ": " + target + unit, the target with numDecimalPlaces decimals (six
        significant digits when numDecimalPlaces <= 0). Any thread; takes lock. */
    virtual juce::String getText (int numDecimalPlaces);

    /** minValue + (maxValue - minValue) * proportion, unclamped. Any thread. */
    virtual T convertFrom0to1 (T proportion);

    /** (userValue - minValue) / (maxValue - minValue), unclamped. Any thread. */
    virtual T convertTo0to1 (T userValue);

private:
    /** Sets the smoother's ramp length for sampleRate and ends any ramp at its
        target; value and convertedValue are left to the caller. */
    void applyRampLength (double sampleRate) noexcept;

    /** The framework's default approximate equality for floating point values:
        within the smallest normal value, or within epsilon relative to the larger
        magnitude; non-finite values only compare exactly. */
    static bool isApproximatelyEqual (T a, T b) noexcept;

    juce::SmoothedValue<T, juce::ValueSmoothingTypes::Linear> smoothedValue;

public:
    /** The most recent smoothed value, in the user unit. Readable from any thread. */
    std::atomic<T> value;

protected:
    const T minValue;
    const T maxValue;
    const juce::String name;
    const juce::String unit;

public:
    /** Guards smoothedValue and the stores to value and convertedValue. The owning
        unit may try it on the audio thread and then call fillValues. */
    juce::SpinLock lock;

    /** convert (value): the most recent value in DSP units; the audio thread's
        fallback when it cannot take lock. Readable from any thread. */
    std::atomic<T> convertedValue;
};

//==============================================================================
template <typename T>
Arg<T>::Arg (T minimum, T maximum, T defaultValue, juce::String displayName, juce::String displayUnit)
    : smoothedValue (defaultValue),
      value (defaultValue),
      minValue (minimum),
      maxValue (maximum),
      name (std::move (displayName)),
      unit (std::move (displayUnit)),
      convertedValue (defaultValue)
{
    // No other thread can see the object yet, so the lock is not needed. Only the
    // Arg part exists at this point: the conversion is deliberately the identity,
    // and a subclass's conversion takes effect at the first immediate setValue,
    // reset or drawn value.
    applyRampLength (44100.0);
    value.store (smoothedValue.getTargetValue());
    convertedValue.store (Arg::convert (value.load()));
}

template <typename T>
void Arg<T>::setValue (T newValue, bool immediately)
{
    // Written so that NaN falls to the minimum.
    const T clamped = newValue >= minValue ? std::min (maxValue, newValue) : minValue;

    const juce::SpinLock::ScopedLockType hold (lock);

    if (immediately)
    {
        smoothedValue.setCurrentAndTargetValue (clamped);
        value.store (clamped);
        convertedValue.store (convert (clamped));
        return;
    }

    // The smoother of newer framework versions makes this check itself; doing it
    // here keeps the rule the same on every version.
    if (isApproximatelyEqual (clamped, smoothedValue.getTargetValue()))
        return;

    smoothedValue.setTargetValue (clamped);
}

template <typename T>
void Arg<T>::reset (double sampleRate)
{
    const juce::SpinLock::ScopedLockType hold (lock);
    applyRampLength (sampleRate);
    value.store (smoothedValue.getTargetValue());
    convertedValue.store (convert (value.load()));
}

template <typename T>
bool Arg<T>::fillValues (std::vector<T>& buffer, int numSamples)
{
    const auto bufferSize = static_cast<int> (std::min (buffer.size(), static_cast<size_t> (std::numeric_limits<int>::max())));
    const int n = std::min (numSamples, bufferSize);

    if (n <= 0)
        return false;

    if (! smoothedValue.isSmoothing())
    {
        buffer[0] = convertedValue.load();
        return true;
    }

    const T first = smoothedValue.getNextValue();
    buffer[0] = convert (first);

    if (n == 1)
    {
        value.store (first);
        convertedValue.store (convert (first));
        return true;
    }

    bool constant = true;

    for (int i = 1; i < n - 1; ++i)
    {
        buffer[(size_t)i] = convert (smoothedValue.getNextValue());
        constant = constant && buffer[(size_t)i] == buffer[0];
    }

    // The last draw is compared before conversion, so a ramp that moves by less
    // than the conversion can resolve still ends the constant run.
    const T last = smoothedValue.getNextValue();

    if (last != first)
        constant = false;

    value.store (last);
    convertedValue.store (convert (last));
    buffer[(size_t)(n - 1)] = convertedValue.load();
    return constant;
}

template <typename T>
bool Arg<T>::tryFillValues (std::vector<T>& buffer, int numSamples)
{
    if (buffer.empty())
        return false;

    const juce::SpinLock::ScopedTryLockType tryHold (lock);

    if (tryHold.isLocked())
        return fillValues (buffer, numSamples);

    buffer[0] = convertedValue.load();
    return true;
}

template <typename T>
bool Arg<T>::wouldHoldStill()
{
    const juce::SpinLock::ScopedTryLockType tryHold (lock);
    return ! tryHold.isLocked() || ! smoothedValue.isSmoothing();
}

template <typename T>
T Arg<T>::convert (T userValue)
{
    return userValue;
}

template <typename T>
juce::String Arg<T>::getText (int numDecimalPlaces)
{
    T target;

    {
        const juce::SpinLock::ScopedLockType hold (lock);
        target = smoothedValue.getTargetValue();
    }

    return name + ": " + juce::String (static_cast<double> (target), numDecimalPlaces) + unit;
}

template <typename T>
T Arg<T>::convertFrom0to1 (T proportion)
{
    return minValue + (maxValue - minValue) * proportion;
}

template <typename T>
T Arg<T>::convertTo0to1 (T userValue)
{
    return (userValue - minValue) / (maxValue - minValue);
}

template <typename T>
void Arg<T>::applyRampLength (double sampleRate) noexcept
{
    // floor (sampleRate * 0.1) in double. A rate that gives no positive length
    // (zero, negative, NaN) makes every change immediate; the clamp also keeps
    // the conversion to int defined for absurd rates.
    const double steps = std::floor (sampleRate * 0.1);
    int rampLength = 0;

    if (steps > 0.0)
        rampLength = steps < static_cast<double> (std::numeric_limits<int>::max())
                       ? static_cast<int> (steps)
                       : std::numeric_limits<int>::max();

    smoothedValue.reset (rampLength);
}

template <typename T>
bool Arg<T>::isApproximatelyEqual (T a, T b) noexcept
{
    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;

    const T difference = std::abs (a - b);

    return difference <= std::numeric_limits<T>::min()
        || difference <= std::numeric_limits<T>::epsilon() * std::max (std::abs (a), std::abs (b));
}

} // namespace juce::kmor_dsp
