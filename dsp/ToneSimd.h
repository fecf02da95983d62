#pragma once

#include "dsp/SimdSupport.h"

#include <cmath>

/** The inner loops of the fuzz and the cabinet: four floats at a time on x86-64, plain loops elsewhere. */
namespace toneSimd
{
/** Lengths handed to dotProduct are padded to a multiple of this (with zero taps). */
constexpr int dotBlock = 8;

/** Sum of a[i] * b[i] for i < n; n is a multiple of dotBlock. */
inline float dotProduct (const float* a, const float* b, int n) noexcept
{
#if VESPER_SSE
    // Four accumulators keep the adds independent, so the loop runs at load speed.
    auto acc0 = _mm_setzero_ps(), acc1 = _mm_setzero_ps(), acc2 = _mm_setzero_ps(), acc3 = _mm_setzero_ps();
    int i = 0;

    for (; i + 16 <= n; i += 16)
    {
        acc0 = _mm_add_ps (acc0, _mm_mul_ps (_mm_loadu_ps (a + i),      _mm_loadu_ps (b + i)));
        acc1 = _mm_add_ps (acc1, _mm_mul_ps (_mm_loadu_ps (a + i + 4),  _mm_loadu_ps (b + i + 4)));
        acc2 = _mm_add_ps (acc2, _mm_mul_ps (_mm_loadu_ps (a + i + 8),  _mm_loadu_ps (b + i + 8)));
        acc3 = _mm_add_ps (acc3, _mm_mul_ps (_mm_loadu_ps (a + i + 12), _mm_loadu_ps (b + i + 12)));
    }

    if (i < n)
    {
        acc0 = _mm_add_ps (acc0, _mm_mul_ps (_mm_loadu_ps (a + i),     _mm_loadu_ps (b + i)));
        acc1 = _mm_add_ps (acc1, _mm_mul_ps (_mm_loadu_ps (a + i + 4), _mm_loadu_ps (b + i + 4)));
    }

    const auto sum = _mm_add_ps (_mm_add_ps (acc0, acc1), _mm_add_ps (acc2, acc3));
    const auto pairs = _mm_add_ps (sum, _mm_movehl_ps (sum, sum));
    return _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_shuffle_ps (pairs, pairs, 1)));
#else
    float sum = 0.0f;

    for (int i = 0; i < n; ++i)
        sum += a[i] * b[i];

    return sum;
#endif
}

/** Two sums over the same taps, out[0] = a . b0 and out[1] = a . b1, each summed as dotProduct sums it. */
inline void dotProductPair (const float* a, const float* b0, const float* b1, int n, float* out) noexcept
{
    out[0] = dotProduct (a, b0, n);
    out[1] = dotProduct (a, b1, n);
}

/** The eight phases of a 32-tap-per-phase polyphase interpolator:
    out[p] = sum over k = 1 ... 31 of taps[p + 8k] * older[k - 1], plus taps[p] * newest.
    The newest sample comes last, so the older part need not wait for it. */
inline void polyphaseEight (const float* taps, const float* older, float newest, float* out) noexcept
{
#if VESPER_SSE
    __m128 low[4] = { _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps() };
    __m128 high[4] = { _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps() };

    for (int k = 1; k < 32; ++k)
    {
        const auto x = _mm_set1_ps (older[k - 1]);
        auto& l = low[k & 3];
        auto& h = high[k & 3];
        l = _mm_add_ps (l, _mm_mul_ps (_mm_loadu_ps (taps + 8 * k),     x));
        h = _mm_add_ps (h, _mm_mul_ps (_mm_loadu_ps (taps + 8 * k + 4), x));
    }

    const auto x = _mm_set1_ps (newest);
    const auto lowOlder = _mm_add_ps (_mm_add_ps (low[0], low[1]), _mm_add_ps (low[2], low[3]));
    const auto highOlder = _mm_add_ps (_mm_add_ps (high[0], high[1]), _mm_add_ps (high[2], high[3]));
    _mm_storeu_ps (out,     _mm_add_ps (lowOlder,  _mm_mul_ps (_mm_loadu_ps (taps),     x)));
    _mm_storeu_ps (out + 4, _mm_add_ps (highOlder, _mm_mul_ps (_mm_loadu_ps (taps + 4), x)));
#else
    for (int p = 0; p < 8; ++p)
    {
        float sum = 0.0f;

        for (int k = 1; k < 32; ++k)
            sum += taps[p + 8 * k] * older[k - 1];

        out[p] = sum + taps[p] * newest;
    }
#endif
}

