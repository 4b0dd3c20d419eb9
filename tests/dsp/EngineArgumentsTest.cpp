// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>

using namespace juce::kmor_dsp;
using nightwell::test::FlagHeldByOtherThread;

namespace
{
/** An argument with its internals opened up for inspection. */
template <typename Base>
struct Exposed : Base
{
    using Base::Base;
    using Base::blockLock;
    using Base::blockValues;
    using Base::lock;
    using Base::publishedValue;
    using Base::ramp;
};

using Percent = Exposed<PercentArg_v2<float>>;
using Threshold = Exposed<Stillpool<float>::SlopeTrackingThresholdArg_v2<float>>;
using DelayTime = Exposed<SyncableDelayArg_v2<float>>;

/** Draws blocks until the ramp is idle; returns every value drawn while it ran. */
template <typename Arg>
std::vector<float> drawWholeRamp (Arg& arg, int blockSize)
{
    std::vector<float> values;

    while (arg.ramp.isRamping())
    {
        EXPECT_TRUE (arg.prepareBlock (blockSize));
        values.insert (values.end(), arg.blockValues.begin(), arg.blockValues.end());
        arg.releaseBlock();
    }

    return values;
}
} // namespace

TEST (EngineArgConstruction, PublishesTheConvertedInitialValue)
{
    const Percent half (50.0f);
    EXPECT_EQ (half.getValue (0), 0.5f);

    Threshold threshold;
    EXPECT_FLOAT_EQ (threshold.getValue (0), 127.3f);
    threshold.setImmediately (15.0f);
    EXPECT_FLOAT_EQ (threshold.getValue (0), 38.61f);

    // Unconverted milliseconds until the delay is initialised or prepared.
    DelayTime delay (85.0f);
    EXPECT_EQ (delay.getValue (0), 85.0f);
    delay.initialiseDelayMs (85.0f);
    EXPECT_EQ (delay.getValue (0), 3748.5f);

    const FloatArg_v2<float, 1> plain (7.25f);
    EXPECT_EQ (plain.getValue (0), 7.25f);
}

TEST (EngineArgConstruction, DivisionNamesDefaultToAQuarterNote)
{
    const std::vector<juce::String> expected { "1/32", "1/16", "1/8", "1/4", "3/8", "1/2", "5/8",
                                               "3/4", "7/8", "2/2", "5/4", "3/2", "4/2", "6/2" };
    EXPECT_EQ (getDelayDivisionNames(), expected);
    EXPECT_EQ (&getDelayDivisionNames(), &getDelayDivisionNames());
}

namespace
{
struct RampLengthCase
{
    double sampleRate;
    int expectedLength;
};

void PrintTo (const RampLengthCase& rampLengthCase, std::ostream* stream)
{
    *stream << rampLengthCase.sampleRate << " Hz";
}

class EngineArgRampLength : public ::testing::TestWithParam<RampLengthCase>
{
};

} // namespace
TEST_P (EngineArgRampLength, ARampTakesSeventyFiveMillisecondsOfSteps)
{
    const auto [sampleRate, expectedLength] = GetParam();
    Percent arg (0.0f);
    arg.prepare (sampleRate);
    EXPECT_EQ (arg.ramp.rampLength, expectedLength);

    ASSERT_TRUE (arg.setTarget (100.0f));
    const auto values = drawWholeRamp (arg, 512);
    EXPECT_EQ (static_cast<int> (values.size()), expectedLength);
    // Close to the target; the accumulated single-precision steps do not land on it.
    EXPECT_NEAR (values.back(), 1.0f, 1.0e-4f);
}

INSTANTIATE_TEST_SUITE_P (Rates, EngineArgRampLength,
                          ::testing::Values (RampLengthCase { 44100.0, 3308 },
                                             RampLengthCase { 48000.0, 3601 },
                                             RampLengthCase { 96000.0, 7201 }));

TEST (EngineArgRamp, SeventyFivePercentInBlocksOf512)
{
    Percent arg (0.0f);
    ASSERT_TRUE (arg.setTarget (75.0f));

    // Raw values accumulate the step in single precision; each is converted on its own.
    const float step = 75.0f / 3308.0f;
    std::vector<float> expected;
    float raw = 0.0f;

    for (int i = 0; i < 3308; ++i)
    {
        raw += step;
        expected.push_back (raw * 0.01f);
    }

    for (int block = 0; block < 7; ++block)
    {
        SCOPED_TRACE (block);
        ASSERT_TRUE (arg.prepareBlock (512));
        const int numValues = block < 6 ? 512 : 236;
        EXPECT_EQ (static_cast<int> (arg.blockValues.size()), numValues);

        for (int j = 0; j < 512; ++j)
            ASSERT_EQ (arg.getValue (j), expected[static_cast<size_t> (block * 512 + std::min (j, numValues - 1))]) << j;

        arg.releaseBlock();
    }

    // The ramp ends where the additions led, not snapped to the target.
    EXPECT_EQ (arg.getValue (0), expected.back());
    EXPECT_FALSE (arg.ramp.isRamping());
    ASSERT_TRUE (arg.prepareBlock (512));
    EXPECT_EQ (arg.blockValues.size(), 1u);
    EXPECT_EQ (arg.getValue (300), expected.back());
    arg.releaseBlock();
}

