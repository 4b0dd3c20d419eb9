// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrackingChain.h"

namespace nightwell::benchmarks
{
namespace
{
// The engine's smallest slope budget per sample and the scale of the threshold's share.
constexpr float minimumBudget = 0.00059711165f;
} // namespace

TrackingChain::TrackingChain (float delay, float depth, float threshold, float startLag)
{
    const float D = depth + delay;
    const float K = 4.0f - D;
    const float X = startLag + 1.0f + delay;
    const float budget = (X / ((K + X) * K) + ((threshold / D) * X) * minimumBudget) + minimumBudget;

    // A partial step of one sample's worth keeps the lag where it started.
    const float lags[] { startLag, startLag - 0.5f };
    lag = Lanes::fromArray (lags);
    delayLanes = Lanes (delay);
    k = Lanes (K);
    p = Lanes (threshold / D);
    segment = Lanes (budget);
}

void TrackingChain::run (int numSamples) noexcept
{
    const Lanes one (1.0f), minimum (minimumBudget);

    for (int j = 0; j < numSamples; ++j)
    {
        lag = lag + one;
        const auto X = lag + delayLanes;
        const auto scaledThreshold = (p * X) * minimum;
        const auto q = (k + X) * k;
        const auto budget = (X / q + scaledThreshold) + minimum;
        lag = lag - budget / segment;
    }
}

float TrackingChain::firstLag() const noexcept
{
    float lags[Lanes::size];
    lag.toArray (lags);
    return lags[0];
}
} // namespace nightwell::benchmarks
