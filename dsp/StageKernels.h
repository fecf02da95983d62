#pragma once

// The kernels of dsp/StageSimd.h written once over xsimd's batch. Included only by the translation units that
// compile them for one instruction set each (StageSimdBaseline.cpp, StageSimdAvx2.cpp). Every operation is the
// scalar function's own, in its order, and those builds contract no multiply and add, so each lane's result is
// the scalar one.

#include "dsp/ChainMath.h"
#include "dsp/Simd.h"
#include "dsp/StageSimd.h"

#include <cstdint>

namespace stageSimd
{
template <class Arch>
struct StageKernelsFor
{
    using Batch = xsimd::batch<float, Arch>;
    using Ints = xsimd::batch<std::int32_t, Arch>;
    static constexpr int width = (int) Batch::size;

    /** chainmath::sineOfCycle, lane by lane. */
    static Batch sineOfCycle (Batch phase) noexcept
    {
        auto x = xsimd::select (phase >= Batch (0.5f), phase - Batch (1.0f), phase);
        x = xsimd::select (x > Batch (0.25f), Batch (0.5f) - x, xsimd::select (x < Batch (-0.25f), Batch (-0.5f) - x, x));
        const auto t = x * Batch (chainmath::twoPi);
        const auto t2 = t * t;
        auto p = Batch (-1.0f / 39916800.0f) + t2 * Batch (1.0f / 6227020800.0f);
        p = Batch (1.0f / 362880.0f) + t2 * p;
        p = Batch (-1.0f / 5040.0f) + t2 * p;
        p = Batch (1.0f / 120.0f) + t2 * p;
        p = Batch (-1.0f / 6.0f) + t2 * p;
        return t * (Batch (1.0f) + t2 * p);
    }

    /** chainmath::powOfFraction, lane by lane. */
    static Batch powOfFraction (Batch x, Batch p) noexcept
    {
        const auto bits = xsimd::bitwise_cast<Ints> (x);
        const auto offset = (bits - Ints (0x3f3504f3)) & Ints ((std::int32_t) 0xff800000u);
        const auto m = xsimd::bitwise_cast<Batch> (bits - offset);
        const auto e = xsimd::to_float (offset >> 23);
        const auto s = (m - Batch (1.0f)) / (m + Batch (1.0f));
        const auto s2 = s * s;
        auto series = Batch (1.0f / 7.0f) + s2 * Batch (1.0f / 9.0f);
        series = Batch (1.0f / 5.0f) + s2 * series;
        series = Batch (1.0f / 3.0f) + s2 * series;
        const auto lnM = Batch (2.0f) * s * (Batch (1.0f) + s2 * series);
        const auto y = p * (e + lnM * Batch (1.4426950408889634f));

        const auto truncated = xsimd::to_float (xsimd::to_int (y));
        const auto k = truncated - xsimd::select (truncated > y, Batch (1.0f), Batch (0.0f));
        const auto t = (y - k - Batch (0.5f)) * Batch (0.6931471805599453f);
        auto expT = Batch (1.0f / 720.0f) + t * Batch (1.0f / 5040.0f);
        expT = Batch (1.0f / 120.0f) + t * expT;
        expT = Batch (1.0f / 24.0f) + t * expT;
        expT = Batch (1.0f / 6.0f) + t * expT;
        expT = Batch (0.5f) + t * expT;
        expT = Batch (1.0f) + t * (Batch (1.0f) + t * expT);
        const auto lowest = xsimd::select (k > Batch (-126.0f), k, Batch (-126.0f));
        const auto scale = xsimd::bitwise_cast<Batch> ((xsimd::to_int (lowest) + Ints (127)) << 23);
        return Batch (1.4142135623730951f) * expT * scale;
    }

    /** `step (batch)` over `count` values in place of them, the last few through a batch padded with zeros.
        Plain loops only: a library function instantiated here would carry this file's instruction set. */
    template <typename Step>
    static void forEachBatch (const float* in, float* out, int count, Step&& step) noexcept
    {
        auto n = 0;

        for (; n + width <= count; n += width)
            step (Batch::load_unaligned (in + n)).store_unaligned (out + n);

        if (n == count)
            return;

        alignas (32) float rest[(size_t) width] {};

        for (auto i = 0; n + i < count; ++i)
            rest[i] = in[n + i];

        step (Batch::load_unaligned (rest)).store_unaligned (rest);

        for (auto i = 0; n + i < count; ++i)
            out[n + i] = rest[i];
    }

    static void sinesOfCycle (const float* phases, float* sines, int numFrames) noexcept
    {
        forEachBatch (phases, sines, numFrames, [] (Batch phase) { return sineOfCycle (phase); });
    }

    /** As the leveller takes its gain: std::max (level, threshold) keeps a NaN level, and so does this select. */
    static void gainsAbove (float* levels, int numFrames, float threshold, float exponent) noexcept
    {
        forEachBatch (levels, levels, numFrames, [threshold, exponent] (Batch level) {
            const Batch limit (threshold);
            const auto compressed = powOfFraction (limit / xsimd::select (level < limit, limit, level), Batch (exponent));
            return xsimd::select (level > limit, compressed, Batch (1.0f));
        });
    }

    static constexpr Kernels kernels { sinesOfCycle, gainsAbove };
};
} // namespace stageSimd
