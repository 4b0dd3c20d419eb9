// SPDX-License-Identifier: GPL-3.0-or-later
// The percentage argument's dry/wet blend: exact copies at 0 and 100 %, the
// scalar and per-sample blends, the ramp, mismatched and empty blocks, the
// busy-lock fallback and blocks that do not fit the prepared buffer.

#include "FirstFamilyTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using juce::kmor_dsp::PercentArg;
using nightwell::test::makeNoise;
using nightwell::test::referenceRamp;

using Block = juce::dsp::AudioBlock<float>;

// The noise lies in [-1, 1), and so does any blend of it up to rounding, so this value marks a
// sample that was not written.
constexpr float sentinel = -777.0f;

/** Bit-for-bit comparison of one sample, so that -0 and +0 differ. */
::testing::AssertionResult sameBits (float actual, float expected)
{
    if (std::memcmp (&actual, &expected, sizeof (float)) == 0)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << actual << " differs from " << expected;
}

/** out[j] = (1 - m) * dry[start + j] + m * wet[start + j] over the channels both
    sources have, m = fractions[fractionOffset + j]. */
juce::AudioBuffer<float> referenceBlend (const juce::AudioBuffer<float>& wet,
                                         const juce::AudioBuffer<float>& dry,
                                         int start, int numSamples,
                                         const std::vector<float>& fractions, int fractionOffset)
{
    juce::AudioBuffer<float> out (std::min (wet.getNumChannels(), dry.getNumChannels()), numSamples);

    for (int c = 0; c < out.getNumChannels(); ++c)
        for (int j = 0; j < numSamples; ++j)
        {
            const float m = fractions[static_cast<size_t> (fractionOffset + j)];
            // The form of the expression matters for an exact comparison: dry + m * (wet - dry) is
            // the same in algebra but rounds differently.
            out.setSample (c, j, (1.0f - m) * dry.getSample (c, start + j) + m * wet.getSample (c, start + j));
        }

    return out;
}

/** The Mix ramp as fractions: percentages drawn by the linear ramp, times 0.01f. */
std::vector<float> referenceFractions (float fromPercent, float toPercent, int rampLength, int numDraws)
{
    auto fractions = referenceRamp (fromPercent, toPercent, rampLength, numDraws);

    // The ramp is drawn in percent and converted afterwards. Ramping the fractions directly would
    // accumulate other rounding errors and no longer match bit for bit.
    for (auto& f : fractions)
        f *= 0.01f;

    return fractions;
}

::testing::AssertionResult blockMatches (const juce::AudioBuffer<float>& actual, int actualOffset,
                                         const juce::AudioBuffer<float>& expected, int expectedOffset,
                                         int numChannels, int numSamples)
{
    // The two offsets let a block that starts at 0 be compared with a later stretch of a longer
    // buffer. The first differing sample ends the comparison.
    for (int c = 0; c < numChannels; ++c)
        for (int j = 0; j < numSamples; ++j)
            if (! sameBits (actual.getSample (c, actualOffset + j), expected.getSample (c, expectedOffset + j)))
                return ::testing::AssertionFailure() << "channel " << c << " sample " << j << ": "
                                                     << actual.getSample (c, actualOffset + j) << " vs "
                                                     << expected.getSample (c, expectedOffset + j);

    return ::testing::AssertionSuccess();
}

