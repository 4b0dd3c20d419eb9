// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
 #include <emmintrin.h>
 #define KMOR_DSP_FLOAT_LANES_SSE2 1
#else
 #define KMOR_DSP_FLOAT_LANES_SSE2 0
#endif

#if defined(__aarch64__) || defined(_M_ARM64)
 #include <arm_neon.h>
 #define KMOR_DSP_FLOAT_LANES_NEON 1
#else
 #define KMOR_DSP_FLOAT_LANES_NEON 0
#endif

namespace juce::kmor_dsp
{

/*  Single-precision lanes worked on together, so that the engine runs several
    channels' dependency chains in one instruction stream, without branching on
    any one channel's data.

    Every operation is the plain IEEE single-precision operation in each lane,
    with no reassociation and no fused multiply-add, so a lane's result is bit
    for bit what the same scalar expression gives. Comparisons give a mask per
    lane (false for NaN, as in scalar code); select picks lanes by a mask.

    Three implementations with the same interface: plain floats, portable to
    any target and always compiled, so that each vector twin is tested against
    them on its own machine; SSE2 registers, which every x86-64 target has; and
    NEON registers, which every aarch64 target has.
*/

namespace detail
{
/** Result whose lane i is operation (a.lane[i], b.lane[i]). */
template <typename Result, typename Operand, typename Operation>
Result lanewise (const Operand& a, const Operand& b, Operation operation) noexcept
{
    Result result {};
    for (size_t i = 0; i < sizeof (result.lane) / sizeof (result.lane[0]); ++i)
        result.lane[i] = operation (a.lane[i], b.lane[i]);
    return result;
}
} // namespace detail

/** numLanes plain floats. */
template <int numLanes>
struct FloatLanesScalar
{
    static constexpr int size = numLanes;

    struct Mask
    {
        bool lane[numLanes];

        friend Mask operator& (Mask a, Mask b) noexcept
        {
            return detail::lanewise<Mask> (a, b, [] (bool x, bool y) { return x && y; });
        }
        friend Mask operator| (Mask a, Mask b) noexcept
        {
            return detail::lanewise<Mask> (a, b, [] (bool x, bool y) { return x || y; });
        }
        /** a & ! b, in one step. */
        friend Mask andNot (Mask a, Mask b) noexcept
        {
            return detail::lanewise<Mask> (a, b, [] (bool x, bool y) { return x && ! y; });
        }
        /** Per lane: whenTrue where mask is set, whenFalse elsewhere. */
        friend Mask select (Mask mask, Mask whenTrue, Mask whenFalse) noexcept
        {
            Mask result;
            for (int i = 0; i < numLanes; ++i)
                result.lane[i] = mask.lane[i] ? whenTrue.lane[i] : whenFalse.lane[i];
            return result;
        }

        /** Number of lanes set. */
        int count() const noexcept
        {
            int n = 0;
            for (int i = 0; i < numLanes; ++i)
                n += lane[i] ? 1 : 0;
            return n;
        }

        bool any() const noexcept { return count() != 0; }
        bool all() const noexcept { return count() == numLanes; }
    };

    float lane[numLanes];

    FloatLanesScalar() noexcept : lane {} {}

    explicit FloatLanesScalar (float all) noexcept
    {
        for (int i = 0; i < numLanes; ++i)
            lane[i] = all;
    }

    static FloatLanesScalar fromArray (const float* values) noexcept
    {
        FloatLanesScalar result;
        for (int i = 0; i < numLanes; ++i)
            result.lane[i] = values[i];
        return result;
    }

    void toArray (float* values) const noexcept
    {
        for (int i = 0; i < numLanes; ++i)
            values[i] = lane[i];
    }

    /** Per lane the value rounded toward zero, as floats, and as ints in
        wholeParts. A lane outside the range of int, or NaN, gives INT_MIN in
        wholeParts (as the x86 conversion does). */
    FloatLanesScalar truncate (int* wholeParts) const noexcept
    {
        FloatLanesScalar result;
        for (int i = 0; i < numLanes; ++i)
        {
            const bool inRange = lane[i] >= -2147483648.0f && lane[i] < 2147483648.0f;
            wholeParts[i] = inRange ? static_cast<int> (lane[i]) : std::numeric_limits<int>::min();
            result.lane[i] = static_cast<float> (wholeParts[i]);
        }
        return result;
    }