/** Eight steps of a one-pole recursion in closed form: out[p] = decay[p] * previous
    + sum over i <= p of weights[8i + p] * in[i], the weights and decays precomputed from its coefficient.
    The steps do not wait on each other. */
inline void recursionEight (const float* weights, const float* decay, float previous, const float* in, float* out) noexcept
{
#if VESPER_SSE
    const auto start = _mm_set1_ps (previous);
    auto lowEven = _mm_mul_ps (_mm_loadu_ps (decay), start), highEven = _mm_mul_ps (_mm_loadu_ps (decay + 4), start);
    auto lowOdd = _mm_setzero_ps(), highOdd = _mm_setzero_ps();

    for (int i = 0; i < 8; i += 2)
    {
        const auto even = _mm_set1_ps (in[i]), odd = _mm_set1_ps (in[i + 1]);
        lowEven  = _mm_add_ps (lowEven,  _mm_mul_ps (_mm_loadu_ps (weights + 8 * i),     even));
        highEven = _mm_add_ps (highEven, _mm_mul_ps (_mm_loadu_ps (weights + 8 * i + 4), even));
        lowOdd   = _mm_add_ps (lowOdd,   _mm_mul_ps (_mm_loadu_ps (weights + 8 * i + 8),  odd));
        highOdd  = _mm_add_ps (highOdd,  _mm_mul_ps (_mm_loadu_ps (weights + 8 * i + 12), odd));
    }

    _mm_storeu_ps (out,     _mm_add_ps (lowEven, lowOdd));
    _mm_storeu_ps (out + 4, _mm_add_ps (highEven, highOdd));
#else
    for (int p = 0; p < 8; ++p)
    {
        float sum = decay[p] * previous;

        for (int i = 0; i <= p; ++i)
            sum += weights[8 * i + p] * in[i];

        out[p] = sum;
    }
#endif
}

#if VESPER_SSE
/** e^x - 1 for |x| <= 20, accurate near zero as well. */
inline __m128 expMinusOne4 (__m128 x) noexcept
{
    // x = n ln 2 + r, n the nearest integer (the conversion's default rounding), |r| <= ln 2 / 2;
    // then e^x - 1 = 2^n (e^r - 1) + (2^n - 1), with no cancellation for any n.
    const auto n = _mm_cvtps_epi32 (_mm_mul_ps (x, _mm_set1_ps (1.44269504088896341f)));
    const auto whole = _mm_cvtepi32_ps (n);
    auto r = _mm_sub_ps (x, _mm_mul_ps (whole, _mm_set1_ps (0.693359375f)));
    r = _mm_sub_ps (r, _mm_mul_ps (whole, _mm_set1_ps (-2.12194440e-4f)));

    // Taylor series to r^7 (the first omitted term is below 2e-8 of the result), in Estrin's order.
    const auto r2 = _mm_mul_ps (r, r);
    const auto pair2 = _mm_add_ps (_mm_set1_ps (0.5f),            _mm_mul_ps (r, _mm_set1_ps (1.0f / 6.0f)));
    const auto pair4 = _mm_add_ps (_mm_set1_ps (1.0f / 24.0f),    _mm_mul_ps (r, _mm_set1_ps (1.0f / 120.0f)));
    const auto pair6 = _mm_add_ps (_mm_set1_ps (1.0f / 720.0f),   _mm_mul_ps (r, _mm_set1_ps (1.0f / 5040.0f)));
    const auto upper = _mm_add_ps (pair4, _mm_mul_ps (r2, pair6));
    const auto p = _mm_add_ps (r, _mm_mul_ps (r2, _mm_add_ps (pair2, _mm_mul_ps (r2, upper))));

    const auto powerOfTwo = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (n, _mm_set1_epi32 (127)), 23));
    return _mm_add_ps (_mm_mul_ps (powerOfTwo, p), _mm_sub_ps (powerOfTwo, _mm_set1_ps (1.0f)));
}

