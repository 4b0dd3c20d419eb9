// SPDX-License-Identifier: GPL-3.0-or-later
#include "TailLength.h"

#include <cmath>
#include <limits>

namespace nightwell
{
// Turns the three settings into a tail in seconds, answering the endless and single-pass cases
// before any logarithm is taken.
double tailLengthSeconds (float delayMs, float depthMs, float feedbackPercent)
{
    constexpr double silenceLevel = 1.0e-5; // -100 dB

    const auto passSeconds = (static_cast<double> (delayMs) + static_cast<double> (depthMs)) * 0.001;
    const auto feedback = static_cast<double> (feedbackPercent) * 0.01;

    // Written negated so that a NaN feedback also counts as endless.
    if (! (feedback < 1.0))
        return std::numeric_limits<double>::infinity();

    if (feedback <= 0.0)
        return passSeconds;

    // At 50 %, ceil (16.6) = 17, so 500 ms gives 9 s.
    const auto furtherPasses = std::ceil (std::log (silenceLevel) / std::log (feedback));
    return passSeconds * (1.0 + furtherPasses);
}
} // namespace nightwell
