// SPDX-License-Identifier: GPL-3.0-or-later
// The first-family smoothed argument: ramp lengths and values, re-targeting,
// clamping, the constant-block contract of fillValues, the busy-lock fallback,
// display text and the construction-time conversion.

#include "FirstFamilyTestSupport.h"
#include "PowerOfTen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using juce::kmor_dsp::Arg;
using juce::kmor_dsp::GainArg_dB;
using juce::kmor_dsp::PercentArg;
using nightwell::test::powerOfTen;
using nightwell::test::referenceRamp;

// Lies outside every value range used in these tests, so an entry that still holds it was not
// written.
constexpr float sentinel = -777.0f;

/** Draws numSamples values through tryFillValues; a constant block is expanded
    to every sample, as a caller would use it. */
std::vector<float> drawBlock (Arg<float>& arg, int numSamples, bool* constant = nullptr)
{
    // Entries the argument fails to write stay at the sentinel and then show up in the callers'
    // comparisons.
    std::vector<float> buffer (static_cast<size_t> (numSamples), sentinel);
    const bool isConstant = arg.tryFillValues (buffer, numSamples);

    // A constant result defines buffer[0] only; without this the remaining entries would still be
    // sentinels.
    if (isConstant)
        std::fill (buffer.begin() + 1, buffer.end(), buffer[0]);

    if (constant != nullptr)
        *constant = isConstant;

    return buffer;
}

/** Draws total values in blocks whose sizes cycle through blockSizes. */
std::vector<float> drawInBlocks (Arg<float>& arg, int total, const std::vector<int>& blockSizes)
{
    // The sizes have to be positive and the list non-empty: the loop ends only through draws being
    // added, and the index is taken modulo the list size.
    std::vector<float> draws;
    size_t next = 0;

    while (static_cast<int> (draws.size()) < total)
    {
        // The last block is cut so that exactly total values are drawn: 1000 values in blocks of
        // 512 come as 512 and 488.
        const int size = std::min (blockSizes[next++ % blockSizes.size()], total - static_cast<int> (draws.size()));
        const auto block = drawBlock (arg, size);
        draws.insert (draws.end(), block.begin(), block.end());
    }

    return draws;
}

// Compares bit-for-bit equal steps, not approximate ones, so expected values must be built with
// the same single-precision operations. expectedOffset is the position in the reference at which
// the draws begin.
void expectSameFloats (const std::vector<float>& actual, const std::vector<float>& expected, size_t expectedOffset = 0)
{
    // The reference may be longer than the draws, but never shorter, or the loop would read past
    // its end. A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_LE (actual.size() + expectedOffset, expected.size());

    for (size_t i = 0; i < actual.size(); ++i)
        ASSERT_EQ (actual[i], expected[i + expectedOffset]) << "draw index " << i + expectedOffset;
}

//==============================================================================
struct RampLengthCase
{
    double sampleRate;
    // Number of steps in a tenth of a second, for example 44100 * 0.1 = 4410.
    int expectedLength;
};

class ArgRampLength : public ::testing::TestWithParam<RampLengthCase>
{};

TEST_P (ArgRampLength, RampLandsOnTargetAfterExactlyTenthOfASecond)
{
    const auto [sampleRate, length] = GetParam();
    Arg<float> arg (0.0f, 100.0f, 0.0f, "Level", "");
    arg.reset (sampleRate);
    arg.setValue (100.0f, false);

    // The 600 draws beyond the ramp check that the value then stays at the target.
    const auto draws = drawInBlocks (arg, length + 600, { 512 });

    // Step n is at index n - 1, so the last step is at length - 1 and the one before it must still
    // be short of the target. Repeated float addition need not reach 100 by itself, yet the final
    // step has to equal it exactly.
    EXPECT_LT (draws[static_cast<size_t> (length - 2)], 100.0f);
    EXPECT_EQ (draws[static_cast<size_t> (length - 1)], 100.0f);
    expectSameFloats (draws, referenceRamp (0.0f, 100.0f, length, length + 600));
}