    /** True when any lane has its sign bit set (negative numbers, -0, some NaNs). */
    bool anySignBit() const noexcept
    {
        for (int i = 0; i < numLanes; ++i)
            if (std::signbit (lane[i]))
                return true;
        return false;
    }

    friend FloatLanesScalar operator+ (FloatLanesScalar a, FloatLanesScalar b) noexcept
    {
        return detail::lanewise<FloatLanesScalar> (a, b, [] (float x, float y) { return x + y; });
    }
    friend FloatLanesScalar operator- (FloatLanesScalar a, FloatLanesScalar b) noexcept
    {
        return detail::lanewise<FloatLanesScalar> (a, b, [] (float x, float y) { return x - y; });
    }
    friend FloatLanesScalar operator* (FloatLanesScalar a, FloatLanesScalar b) noexcept
    {
        return detail::lanewise<FloatLanesScalar> (a, b, [] (float x, float y) { return x * y; });
    }
    friend FloatLanesScalar operator/ (FloatLanesScalar a, FloatLanesScalar b) noexcept
    {
        return detail::lanewise<FloatLanesScalar> (a, b, [] (float x, float y) { return x / y; });
    }

    friend Mask operator> (FloatLanesScalar a, FloatLanesScalar b) noexcept
    {
        return detail::lanewise<Mask> (a, b, [] (float x, float y) { return x > y; });
    }
    friend Mask operator<= (FloatLanesScalar a, FloatLanesScalar b) noexcept
    {
        return detail::lanewise<Mask> (a, b, [] (float x, float y) { return x <= y; });
    }
    friend Mask operator== (FloatLanesScalar a, FloatLanesScalar b) noexcept
    {
        return detail::lanewise<Mask> (a, b, [] (float x, float y) { return x == y; });
    }
    friend Mask operator!= (FloatLanesScalar a, FloatLanesScalar b) noexcept
    {
        return detail::lanewise<Mask> (a, b, [] (float x, float y) { return x != y; });
    }

    /** Clears the sign bit, as std::abs does. */
    friend FloatLanesScalar abs (FloatLanesScalar a) noexcept
    {
        FloatLanesScalar result;
        for (int i = 0; i < numLanes; ++i)
            result.lane[i] = std::abs (a.lane[i]);
        return result;
    }

    /** Per lane: value where the mask is set, +0 elsewhere. Adding or
        subtracting the result leaves unmasked lanes exactly as they were, as
        long as they cannot be -0 for an addition. */
    friend FloatLanesScalar onlyWhere (Mask mask, FloatLanesScalar value) noexcept
    {
        FloatLanesScalar result;
        for (int i = 0; i < numLanes; ++i)
            result.lane[i] = mask.lane[i] ? value.lane[i] : 0.0f;
        return result;
    }

    /** Per lane: whenTrue where the mask is set, whenFalse elsewhere. */
    friend FloatLanesScalar select (Mask mask, FloatLanesScalar whenTrue, FloatLanesScalar whenFalse) noexcept
    {
        FloatLanesScalar result;
        for (int i = 0; i < numLanes; ++i)
            result.lane[i] = mask.lane[i] ? whenTrue.lane[i] : whenFalse.lane[i];
        return result;
    }
};

#if KMOR_DSP_FLOAT_LANES_SSE2
/** Two lanes in the low half of an SSE register. The upper lanes hold zeros,
    go through the same operations and are never read. */
struct FloatPairSse2
{
    static constexpr int size = 2;

    struct Mask
    {
        __m128 m;

        friend Mask operator& (Mask a, Mask b) noexcept { return { _mm_and_ps (a.m, b.m) }; }
        friend Mask operator| (Mask a, Mask b) noexcept { return { _mm_or_ps (a.m, b.m) }; }
        friend Mask andNot (Mask a, Mask b) noexcept { return { _mm_andnot_ps (b.m, a.m) }; }
        friend Mask select (Mask mask, Mask whenTrue, Mask whenFalse) noexcept
        {
            return { _mm_or_ps (_mm_and_ps (mask.m, whenTrue.m), _mm_andnot_ps (mask.m, whenFalse.m)) };
        }

        int count() const noexcept
        {
            const int bits = _mm_movemask_ps (m);
            return (bits & 1) + ((bits >> 1) & 1);
        }

        bool any() const noexcept { return (_mm_movemask_ps (m) & 3) != 0; }
        bool all() const noexcept { return (_mm_movemask_ps (m) & 3) == 3; }
    };

