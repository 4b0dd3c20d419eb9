// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <optional>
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

std::uint32_t bitsOf (float value)
{
    std::uint32_t bits;
    // Copying the bytes is the defined way to read a float's representation. It tells -0.0f
    // (0x80000000) from 0.0f (0x00000000), which compare equal as floats.
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

/** Same bits, or both NaN (a NaN's payload is of no interest to the engine). */
::testing::AssertionResult sameFloat (float expected, float actual)
{
    // A plain == would be wrong in two ways: it would accept +0 for -0, and it would reject a NaN
    // result even where NaN is expected.
    if (bitsOf (expected) == bitsOf (actual) || (std::isnan (expected) && std::isnan (actual)))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "expected " << expected << " (0x" << std::hex << bitsOf (expected)
                                         << "), got " << actual << " (0x" << bitsOf (actual) << ")";
}

// The result has Lanes::size elements, so a one-lane type yields a single value. Callers that
// index it must stop at Lanes::size, even though their input arrays hold two values.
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
    // Both values are in the array whatever the width, so a two-lane load has two floats to read.
    // A one-lane type takes a, and b goes unused.
    const float values[] { a, b };
    return Lanes::fromArray (values);
}

// The fixture holds no state; it is a template because the typed suite instantiates the tests once
// for each entry of LaneTypes.
template <typename Lanes>
class FloatLanesTest : public ::testing::Test
{
};

#if KMOR_DSP_FLOAT_LANES_SSE2
using LaneTypes = ::testing::Types<FloatLanesScalar<1>, FloatLanesScalar<2>, juce::kmor_dsp::FloatPairSse2>;
#elif KMOR_DSP_FLOAT_LANES_NEON
using LaneTypes = ::testing::Types<FloatLanesScalar<1>, FloatLanesScalar<2>, juce::kmor_dsp::FloatPairNeon>;
#else
using LaneTypes = ::testing::Types<FloatLanesScalar<1>, FloatLanesScalar<2>>;
#endif
TYPED_TEST_SUITE (FloatLanesTest, LaneTypes);

TYPED_TEST (FloatLanesTest, ArithmeticGivesTheScalarBitsInEveryLane)
{
    using Lanes = TypeParam;
    const auto n = specialValues.size();

    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
        {
            // Lane 0 gets (x, y), lane 1 a different pairing, so lanes cannot mix unseen.
            const float x[] { specialValues[i], specialValues[j] };
            // For i = 1, j = 2, lane 0 gets (-0, 1) and lane 1 gets (1, -1). For a fixed j the
            // index (i + j) % n passes through all n values as i runs, so lane 1 also meets every
            // ordered pair, not just lane 0.
            const float y[] { specialValues[j], specialValues[(i + j) % n] };
            const auto a = makeLanes<Lanes> (x[0], x[1]);
            const auto b = makeLanes<Lanes> (y[0], y[1]);

            const auto sum = lanesOf (a + b);
            const auto difference = lanesOf (a - b);
            const auto product = lanesOf (a * b);
            // Zero and infinite divisors are among the pairs, so 1 / 0 has to give infinity and 0
            // / 0 NaN in the lane just as in the scalar division.
            const auto quotient = lanesOf (a / b);
            const auto magnitude = lanesOf (abs (a));

            // The bound is the lane count, not 2: x and y hold two values, but the result vectors
            // hold one for a one-lane type.
            for (size_t lane = 0; lane < static_cast<size_t> (Lanes::size); ++lane)
            {
                SCOPED_TRACE (::testing::Message() << "lane " << lane << ": " << x[lane] << ", " << y[lane]);
                EXPECT_TRUE (sameFloat (x[lane] + y[lane], sum[lane]));
                EXPECT_TRUE (sameFloat (x[lane] - y[lane], difference[lane]));
                EXPECT_TRUE (sameFloat (x[lane] * y[lane], product[lane]));
                EXPECT_TRUE (sameFloat (x[lane] / y[lane], quotient[lane]));
                // -0 must become +0 here. An absolute value built as "negate if below zero" would
                // leave -0 alone, because -0 < 0 is false, and sameFloat would report the sign.
                EXPECT_TRUE (sameFloat (std::abs (x[lane]), magnitude[lane]));
            }
        }
}