INSTANTIATE_TEST_SUITE_P (SampleRates, ArgRampLength,
                          ::testing::Values (RampLengthCase { 44100.0, 4410 },
                                             RampLengthCase { 48000.0, 4800 },
                                             RampLengthCase { 96000.0, 9600 }));

//==============================================================================
TEST (ArgRamp, ZeroToHundredRisesByRepeatedAdditionWhateverTheBlockSizes)
{
    Arg<float> arg (0.0f, 100.0f, 0.0f, "Level", "");
    arg.reset (44100.0);
    arg.setValue (100.0f, false);

    const auto expected = referenceRamp (0.0f, 100.0f, 4410, 4410);
    // The sizes add up to 625. Seven cycles give 4375 values, then come 1, 2 and 7, and the block
    // of 100 is cut to 25 to reach 4410.
    const auto draws = drawInBlocks (arg, 4410, { 1, 2, 7, 100, 512, 3 });

    expectSameFloats (draws, expected);
    EXPECT_EQ (draws[4409], 100.0f);
    EXPECT_EQ (arg.value.load(), 100.0f);

    // From here on every block is constant: only buffer[0] is written.
    std::vector<float> buffer (64, sentinel);
    EXPECT_TRUE (arg.tryFillValues (buffer, 64));
    EXPECT_EQ (buffer[0], 100.0f);
    // Callers must therefore not read past buffer[0] after a true result, as the rest keeps
    // whatever it held before.
    EXPECT_TRUE (std::all_of (buffer.begin() + 1, buffer.end(), [] (float v) { return v == sentinel; }));
}

TEST (ArgRamp, BlocksDuringTheRampReportNotConstant)
{
    Arg<float> arg (0.0f, 100.0f, 0.0f, "Level", "");
    arg.reset (44100.0);
    arg.setValue (100.0f, false);

    bool constant = true;

    for (int block = 0; block < 8; ++block)
    {
        drawBlock (arg, 512, &constant);
        EXPECT_FALSE (constant) << "block " << block;
    }

    // 8 * 512 = 4096 draws; the ninth block holds the last 314 ramp steps.
    drawBlock (arg, 512, &constant);
    // This block holds 314 ramp steps followed by 198 values at the target. It is not constant,
    // although the ramp is over when it ends.
    EXPECT_FALSE (constant);
    drawBlock (arg, 512, &constant);
    EXPECT_TRUE (constant);
}

TEST (ArgRamp, NewTargetHalfwayStartsAFullRampFromTheHalfwayValue)
{
    Arg<float> arg (0.0f, 100.0f, 0.0f, "Level", "");
    arg.reset (44100.0);
    arg.setValue (100.0f, false);

    // 2205 draws are half of the 4410 steps at 44.1 kHz.
    const auto firstRamp = drawInBlocks (arg, 2205, { 512 });
    const float halfway = referenceRamp (0.0f, 100.0f, 4410, 2205).back();
    // The second reference starts from this value, so a mismatch here would make the later
    // comparisons meaningless.
    ASSERT_EQ (firstRamp.back(), halfway);

    arg.setValue (20.0f, false);
    // Ten blocks of 441 end exactly on the last ramp step, and the final block of 10 is drawn with
    // the ramp idle.
    const auto secondRamp = drawInBlocks (arg, 4420, { 441 });

    expectSameFloats (secondRamp, referenceRamp (halfway, 20.0f, 4410, 4420));
    // The new ramp takes all 4410 steps and not the 2205 left over from the first one.
    EXPECT_NE (secondRamp[4408], 20.0f);
    EXPECT_EQ (secondRamp[4409], 20.0f);
}

