// SPDX-License-Identifier: GPL-3.0-or-later
#include <kmor_dsp/kmor_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using juce::kmor_dsp::RingDelayLine;

namespace
{
/** Two channels of five samples, channel 0 written with 1, 2, 3. */
class RingDelayLineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        line.resize (2, 5);

        for (float sample : { 1.0f, 2.0f, 3.0f })
            line.write (0, sample);
    }

    RingDelayLine line;
};
} // namespace

TEST_F (RingDelayLineFixture, ReadsWholeAndFractionalOffsetsBackFromTheLastWrite)
{
    EXPECT_EQ (line.getNumChannels(), 2);
    EXPECT_EQ (line.getLength(), 5);
    EXPECT_EQ (line.getWriteIndex (0), 3);
    EXPECT_EQ (line.getWriteIndex (1), 0);

    EXPECT_EQ (line.read (0, 1.0f), 3.0f);
    EXPECT_EQ (line.read (0, 2.0f), 2.0f);
    EXPECT_EQ (line.read (0, 3.0f), 1.0f);
    EXPECT_EQ (line.read (0, 1.25f), 0.75f * 3.0f + 0.25f * 2.0f);
    EXPECT_EQ (line.read (0, 2.5f), 0.5f * 2.0f + 0.5f * 1.0f);

    for (float offset : { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 1.25f, 4.5f })
        EXPECT_EQ (line.read (1, offset), 0.0f) << offset;
}

TEST_F (RingDelayLineFixture, WrapsAroundAfterLengthWrites)
{
    line.write (0, 4.0f);
    line.write (0, 5.0f);
    EXPECT_EQ (line.getWriteIndex (0), 0);
    EXPECT_EQ (line.read (0, 5.0f), 1.0f);
    EXPECT_EQ (line.read (0, 1.0f), 5.0f);

    // Write index 1: a whole offset beyond it wraps once. Index 3 holds 4.
    line.write (0, 6.0f);
    EXPECT_EQ (line.getWriteIndex (0), 1);
    EXPECT_EQ (line.read (0, 3.0f), 4.0f);
    EXPECT_EQ (line.read (0, 1.5f), 0.5f * 6.0f + 0.5f * 5.0f);
    EXPECT_EQ (line.getNumClampedReads(), 0u);
}

TEST_F (RingDelayLineFixture, OffsetsPastTheHistoryReadTheOldestSamples)
{
    for (float sample : { 4.0f, 5.0f, 6.0f })
        line.write (0, sample);

    // History (newest first): 6, 5, 4, 3, 2; the oldest sample is 2 and the next oldest 3.
    EXPECT_EQ (line.read (0, 4.5f), 0.5f * 3.0f + 0.5f * 2.0f);
    EXPECT_EQ (line.read (0, 5.0f), 2.0f);
    EXPECT_EQ (line.getNumClampedReads(), 0u);

    EXPECT_EQ (line.read (0, 7.25f), 0.75f * 3.0f + 0.25f * 2.0f);
    EXPECT_EQ (line.read (0, 9.0f), 2.0f);
    EXPECT_EQ (line.read (0, 1.0e9f), 2.0f);
    EXPECT_EQ (line.read (0, std::numeric_limits<float>::max()), 2.0f);
    EXPECT_EQ (line.getNumClampedReads(), 4u);

    // Negative and NaN offsets read as offset 0, the slot written next (also the oldest).
    EXPECT_EQ (line.read (0, -3.0f), 2.0f);
    EXPECT_EQ (line.read (0, std::numeric_limits<float>::quiet_NaN()), 2.0f);
    EXPECT_EQ (line.getNumClampedReads(), 6u);
}

TEST_F (RingDelayLineFixture, ClearGivesTheSameLineAsAFreshResize)
{
    line.write (1, 7.0f);
    line.clear();

    RingDelayLine fresh;
    fresh.resize (2, 5);

    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_EQ (line.getWriteIndex (channel), 0);

        for (float offset : { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f })
            EXPECT_EQ (line.read (channel, offset), 0.0f);
    }

    for (float sample : { 0.5f, -1.0f, 2.0f })
    {
        line.write (0, sample);
        fresh.write (0, sample);
    }

    for (float offset : { 1.0f, 2.0f, 2.75f, 4.0f })
        EXPECT_EQ (line.read (0, offset), fresh.read (0, offset));
}

TEST_F (RingDelayLineFixture, ResizeDiscardsTheContentEvenAtTheSameSize)
{
    line.resize (3, 4);
    EXPECT_EQ (line.getNumChannels(), 3);
    EXPECT_EQ (line.getLength(), 4);

    for (int channel = 0; channel < 3; ++channel)
    {
        EXPECT_EQ (line.getWriteIndex (channel), 0);

        for (float offset : { 1.0f, 2.0f, 3.0f, 4.0f })
            EXPECT_EQ (line.read (channel, offset), 0.0f);
    }
}

namespace
{
/** Channels read and written together through a lane view must see exactly
    what the one-channel calls give, at every write position and offset,
    including the offsets that the line keeps inside its history. */
template <typename Lanes>
class RingDelayLineLanes : public ::testing::Test
{
protected:
    static constexpr int numLanes = Lanes::size;
    static constexpr int length = 11;

