// The lane types must give, in every lane, exactly the bits of the same scalar
// operation: the engine's output is compared sample for sample with plain
// single-precision arithmetic. Both implementations are checked, so that the
// portable one used on other targets is as trustworthy as the one used here.

#include <kmor_dsp/kmor_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using juce::kmor_dsp::FloatLanesScalar;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Signed zeros, denormals, the largest finite values, infinities and NaN next to
// everyday values: the cases where a lane-wise shortcut would show.
const std::vector<float> specialValues { 0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 3.3333333f, -2.75f, 1.0e-40f, -1.0e-40f,
                                         std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                                         1.0e30f, 16777217.0f, 4080.25f, inf, -inf, nan };

// The bytes are copied out because == treats 0.0f and -0.0f as equal, while their bits differ:
// 0x00000000 against 0x80000000. Copying with memcpy reads them without breaking the aliasing
// rules.
std::uint32_t bitsOf (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

/** Same bits, or both NaN (a NaN's payload is of no interest to the engine). */
::testing::AssertionResult sameFloat (float expected, float actual)
{
    // The bit test comes first and settles ordinary values, infinities and signed zeros. A NaN
    // never equals itself, so it needs the second test, which accepts a NaN with a different sign
    // or payload.
    if (bitsOf (expected) == bitsOf (actual) || (std::isnan (expected) && std::isnan (actual)))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "expected " << expected << " (0x" << std::hex << bitsOf (expected)
                                         << "), got " << actual << " (0x" << bitsOf (actual) << ")";
}

// The vector is sized from Lanes::size, so callers must not index past lane 0 for a one-lane type.
template <typename Lanes>
std::vector<float> lanesOf (Lanes lanes)
{
    std::vector<float> values (static_cast<size_t> (Lanes::size));
    lanes.toArray (values.data());
    return values;
}

/** The lanes of a value pair: (a, b) for two lanes, a for one. */
template <typename Lanes>
Lanes makeLanes (float a, float b)
{
    // Two values are handed over whatever the lane count, which lets one test body serve every
    // lane type.
    const float values[] { a, b };
    return Lanes::fromArray (values);
}

// The fixture is empty; it only carries the lane type into each typed test as TypeParam.
template <typename Lanes>
class FloatLanesTest : public ::testing::Test
{
};

#if KMOR_DSP_FLOAT_LANES_SSE2
using LaneTypes = ::testing::Types<FloatLanesScalar<1>, FloatLanesScalar<2>, juce::kmor_dsp::FloatPairSse2>;
#else
using LaneTypes = ::testing::Types<FloatLanesScalar<1>, FloatLanesScalar<2>>;
#endif
// The portable types are in both lists, so they are tested even where the SSE2 pair is in use. The
// pair joins only when the library's macro enables it.
TYPED_TEST_SUITE (FloatLanesTest, LaneTypes);

TYPED_TEST (FloatLanesTest, ArithmeticGivesTheScalarBitsInEveryLane)
{
    using Lanes = TypeParam;
    const auto n = specialValues.size();

    // With 17 values this visits 289 index pairs. For i = 2, j = 3, lane 0 gets (1, -1) and lane 1
    // gets (-1, 3.3333333). For a fixed j, the index (i + j) % n still takes each position once,
    // so lane 1 also meets every pairing.
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
        {
            // Lane 0 gets (x, y), lane 1 a different pairing, so lanes cannot mix unseen.
            const float x[] { specialValues[i], specialValues[j] };
            const float y[] { specialValues[j], specialValues[(i + j) % n] };
            const auto a = makeLanes<Lanes> (x[0], x[1]);
            const auto b = makeLanes<Lanes> (y[0], y[1]);

            const auto sum = lanesOf (a + b);
            const auto difference = lanesOf (a - b);
            const auto product = lanesOf (a * b);
            const auto quotient = lanesOf (a / b);
            // The sign must go even for zero: -0.0f has to become +0.0f, which the bit comparison
            // tells apart.
            const auto magnitude = lanesOf (abs (a));

            for (size_t lane = 0; lane < static_cast<size_t> (Lanes::size); ++lane)
            {
                SCOPED_TRACE (::testing::Message() << "lane " << lane << ": " << x[lane] << ", " << y[lane]);
                EXPECT_TRUE (sameFloat (x[lane] + y[lane], sum[lane]));
                EXPECT_TRUE (sameFloat (x[lane] - y[lane], difference[lane]));
                EXPECT_TRUE (sameFloat (x[lane] * y[lane], product[lane]));
                EXPECT_TRUE (sameFloat (x[lane] / y[lane], quotient[lane]));
                EXPECT_TRUE (sameFloat (std::abs (x[lane]), magnitude[lane]));
            }
        }
}

TYPED_TEST (FloatLanesTest, ComparisonsSelectAndMaskingFollowTheScalarRules)
{
    using Lanes = TypeParam;
    const auto n = specialValues.size();
    // The picks differ per lane as well as per outcome, so a swapped lane is as visible as a wrong
    // choice. The -0.0f in the second lane shows whether select passes the bits through, since
    // adding a zero to it could turn it into +0.0f.
    const auto whenTrue = makeLanes<Lanes> (10.0f, 20.0f);
    const auto whenFalse = makeLanes<Lanes> (-10.0f, -0.0f);
    const float trueValues[] { 10.0f, 20.0f };
    const float falseValues[] { -10.0f, -0.0f };

    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
        {
            const float x[] { specialValues[i], specialValues[j] };
            // The factor 7 shares no divisor with the 17 values, so lane 1 also runs through every
            // pairing. For i = 2, j = 3, lane 0 compares 1 with -1 and lane 1 compares -1 with 0,
            // so a > b gives a mixed mask: set, then clear.
            const float y[] { specialValues[j], specialValues[(i * 7 + j) % n] };
            const auto a = makeLanes<Lanes> (x[0], x[1]);
            const auto b = makeLanes<Lanes> (y[0], y[1]);

            // Each mask is held against a plain float rule evaluated per lane, through all the
            // ways a mask can be used: select, onlyWhere, count, any and all.
            const auto checkMask = [&] (auto mask, auto scalarRule, const char* name)
            {
                const auto picked = lanesOf (select (mask, whenTrue, whenFalse));
                // Cleared lanes must hold +0.0f exactly, and set lanes must keep the bits of a,
                // including a negative zero.
                const auto kept = lanesOf (onlyWhere (mask, a));
                int expectedCount = 0;

                for (size_t lane = 0; lane < static_cast<size_t> (Lanes::size); ++lane)
                {
                    SCOPED_TRACE (::testing::Message() << name << ", lane " << lane << ": " << x[lane] << ", " << y[lane]);
                    const bool expected = scalarRule (x[lane], y[lane]);
                    expectedCount += expected ? 1 : 0;
                    EXPECT_TRUE (sameFloat (expected ? trueValues[lane] : falseValues[lane], picked[lane]));
                    EXPECT_TRUE (sameFloat (expected ? x[lane] : 0.0f, kept[lane]));
                }

                // The three summaries must agree with the lanes just counted. With one set lane
                // out of two, count is 1, any is true and all is false; with a single lane, any
                // and all coincide.
                EXPECT_EQ (mask.count(), expectedCount) << name;
                EXPECT_EQ (mask.any(), expectedCount > 0) << name;
                EXPECT_EQ (mask.all(), expectedCount == Lanes::size) << name;
            };

            // A NaN on either side makes >, <= and == false and != true, so <= can't be built by
            // negating >.
            checkMask (a > b, [] (float p, float q) { return p > q; }, ">");
            checkMask (a <= b, [] (float p, float q) { return p <= q; }, "<=");
            checkMask (a == b, [] (float p, float q) { return p == q; }, "==");
            checkMask (a != b, [] (float p, float q) { return p != q; }, "!=");
            // No pair satisfies both rules, so this mask must be empty. The union below is full
            // except where a NaN takes part.
            checkMask ((a > b) & (a <= b), [] (float, float) { return false; }, "> and <=");
            checkMask ((a > b) | (a <= b), [] (float p, float q) { return p > q || p <= q; }, "> or <=");
            // The argument order matters: the first mask is kept and the second removed, which
            // leaves "less than". Swapped, the result would be empty, because equal values also
            // satisfy <=.
            checkMask (andNot (a <= b, a == b), [] (float p, float q) { return p <= q && ! (p == q); }, "<= and not ==");
        }
}

TYPED_TEST (FloatLanesTest, TruncationMatchesTheIntegerConversionAndMarksWhatIsOutOfRange)
{
    using Lanes = TypeParam;
    const std::vector<float> values { 0.0f, -0.0f, 0.5f, 1.0f, 1.9999999f, 4080.25f, 31200.9f, -7.5f,
                                      123456.7f, 8388607.5f, 1.0e9f, -2147483520.0f,
                                      // No int holds these: they convert to the lowest int.
                                      2147483648.0f, -2147483904.0f, 1.0e30f, inf, -inf, nan };
    constexpr int outOfRange = std::numeric_limits<int>::min();

    for (size_t i = 0; i < values.size(); ++i)
    {
        // The offset of 5 puts different kinds side by side: at i = 7, lane 0 holds -7.5 and lane
        // 1 holds 2147483648, so one lane converts while the other is marked out of range.
        const float x[] { values[i], values[(i + 5) % values.size()] };
        // No value in the table truncates to -1, so a lane that truncate leaves unwritten fails
        // the comparison.
        int wholeParts[2] { -1, -1 };
        const auto whole = lanesOf (makeLanes<Lanes> (x[0], x[1]).truncate (wholeParts));

        for (size_t lane = 0; lane < static_cast<size_t> (Lanes::size); ++lane)
        {
            SCOPED_TRACE (x[lane]);
            // The bounds are exclusive. -2147483904 is the next float below -2147483648, so the
            // lowest int itself still counts as representable, and NaN fails both tests. The cast
            // below must stay behind this check, because converting an out-of-range float is
            // undefined in C++.
            const bool representable = x[lane] > -2147483904.0f && x[lane] < 2147483648.0f;
            const int expected = representable ? static_cast<int> (x[lane]) : outOfRange;
            EXPECT_EQ (wholeParts[lane], expected);
            // The returned lanes are the integers turned back into floats, so -7.5 gives -7 and
            // -0.0f gives +0.0f, its sign lost on the way through int.
            EXPECT_TRUE (sameFloat (static_cast<float> (expected), whole[lane]));
        }
    }
}

TYPED_TEST (FloatLanesTest, SignBitsAreSeenInAnyLane)
{
    using Lanes = TypeParam;

    for (float x : specialValues)
        for (float y : specialValues)
        {
            // The sign bit counts even where the value is not below zero, as with -0.0f. A
            // one-lane type ignores y.
            const bool expected = std::signbit (x) || (Lanes::size > 1 && std::signbit (y));
            EXPECT_EQ (makeLanes<Lanes> (x, y).anySignBit(), expected) << x << ", " << y;
        }
}

TYPED_TEST (FloatLanesTest, BroadcastAndArraysRoundTrip)
{
    using Lanes = TypeParam;

    for (float value : specialValues)
        for (float lane : lanesOf (Lanes (value)))
            EXPECT_TRUE (sameFloat (value, lane));

    const auto pair = lanesOf (makeLanes<Lanes> (-0.0f, nan));
    EXPECT_TRUE (sameFloat (-0.0f, pair[0]));

    // The vector has a second element only for two-lane types, so this guard keeps the index
    // within bounds.
    if (Lanes::size > 1)
    {
        EXPECT_TRUE (std::isnan (pair[1]));
    }
}
} // namespace