TYPED_TEST (FloatLanesTest, ComparisonsSelectAndMaskingFollowTheScalarRules)
{
    using Lanes = TypeParam;
    const auto n = specialValues.size();
    const auto whenTrue = makeLanes<Lanes> (10.0f, 20.0f);
    // The -0 in lane 1 makes select prove that it carries the bits over: a selection that added a
    // masked-out +0 would turn it into +0.
    const auto whenFalse = makeLanes<Lanes> (-10.0f, -0.0f);
    const float trueValues[] { 10.0f, 20.0f };
    const float falseValues[] { -10.0f, -0.0f };

    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
        {
            const float x[] { specialValues[i], specialValues[j] };
            // 7 shares no factor with the 17 special values, so lane 1 again meets every ordered
            // pair. For i = 1, j = 2 the index is 9, and lane 1 compares 1 with the largest float.
            const float y[] { specialValues[j], specialValues[(i * 7 + j) % n] };
            const auto a = makeLanes<Lanes> (x[0], x[1]);
            const auto b = makeLanes<Lanes> (y[0], y[1]);

            // Checks one mask in full: through select, through onlyWhere and through its summary
            // methods. scalarRule is the same comparison on plain floats and decides, lane by
            // lane, what the mask should hold.
            const auto checkMask = [&] (auto mask, auto scalarRule, const char* name) {
                const auto picked = lanesOf (select (mask, whenTrue, whenFalse));
                const auto kept = lanesOf (onlyWhere (mask, a));
                int expectedCount = 0;

                for (size_t lane = 0; lane < static_cast<size_t> (Lanes::size); ++lane)
                {
                    SCOPED_TRACE (::testing::Message() << name << ", lane " << lane << ": " << x[lane] << ", " << y[lane]);
                    const bool expected = scalarRule (x[lane], y[lane]);
                    expectedCount += expected ? 1 : 0;
                    EXPECT_TRUE (sameFloat (expected ? trueValues[lane] : falseValues[lane], picked[lane]));
                    // A lane that is masked out must be +0. Multiplying by 0 instead of masking
                    // would give -0 for negative values and NaN for infinities.
                    EXPECT_TRUE (sameFloat (expected ? x[lane] : 0.0f, kept[lane]));
                }

                // With two lanes the count can be 1, where any() is true and all() is false. With
                // one lane any() and all() have to agree.
                EXPECT_EQ (mask.count(), expectedCount) << name;
                EXPECT_EQ (mask.any(), expectedCount > 0) << name;
                EXPECT_EQ (mask.all(), expectedCount == Lanes::size) << name;
            };

            checkMask (
                a > b, [] (float p, float q) { return p > q; }, ">");
            checkMask (
                a <= b, [] (float p, float q) { return p <= q; }, "<=");
            checkMask (
                a == b, [] (float p, float q) { return p == q; }, "==");
            // NaN differs from everything, itself included, so != must be true and == false for a
            // (NaN, NaN) lane.
            checkMask (
                a != b, [] (float p, float q) { return p != q; }, "!=");
            checkMask ((a > b) & (a <= b), [] (float, float) { return false; }, "> and <=");
            // This is not simply true everywhere: when either operand is NaN, neither comparison
            // holds and the combined mask must be clear.
            checkMask ((a > b) | (a <= b), [] (float p, float q) { return p > q || p <= q; }, "> or <=");
            // andNot keeps the first mask where the second is clear, so this amounts to p < q. The
            // argument order matters: swapped, it would mean "equal but not <=", which no pair
            // satisfies.
            checkMask (
                andNot (a <= b, a == b), [] (float p, float q) { return p <= q && ! (p == q); }, "<= and not ==");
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
        // The offset of 5 puts different kinds of value side by side. For i = 7, lane 0 converts
        // -7.5 while lane 1 gets 2147483648, so an out-of-range lane must not disturb its
        // neighbour.
        const float x[] { values[i], values[(i + 5) % values.size()] };
        // None of the values truncates to -1, so a lane that truncate fails to write is noticed.
        int wholeParts[2] { -1, -1 };
        const auto whole = lanesOf (makeLanes<Lanes> (x[0], x[1]).truncate (wholeParts));

        for (size_t lane = 0; lane < static_cast<size_t> (Lanes::size); ++lane)
        {
            SCOPED_TRACE (x[lane]);
            // -2147483904 is the next float below -2^31, so the strict comparison still admits
            // -2^31 itself. The upper bound is 2^31, one more than the largest int. NaN fails both
            // comparisons and counts as out of range.
            const bool representable = x[lane] > -2147483904.0f && x[lane] < 2147483648.0f;
            // The cast has to stay behind the check, since converting an out-of-range float to int
            // is undefined in C++.
            const int expected = representable ? static_cast<int> (x[lane]) : outOfRange;
            EXPECT_EQ (wholeParts[lane], expected);
            // The whole part is compared as the int converted back to float, so -0.0f and -0
            // fractions must come out as +0, and out-of-range lanes as -2147483648.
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
            // signbit is true for -0, which a comparison with zero would miss. The second value
            // counts for two-lane types only, as a one-lane type does not hold it.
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

    // A one-lane type gives a vector of one element, so pair[1] must not be read for it.
    if (Lanes::size > 1)
    {
        EXPECT_TRUE (std::isnan (pair[1]));
    }
}
/** The engine's own expressions, evaluated by a lane type and by the scalar
    twin of the same width on the same values: the slope budget with its pole,
    a completion's span and direction, the partial step, and a read's blend. */
template <typename Lanes>
std::vector<float> engineExpressions (float lag, float delay, float depth, float threshold, float value, float other)
{
    using Mask = typename Lanes::Mask;
    const Lanes zero (0.0f), one (1.0f), minimum (0.00059711165f);
    const auto d = Lanes (delay);
    const auto D = Lanes (depth) + d;
    const auto K = Lanes (4.0f) - D;
    // The second lane takes other as its lag, so the two lanes work on different numbers. With the
    // defaults, D = 8880, K = -8876 and, for lag 4713, X = 8793; at lag 4796 K + X is zero and the
    // division hits the pole.
    const auto X = makeLanes<Lanes> (lag, other) + d;
    // The grouping is part of what is tested: float sums and products round at each operation, so
    // regrouping them could change the last bits. For the everyday case lane 0 comes to about
    // 0.0354.
    const auto budget = (X / ((K + X) * K) + ((Lanes (threshold) / D) * X) * minimum) + minimum;
    const auto a = makeLanes<Lanes> (value, other);
    const auto b = makeLanes<Lanes> (other, value);
    const auto span = abs (b - a);
    const Mask active = (budget > zero) & (X > one);
    // A lane completes if it is active and its span does not exceed the budget. A NaN span
    // compares false with the budget, so an active lane holding one counts as completing.
    const Mask completes = andNot (active, span > budget);
    const auto up = select (a > b, zero, one);
    const auto step = select (active, select (up != zero, a + budget, a - budget), a);
    // The division is carried out in all lanes and masked afterwards. Where value and other are
    // equal the span is 0 and the quotient infinite, and onlyWhere has to replace it with 0. In
    // the everyday case lane 0 does not complete, so it loses 0.0354 / 0.375, about 0.094.
    const auto left = (budget - onlyWhere (completes, span)) - onlyWhere (andNot (active, completes), budget / span);
    int wholeParts[2];
    const auto fraction = a - a.truncate (wholeParts);
    // A zero fraction takes a directly, because 0 * b would be NaN for an infinite b. For a =
    // 0.25, b = -0.125 the blend is 0.75 * 0.25 - 0.25 * 0.125 = 0.15625.
    const auto blend = select (fraction == zero, a, (one - fraction) * a + fraction * b);

    std::vector<float> results;
    // Results are stored expression by expression, lanes together. With two lanes, a reported
    // result 9 is therefore lane 1 of left.
    for (const auto& lanes : { budget, span, up, step, left, fraction, blend })
        for (float x : lanesOf (lanes))
            results.push_back (x);
    return results;
}

TYPED_TEST (FloatLanesTest, EngineExpressionsGiveTheScalarTwinsBitsAtTheEdges)
{
    using Lanes = TypeParam;
    using Twin = FloatLanesScalar<Lanes::size>;
    constexpr float denormal = 1.0e-40f;

    struct Case
    {
        const char* name;
        float lag, delay, depth, threshold, value, other;
    };

    // The defaults at 48 kHz (Delay 4080, Depth 4800 samples, pole at lag 4796),
    // and the edges around them.
    // Held in a vector, so that the compiler cannot fold the expressions at
    // compile time, where no denormals are flushed.
    const std::vector<Case> cases {
        { "everyday", 4713.0f, 4080.0f, 4800.0f, 38.61f, 0.25f, -0.125f },
        { "on the pole", 4796.0f, 4080.0f, 4800.0f, 38.61f, 0.25f, -0.125f },
        { "just below the pole", 4795.99951f, 4080.0f, 4800.0f, 38.61f, 0.25f, -0.125f },
        { "past the pole", 4797.0f, 4080.0f, 4800.0f, 38.61f, 0.25f, -0.125f },
        { "fractional delay", 3.5f, 4080.25f, 4800.0f, 0.6f, 1.0f, 1.0f },
        { "ties: 2^24 + 1 rounds to even", 16777216.0f, 1.0f, 4800.0f, 254.0f, 16777216.0f, 1.0f },
        { "ties: halves", 0.5f, 2.5f, 3.5f, 0.5f, 2.5f, -2.5f },
        { "denormal values", 2.0f, 48.0f, 144.0f, 0.6f, denormal, -denormal },
        { "denormal difference", 2.0f, 48.0f, 144.0f, 0.6f, 1.0e-38f, 1.1e-38f },
        { "signed zeros", 1.0f, 48.0f, 144.0f, 0.6f, -0.0f, 0.0f },
        { "infinite values", 2.0f, 48.0f, 144.0f, 0.6f, inf, -inf },
        { "NaN value", 2.0f, 48.0f, 144.0f, 0.6f, nan, 1.0f },
        { "NaN lag", nan, 4080.0f, 4800.0f, 38.61f, 0.5f, 0.25f },
        { "infinite threshold", 10.0f, 48.0f, 144.0f, inf, 0.5f, 0.25f },
        { "largest floats", 10.0f, 48.0f, 144.0f, 0.6f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max() },
    };

    for (const bool flushed : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (::testing::Message() << c.name << (flushed ? ", denormals flushed" : ", denormals kept"));
            std::vector<float> expected, actual;
            {
                // The processor runs the engine this way; both twins see the same mode.
                std::optional<juce::ScopedNoDenormals> noDenormals;
                // The optional builds the guard for the flushed pass alone, and the end of the
                // block restores the previous mode before the results are compared.
                if (flushed)
                    noDenormals.emplace();

                expected = engineExpressions<Twin> (c.lag, c.delay, c.depth, c.threshold, c.value, c.other);
                actual = engineExpressions<Lanes> (c.lag, c.delay, c.depth, c.threshold, c.value, c.other);
            }

            // The loop below indexes both vectors by the length of the first, so a difference in
            // length has to stop the test here.
            ASSERT_EQ (expected.size(), actual.size());
            for (size_t i = 0; i < expected.size(); ++i)
                EXPECT_TRUE (sameFloat (expected[i], actual[i])) << "result " << i;
        }
}
} // namespace
