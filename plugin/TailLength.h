// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace nightwell
{
/** How long the effect keeps sounding after its input stops, in seconds.

    Every pass through the delay line takes at most Delay + Depth (the tap plus
    the furthest the tracking read-out may lag) and scales the signal by the
    feedback fraction, since the engine's output never exceeds what the delay
    line holds. The tail is therefore the first pass plus as many further passes
    as it takes the feedback to fall below -100 dB:

        passes = 1 + ceil (log (1e-5) / log (feedback))

    Infinite when the feedback does not decay (100 %), one pass when there is no
    feedback at all.
*/
double tailLengthSeconds (float delayMs, float depthMs, float feedbackPercent);
} // namespace nightwell