TEST (ArgRamp, RepeatedTargetLeavesTheRunningRampAlone)
{
    Arg<float> arg (0.0f, 100.0f, 0.0f, "Level", "");
    arg.reset (44100.0);
    arg.setValue (100.0f, false);

    const auto expected = referenceRamp (0.0f, 100.0f, 4410, 4500);
    expectSameFloats (drawInBlocks (arg, 1000, { 250 }), expected);

    arg.setValue (100.0f, false);
    // A restarted ramp would take 4410 new, smaller steps from the current value and differ from
    // the reference at once.
    expectSameFloats (drawInBlocks (arg, 1000, { 250 }), expected, 1000);

    // One float step below the target is within the relative tolerance.
    arg.setValue (std::nextafter (100.0f, 0.0f), false);
    // Draws 2000 to 4499 include the end of the original ramp at 4410, so the repeated requests
    // must not have delayed it either.
    expectSameFloats (drawInBlocks (arg, 2500, { 250 }), expected, 2000);
}

//==============================================================================
struct RetargetCase
{
    float start;
    float requested;
    // Equals start when the request is to be ignored, and requested when it is to be taken.
    float expectedEnd;
};

class ArgApproximateTarget : public ::testing::TestWithParam<RetargetCase>
{};

// The table also holds requests just outside the tolerance, which must start a ramp.
TEST_P (ArgApproximateTarget, ATargetWithinTheToleranceIsIgnored)
{
    const auto [start, requested, expectedEnd] = GetParam();
    Arg<float> arg (0.0f, 200.0f, 0.0f, "Level", "");
    arg.reset (44100.0);
    arg.setValue (start, true);

    arg.setValue (requested, false);
    // Exactly one full ramp at 44.1 kHz, so an accepted request has landed on its target by now.
    drawInBlocks (arg, 4410, { 512 });

    EXPECT_EQ (arg.value.load(), expectedEnd);
}

INSTANTIATE_TEST_SUITE_P (Tolerances, ArgApproximateTarget,
                          ::testing::Values (RetargetCase { 100.0f, 100.0f, 100.0f },
                                             RetargetCase { 100.0f, std::nextafter (100.0f, 0.0f), 100.0f }, // relative tolerance
                                             RetargetCase { 100.0f, 99.99f, 99.99f },
                                             RetargetCase { 0.0f, 1.0e-39f, 0.0f }, // below the smallest normal float
                                             RetargetCase { 0.0f, 1.0e-37f, 1.0e-37f }));

//==============================================================================
struct ClampCase
{
    float requested;
    float expected;
};

class ArgClamping : public ::testing::TestWithParam<ClampCase>
{};

TEST_P (ArgClamping, ImmediateAndRampedValuesStayInRange)
{
    const auto [requested, expected] = GetParam();

    Arg<float> immediate (-24.0f, 24.0f, 0.0f, "Gain", "dB");
    immediate.setValue (requested, true);
    EXPECT_EQ (immediate.value.load(), expected);
    // The base class converts by the identity, so both published values agree.
    EXPECT_EQ (immediate.convertedValue.load(), expected);

    Arg<float> ramped (-24.0f, 24.0f, 0.0f, "Gain", "dB");
    ramped.reset (44100.0);
    ramped.setValue (requested, false);
    // The ramped path shows its limit only at the end of the ramp, hence the full 4410 draws.
    drawInBlocks (ramped, 4410, { 512 });
    EXPECT_EQ (ramped.value.load(), expected);
}

// NaN compares false with everything, so it needs a defined result: the lower bound. Left in the
// ramp, a NaN or an infinity would carry through all later additions. The values at the bounds
// themselves must pass unchanged.
INSTANTIATE_TEST_SUITE_P (Values, ArgClamping,
                          ::testing::Values (ClampCase { 30.0f, 24.0f },
                                             ClampCase { -40.0f, -24.0f },
                                             ClampCase { std::numeric_limits<float>::quiet_NaN(), -24.0f },
                                             ClampCase { std::numeric_limits<float>::infinity(), 24.0f },
                                             ClampCase { -std::numeric_limits<float>::infinity(), -24.0f },
                                             ClampCase { 24.0f, 24.0f },
                                             ClampCase { -24.0f, -24.0f },
                                             ClampCase { 12.5f, 12.5f }));