/** tanh of four values, within a few units in the last place of std::tanh. */
inline __m128 tanh4 (__m128 x) noexcept
{
    // tanh |x| = (e^2|x| - 1) / (e^2|x| + 1), which is 1 in float beyond |x| = 10.
    const auto signBit = _mm_set1_ps (-0.0f);
    const auto sign = _mm_and_ps (x, signBit);
    const auto twice = _mm_min_ps (_mm_set1_ps (20.0f), _mm_add_ps (_mm_andnot_ps (signBit, x), _mm_andnot_ps (signBit, x)));
    const auto e = expMinusOne4 (twice);
    return _mm_or_ps (_mm_div_ps (e, _mm_add_ps (e, _mm_set1_ps (2.0f))), sign);
}
#endif

/** values[i] = tanh (values[i]) for eight values. */
inline void tanhEight (float* values) noexcept
{
#if VESPER_SSE
    _mm_storeu_ps (values,     tanh4 (_mm_loadu_ps (values)));
    _mm_storeu_ps (values + 4, tanh4 (_mm_loadu_ps (values + 4)));
#else
    for (int i = 0; i < 8; ++i)
        values[i] = std::tanh (values[i]);
#endif
}

#if VESPER_AVX2
/** The same loops, eight floats at a time with fused multiply-adds. They round differently from the
    baseline (fewer roundings, other sums), within a few units in the last place. */
namespace avx2
{
VESPER_AVX2_TARGET inline float horizontalSum (__m256 v) noexcept
{
    const auto quad = _mm_add_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
    const auto pairs = _mm_add_ps (quad, _mm_movehl_ps (quad, quad));
    return _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_shuffle_ps (pairs, pairs, 1)));
}

VESPER_AVX2_TARGET inline float dotProduct (const float* a, const float* b, int n) noexcept
{
    auto acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps(), acc2 = _mm256_setzero_ps(), acc3 = _mm256_setzero_ps();
    int i = 0;

    for (; i + 32 <= n; i += 32)
    {
        acc0 = _mm256_fmadd_ps (_mm256_loadu_ps (a + i),      _mm256_loadu_ps (b + i),      acc0);
        acc1 = _mm256_fmadd_ps (_mm256_loadu_ps (a + i + 8),  _mm256_loadu_ps (b + i + 8),  acc1);
        acc2 = _mm256_fmadd_ps (_mm256_loadu_ps (a + i + 16), _mm256_loadu_ps (b + i + 16), acc2);
        acc3 = _mm256_fmadd_ps (_mm256_loadu_ps (a + i + 24), _mm256_loadu_ps (b + i + 24), acc3);
    }

    for (; i < n; i += 8)
        acc0 = _mm256_fmadd_ps (_mm256_loadu_ps (a + i), _mm256_loadu_ps (b + i), acc0);

    return horizontalSum (_mm256_add_ps (_mm256_add_ps (acc0, acc1), _mm256_add_ps (acc2, acc3)));
}

