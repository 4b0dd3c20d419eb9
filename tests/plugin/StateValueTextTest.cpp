// SPDX-License-Identifier: GPL-3.0-or-later
// Texts of a restored document that would otherwise overflow the framework's
// number readers: exponents with many digits and the flag's integer.

#include "StateValueText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using nightwell::StateValueText;

TEST (StateValueText, LongExponentsAreShortenedAndReadAsTheSameNumber)
{
    const auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* text;
        const char* limited;
        double value; // what the framework reads, for the limited text as for the original
    };

    const Case cases[] = {
        // Untouched: the framework reads them safely.
        { "55.0", "55.0", 55.0 },
        { " -6.5e2", " -6.5e2", -650.0 },
        { "1e38", "1e38", 1.0e38 },
        { "1E-0007", "1E-0007", 1.0e-7 },
        { "2e00000000000000000000003", "2e00000000000000000000003", 2000.0 },
        { "abc", "abc", 0.0 },
        { "e33333333333", "e33333333333", 0.0 },
        { "inf", "inf", inf },
        // Shortened, and still the same infinity or zero.
        { "60e333333333333333333333333n", "60e9999n", inf },
        { "60e12345", "60e9999", inf },
        { "-1.5E+12345678901", "-1.5E+9999", -inf },
        { "7.e-99999999999", "7.e-9999", 0.0 },
        { "+.5e99999", "+.5e9999", inf },
        // The framework reads zero with a huge exponent as infinity, with five
        // exponent digits as with four.
        { "0e99999", "0e9999", inf },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto limited = StateValueText::limitExponentDigits (c.text);
        EXPECT_EQ (limited, c.limited);
        EXPECT_EQ (limited.getDoubleValue(), c.value);
    }
}

TEST (StateValueText, FlagReadsAsTheFrameworkDoesWithoutOverflow)
{
    struct Case
    {
        juce::var value;
        bool expected;
    };

    const Case cases[] = {
        { "1", true },
        { "0", false },
        { "", false },
        { " 7 ", true },
        { "-1", true },
        { "true", true },
        { " YES ", true },
        { "no", false },
        { "abc", false },
        { "0.5", false },        // the leading integer is 0
        { "4294967296", false }, // 2^32 wraps to 0 in the framework's arithmetic
        { "-2147483648", true },
        { "99999999999999999999", true },
        { 1, true },
        { 0.0, false },
        { true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value.toString());
        EXPECT_EQ (StateValueText::readFlag (c.value), c.expected);
    }
}