class MixBlend : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without this the argument would stand at its default of 50 %, while the ramp tests start
        // from 0.
        mix.setValue (0.0f, true);
        mix.prepare (48000.0, 512);

        // Signed zeros tell a copy from a blend that adds a zero product.
        wet.setSample (0, 3, -0.0f);
        dry.setSample (1, 5, -0.0f);
    }

    /** Runs the blend in place on a copy of wet, as the processor does. */
    juce::AudioBuffer<float> blendInPlace (int start, int numSamples)
    {
        // wet is copied so that the original remains available for the expected blend after the
        // copy has been overwritten.
        juce::AudioBuffer<float> work (wet.getNumChannels(), numSamples);

        for (int c = 0; c < work.getNumChannels(); ++c)
            work.copyFrom (c, 0, wet, c, start, numSamples);

        const Block workBlock (work);
        // The wet input and the output are the same memory, so the blend must read a wet sample
        // before it writes that position. Dry is cut to the same stretch of time as the copy.
        mix.process (workBlock, Block (dry).getSubBlock (static_cast<size_t> (start), static_cast<size_t> (numSamples)), workBlock);
        return work;
    }

    PercentArg<float> mix { 0.0f, 100.0f, 50.0f, "Mix", "%" };
    juce::AudioBuffer<float> wet = makeNoise (2, 16384, 1u);
    // The different seed keeps dry and wet apart, so swapped inputs show. Both buffers are long
    // enough for the longest ramp test, which reads 9728 samples.
    juce::AudioBuffer<float> dry = makeNoise (2, 16384, 2u);
};

//==============================================================================
TEST (MixConvert, PercentToFraction)
{
    PercentArg<float> mix (0.0f, 100.0f, 50.0f, "Mix", "%");

    // 99 % pins down the rounding: 99 * 0.01f gives 0.98999995, whereas dividing by 100 would give
    // the float nearest to 0.99.
    const std::pair<float, float> cases[] = { { 0.0f, 0.0f }, { 25.0f, 0.25f }, { 50.0f, 0.5f }, { 75.0f, 0.75f }, { 100.0f, 1.0f }, { 99.0f, 0.98999995f } };

    for (const auto& [percent, fraction] : cases)
        EXPECT_EQ (mix.convert (percent), fraction) << percent;
}

TEST_F (MixBlend, HundredPercentIsTheWetSignalBitForBit)
{
    mix.setValue (100.0f, true);
    EXPECT_TRUE (blockMatches (blendInPlace (0, 512), 0, wet, 0, 2, 512));
}

TEST_F (MixBlend, ZeroPercentIsTheDrySignalBitForBit)
{
    mix.setValue (0.0f, true);
    EXPECT_TRUE (blockMatches (blendInPlace (0, 512), 0, dry, 0, 2, 512));
}

TEST_F (MixBlend, ConstantFractionsBlendLinearly)
{
    // 0.5 % is the fraction 0.005; the small value would show a percentage mistaken for a
    // fraction.
    for (const float percent : { 50.0f, 25.0f, 99.0f, 0.5f })
    {
        mix.setValue (percent, true);
        const std::vector<float> fraction (512, percent * 0.01f);

        EXPECT_TRUE (blockMatches (blendInPlace (0, 512), 0, referenceBlend (wet, dry, 0, 512, fraction, 0), 0, 2, 512))
            << percent << " %";
    }
}

TEST_F (MixBlend, HalfIsTheMeanOfDryAndWet)
{
    mix.setValue (50.0f, true);
    const auto out = blendInPlace (0, 512);

    // The expected value is written out here instead of coming from referenceBlend. At 50 % both
    // weights are exactly 0.5. ASSERT_EQ compares values, so the sign of a zero does not matter.
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 512; ++j)
            ASSERT_EQ (out.getSample (c, j), 0.5f * dry.getSample (c, j) + 0.5f * wet.getSample (c, j));
}

