// The engine against a plain rendering of its per-sample algorithm, written
// step by step from the algorithm's description with constant arguments: for
// arguments at rest the two must agree bit for bit.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nightwell::test;

namespace
{
/** One channel of the effect, rendered the plain way. */
class ReferenceChannel
{
public:
    ReferenceChannel (int length, float fb, float d, float th, float dp, float mix)
        : memory (static_cast<size_t> (length), 0.0f), L (length), fb (fb), d (d), th (th), dp (dp), mix (mix)
    {
    }

    float render (float x)
    {
        // Write the input minus the fed-back output, and move the write position on.
        memory[static_cast<size_t> (w)] = x - fb * lastOutput;
        w = w + 1;
        if (w == L)
            w = 0;

        trackLag = trackLag + 1.0f;
        targetLag = targetLag + 1.0f;

        const float D = dp + d;
        const float K = 4.0f - D;
        const float X = trackLag + d;
        const float thresholdPart = ((th / D) * X) * 0.00059711165f;
        const float q = (K + X) * K;
        float budget = (X / q + thresholdPart) + 0.00059711165f;

        if (budget > 0.0f)
        {
            while (trackLag > 1.0f)
            {
                if (remainingSpan > budget)
                {
                    if (rising != 0.0f)
                        trackedValue = trackedValue + budget;
                    else
                        trackedValue = trackedValue - budget;

                    remainingSpan = remainingSpan - budget;
                    trackLag = trackLag - budget / segmentSpan;
                    break;
                }

                budget = budget - remainingSpan;
                trackLag = targetLag;
                targetLag = targetLag - 1.0f;
                trackedValue = targetValue;
                targetValue = tap (d + targetLag);
                remainingSpan = std::fabs (targetValue - trackedValue);
                rising = (trackedValue <= targetValue || std::isnan (trackedValue - targetValue)) ? 1.0f : 0.0f;
                segmentSpan = remainingSpan;

                if (! (budget > 0.0f))
                    break;
            }
        }

        float y = trackedValue;

        if (! (mix >= 1.0f))
        {
            const float plain = (1.0f - mix) * tap (d);
            const float tracking = mix * trackedValue;
            y = plain + tracking;
        }

        lastOutput = y;
        return y;
    }

private:
    // The signal u samples back from the write position: offset 1 is the last write.
    float tap (float u) const
    {
        const float n = std::floor (u);
        const float f = u - n;
        const int whole = static_cast<int> (n);

        if (f == 0.0f)
        {
            int index = w - whole;
            if (index < 0)
                index += L;
            return memory[static_cast<size_t> (index)];
        }

        const int k = whole + 1 < L ? whole + 1 : L;
        int older = w - k;
        if (older < 0)
            older += L;
        const int newer = older + 1 == L ? 0 : older + 1;
        const float newerPart = (1.0f - f) * memory[static_cast<size_t> (newer)];
        const float olderPart = f * memory[static_cast<size_t> (older)];
        return newerPart + olderPart;
    }

    std::vector<float> memory;
    int L;
    int w = 0;
    float fb, d, th, dp, mix;
    float trackLag = 0.0f, targetLag = -1.0f, segmentSpan = 0.0f, trackedValue = 0.0f;
    float targetValue = 0.0f, remainingSpan = 0.0f, lastOutput = 0.0f, rising = 0.0f;
};

juce::AudioBuffer<float> renderReference (const juce::AudioBuffer<float>& input, const EngineSettings& s, double sampleRate)
{
    const auto rate = static_cast<float> (sampleRate);
    const auto length = static_cast<int> (650.0 * 0.001 * sampleRate + 1.0);
    juce::AudioBuffer<float> output (input.getNumChannels(), input.getNumSamples());

    for (int c = 0; c < input.getNumChannels(); ++c)
    {
        ReferenceChannel channel (length,
                                  s.feedbackPercent * 0.01f,
                                  s.delayMs * 0.001f * rate,
                                  s.thresholdSetting * 2.534f + 0.6f,
                                  s.depthMs * 0.001f * rate,
                                  s.delayMixPercent * 0.01f);

        for (int j = 0; j < input.getNumSamples(); ++j)
            output.setSample (c, j, channel.render (input.getSample (c, j)));
    }

    return output;
}

juce::AudioBuffer<float> makeSteps (int numChannels, int numSamples)
{
    // Silence, a step up, a step down, and a step to a negative level.
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int j = 0; j < numSamples; ++j)
            buffer.setSample (c, j, j < 1000 ? 0.0f : j < 12000 ? 0.8f : j < 25000 ? 0.1f : -0.6f);

    return buffer;
}

struct ReferenceCase
{
    const char* name;
    EngineSettings settings;
    double sampleRate;
};

void PrintTo (const ReferenceCase& referenceCase, std::ostream* stream)
{
    *stream << referenceCase.name;
}

class StillpoolReference : public ::testing::TestWithParam<ReferenceCase>
{
};

TEST_P (StillpoolReference, MatchesThePlainRenderingBitForBit)
{
    const auto& param = GetParam();
    const int numSamples = static_cast<int> (param.sampleRate * 0.8);

    const juce::AudioBuffer<float> signals[] = {
        makeEngineNoise (2, numSamples, 12345u),
        makeTone (2, numSamples, 3100.0, param.sampleRate, 0.7f),
        makeTone (2, numSamples, 220.0, param.sampleRate, 1.0f),
        makeSteps (2, numSamples),
    };

    for (const auto& signal : signals)
    {
        const auto expected = renderReference (signal, param.settings, param.sampleRate);
        auto engine = makePreparedEngine (param.settings, param.sampleRate, 512, 2);
        auto actual = signal;
        processInBlocks (*engine, actual, 512);

        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < numSamples; ++j)
                ASSERT_EQ (actual.getSample (c, j), expected.getSample (c, j))
                    << "signal " << (&signal - signals) << ", channel " << c << ", sample " << j;

        EXPECT_EQ (engine->getNumLagRecoveries(), 0u);
        EXPECT_EQ (engine->getDelayLine().getNumClampedReads(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Settings, StillpoolReference,
    ::testing::Values (
        // The plug-in's default settings: a fractional delay, the tap blended with tracking.
        ReferenceCase { "Defaults", { 85.0f, 100.0f, 15.0f, 75.0f, 90.0f }, 44100.0 },
        ReferenceCase { "TrackingOnlyNoFeedback", { 100.0f, 100.0f, 15.0f, 100.0f, 0.0f }, 44100.0 },
        ReferenceCase { "ShallowLowThreshold", { 20.0f, 3.0f, 0.0f, 100.0f, 50.0f }, 48000.0 },
        ReferenceCase { "LongDeepHighThreshold", { 500.0f, 150.0f, 100.0f, 60.0f, 100.0f }, 48000.0 },
        ReferenceCase { "TapOnly", { 333.3f, 40.0f, 50.0f, 0.0f, 70.0f }, 96000.0 }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