//==============================================================================
TEST (ArgFillValues, IdleWritesOnlyTheFirstEntry)
{
    PercentArg<float> mix (0.0f, 100.0f, 50.0f, "Mix", "%");
    // Applies the percent conversion, which turns the initial 50 into the 0.5 expected below.
    mix.reset();

    std::vector<float> buffer (16, sentinel);
    // fillValues runs with the lock already held by its caller, whereas tryFillValues attempts to
    // take it itself.
    const juce::SpinLock::ScopedLockType hold (mix.lock);

    EXPECT_TRUE (mix.fillValues (buffer, 16));
    EXPECT_EQ (buffer[0], 0.5f);
    EXPECT_TRUE (std::all_of (buffer.begin() + 1, buffer.end(), [] (float v) { return v == sentinel; }));
}

struct FillCase
{
    int bufferSize;
    int numSamples;
    // True means that buffer[0] stands for the whole block.
    bool expectedResult;
    int expectedWritten; // entries written, which is also how far the ramp advanced
};

class ArgFillValuesDuringRamp : public ::testing::TestWithParam<FillCase>
{};

TEST_P (ArgFillValuesDuringRamp, DrawsAtMostTheBufferSize)
{
    const auto [bufferSize, numSamples, expectedResult, written] = GetParam();
    // 64 reference values cover the largest write of 8 plus the one draw that follows it.
    const auto expected = referenceRamp (0.0f, 100.0f, 4410, 64);

    Arg<float> arg (0.0f, 100.0f, 0.0f, "Level", "");
    arg.reset (44100.0);
    arg.setValue (100.0f, false);

    std::vector<float> buffer (static_cast<size_t> (bufferSize), sentinel);

    {
        // The scope has to close before drawBlock below: with the lock still held, tryFillValues
        // would return the last published value and not advance the ramp.
        const juce::SpinLock::ScopedLockType hold (arg.lock);
        EXPECT_EQ (arg.fillValues (buffer, numSamples), expectedResult);
    }

    for (int i = 0; i < bufferSize; ++i)
        EXPECT_EQ (buffer[static_cast<size_t> (i)], i < written ? expected[static_cast<size_t> (i)] : sentinel) << "entry " << i;

    // With nothing written there is no last step to compare, and written - 1 would be an invalid
    // index.
    if (written > 0)
    {
        EXPECT_EQ (arg.value.load(), expected[static_cast<size_t> (written - 1)]);
    }

    // The next draw continues exactly where this call left the ramp.
    EXPECT_EQ (drawBlock (arg, 1)[0], expected[static_cast<size_t> (written)]);
}

// The ramp advances by the smaller of the two sizes, so 20 samples into 8 entries take 8 steps.
// Zero or negative counts and an empty buffer take none and return false. A single sample returns
// true even in mid-ramp, since one value is the whole block, but it still uses up a step.
INSTANTIATE_TEST_SUITE_P (Counts, ArgFillValuesDuringRamp,
                          ::testing::Values (FillCase { 8, 0, false, 0 },
                                             FillCase { 8, -5, false, 0 },
                                             FillCase { 0, 10, false, 0 },
                                             FillCase { 8, 1, true, 1 },
                                             FillCase { 8, 2, false, 2 },
                                             FillCase { 8, 8, false, 8 },
                                             FillCase { 8, 20, false, 8 }));

TEST (ArgTryFillValues, EmptyBufferReturnsFalseAndLeavesTheRamp)
{
    Arg<float> arg (0.0f, 100.0f, 0.0f, "Level", "");
    arg.reset (44100.0);
    arg.setValue (100.0f, false);

    std::vector<float> empty;
    EXPECT_FALSE (arg.tryFillValues (empty, 16));
    // The first ramp step is still to come, so the refused call used none of the 16 requested.
    EXPECT_EQ (drawBlock (arg, 1)[0], referenceRamp (0.0f, 100.0f, 4410, 1)[0]);
}