TEST (EngineArgRamp, RequestsDuringARamp)
{
    Percent arg (0.0f);
    ASSERT_TRUE (arg.setTarget (75.0f));
    ASSERT_TRUE (arg.prepareBlock (100));
    arg.releaseBlock();
    const float midway = arg.ramp.current;
    const float stepBefore = arg.ramp.step;

    // The same target again, or a NaN, changes nothing.
    EXPECT_FALSE (arg.setTarget (75.0f));
    EXPECT_FALSE (arg.setTarget (std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ (arg.ramp.remaining, 3308 - 100);
    EXPECT_EQ (arg.ramp.step, stepBefore);

    // A new target starts a full ramp from where the value stands.
    EXPECT_TRUE (arg.setTarget (10.0f));
    EXPECT_EQ (arg.ramp.remaining, 3308);
    EXPECT_EQ (arg.ramp.step, (10.0f - midway) / 3308.0f);

    // The value it already has stops the ramp at once.
    EXPECT_TRUE (arg.setTarget (midway));
    EXPECT_EQ (arg.ramp.remaining, 0);
    ASSERT_TRUE (arg.prepareBlock (64));
    EXPECT_EQ (arg.getValue (63), midway * 0.01f);
    arg.releaseBlock();
}

TEST (EngineArgSetImmediately, StopsARampWithoutLocking)
{
    Percent arg (0.0f);
    ASSERT_TRUE (arg.setTarget (75.0f));

    // The lock is not taken: a held lock does not stop the construction-time setter.
    FlagHeldByOtherThread held (arg.lock);
    arg.setImmediately (20.0f);
    EXPECT_FALSE (arg.ramp.isRamping());
    EXPECT_EQ (arg.ramp.current, 20.0f);
    EXPECT_EQ (arg.ramp.target, 20.0f);
    EXPECT_EQ (arg.getValue (0), 20.0f * 0.01f);
}

namespace
{
// A ramp that prepare ends at its target publishes the converted target: a value
// requested before the host prepares is what the engine plays from then on.
template <typename Arg>
void expectPrepareEndsRampAtTheConvertedTarget (float before, float after, float expectedAfter)
{
    {
        Arg arg (before);
        ASSERT_TRUE (arg.setTarget (after));
        arg.prepare (48000.0);

        EXPECT_EQ (arg.ramp.rampLength, 3601);
        EXPECT_FALSE (arg.ramp.isRamping());
        EXPECT_EQ (arg.ramp.current, after);
        EXPECT_FLOAT_EQ (arg.getValue (0), expectedAfter);

        // Asking for the same value again is ignored, and needs no effect anyway.
        EXPECT_FALSE (arg.setTarget (after));
        ASSERT_TRUE (arg.prepareBlock (512));
        EXPECT_FLOAT_EQ (arg.getValue (511), expectedAfter);
        arg.releaseBlock();
    }

    {
        // Also when blocks had already drawn part of the ramp.
        Arg arg (before);
        ASSERT_TRUE (arg.setTarget (after));
        ASSERT_TRUE (arg.prepareBlock (1000));
        arg.releaseBlock();
        arg.prepare (44100.0);
        EXPECT_FLOAT_EQ (arg.getValue (0), expectedAfter);
    }
}

/** The threshold argument, built at a chosen setting. */
struct ThresholdAt : Threshold
{
    explicit ThresholdAt (float setting) { setImmediately (setting); }
};

} // namespace
TEST (EngineArgPrepare, FeedbackRequestedBeforePrepareIsPlayed)
{
    expectPrepareEndsRampAtTheConvertedTarget<Percent> (90.0f, 0.0f, 0.0f);
}

TEST (EngineArgPrepare, ThresholdRequestedBeforePrepareIsPlayed)
{
    expectPrepareEndsRampAtTheConvertedTarget<ThresholdAt> (15.0f, 40.0f, 101.96f);
}

TEST (EngineArgPrepare, AnIdleArgumentKeepsItsPublishedValue)
{
    Threshold threshold;
    threshold.setImmediately (15.0f);
    threshold.prepare (96000.0);
    EXPECT_FLOAT_EQ (threshold.getValue (0), 38.61f);
    EXPECT_EQ (threshold.ramp.rampLength, 7201);
}

TEST (EngineArgDelay, RampsInMillisecondsAndJumpsOnANewSampleRate)
{
    DelayTime delay (500.0f);
    delay.initialiseDelayMs (100.0f);
    EXPECT_EQ (delay.getValue (0), 4410.0f);

    delay.setDelayMs (250.0f);
    EXPECT_EQ (delay.ramp.remaining, 3308);

    // Linear in milliseconds, each step converted at 44100 Hz; the accumulated
    // steps end close to, not exactly at, 250 ms (11025 samples).
    const auto values = drawWholeRamp (delay, 512);
    ASSERT_EQ (values.size(), 3308u);
    const float step = (250.0f - 100.0f) / 3308.0f;
    float ms = 100.0f;

    for (size_t i = 0; i < values.size(); ++i)
    {
        ms += step;
        ASSERT_EQ (values[i], ms * 0.001f * 44100.0f) << i;
    }

    EXPECT_NEAR (values.back(), 11025.0f, 1.0f);

    delay.prepare (48000.0);
    EXPECT_EQ (delay.getValue (0), 12000.0f);
    EXPECT_EQ (delay.ramp.current, 250.0f);
}

TEST (EngineArgDelay, APrepareDuringARampJumpsToTheRequestedTime)
{
    DelayTime delay (500.0f);
    delay.initialiseDelayMs (100.0f);
    delay.setDelayMs (250.0f);
    ASSERT_TRUE (delay.prepareBlock (512));
    delay.releaseBlock();

    delay.prepare (48000.0);
    EXPECT_FALSE (delay.ramp.isRamping());
    EXPECT_EQ (delay.getValue (0), 12000.0f);
}

TEST (EngineArgDelay, UnchangedOrNaNTimesAreIgnored)
{
    DelayTime delay (500.0f);
    delay.initialiseDelayMs (100.0f);

    delay.setDelayMs (100.0f);
    delay.setDelayMs (std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE (delay.ramp.isRamping());
    EXPECT_EQ (delay.ramp.target, 100.0f);
    EXPECT_EQ (delay.getValue (0), 4410.0f);
}

TEST (EngineArgPrepareBlock, AnEmptyBlockReadsThePublishedValue)
{
    Percent arg (40.0f);
    ASSERT_TRUE (arg.setTarget (80.0f));

    EXPECT_FALSE (arg.prepareBlock (0));
    EXPECT_FALSE (arg.prepareBlock (-5));
    EXPECT_EQ (arg.ramp.remaining, 3308);
    EXPECT_EQ (arg.getValue (0), 40.0f * 0.01f);
    EXPECT_EQ (arg.getValue (10), 40.0f * 0.01f);
    arg.releaseBlock();

    // Nothing was left taken.
    EXPECT_FALSE (arg.lock.load());
    EXPECT_FALSE (arg.blockLock.load());
}

TEST (EngineArgPrepareBlock, ABusyArgumentGivesThePublishedValueAndHoldsTheRamp)
{
    Percent arg (40.0f);
    ASSERT_TRUE (arg.setTarget (80.0f));
    ASSERT_TRUE (arg.prepareBlock (256));
    arg.releaseBlock();
    const float published = arg.getValue (0);
    const int remaining = arg.ramp.remaining;

    {
        FlagHeldByOtherThread held (arg.lock);
        EXPECT_FALSE (arg.prepareBlock (512));

        for (int j : { 0, 100, 511 })
            EXPECT_EQ (arg.getValue (j), published);

        arg.releaseBlock();
        EXPECT_EQ (arg.ramp.remaining, remaining);
    }

    {
        // The block storage being held also refuses the block, and gives the ramp lock back.
        FlagHeldByOtherThread held (arg.blockLock);
        EXPECT_FALSE (arg.prepareBlock (512));
        EXPECT_FALSE (arg.lock.load());
        EXPECT_EQ (arg.getValue (7), published);
        EXPECT_EQ (arg.ramp.remaining, remaining);
    }

    // Free again: the ramp resumes where it stood.
    ASSERT_TRUE (arg.prepareBlock (512));
    EXPECT_EQ (arg.ramp.remaining, remaining - 512);
    EXPECT_NE (arg.getValue (0), published);
    arg.releaseBlock();
}

TEST (EngineArgSetTarget, WaitsWhileAnotherThreadHoldsTheLock)
{
    Percent arg (0.0f);
    std::future<bool> request;

    {
        FlagHeldByOtherThread held (arg.lock);
        request = std::async (std::launch::async, [&arg] { return arg.setTarget (50.0f); });
        EXPECT_EQ (request.wait_for (std::chrono::milliseconds (30)), std::future_status::timeout);
    }

    EXPECT_TRUE (request.get());
    EXPECT_EQ (arg.ramp.target, 50.0f);
}

TEST (EngineArgTryPrepare, NeverWaitsAndEndsTheRampOnlyWhenFree)
{
    Percent arg (0.0f);
    ASSERT_TRUE (arg.setTarget (60.0f));
    const float publishedBefore = arg.getValue (0);

    {
        // A request holding the argument: the try gives up and the ramp runs on.
        // The other thread keeps the flag until this scope ends, so a try that
        // waited for it would never return here.
        FlagHeldByOtherThread held (arg.lock);
        EXPECT_FALSE (arg.tryPrepare (48000.0));
        EXPECT_GT (arg.ramp.remaining, 0);
        EXPECT_EQ (arg.getValue (0), publishedBefore);
    }

    // Free: it does what prepare does, ending the ramp at the published target.
    EXPECT_TRUE (arg.tryPrepare (48000.0));
    EXPECT_FALSE (arg.lock.load());
    EXPECT_EQ (arg.ramp.remaining, 0);
    EXPECT_EQ (arg.getValue (0), 60.0f * 0.01f);
    EXPECT_EQ (arg.ramp.rampLength, 3601);
}
