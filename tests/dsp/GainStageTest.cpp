// SPDX-License-Identifier: GPL-3.0-or-later
// The decibel argument and the output gain stage: steady gains, the decibel ramp,
// clamping, buffer sizing, the busy-lock fallback and blocks that do not fit the
// prepared buffer.

#include "FirstFamilyTestSupport.h"
#include "PowerOfTen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
using juce::kmor_dsp::Gain;
using nightwell::test::makeNoise;
using nightwell::test::powerOfTen;
using nightwell::test::referenceRamp;

/** Decibels to gain as the gain stage defines it: 10^(dB * 0.05f), the nearest
    float, above -100 dB, otherwise 0. */
float referenceGain (float decibels)
{
    // -100 dB itself gives 0, and so does NaN, since it fails the comparison. For -24 dB the
    // exponent is -1.2 and the gain about 0.0630957.
    return decibels > -100.0f ? powerOfTen (decibels * 0.05f) : 0.0f;
}

::testing::AssertionResult samplesMatch (const juce::AudioBuffer<float>& actual,
                                         const juce::AudioBuffer<float>& input, int start,
                                         const std::vector<float>& gains, int gainOffset)
{
    for (int c = 0; c < actual.getNumChannels(); ++c)
        for (int j = 0; j < actual.getNumSamples(); ++j)
        {
            // Input and gains have separate offsets because audio can move on while the ramp
            // stands still, as in the busy-lock test. The caller must supply at least gainOffset +
            // getNumSamples() gains; all channels share the gain of a sample position.
            const float expected = gains[static_cast<size_t> (gainOffset + j)] * input.getSample (c, start + j);
            const float value = actual.getSample (c, j);

            // The comparison is on bytes, so a result one rounding step away, or a zero of the
            // wrong sign, fails.
            if (std::memcmp (&value, &expected, sizeof (float)) != 0)
                return ::testing::AssertionFailure() << "channel " << c << " sample " << j << ": "
                                                     << value << " vs " << expected;
        }

    return ::testing::AssertionSuccess();
}

// The ramp runs in decibels and each draw is converted on its own. Halfway from 0 to -24 dB the
// gain is thus about 0.251, where a ramp between the two gains would give about 0.532.
std::vector<float> gainsOf (const std::vector<float>& decibels)
{
    std::vector<float> gains;

    for (const float db : decibels)
        gains.push_back (referenceGain (db));

    return gains;
}

class GainStage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The ramp tests that keep this rate expect 4410 draws, which is 0.1 s at 44.1 kHz.
        gain.prepare ({ 44100.0, 512, 2 });
    }

    /** Runs the stage in place on a copy of input[start, start + numSamples). */
    juce::AudioBuffer<float> processInPlace (Gain<float>& stage, int start, int numSamples)
    {
        // The stage overwrites what it is given, so it works on a copy; input stays intact as the
        // source of the expected samples.
        juce::AudioBuffer<float> work (input.getNumChannels(), numSamples);

        for (int c = 0; c < work.getNumChannels(); ++c)
            work.copyFrom (c, 0, input, c, start, numSamples);

        juce::dsp::AudioBlock<float> block (work);
        stage.process (juce::dsp::ProcessContextReplacing<float> (block));
        return work;
    }

    juce::AudioBuffer<float> processInPlace (int start, int numSamples) { return processInPlace (gain, start, numSamples); }

    Gain<float> gain { "Output Gain", "dB" };
    // The fixed seed gives the same samples in each run. Tests must keep start + numSamples within
    // these 8192 samples.
    juce::AudioBuffer<float> input = makeNoise (2, 8192, 11u);
};

//==============================================================================
struct SteadyCase
{
    float requestedDb;
    float storedDb;
    // Written out as a decimal, so the converted gain is also checked against a number that does
    // not come from powerOfTen.
    float approximateGain;
};

class GainStageSteady : public GainStage, public ::testing::WithParamInterface<SteadyCase>
{};

TEST_P (GainStageSteady, EverySampleIsMultipliedByTheClampedGain)
{
    const auto [requested, stored, approximate] = GetParam();
    // Passing true applies the value at once; with false, as in the ramp tests, the argument moves
    // there over the ramp length.
    gain.gainArg.setValue (requested, true);

    EXPECT_EQ (gain.gainArg.value.load(), stored);
    // The tolerance is relative, about 1.6e-5 at 24 dB. The exact bits are checked through the
    // processed samples below.
    EXPECT_NEAR (gain.gainArg.convertedValue.load(), approximate, approximate * 1.0e-6f);

    const std::vector<float> gains (512, referenceGain (stored));
    EXPECT_TRUE (samplesMatch (processInPlace (0, 512), input, 0, gains, 0));
}