TEST_F (MixBlend, ZeroToHundredRampsOver4800SamplesAt48kHz)
{
    mix.setValue (100.0f, false);
    const auto fractions = referenceFractions (0.0f, 100.0f, 4800, 6144);

    // The first draw has already moved one step: 100 / 4800 percent, or 1 / 4800 as a fraction.
    // The ramp does not begin with a sample at 0.
    EXPECT_NEAR (fractions[0], 1.0f / 4800.0f, 1.0e-9f);
    EXPECT_EQ (fractions[4799], 1.0f);
    EXPECT_LT (fractions[4798], 1.0f);

    for (int start = 0; start < 6144; start += 512)
    {
        const auto out = blendInPlace (start, 512);

        // The first block to start after the ramp is the one at 5120, and from there the output
        // must be a plain copy of wet. The block at 4608 contains the end of the ramp and is still
        // compared with the blend.
        if (start >= 4800)
            EXPECT_TRUE (blockMatches (out, 0, wet, start, 2, 512)) << "block at " << start;
        else
            EXPECT_TRUE (blockMatches (out, 0, referenceBlend (wet, dry, start, 512, fractions, start), 0, 2, 512))
                << "block at " << start;
    }
}

//==============================================================================
struct ShapeCase
{
    int wetChannels, wetSamples;
    int dryChannels, drySamples;
    int outChannels, outSamples;
    // Chooses between a different fraction for each sample and one constant fraction, so both ways
    // of blending are tried on mismatched shapes.
    bool ramping;
};

class MixBlendShapes : public MixBlend, public ::testing::WithParamInterface<ShapeCase>
{};

TEST_P (MixBlendShapes, BlendsOnlyTheCommonChannelsAndSamples)
{
    const auto& shape = GetParam();
    const int channels = std::min ({ shape.wetChannels, shape.dryChannels, shape.outChannels });
    // The shortest of the three blocks sets the length, and it also sets how far the ramp moves,
    // as the last check of the test confirms.
    const int numSamples = std::min ({ shape.wetSamples, shape.drySamples, shape.outSamples });

    std::vector<float> fractions (512, 0.5f);

    if (shape.ramping)
    {
        mix.setValue (100.0f, false);
        fractions = referenceFractions (0.0f, 100.0f, 4800, 512);
    }
    else
    {
        mix.setValue (50.0f, true);
    }

    juce::AudioBuffer<float> out (2, 512);

    // The whole buffer is marked, even where the output block passed to process is smaller, so
    // writes outside that block are seen too.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (out.getWritePointer (c), sentinel, 512);

    mix.process (Block (wet).getSubsetChannelBlock (0, static_cast<size_t> (shape.wetChannels)).getSubBlock (0, static_cast<size_t> (shape.wetSamples)),
                 Block (dry).getSubsetChannelBlock (0, static_cast<size_t> (shape.dryChannels)).getSubBlock (0, static_cast<size_t> (shape.drySamples)),
                 Block (out).getSubsetChannelBlock (0, static_cast<size_t> (shape.outChannels)).getSubBlock (0, static_cast<size_t> (shape.outSamples)));

    // Calculated for the full 2 by 512 area; the loop below uses just the part that should have
    // been blended.
    const auto expected = referenceBlend (wet, dry, 0, 512, fractions, 0);

    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 512; ++j)
        {
            // With wet 2 x 256, dry 1 x 256 and out 2 x 256, channel 0 is blended up to sample
            // 255. Channel 1 and the rest of channel 0 must keep the sentinel.
            const bool blended = c < channels && j < numSamples;
            ASSERT_TRUE (sameBits (out.getSample (c, j), blended ? expected.getSample (c, j) : sentinel))
                << "channel " << c << " sample " << j;
        }

    // The ramp advanced by exactly the blended length.
    EXPECT_EQ (mix.value.load(), shape.ramping ? referenceRamp (0.0f, 100.0f, 4800, numSamples).back() : 50.0f);
}

// Each source and the output is the smallest in some row. With a one-channel output of 128
// samples, the ramp moves 128 draws, to about 2.67 %, although 256 samples of input were on offer.
INSTANTIATE_TEST_SUITE_P (Shapes, MixBlendShapes,
                          ::testing::Values (ShapeCase { 2, 256, 1, 256, 2, 256, true },
                                             ShapeCase { 2, 256, 1, 256, 2, 256, false },
                                             ShapeCase { 2, 512, 2, 256, 2, 512, true },
                                             ShapeCase { 2, 512, 2, 256, 2, 512, false },
                                             ShapeCase { 1, 512, 2, 512, 2, 512, true },
                                             ShapeCase { 2, 256, 2, 256, 1, 128, true },
                                             ShapeCase { 2, 256, 2, 256, 1, 128, false }));

