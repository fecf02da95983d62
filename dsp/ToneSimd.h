#pragma once

#include <cmath>

#if defined (__SSE2__) || defined (_M_X64) || (defined (_M_IX86_FP) && _M_IX86_FP >= 2)
 #define VESPER_TONE_SSE 1
 #include <emmintrin.h>
#else
 #define VESPER_TONE_SSE 0
#endif

/** The inner loops of the fuzz and the cabinet: four floats at a time on x86-64, plain loops elsewhere. */
namespace toneSimd
{
/** Lengths handed to dotProduct are padded to a multiple of this (with zero taps). */
constexpr int dotBlock = 8;

/** Sum of a[i] * b[i] for i < n; n is a multiple of dotBlock. */
inline float dotProduct (const float* a, const float* b, int n) noexcept
{
#if VESPER_TONE_SSE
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

/** The eight phases of a 32-tap-per-phase polyphase interpolator:
    out[p] = sum over k = 1 ... 31 of taps[p + 8k] * older[k - 1], plus taps[p] * newest.
    The newest sample comes last, so the older part need not wait for it. */
inline void polyphaseEight (const float* taps, const float* older, float newest, float* out) noexcept
{
#if VESPER_TONE_SSE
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
#if VESPER_TONE_SSE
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

#if VESPER_TONE_SSE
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
#if VESPER_TONE_SSE
    _mm_storeu_ps (values,     tanh4 (_mm_loadu_ps (values)));
    _mm_storeu_ps (values + 4, tanh4 (_mm_loadu_ps (values + 4)));
#else
    for (int i = 0; i < 8; ++i)
        values[i] = std::tanh (values[i]);
#endif
}
} // namespace toneSimd
