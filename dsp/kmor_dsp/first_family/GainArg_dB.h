// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace juce::kmor_dsp
{

/** An Arg whose user value is in decibels and whose DSP value is the linear gain
    factor (0 at or below -100 dB). The ramp runs on the decibel value, so during a
    ramp the gain follows an exponential curve.

    No virtual destructor: held by value by its unit.
*/
template <typename T>
class GainArg_dB : public Arg<T>
{
public:
    /** Same arguments as Arg. Called on the thread that builds the owner. */
    GainArg_dB (T minimum, T maximum, T defaultValue, juce::String displayName, juce::String displayUnit)
        : Arg<T> (minimum, maximum, defaultValue, std::move (displayName), std::move (displayUnit))
    {
    }

    /** Decibels to gain: pow (10, dB * 0.05f) above -100 dB, else 0 (NaN gives 0).
        Any thread; pure.

        The power is taken in double precision and rounded once, which gives
        the single-precision value nearest to it. The C libraries' own
        single-precision pow functions do not agree on that last bit (glibc's
        misses it for about one argument in twenty thousand, MinGW's does not),
        and the output must be the same on every platform. */
    T convert (T decibels) override
    {
        if (! (decibels > T (-100)))
            return T (0);

        return static_cast<T> (std::pow (10.0, static_cast<double> (decibels * T (0.05))));
    }
};

} // namespace juce::kmor_dsp