// The last three rows lie outside the range: 30 is stored as 24, -40 as -24, and NaN ends up at
// the lower limit, so it cannot reach the samples.
INSTANTIATE_TEST_SUITE_P (Gains, GainStageSteady,
                          ::testing::Values (SteadyCase { 0.0f, 0.0f, 1.0f },
                                             SteadyCase { 6.0f, 6.0f, 1.9952624f },
                                             SteadyCase { -6.0f, -6.0f, 0.5011872f },
                                             SteadyCase { 24.0f, 24.0f, 15.848933f },
                                             SteadyCase { -24.0f, -24.0f, 0.0630957f },
                                             SteadyCase { 30.0f, 24.0f, 15.848933f },
                                             SteadyCase { -40.0f, -24.0f, 0.0630957f },
                                             SteadyCase { std::numeric_limits<float>::quiet_NaN(), -24.0f, 0.0630957f }));

TEST (GainArgDecibels, FloorAtMinusHundredDecibels)
{
    // The lower limit of -200 lies beneath the floor, so -150 is a permitted value and its zero
    // gain comes from the conversion, not from the range.
    juce::kmor_dsp::GainArg_dB<float> arg (-200.0f, 24.0f, 0.0f, "Gain", "dB");

    EXPECT_EQ (arg.convert (0.0f), 1.0f);
    EXPECT_EQ (arg.convert (-100.0f), 0.0f);
    EXPECT_EQ (arg.convert (-150.0f), 0.0f);
    EXPECT_EQ (arg.convert (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    // Just above the floor the gain is small, about 1.1e-5, but not zero.
    EXPECT_GT (arg.convert (-99.0f), 0.0f);
}

// The output must be the same bit for bit on every platform, so the gain is
// the float nearest to the power, whatever the C library's single-precision
// pow makes of it. These decibel values are among those where glibc's powf
// misses the nearest float by one step (MinGW's does not).
TEST (GainArgDecibels, GainIsTheFloatNearestToThePower)
{
    juce::kmor_dsp::GainArg_dB<float> arg (-24.0f, 24.0f, 0.0f, "Gain", "dB");

    for (const auto decibels : { -0.680389404f, 15.3915939f, 11.2213287f, 23.1957054f, -20.0764771f, -0.849508286f,
                                 -6.81270027f, 1.23829269f, -6.0f, 6.0f, 24.0f, -24.0f })
        EXPECT_EQ (arg.convert (decibels), powerOfTen (decibels * 0.05f)) << decibels << " dB";
}

TEST_F (GainStage, UnityGainStillMultipliesEverySample)
{
#if JUCE_INTEL || JUCE_ARM
    // With flush-to-zero on (the framework switches it on x86 and on ARM), a
    // multiplication by 1 flushes a denormal; a skipped multiplication would
    // leave it in place.
    input.setSample (0, 10, 1.0e-40f);
    input.setSample (1, 20, -1.0e-40f);

    juce::AudioBuffer<float> out;

    {
        // Flushing is on just while the stage runs. The results are classified after the mode has
        // been restored.
        const juce::ScopedNoDenormals noDenormals;
        out = processInPlace (0, 512);
    }

    EXPECT_EQ (std::fpclassify (out.getSample (0, 10)), FP_ZERO);
    // FP_ZERO accepts either sign, which matters here because a flushed negative denormal may be
    // -0.
    EXPECT_EQ (std::fpclassify (out.getSample (1, 20)), FP_ZERO);
    EXPECT_EQ (out.getSample (0, 11), input.getSample (0, 11));
#else
    GTEST_SKIP() << "the framework switches flush-to-zero on x86 and ARM only";
#endif
}

TEST_F (GainStage, RampFromZeroToMinus24DecibelsFollowsTheDecibelLine)
{
    gain.gainArg.setValue (-24.0f, false);
    const auto gains = gainsOf (referenceRamp (0.0f, -24.0f, 4410, 5120));

    // Index 4409 is draw 4410, the one that lands on the target, so the gain is exactly the one
    // for -24 dB. The draw before it is still about 24 / 4410 = 0.0054 dB away.
    EXPECT_EQ (gains[4409], powerOfTen (-1.2f));
    EXPECT_NEAR (gains[4409], 0.0630957f, 1.0e-7f);
    EXPECT_NE (gains[4408], gains[4409]);

    // The blocks must run in order, since the stage carries the ramp from one to the next. The
    // ramp ends inside the block at 4096, which covers both the last steps and the steady gain.
    for (int start = 0; start < 5120; start += 512)
        ASSERT_TRUE (samplesMatch (processInPlace (start, 512), input, start, gains, start)) << "block at " << start;

    EXPECT_EQ (gain.gainArg.convertedValue.load(), powerOfTen (-1.2f));
}

TEST_F (GainStage, PrepareResizesTheBufferAndSetsTheRampLength)
{
    EXPECT_EQ (gain.getGainBufferSize(), 512u);
    // The new rate also changes the ramp, from 4410 to 4800 draws, while the buffer shrinks from
    // 512 to 256.
    gain.prepare ({ 48000.0, 256, 2 });
    EXPECT_EQ (gain.getGainBufferSize(), 256u);

    gain.gainArg.setValue (12.0f, false);
    const auto gains = gainsOf (referenceRamp (0.0f, 12.0f, 4800, 5120));

    for (int start = 0; start < 5120; start += 256)
        ASSERT_TRUE (samplesMatch (processInPlace (start, 256), input, start, gains, start)) << "block at " << start;

    gain.prepare ({ 48000.0, 1024, 2 });
    EXPECT_EQ (gain.getGainBufferSize(), 1024u);
}

TEST_F (GainStage, ResetEndsTheRampAtItsTarget)
{
    gain.gainArg.setValue (-12.0f, false);
    processInPlace (0, 100);

    gain.reset();

    // A ramp still running would stand near -0.27 dB after 100 of its 4410 draws, so a full block
    // at -12 dB shows that reset jumped to the target.
    const std::vector<float> gains (512, referenceGain (-12.0f));
    EXPECT_TRUE (samplesMatch (processInPlace (100, 512), input, 100, gains, 0));
}

TEST_F (GainStage, BusyArgumentLockUsesTheLastGainAndHoldsTheRamp)
{
    gain.gainArg.setValue (-24.0f, false);
    const auto gains = gainsOf (referenceRamp (0.0f, -24.0f, 4410, 1024));
    processInPlace (0, 100);

    juce::AudioBuffer<float> held;

    {
        // The scope ends the hold before the next block is processed; the stage could not draw
        // from the ramp otherwise.
        const nightwell::test::LockHeldByOtherThread busy (gain.gainArg.lock);
        held = processInPlace (100, 256);
    }

    // The first block used gains 0 to 99, so index 99 is the last gain drawn before the lock was
    // taken.
    const std::vector<float> last (256, gains[99]);
    EXPECT_TRUE (samplesMatch (held, input, 100, last, 0));

    // The ramp resumes where it stood: the next block draws gains 100 onwards.
    EXPECT_TRUE (samplesMatch (processInPlace (356, 256), input, 356, gains, 100));
}

TEST_F (GainStage, BlockLongerThanPreparedMatchesTheReferenceAndKeepsTheRampLength)
{
    gain.prepare ({ 44100.0, 128, 2 });
    gain.gainArg.setValue (-24.0f, false);
    const auto gains = gainsOf (referenceRamp (0.0f, -24.0f, 4410, 6000));

    EXPECT_TRUE (samplesMatch (processInPlace (0, 1000), input, 0, gains, 0));
    // This block covers draws 1001 to 4500, so it is far longer than the prepared 128 samples and
    // also passes the end of the ramp at draw 4410.
    EXPECT_TRUE (samplesMatch (processInPlace (1000, 3500), input, 1000, gains, 1000));
    EXPECT_EQ (gain.gainArg.value.load(), -24.0f);
    EXPECT_TRUE (samplesMatch (processInPlace (4500, 1500), input, 4500, gains, 4500));
}

TEST_F (GainStage, UnpreparedStageUsesTheLastGainWithoutAdvancingTheRamp)
{
    Gain<float> fresh ("Output Gain", "dB");
    ASSERT_EQ (fresh.getGainBufferSize(), 0u);

    fresh.gainArg.setValue (6.0f, true);
    // This leaves a ramp to -6 dB pending. If the unprepared stage drew from it, the gain would
    // start to fall and the stored value would leave 6 dB.
    fresh.gainArg.setValue (-6.0f, false);

    const std::vector<float> gains (700, referenceGain (6.0f));
    EXPECT_TRUE (samplesMatch (processInPlace (fresh, 0, 700), input, 0, gains, 0));
    EXPECT_EQ (fresh.gainArg.value.load(), 6.0f);
}

} // namespace
