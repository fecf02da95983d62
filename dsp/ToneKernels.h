#pragma once

// The kernels of dsp/ToneSimd.h written once over xsimd's batch. Included only by the translation units
// that compile them for one instruction set each (ToneSimdBaseline.cpp, ToneSimdAvx2.cpp).

#include "dsp/Simd.h"
#include "dsp/SpectrumKernels.h"
#include "dsp/ToneSimd.h"

#include <cstdint>

namespace toneSimd
{
template <class Arch>
struct KernelsFor
{
    using Batch = xsimd::batch<float, Arch>;
    static constexpr int width = (int) Batch::size;
    static constexpr int perPhases = phases / width; // batches that hold the eight phases
    static_assert (phases % width == 0 && dotBlock % width == 0 && dotBlock / width <= 4,
                   "eight floats must fill whole batches, at most four of them");
    static_assert (phaseTaps % 4 == 0, "the interpolation runs four chains");

    using PhaseBatches = std::array<Batch, (size_t) perPhases>;

    static Batch load (const float* p) noexcept { return Batch::load_unaligned (p); }

    static float dotProduct (const float* a, const float* b, int n) noexcept
    {
        float sum = 0.0f;
        dotProducts<1> (a, &b, n, &sum);
        return sum;
    }

    static void dotProductPair (const float* a, const float* b0, const float* b1, int n, float* out) noexcept
    {
        const float* histories[] { b0, b1 };
        dotProducts<2> (a, histories, n, out);
    }

    /** Four accumulators per history keep the adds independent; each tap batch is loaded once for all. */
    template <int histories>
    static void dotProducts (const float* a, const float* const* b, int n, float* out) noexcept
    {
        Batch acc[(size_t) histories][4];

        for (auto& sums : acc)
            for (auto& s : sums)
                s = Batch (0.0f);

        int i = 0;

        for (; i + 4 * width <= n; i += 4 * width)
            for (int j = 0; j < 4; ++j)
            {
                const auto taps = load (a + i + j * width);

                for (int h = 0; h < histories; ++h)
                    acc[h][j] = xsimd::fma (taps, load (b[h] + i + j * width), acc[h][j]);
            }

        // The rest in blocks of dotBlock, each spread over the first accumulators as the main loop spreads it.
        for (; i < n; i += dotBlock)
            for (int j = 0; j < dotBlock / width; ++j)
            {
                const auto taps = load (a + i + j * width);

                for (int h = 0; h < histories; ++h)
                    acc[h][j] = xsimd::fma (taps, load (b[h] + i + j * width), acc[h][j]);
            }

        for (int h = 0; h < histories; ++h)
            out[h] = sumOfLanes ((acc[h][0] + acc[h][1]) + (acc[h][2] + acc[h][3]));
    }

    /** The lanes summed by folding halves, (0 + 4, 1 + 5, ...) and so on, the same order at any width. */
    static float sumOfLanes (Batch v) noexcept
    {
        alignas (32) float lanes[(size_t) width];
        v.store_aligned (lanes);

        for (int half = width / 2; half > 0; half /= 2)
            for (int i = 0; i < half; ++i)
                lanes[i] += lanes[i + half];

        return lanes[0];
    }

    /** e^x - 1 for 0 <= x <= 20, accurate near zero as well. */
    static Batch expMinusOne (Batch x) noexcept
    {
        // x = n ln 2 + r, n the nearest integer, |r| <= ln 2 / 2; then e^x - 1 = 2^n (e^r - 1) + (2^n - 1),
        // with no cancellation for any n.
        const auto n = xsimd::nearbyint_as_int (x * Batch (1.44269504088896341f));
        const auto whole = xsimd::to_float (n);
        auto r = xsimd::fnma (whole, Batch (0.693359375f), x);
        r = xsimd::fnma (whole, Batch (-2.12194440e-4f), r);

        // Taylor series to r^7 (the first omitted term is below 2e-8 of the result), in Estrin's order.
        const auto r2 = r * r;
        const auto pair2 = xsimd::fma (r, Batch (1.0f / 6.0f), Batch (0.5f));
        const auto pair4 = xsimd::fma (r, Batch (1.0f / 120.0f), Batch (1.0f / 24.0f));
        const auto pair6 = xsimd::fma (r, Batch (1.0f / 5040.0f), Batch (1.0f / 720.0f));
        const auto upper = xsimd::fma (r2, pair6, pair4);
        const auto p = xsimd::fma (r2, xsimd::fma (r2, upper, pair2), r);

        const auto powerOfTwo = xsimd::bitwise_cast<Batch> ((n + xsimd::batch<std::int32_t, Arch> (127)) << 23);
        return xsimd::fma (powerOfTwo, p, powerOfTwo - Batch (1.0f));
    }

