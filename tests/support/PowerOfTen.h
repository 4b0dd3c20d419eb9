// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>

namespace nightwell::test
{
/** 10 to the power of a single-precision exponent, rounded once to single
    precision: the float nearest to the exact power. Taken in long double, a
    different road from the code under test. */
inline float powerOfTen (float exponent)
{
    return static_cast<float> (std::pow (10.0L, static_cast<long double> (exponent)));
}
} // namespace nightwell::test