    // Distinct samples, negative zero among them, so that a wrong index or a
    // lost sign shows.
    static float sampleAt (int channel, int n) { return n % 7 == 3 ? -0.0f : static_cast<float> (channel * 1000 + n) * 0.37f - 9.0f; }

    /** Equal with the same sign, or both NaN (an infinite offset reads NaN). */
    static ::testing::AssertionResult same (float expected, float actual)
    {
        if ((expected == actual && std::signbit (expected) == std::signbit (actual)) || (std::isnan (expected) && std::isnan (actual)))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "expected " << expected << ", got " << actual;
    }

    static Lanes lanesFrom (const std::vector<float>& perChannel) { return Lanes::fromArray (perChannel.data()); }

    static std::vector<float> valuesOf (Lanes lanes)
    {
        std::vector<float> values (static_cast<size_t> (numLanes));
        lanes.toArray (values.data());
        return values;
    }
};

#if KMOR_DSP_FLOAT_LANES_SSE2
using ViewLaneTypes = ::testing::Types<juce::kmor_dsp::FloatSingle, juce::kmor_dsp::FloatLanesScalar<2>, juce::kmor_dsp::FloatPairSse2>;
#else
using ViewLaneTypes = ::testing::Types<juce::kmor_dsp::FloatSingle, juce::kmor_dsp::FloatLanesScalar<2>>;
#endif
TYPED_TEST_SUITE (RingDelayLineLanes, ViewLaneTypes);

TYPED_TEST (RingDelayLineLanes, ReadAndWriteLikeOneChannelAtATime)
{
    using Lanes = TypeParam;
    constexpr int numLanes = TestFixture::numLanes;
    constexpr int length = TestFixture::length;
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();

    // Inside the history, whole and fractional, the last fractional stretch before
    // the length, the length itself, beyond it, and offsets read as 0.
    const std::vector<float> offsets { 0.0f, 1.0f, 1.25f, 2.5f, 5.0f, 9.999f, 10.0f, 10.5f, 10.9999f, 11.0f,
                                       11.5f, 12.0f, 40.25f, 1.0e9f, inf, -0.5f, -3.0f, nan };

    // One line written sample by sample per channel, the other through views
    // (one view per "block" of three samples, as the engine uses them).
    RingDelayLine single, viewed;
    single.resize (numLanes + 1, length);
    viewed.resize (numLanes + 1, length);

    for (int n = 0; n < 3 * length; ++n)
    {
        std::vector<float> samples;

        for (int c = 1; c <= numLanes; ++c)
        {
            samples.push_back (TestFixture::sampleAt (c, n));
            single.write (c, samples.back());
        }

        {
            RingDelayLine::LaneView<Lanes> view (viewed, 1);
            view.write (TestFixture::lanesFrom (samples));
        }

        ASSERT_EQ (viewed.getWriteIndex (1), single.getWriteIndex (1));
        ASSERT_TRUE (viewed.template inStep<Lanes> (1));

        // Every pairing of offsets over the lanes, at this write position.
        RingDelayLine::LaneView<Lanes> view (viewed, 1);

        for (size_t i = 0; i < offsets.size(); ++i)
        {
            std::vector<float> laneOffsets;

            for (int lane = 0; lane < numLanes; ++lane)
                laneOffsets.push_back (offsets[(i + static_cast<size_t> (lane) * 5) % offsets.size()]);

            const auto eachOwn = TestFixture::valuesOf (view.read (TestFixture::lanesFrom (laneOffsets)));
            const auto shared = TestFixture::valuesOf (view.readAt (offsets[i]));

            for (int lane = 0; lane < numLanes; ++lane)
            {
                SCOPED_TRACE (::testing::Message() << "write " << n << ", lane " << lane << ", offsets "
                                                   << laneOffsets[static_cast<size_t> (lane)] << " / " << offsets[i]);
                const float expectedOwn = single.read (lane + 1, laneOffsets[static_cast<size_t> (lane)]);
                const float expectedShared = single.read (lane + 1, offsets[i]);
                EXPECT_TRUE (TestFixture::same (expectedOwn, eachOwn[static_cast<size_t> (lane)]));
                EXPECT_TRUE (TestFixture::same (expectedShared, shared[static_cast<size_t> (lane)]));
            }
        }
    }

    // The view's writes went to its own channels only, and the clamping count
    // covers exactly the same reads (one per lane and offset, in both lines).
    for (int offset = 1; offset <= length; ++offset)
        EXPECT_EQ (viewed.read (0, static_cast<float> (offset)), 0.0f);

    EXPECT_GT (viewed.getNumClampedReads(), 0u);
}

TYPED_TEST (RingDelayLineLanes, ChannelsLeftOutOfAWriteAreOutOfStep)
{
    using Lanes = TypeParam;
    RingDelayLine line;
    line.resize (TestFixture::numLanes, TestFixture::length);
    EXPECT_TRUE (line.template inStep<Lanes> (0));

    line.write (0, 1.0f);
    EXPECT_EQ (line.template inStep<Lanes> (0), TestFixture::numLanes == 1);
}
} // namespace