/** Each tap block is loaded once for both histories; each sum in the order of dotProduct above. */
VESPER_AVX2_TARGET inline void dotProductPair (const float* a, const float* b0, const float* b1, int n, float* out) noexcept
{
    auto first0 = _mm256_setzero_ps(), first1 = _mm256_setzero_ps(), first2 = _mm256_setzero_ps(), first3 = _mm256_setzero_ps();
    auto second0 = _mm256_setzero_ps(), second1 = _mm256_setzero_ps(), second2 = _mm256_setzero_ps(), second3 = _mm256_setzero_ps();
    int i = 0;

    for (; i + 32 <= n; i += 32)
    {
        const auto t0 = _mm256_loadu_ps (a + i), t1 = _mm256_loadu_ps (a + i + 8);
        const auto t2 = _mm256_loadu_ps (a + i + 16), t3 = _mm256_loadu_ps (a + i + 24);
        first0 = _mm256_fmadd_ps (t0, _mm256_loadu_ps (b0 + i),      first0);
        second0 = _mm256_fmadd_ps (t0, _mm256_loadu_ps (b1 + i),      second0);
        first1 = _mm256_fmadd_ps (t1, _mm256_loadu_ps (b0 + i + 8),  first1);
        second1 = _mm256_fmadd_ps (t1, _mm256_loadu_ps (b1 + i + 8),  second1);
        first2 = _mm256_fmadd_ps (t2, _mm256_loadu_ps (b0 + i + 16), first2);
        second2 = _mm256_fmadd_ps (t2, _mm256_loadu_ps (b1 + i + 16), second2);
        first3 = _mm256_fmadd_ps (t3, _mm256_loadu_ps (b0 + i + 24), first3);
        second3 = _mm256_fmadd_ps (t3, _mm256_loadu_ps (b1 + i + 24), second3);
    }

    for (; i < n; i += 8)
    {
        const auto t = _mm256_loadu_ps (a + i);
        first0 = _mm256_fmadd_ps (t, _mm256_loadu_ps (b0 + i), first0);
        second0 = _mm256_fmadd_ps (t, _mm256_loadu_ps (b1 + i), second0);
    }

    out[0] = horizontalSum (_mm256_add_ps (_mm256_add_ps (first0, first1), _mm256_add_ps (first2, first3)));
    out[1] = horizontalSum (_mm256_add_ps (_mm256_add_ps (second0, second1), _mm256_add_ps (second2, second3)));
}

VESPER_AVX2_TARGET inline void polyphaseEight (const float* taps, const float* older, float newest, float* out) noexcept
{
    // Taps 1 to 31 in four chains (the last gets one fewer), unrolled so the chains stay in registers.
    auto acc1 = _mm256_mul_ps (_mm256_loadu_ps (taps + 8), _mm256_set1_ps (older[0]));
    auto acc2 = _mm256_mul_ps (_mm256_loadu_ps (taps + 16), _mm256_set1_ps (older[1]));
    auto acc3 = _mm256_mul_ps (_mm256_loadu_ps (taps + 24), _mm256_set1_ps (older[2]));
    auto acc0 = _mm256_mul_ps (_mm256_loadu_ps (taps + 32), _mm256_set1_ps (older[3]));

    for (int k = 5; k < 29; k += 4)
    {
        acc1 = _mm256_fmadd_ps (_mm256_loadu_ps (taps + 8 * k),      _mm256_set1_ps (older[k - 1]), acc1);
        acc2 = _mm256_fmadd_ps (_mm256_loadu_ps (taps + 8 * k + 8),  _mm256_set1_ps (older[k]),     acc2);
        acc3 = _mm256_fmadd_ps (_mm256_loadu_ps (taps + 8 * k + 16), _mm256_set1_ps (older[k + 1]), acc3);
        acc0 = _mm256_fmadd_ps (_mm256_loadu_ps (taps + 8 * k + 24), _mm256_set1_ps (older[k + 2]), acc0);
    }

    acc1 = _mm256_fmadd_ps (_mm256_loadu_ps (taps + 8 * 29), _mm256_set1_ps (older[28]), acc1);
    acc2 = _mm256_fmadd_ps (_mm256_loadu_ps (taps + 8 * 30), _mm256_set1_ps (older[29]), acc2);
    acc3 = _mm256_fmadd_ps (_mm256_loadu_ps (taps + 8 * 31), _mm256_set1_ps (older[30]), acc3);

    const auto sumOlder = _mm256_add_ps (_mm256_add_ps (acc0, acc1), _mm256_add_ps (acc2, acc3));
    _mm256_storeu_ps (out, _mm256_fmadd_ps (_mm256_loadu_ps (taps), _mm256_set1_ps (newest), sumOlder));
}