//==============================================================================
struct EmptyCase
{
    int wetChannels, wetSamples, dryChannels, drySamples;
};

class MixBlendEmpty : public MixBlend, public ::testing::WithParamInterface<EmptyCase>
{};

TEST_P (MixBlendEmpty, WritesNothingAndLeavesTheRamp)
{
    const auto& shape = GetParam();
    // A pending ramp makes an unwanted advance visible: an empty call must not use up any of its
    // draws.
    mix.setValue (100.0f, false);

    juce::AudioBuffer<float> out (2, 512);

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (out.getWritePointer (c), sentinel, 512);

    mix.process (Block (wet).getSubsetChannelBlock (0, static_cast<size_t> (shape.wetChannels)).getSubBlock (0, static_cast<size_t> (shape.wetSamples)),
                 Block (dry).getSubsetChannelBlock (0, static_cast<size_t> (shape.dryChannels)).getSubBlock (0, static_cast<size_t> (shape.drySamples)),
                 Block (out));

    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 512; ++j)
            ASSERT_TRUE (sameBits (out.getSample (c, j), sentinel));

    // The comparison starts at fraction 0, the first draw. Had the empty call consumed any draws,
    // the whole block would be shifted along the ramp.
    const auto fractions = referenceFractions (0.0f, 100.0f, 4800, 64);
    EXPECT_TRUE (blockMatches (blendInPlace (0, 64), 0, referenceBlend (wet, dry, 0, 64, fractions, 0), 0, 2, 64));
}

// One dimension is zero in each row. In the last two rows the sample count is still 512, so the
// ramp must stay put when there are no channels, not merely when there are no samples.
INSTANTIATE_TEST_SUITE_P (Shapes, MixBlendEmpty,
                          ::testing::Values (EmptyCase { 2, 0, 2, 512 },
                                             EmptyCase { 2, 512, 2, 0 },
                                             EmptyCase { 0, 512, 2, 512 },
                                             EmptyCase { 2, 512, 0, 512 }));

//==============================================================================
TEST_F (MixBlend, BusyLockBlendsTheWholeBlockAtTheLastFraction)
{
    mix.setValue (100.0f, false);
    const auto fractions = referenceFractions (0.0f, 100.0f, 4800, 1024);
    // Uses fractions 0 to 99, so the value to be held under the lock is about 0.0208, or 100 /
    // 4800.
    blendInPlace (0, 100);

    juce::AudioBuffer<float> held;

    {
        const nightwell::test::LockHeldByOtherThread busy (mix.lock);
        // Dry and wet go on from sample 100 while the fraction stands still, so the signal
        // position and the ramp position differ by 256 from here on.
        held = blendInPlace (100, 256);
    }

    const std::vector<float> last (256, fractions[99]);
    EXPECT_TRUE (blockMatches (held, 0, referenceBlend (wet, dry, 100, 256, last, 0), 0, 2, 256));

    // The ramp resumes where it stood: the next block draws fractions 100 onwards.
    EXPECT_TRUE (blockMatches (blendInPlace (356, 256), 0, referenceBlend (wet, dry, 356, 256, fractions, 100), 0, 2, 256));
}

TEST_F (MixBlend, PrepareSizesTheBufferWithoutSpareRoom)
{
    EXPECT_EQ (mix.getMixBufferSize(), 512u);
    // A smaller block size must shrink the buffer as well, not just leave the larger one in place.
    mix.prepare (48000.0, 256);
    EXPECT_EQ (mix.getMixBufferSize(), 256u);
    mix.prepare (44100.0, 1024);
    EXPECT_EQ (mix.getMixBufferSize(), 1024u);
}

