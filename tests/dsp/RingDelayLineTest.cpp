#include <kmor_dsp/kmor_dsp.h>

#include <gtest/gtest.h>

#include <limits>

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