VESPER_AVX2_TARGET inline void recursionEight (const float* weights, const float* decay, float previous, const float* in, float* out) noexcept
{
    auto even = _mm256_mul_ps (_mm256_loadu_ps (decay), _mm256_set1_ps (previous));
    auto odd = _mm256_setzero_ps();

    for (int i = 0; i < 8; i += 2)
    {
        even = _mm256_fmadd_ps (_mm256_loadu_ps (weights + 8 * i),     _mm256_set1_ps (in[i]),     even);
        odd  = _mm256_fmadd_ps (_mm256_loadu_ps (weights + 8 * i + 8), _mm256_set1_ps (in[i + 1]), odd);
    }

    _mm256_storeu_ps (out, _mm256_add_ps (even, odd));
}

/** e^x - 1 for |x| <= 20, the baseline's reduction and series. */
VESPER_AVX2_TARGET inline __m256 expMinusOne8 (__m256 x) noexcept
{
    const auto n = _mm256_cvtps_epi32 (_mm256_mul_ps (x, _mm256_set1_ps (1.44269504088896341f)));
    const auto whole = _mm256_cvtepi32_ps (n);
    auto r = _mm256_fnmadd_ps (whole, _mm256_set1_ps (0.693359375f), x);
    r = _mm256_fnmadd_ps (whole, _mm256_set1_ps (-2.12194440e-4f), r);

    const auto r2 = _mm256_mul_ps (r, r);
    const auto pair2 = _mm256_fmadd_ps (r, _mm256_set1_ps (1.0f / 6.0f),    _mm256_set1_ps (0.5f));
    const auto pair4 = _mm256_fmadd_ps (r, _mm256_set1_ps (1.0f / 120.0f),  _mm256_set1_ps (1.0f / 24.0f));
    const auto pair6 = _mm256_fmadd_ps (r, _mm256_set1_ps (1.0f / 5040.0f), _mm256_set1_ps (1.0f / 720.0f));
    const auto upper = _mm256_fmadd_ps (r2, pair6, pair4);
    const auto p = _mm256_fmadd_ps (r2, _mm256_fmadd_ps (r2, upper, pair2), r);

    const auto powerOfTwo = _mm256_castsi256_ps (_mm256_slli_epi32 (_mm256_add_epi32 (n, _mm256_set1_epi32 (127)), 23));
    return _mm256_fmadd_ps (powerOfTwo, p, _mm256_sub_ps (powerOfTwo, _mm256_set1_ps (1.0f)));
}

VESPER_AVX2_TARGET inline void tanhEight (float* values) noexcept
{
    const auto x = _mm256_loadu_ps (values);
    const auto signBit = _mm256_set1_ps (-0.0f);
    const auto sign = _mm256_and_ps (x, signBit);
    const auto magnitude = _mm256_andnot_ps (signBit, x);
    const auto twice = _mm256_min_ps (_mm256_set1_ps (20.0f), _mm256_add_ps (magnitude, magnitude));
    const auto e = expMinusOne8 (twice);
    _mm256_storeu_ps (values, _mm256_or_ps (_mm256_div_ps (e, _mm256_add_ps (e, _mm256_set1_ps (2.0f))), sign));
}
} // namespace avx2
#endif

/** One set of the loops above, chosen once in a stage's prepare. */
struct Kernels
{
    float (*dotProduct) (const float*, const float*, int) noexcept;
    void (*dotProductPair) (const float*, const float*, const float*, int, float*) noexcept;
    void (*polyphaseEight) (const float*, const float*, float, float*) noexcept;
    void (*recursionEight) (const float*, const float*, float, const float*, float*) noexcept;
    void (*tanhEight) (float*) noexcept;
};

/** Four floats at a time (plain loops without SSE): runs on every processor. */
inline const Kernels& baselineKernels() noexcept
{
    static constexpr Kernels kernels { dotProduct, dotProductPair, polyphaseEight, recursionEight, tanhEight };
    return kernels;
}

/** The AVX2 and FMA loops where this processor has both, else the baseline. */
inline const Kernels& fastestKernels() noexcept
{
#if VESPER_AVX2
    static constexpr Kernels avx2Kernels { avx2::dotProduct, avx2::dotProductPair, avx2::polyphaseEight, avx2::recursionEight, avx2::tanhEight };

    if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
        return avx2Kernels;
#endif

    return baselineKernels();
}
} // namespace toneSimd