TEST_F (MixBlend, ResetEndsTheRampAndKeepsThePreparedRate)
{
    // Twice the fixture's rate, so a ramp of 0.1 s takes 9600 draws. If reset fell back to another
    // rate, the second ramp would have the wrong length.
    mix.prepare (96000.0, 512);
    mix.setValue (100.0f, false);
    blendInPlace (0, 100);

    mix.reset();
    // After 100 of 9600 draws the fraction was near 0.0104, so exactly 1 means that reset went
    // straight to the target.
    EXPECT_EQ (mix.convertedValue.load(), 1.0f);

    // A new ramp lasts 0.1 s at the prepared 96 kHz.
    mix.setValue (0.0f, false);
    const auto fractions = referenceFractions (100.0f, 0.0f, 9600, 9728);

    // 9728 samples are 19 blocks of 512, and the ramp reaches zero inside the last one, at draw
    // 9600.
    for (int start = 0; start < 9728; start += 512)
        ASSERT_TRUE (blockMatches (blendInPlace (start, 512), 0, referenceBlend (wet, dry, start, 512, fractions, start), 0, 2, 512))
            << "block at " << start;

    EXPECT_EQ (fractions[9599], 0.0f);
    EXPECT_GT (fractions[9598], 0.0f);
}

//==============================================================================
TEST_F (MixBlend, BlockLongerThanPreparedMatchesTheReferenceAndKeepsTheRampLength)
{
    mix.prepare (48000.0, 256);
    mix.setValue (100.0f, false);
    const auto fractions = referenceFractions (0.0f, 100.0f, 4800, 6000);

    // 1000 and 3800 samples in two blocks: the second crosses the ramp's end.
    EXPECT_TRUE (blockMatches (blendInPlace (0, 1000), 0, referenceBlend (wet, dry, 0, 1000, fractions, 0), 0, 2, 1000));
    // This block covers draws 1001 to 4900. It is many times the prepared 256 samples, and the
    // fraction reaches 1 at draw 4800, before the block is over.
    EXPECT_TRUE (blockMatches (blendInPlace (1000, 3900), 0, referenceBlend (wet, dry, 1000, 3900, fractions, 1000), 0, 2, 3900));
    EXPECT_EQ (mix.value.load(), 100.0f);
    // With the ramp finished, an oversized block must again be an exact copy of wet.
    EXPECT_TRUE (blockMatches (blendInPlace (4900, 1000), 0, wet, 4900, 2, 1000));

    mix.setValue (50.0f, true);
    // Repeats the oversized block with a constant fraction, which has no ramp to draw from.
    const std::vector<float> half (2000, 0.5f);
    EXPECT_TRUE (blockMatches (blendInPlace (0, 2000), 0, referenceBlend (wet, dry, 0, 2000, half, 0), 0, 2, 2000));
}

TEST (MixBlendUnprepared, UsesTheLastFractionWithoutAdvancingTheRamp)
{
    PercentArg<float> mix (0.0f, 100.0f, 50.0f, "Mix", "%");
    mix.setValue (25.0f, true);
    // Starts a ramp that the unprepared argument must leave alone: the blend stays at 25 %, and
    // the value read at the end is still 25.
    mix.setValue (75.0f, false);
    ASSERT_EQ (mix.getMixBufferSize(), 0u);

    auto wet = makeNoise (2, 600, 3u);
    auto dry = makeNoise (2, 600, 4u);
    juce::AudioBuffer<float> out (2, 600);

    // The output is a separate buffer here, unlike in blendInPlace, so the samples compared below
    // must have been written by process.
    mix.process (Block (wet), Block (dry), Block (out));

    const std::vector<float> quarter (600, 0.25f);
    EXPECT_TRUE (blockMatches (out, 0, referenceBlend (wet, dry, 0, 600, quarter, 0), 0, 2, 600));
    EXPECT_EQ (mix.value.load(), 25.0f);
}

} // namespace