TEST (ArgTryFillValues, BusyLockGivesTheLastConvertedValueAndHoldsTheRamp)
{
    PercentArg<float> mix (0.0f, 100.0f, 0.0f, "Mix", "%");
    mix.reset();
    mix.setValue (100.0f, false);

    const auto percent = referenceRamp (0.0f, 100.0f, 4410, 200);
    drawBlock (mix, 100);
    // The reference is in percent and each value is converted on its own, with the same float
    // multiplication, so exact comparison works.
    const float lastFraction = percent[99] * 0.01f;
    // Confirms that the last of the 100 draws was published, as this is the value the busy path
    // has to hand out.
    ASSERT_EQ (mix.convertedValue.load(), lastFraction);

    {
        const nightwell::test::LockHeldByOtherThread busy (mix.lock);
        std::vector<float> buffer (64, sentinel);

        // A busy lock is reported as a constant block, so callers need no separate case for it.
        EXPECT_TRUE (mix.tryFillValues (buffer, 64));
        EXPECT_EQ (buffer[0], lastFraction);
        EXPECT_TRUE (std::all_of (buffer.begin() + 1, buffer.end(), [] (float v) { return v == sentinel; }));
    }

    // Drawn after the other thread has let go. It continues at step 100, so the 64 samples of the
    // busy block were not skipped in the ramp.
    const auto resumed = drawBlock (mix, 64);

    for (size_t i = 0; i < resumed.size(); ++i)
        ASSERT_EQ (resumed[i], percent[100 + i] * 0.01f) << "draw " << 100 + i;
}

//==============================================================================
struct TextCase
{
    const char* name;
    const char* unit;
    float maxValue;
    float target;
    // A positive number fixes the digits after the point; zero and below select the general
    // format.
    int decimals;
    const char* expected;
};

class ArgText : public ::testing::TestWithParam<TextCase>
{};

TEST_P (ArgText, NameTargetAndUnit)
{
    const auto& c = GetParam();
    // The range has to contain each target, because setValue clamps and the text would then show
    // the limit.
    Arg<float> arg (-100.0f, c.maxValue, 0.0f, c.name, c.unit);
    arg.setValue (c.target, true);

    EXPECT_EQ (arg.getText (c.decimals), juce::String (c.expected));
}

// In the general format numbers keep up to six significant digits: 100 / 3 gives 33.3333, 1234567
// gives 1.23457e+06 and 50 has no decimal point. With 2 decimals, -12.5 is padded to -12.50.
INSTANTIATE_TEST_SUITE_P (Formats, ArgText,
                          ::testing::Values (TextCase { "Mix", "%", 100.0f, 50.0f, 0, "Mix: 50%" },
                                             TextCase { "Output Gain", "dB", 24.0f, 0.0f, 1, "Output Gain: 0.0dB" },
                                             TextCase { "Output Gain", "dB", 24.0f, -12.5f, 2, "Output Gain: -12.50dB" },
                                             TextCase { "Ratio", "", 100.0f, 100.0f / 3.0f, 0, "Ratio: 33.3333" },
                                             TextCase { "Ratio", "", 100.0f, 100.0f / 3.0f, -2, "Ratio: 33.3333" },
                                             TextCase { "Size", "", 1.0e7f, 1234567.0f, 0, "Size: 1.23457e+06" }));

TEST (ArgTextDuringRamp, ShowsTheTargetNotTheRampPosition)
{
    PercentArg<float> mix (0.0f, 100.0f, 0.0f, "Mix", "%");
    mix.reset();
    mix.setValue (80.0f, false);
    // After 100 of 4410 steps the value is only about 1.8.
    drawBlock (mix, 100);

    EXPECT_EQ (mix.getText (0), juce::String ("Mix: 80%"));
}

//==============================================================================
struct ProportionCase
{
    float proportion;
    float value;
};