    /** tanh within a few units in the last place of std::tanh. Kept over xsimd::tanh, which is closer still:
        the drive and the chain after the fuzz carry a tanh's rounding into the output, and this is the
        rounding the fuzz has always had. */
    static Batch tanh (Batch x) noexcept
    {
        // tanh |x| = (e^2|x| - 1) / (e^2|x| + 1), which is 1 in float beyond |x| = 10.
        const auto magnitude = xsimd::abs (x);
        const auto e = expMinusOne (xsimd::min (Batch (20.0f), magnitude + magnitude));
        return (e / (e + Batch (2.0f))) | xsimd::bitofsign (x);
    }

    static void tanhEight (float* values) noexcept
    {
        for (int b = 0; b < perPhases; ++b)
            tanh (load (values + b * width)).store_unaligned (values + b * width);
    }

    /** The eight interpolation sums of one channel: taps 1 to 31 in four chains, the newest tap last, so
        the older part need not wait for the newest sample. */
    static PhaseBatches interpolate (const float* taps, const PhaseChannel& channel) noexcept
    {
        Batch acc[4][(size_t) perPhases];

        for (int chain = 0; chain < 4; ++chain)
            for (int b = 0; b < perPhases; ++b)
                acc[chain][b] = Batch (0.0f);

        // Chain j takes the taps k = j mod 4; the loops over j unroll, so the chains stay in registers.
        const auto step = [&] (int chain, int k) {
            const Batch x (channel.older[k - 1]);

            for (int b = 0; b < perPhases; ++b)
                acc[chain][b] = xsimd::fma (load (taps + phases * k + b * width), x, acc[chain][b]);
        };

        for (int j = 1; j < 4; ++j)
            step (j, j);

        for (int k = 4; k < phaseTaps; k += 4)
            for (int j = 0; j < 4; ++j)
                step (j, k + j);

        PhaseBatches y;

        for (int b = 0; b < perPhases; ++b)
            y[(size_t) b] = xsimd::fma (load (taps + b * width), Batch (channel.newest),
                                        (acc[0][b] + acc[1][b]) + (acc[2][b] + acc[3][b]));

        return y;
    }

    /** The 120 Hz low-pass over the eight first-stage outputs in closed form:
        state_p = decay[p] * state + sum over i <= p of weights[8i + p] * h[i], the steps independent. */
    static PhaseBatches followOffset (const PhaseShaper& shaper, const float* h, float state) noexcept
    {
        PhaseBatches even, odd;

        for (int b = 0; b < perPhases; ++b)
        {
            even[(size_t) b] = load (shaper.offsetDecay + b * width) * Batch (state);
            odd[(size_t) b] = Batch (0.0f);
        }

        for (int i = 0; i < phases; i += 2)
            for (int b = 0; b < perPhases; ++b)
            {
                even[(size_t) b] = xsimd::fma (load (shaper.offsetWeights + phases * i + b * width), Batch (h[i]), even[(size_t) b]);
                odd[(size_t) b] = xsimd::fma (load (shaper.offsetWeights + phases * (i + 1) + b * width), Batch (h[i + 1]),
                                              odd[(size_t) b]);
            }

        for (int b = 0; b < perPhases; ++b)
            even[(size_t) b] += odd[(size_t) b];

        return even;
    }

    /** Both channels' steps interleaved, so their chains overlap. */
    template <int count>
    static void shapeChannels (const PhaseShaper& shaper, PhaseChannel* channels, float drive) noexcept
    {
        const Batch g (drive), asymmetry (shaper.asymmetry);
        alignas (32) float first[(size_t) count][(size_t) phases];
        PhaseBatches y[(size_t) count];

        for (int c = 0; c < count; ++c)
            y[c] = interpolate (shaper.taps, channels[c]);

        for (int c = 0; c < count; ++c)
            for (int b = 0; b < perPhases; ++b)
            {
                const auto v = y[c][(size_t) b];
                // Separate multiplies and adds, no FMA: the drive scales the argument's rounding up to 96 times.
                tanh ((v + asymmetry * v * v) * g).store_aligned (first[c] + b * width);
            }

        for (int c = 0; c < count; ++c)
        {
            const auto offsets = followOffset (shaper, first[c], channels[c].offsetState);
            alignas (32) float lastOffset[(size_t) width];
            offsets[(size_t) perPhases - 1].store_aligned (lastOffset);
            channels[c].offsetState = lastOffset[width - 1];

            for (int b = 0; b < perPhases; ++b)
            {
                const auto j = tanh (Batch (shaper.secondStageGain) * (load (first[c] + b * width) - offsets[(size_t) b]));
                (j * Batch (shaper.secondStageLevel)).store_aligned (channels[c].out.data() + b * width);
            }
        }
    }

    static void shapePhases (const PhaseShaper& shaper, PhaseChannel* channels, int count, float drive) noexcept
    {
        if (count == 2)
            shapeChannels<2> (shaper, channels, drive);
        else
            shapeChannels<1> (shaper, channels, drive);
    }

    using Spectra = SpectrumKernelsFor<Arch>;

    static constexpr Kernels kernels { dotProduct, dotProductPair, shapePhases, tanhEight,
                                       Spectra::realSpectrum, Spectra::sumOfProducts, Spectra::lastHalfOfSamples };
};
} // namespace toneSimd
