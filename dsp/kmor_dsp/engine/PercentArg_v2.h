// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace juce::kmor_dsp
{

/** An engine argument set in percent and used as a fraction (percent × 0.01).
    The engine's "DelayMix" and "Feedback" controls.
*/
template <typename T>
class PercentArg_v2 : public FloatArg_v2<T, 1>
{
public:
    /** Builds an idle argument at initialPercent, publishing its fraction.
        Constructing thread. */
    explicit PercentArg_v2 (T initialPercent)
        : FloatArg_v2<T, 1> (static_cast<T> (1))
    {
        this->ramp.jumpTo (initialPercent);
        this->publishedValue.store (PercentArg_v2::convert (initialPercent));
    }

    /** Percent to fraction. Any thread. */
    T convert (T raw) const override { return raw * 0.01f; }
};

} // namespace juce::kmor_dsp