class ArgProportion : public ::testing::TestWithParam<ProportionCase>
{};

// The range spans 48, so 0.25 maps to -24 + 0.25 * 48 = -12, and 1.5 maps to 48, beyond the upper
// limit of 24.
TEST_P (ArgProportion, LinearOverTheRangeWithoutClamping)
{
    const auto [proportion, expectedValue] = GetParam();

    // The decibel argument inherits the mapping: it works on decibels, not gains.
    GainArg_dB<float> gain (-24.0f, 24.0f, 0.0f, "Gain", "dB");

    EXPECT_EQ (gain.convertFrom0to1 (proportion), expectedValue);
    // The inverse can be compared exactly because these fractions and products have exact float
    // representations.
    EXPECT_EQ (gain.convertTo0to1 (expectedValue), proportion);
}

INSTANTIATE_TEST_SUITE_P (Points, ArgProportion,
                          ::testing::Values (ProportionCase { 0.0f, -24.0f },
                                             ProportionCase { 0.25f, -12.0f },
                                             ProportionCase { 0.5f, 0.0f },
                                             ProportionCase { 1.0f, 24.0f },
                                             ProportionCase { 1.5f, 48.0f },
                                             ProportionCase { -0.5f, -48.0f }));

//==============================================================================
TEST (ArgConstruction, DefaultIsUnclampedAndConvertedByTheIdentity)
{
    // The constructor stores 50 although the range ends at 10; setValue would have clamped it.
    const Arg<float> outOfRange (0.0f, 10.0f, 50.0f, "Level", "");
    EXPECT_EQ (outOfRange.value.load(), 50.0f);

    // Only the base exists while the constructor runs, so the subclass's
    // conversion is not applied yet.
    PercentArg<float> mix (0.0f, 100.0f, 50.0f, "Mix", "%");
    EXPECT_EQ (mix.convertedValue.load(), 50.0f);
    // The object is complete by now, so reset reaches the subclass's conversion and replaces the
    // raw 50 with 0.5. Reading the converted value before that gives the percentage itself.
    mix.reset();
    EXPECT_EQ (mix.convertedValue.load(), 0.5f);

    GainArg_dB<float> gain (-24.0f, 24.0f, 6.0f, "Gain", "dB");
    EXPECT_EQ (gain.convertedValue.load(), 6.0f);
    gain.setValue (6.0f, true);
    // Decibels become a gain as 10^(dB / 20), so 6 dB gives about 1.995. The factor 0.05f is
    // written as a multiplication to match to the last bit.
    EXPECT_EQ (gain.convertedValue.load(), powerOfTen (6.0f * 0.05f));
}

// No reset is called here, so the constructor alone must have set the 4410 steps of 44.1 kHz.
TEST (ArgConstruction, RampLengthIsSetForTheDefaultRate)
{
    Arg<float> arg (0.0f, 100.0f, 0.0f, "Level", "");
    arg.setValue (100.0f, false);

    expectSameFloats (drawInBlocks (arg, 4500, { 512 }), referenceRamp (0.0f, 100.0f, 4410, 4500));
}

TEST (ArgReset, EndsARunningRampAtItsTarget)
{
    GainArg_dB<float> gain (-24.0f, 24.0f, 0.0f, "Gain", "dB");
    gain.reset (48000.0);
    gain.setValue (-24.0f, false);
    // Only 100 of the 4800 steps are drawn, which leaves the value far from -24 when reset is
    // called.
    drawBlock (gain, 100);

    gain.reset (48000.0);
    EXPECT_EQ (gain.value.load(), -24.0f);
    // Reset must publish the converted target along with the raw one: -24 dB is a gain of about
    // 0.063.
    EXPECT_EQ (gain.convertedValue.load(), powerOfTen (-24.0f * 0.05f));

    // Starts as the opposite of the expected answer, so the check depends on drawBlock setting it.
    bool constant = false;
    drawBlock (gain, 32, &constant);
    EXPECT_TRUE (constant);
}

} // namespace