    __m128 v;

    FloatPairSse2() noexcept : v (_mm_setzero_ps()) {}
    explicit FloatPairSse2 (float all) noexcept : v (_mm_setr_ps (all, all, 0.0f, 0.0f)) {}

    static FloatPairSse2 fromArray (const float* values) noexcept
    {
        return fromRegister (_mm_setr_ps (values[0], values[1], 0.0f, 0.0f));
    }

    void toArray (float* values) const noexcept
    {
        values[0] = _mm_cvtss_f32 (v);
        values[1] = _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    FloatPairSse2 truncate (int* wholeParts) const noexcept
    {
        const __m128i whole = _mm_cvttps_epi32 (v);
        wholeParts[0] = _mm_cvtsi128_si32 (whole);
        wholeParts[1] = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (whole, _MM_SHUFFLE (1, 1, 1, 1)));
        return fromRegister (_mm_cvtepi32_ps (whole));
    }

    bool anySignBit() const noexcept { return (_mm_movemask_ps (v) & 3) != 0; }

    friend FloatPairSse2 operator+ (FloatPairSse2 a, FloatPairSse2 b) noexcept { return fromRegister (_mm_add_ps (a.v, b.v)); }
    friend FloatPairSse2 operator- (FloatPairSse2 a, FloatPairSse2 b) noexcept { return fromRegister (_mm_sub_ps (a.v, b.v)); }
    friend FloatPairSse2 operator* (FloatPairSse2 a, FloatPairSse2 b) noexcept { return fromRegister (_mm_mul_ps (a.v, b.v)); }
    friend FloatPairSse2 operator/ (FloatPairSse2 a, FloatPairSse2 b) noexcept { return fromRegister (_mm_div_ps (a.v, b.v)); }

    friend Mask operator> (FloatPairSse2 a, FloatPairSse2 b) noexcept { return { _mm_cmpgt_ps (a.v, b.v) }; }
    friend Mask operator<= (FloatPairSse2 a, FloatPairSse2 b) noexcept { return { _mm_cmple_ps (a.v, b.v) }; }
    friend Mask operator== (FloatPairSse2 a, FloatPairSse2 b) noexcept { return { _mm_cmpeq_ps (a.v, b.v) }; }
    friend Mask operator!= (FloatPairSse2 a, FloatPairSse2 b) noexcept { return { _mm_cmpneq_ps (a.v, b.v) }; }

    friend FloatPairSse2 abs (FloatPairSse2 a) noexcept
    {
        return fromRegister (_mm_and_ps (a.v, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff))));
    }

    friend FloatPairSse2 onlyWhere (Mask mask, FloatPairSse2 value) noexcept
    {
        return fromRegister (_mm_and_ps (mask.m, value.v));
    }

    friend FloatPairSse2 select (Mask mask, FloatPairSse2 whenTrue, FloatPairSse2 whenFalse) noexcept
    {
        return fromRegister (_mm_or_ps (_mm_and_ps (mask.m, whenTrue.v), _mm_andnot_ps (mask.m, whenFalse.v)));
    }

private:
    static FloatPairSse2 fromRegister (__m128 r) noexcept
    {
        FloatPairSse2 pair;
        pair.v = r;
        return pair;
    }
};

#endif

#if KMOR_DSP_FLOAT_LANES_NEON
/** Two lanes in a 64-bit NEON register, which holds exactly two floats.

    Only the plain IEEE operations are used: the separate multiply and add (the
    multiply-accumulate intrinsics may become fused instructions), the
    correctly rounded division that aarch64 has, and comparisons that are false
    for NaN as in scalar code (!= is the complement of ==, so true for NaN).
    Scalar and vector instructions both follow FPCR.FZ on aarch64, so flushing
    denormals, when the caller asked for it, treats both twins alike. */
struct FloatPairNeon
{
    static constexpr int size = 2;

    struct Mask
    {
        uint32x2_t m;

        friend Mask operator& (Mask a, Mask b) noexcept { return { vand_u32 (a.m, b.m) }; }
        friend Mask operator| (Mask a, Mask b) noexcept { return { vorr_u32 (a.m, b.m) }; }
        friend Mask andNot (Mask a, Mask b) noexcept { return { vbic_u32 (a.m, b.m) }; }
        friend Mask select (Mask mask, Mask whenTrue, Mask whenFalse) noexcept { return { vbsl_u32 (mask.m, whenTrue.m, whenFalse.m) }; }

