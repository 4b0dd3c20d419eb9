// SPDX-License-Identifier: GPL-3.0-or-later
// The engine against a plain rendering of its per-sample algorithm, written
// step by step from the algorithm's description with constant arguments: for
// arguments at rest the two must agree bit for bit.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

using namespace nightwell::test;

namespace
{
/** The five argument values of one sample, in the engine's own units:
    fractions, samples and the threshold. */
struct ArgumentValues
{
    float fb, d, th, dp, mix;
};

/** One channel of the effect, rendered the plain way. */
class ReferenceChannel
{
public:
    explicit ReferenceChannel (int length)
        : memory (static_cast<size_t> (length), 0.0f), L (length)
    {
    }

    float render (float x, const ArgumentValues& values)
    {
        const auto [fb, d, th, dp, mix] = values;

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
    float trackLag = 0.0f, targetLag = -1.0f, segmentSpan = 0.0f, trackedValue = 0.0f;
    float targetValue = 0.0f, remainingSpan = 0.0f, lastOutput = 0.0f, rising = 0.0f;
};

/** Every channel of input through its own reference channel, with the argument
    values valuesAt (j) at sample j. */
template <typename ValuesAt>
juce::AudioBuffer<float> renderReference (const juce::AudioBuffer<float>& input, double sampleRate, ValuesAt valuesAt)
{
    const auto length = static_cast<int> (650.0 * 0.001 * sampleRate + 1.0);
    juce::AudioBuffer<float> output (input.getNumChannels(), input.getNumSamples());

    for (int c = 0; c < input.getNumChannels(); ++c)
    {
        ReferenceChannel channel (length);

        for (int j = 0; j < input.getNumSamples(); ++j)
            output.setSample (c, j, channel.render (input.getSample (c, j), valuesAt (j)));
    }

    return output;
}

/** The argument values of settings at rest, converted the way the engine's
    arguments describe it. */
ArgumentValues restingValues (const EngineSettings& s, double sampleRate)
{
    const auto rate = static_cast<float> (sampleRate);
    return { s.feedbackPercent * 0.01f, s.delayMs * 0.001f * rate, s.thresholdSetting * 2.534f + 0.6f,
             s.depthMs * 0.001f * rate, s.delayMixPercent * 0.01f };
}

/** Same bits in every sample of every channel. */
void expectSameBits (const juce::AudioBuffer<float>& expected, const juce::AudioBuffer<float>& actual, const std::string& what)
{
    for (int c = 0; c < actual.getNumChannels(); ++c)
        for (int j = 0; j < actual.getNumSamples(); ++j)
        {
            const float e = expected.getSample (c, j);
            const float a = actual.getSample (c, j);
            ASSERT_TRUE (e == a && std::signbit (e) == std::signbit (a))
                << what << ", channel " << c << ", sample " << j << ": expected " << e << ", got " << a;
        }
}

juce::AudioBuffer<float> makeSteps (int numChannels, int numSamples)
{
    // Silence, a step up, a step down, and a step to a negative level.
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int j = 0; j < numSamples; ++j)
            buffer.setSample (c, j, j < 1000 ? 0.0f : j < 12000 ? 0.8f
                                                  : j < 25000   ? 0.1f
                                                                : -0.6f);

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

using LoopBuild = Engine::LoopBuild;
const auto loopBuilds = ::testing::Values (LoopBuild::portable, LoopBuild::wideRegisterFile);

std::string nameOf (LoopBuild build)
{
    return build == LoopBuild::portable ? "PortableLoop" : "WideRegisterFileLoop";
}

class StillpoolReference : public ::testing::TestWithParam<std::tuple<ReferenceCase, LoopBuild>>
{
};

TEST_P (StillpoolReference, MatchesThePlainRenderingBitForBit)
{
    const auto& [param, build] = GetParam();

    if (! Engine::canRun (build))
        GTEST_SKIP() << "this machine does not run the " << nameOf (build) << " build";
    const int numSamples = static_cast<int> (param.sampleRate * 0.8);

    const juce::AudioBuffer<float> signals[] = {
        makeEngineNoise (3, numSamples, 12345u),
        makeTone (3, numSamples, 3100.0, param.sampleRate, 0.7f),
        makeTone (3, numSamples, 220.0, param.sampleRate, 1.0f),
        makeSteps (3, numSamples),
    };

    for (const auto& signal : signals)
    {
        const auto values = restingValues (param.settings, param.sampleRate);
        const auto expected = renderReference (signal, param.sampleRate, [&values] (int) { return values; });

        // One channel alone, a pair, and a pair with one more channel beside it.
        for (int numChannels = 1; numChannels <= 3; ++numChannels)
        {
            auto engine = makePreparedEngine (param.settings, param.sampleRate, 512, numChannels);
            engine->setLoopBuild (build);
            ASSERT_EQ (engine->getLoopBuild(), build);
            juce::AudioBuffer<float> actual (numChannels, numSamples);

            for (int c = 0; c < numChannels; ++c)
                actual.copyFrom (c, 0, signal, c, 0, numSamples);

            processInBlocks (*engine, actual, 512);
            expectSameBits (expected, actual, "signal " + std::to_string (&signal - signals) + " through " + std::to_string (numChannels) + " channels");

            EXPECT_EQ (engine->getNumLagRecoveries(), 0u);
            EXPECT_EQ (engine->getDelayLine().getNumClampedReads(), 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    Settings, StillpoolReference,
    ::testing::Combine (::testing::Values (
                            // The plug-in's default settings: a fractional delay, the tap blended with tracking.
                            ReferenceCase { "Defaults", { 85.0f, 100.0f, 15.0f, 75.0f, 90.0f }, 44100.0 },
                            ReferenceCase { "TrackingOnlyNoFeedback", { 100.0f, 100.0f, 15.0f, 100.0f, 0.0f }, 44100.0 },
                            ReferenceCase { "ShallowLowThreshold", { 20.0f, 3.0f, 0.0f, 100.0f, 50.0f }, 48000.0 },
                            ReferenceCase { "LongDeepHighThreshold", { 500.0f, 150.0f, 100.0f, 60.0f, 100.0f }, 48000.0 },
                            ReferenceCase { "TapOnly", { 333.3f, 40.0f, 50.0f, 0.0f, 70.0f }, 96000.0 }),
                        loopBuilds),
    [] (const auto& info) { return std::string (std::get<0> (info.param).name) + "_" + nameOf (std::get<1> (info.param)); });

/** A parameter request at a sample time, made before the block that reaches it. */
struct Move
{
    int atSample;
    std::function<void (Engine&)> request;
};

class StillpoolReferenceRamps : public ::testing::TestWithParam<LoopBuild>
{
};

TEST_P (StillpoolReferenceRamps, MatchesThePlainRenderingWhileEveryArgumentMoves)
{
    const auto build = GetParam();

    if (! Engine::canRun (build))
        GTEST_SKIP() << "this machine does not run the " << nameOf (build) << " build";

    constexpr double sampleRate = 48000.0;
    constexpr int numSamples = 44000;
    const EngineSettings start { 85.0f, 100.0f, 15.0f, 75.0f, 90.0f };

    // Each argument ramping alone, then ramps that overlap; they start and end
    // inside blocks of sizes that do not divide them. Depth only rises or falls
    // gently here: a lag beyond a lowered Depth is brought back by a rule of the
    // engine's own that the plain rendering leaves out (checked below: it never
    // triggers).
    const std::vector<Move> moves {
        { 2000, [] (Engine& e) { e.delay.setDelayMs (120.0f); } },
        { 6000, [] (Engine& e) { e.feedback.setTarget (20.0f); } },
        { 10000, [] (Engine& e) { e.depth.setDelayMs (150.0f); } },
        { 14000, [] (Engine& e) { e.threshold.setTarget (80.0f); } },
        { 18000, [] (Engine& e) { e.delayMix.setTarget (30.0f); } },
        { 24000, [] (Engine& e) { e.depth.setDelayMs (120.0f); e.delayMix.setTarget (100.0f); e.threshold.setTarget (0.0f); e.delay.setDelayMs (7.3f); } },
        { 33000, [] (Engine& e) { e.feedback.setTarget (100.0f); e.delay.setDelayMs (333.3f); e.delayMix.setTarget (60.0f); } },
    };

    const auto input = makeEngineNoise (3, numSamples, 4242u, 0.8f);

    for (int blockSize : { 37, 512, 1000 })
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));

        // The twin receives the same requests and draws the same blocks, so its
        // arguments give the values the engine's arguments hand to each sample.
        auto engine = makePreparedEngine (start, sampleRate, blockSize, 3);
        engine->setLoopBuild (build);
        auto twin = makePreparedEngine (start, sampleRate, blockSize, 3);
        std::vector<ArgumentValues> values;
        auto actual = input;
        size_t nextMove = 0;

        for (int blockStart = 0; blockStart < numSamples; blockStart += blockSize)
        {
            const int length = std::min (blockSize, numSamples - blockStart);

            for (; nextMove < moves.size() && moves[nextMove].atSample < blockStart + length; ++nextMove)
            {
                moves[nextMove].request (*engine);
                moves[nextMove].request (*twin);
            }

            twin->delayMix.prepareBlock (length);
            twin->delay.prepareBlock (length);
            twin->feedback.prepareBlock (length);
            twin->depth.prepareBlock (length);
            twin->threshold.prepareBlock (length);

            for (int j = 0; j < length; ++j)
                values.push_back ({ twin->feedback.getValue (j), twin->delay.getValue (j), twin->threshold.getValue (j),
                                    twin->depth.getValue (j), twin->delayMix.getValue (j) });

            twin->delayMix.releaseBlock();
            twin->delay.releaseBlock();
            twin->feedback.releaseBlock();
            twin->depth.releaseBlock();
            twin->threshold.releaseBlock();

            juce::dsp::AudioBlock<float> block (actual.getArrayOfWritePointers(), 3,
                                                static_cast<size_t> (blockStart), static_cast<size_t> (length));
            engine->process (juce::dsp::ProcessContextReplacing<float> (block));
        }

        // The values really moved, and came to rest where they were sent.
        EXPECT_NE (values[1000].d, values[20000].d);
        EXPECT_NEAR (values.back().mix, 0.6f, 1.0e-4f);

        const auto expected = renderReference (input, sampleRate, [&values] (int j) { return values[static_cast<size_t> (j)]; });
        expectSameBits (expected, actual, "ramping arguments");
        EXPECT_EQ (engine->getNumLagRecoveries(), 0u);
        EXPECT_EQ (engine->getDelayLine().getNumClampedReads(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P (LoopBuilds, StillpoolReferenceRamps, loopBuilds, [] (const auto& info) { return nameOf (info.param); });
} // namespace