        int count() const noexcept { return static_cast<int> (vget_lane_u32 (vshr_n_u32 (m, 31), 0) + vget_lane_u32 (vshr_n_u32 (m, 31), 1)); }
        bool any() const noexcept { return vget_lane_u64 (vreinterpret_u64_u32 (m), 0) != 0; }
        bool all() const noexcept { return vget_lane_u64 (vreinterpret_u64_u32 (m), 0) == ~std::uint64_t { 0 }; }
    };

    float32x2_t v;

    FloatPairNeon() noexcept : v (vdup_n_f32 (0.0f)) {}
    explicit FloatPairNeon (float all) noexcept : v (vdup_n_f32 (all)) {}

    static FloatPairNeon fromArray (const float* values) noexcept { return fromRegister (vld1_f32 (values)); }

    void toArray (float* values) const noexcept { vst1_f32 (values, v); }

    /** The conversion saturates, and gives 0 for NaN, where the x86 one (and so
        the scalar twin) gives INT_MIN: lanes out of range are set to it. */
    FloatPairNeon truncate (int* wholeParts) const noexcept
    {
        const uint32x2_t inRange = vand_u32 (vcge_f32 (v, vdup_n_f32 (-2147483648.0f)),
                                             vclt_f32 (v, vdup_n_f32 (2147483648.0f)));
        const int32x2_t whole = vbsl_s32 (inRange, vcvt_s32_f32 (v), vdup_n_s32 (std::numeric_limits<int>::min()));
        vst1_s32 (wholeParts, whole);
        return fromRegister (vcvt_f32_s32 (whole));
    }

    bool anySignBit() const noexcept
    {
        return (vget_lane_u64 (vreinterpret_u64_f32 (v), 0) & 0x8000000080000000ull) != 0;
    }

    friend FloatPairNeon operator+ (FloatPairNeon a, FloatPairNeon b) noexcept { return fromRegister (vadd_f32 (a.v, b.v)); }
    friend FloatPairNeon operator- (FloatPairNeon a, FloatPairNeon b) noexcept { return fromRegister (vsub_f32 (a.v, b.v)); }
    friend FloatPairNeon operator* (FloatPairNeon a, FloatPairNeon b) noexcept { return fromRegister (vmul_f32 (a.v, b.v)); }
    friend FloatPairNeon operator/ (FloatPairNeon a, FloatPairNeon b) noexcept { return fromRegister (vdiv_f32 (a.v, b.v)); }

    friend Mask operator> (FloatPairNeon a, FloatPairNeon b) noexcept { return { vcgt_f32 (a.v, b.v) }; }
    friend Mask operator<= (FloatPairNeon a, FloatPairNeon b) noexcept { return { vcle_f32 (a.v, b.v) }; }
    friend Mask operator== (FloatPairNeon a, FloatPairNeon b) noexcept { return { vceq_f32 (a.v, b.v) }; }
    friend Mask operator!= (FloatPairNeon a, FloatPairNeon b) noexcept { return { vmvn_u32 (vceq_f32 (a.v, b.v)) }; }

    /** Clears the sign bit (NaN included), as std::abs does. */
    friend FloatPairNeon abs (FloatPairNeon a) noexcept { return fromRegister (vabs_f32 (a.v)); }

    friend FloatPairNeon onlyWhere (Mask mask, FloatPairNeon value) noexcept
    {
        return fromRegister (vreinterpret_f32_u32 (vand_u32 (mask.m, vreinterpret_u32_f32 (value.v))));
    }

    friend FloatPairNeon select (Mask mask, FloatPairNeon whenTrue, FloatPairNeon whenFalse) noexcept
    {
        return fromRegister (vbsl_f32 (mask.m, whenTrue.v, whenFalse.v));
    }

private:
    static FloatPairNeon fromRegister (float32x2_t r) noexcept
    {
        FloatPairNeon pair;
        pair.v = r;
        return pair;
    }
};
#endif

/** Two channels at once, in the fastest form the target offers. */
#if KMOR_DSP_FLOAT_LANES_SSE2
using FloatPair = FloatPairSse2;
#elif KMOR_DSP_FLOAT_LANES_NEON
using FloatPair = FloatPairNeon;
#else
using FloatPair = FloatLanesScalar<2>;
#endif

/** One channel, through the same code as a pair. */
using FloatSingle = FloatLanesScalar<1>;

} // namespace juce::kmor_dsp
