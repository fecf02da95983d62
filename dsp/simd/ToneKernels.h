#pragma once

// The fuzz's loops of dsp/simd/Kernels.h, written once over xsimd's batch for the instruction set that
// dsp/simd/Target.h's unit compiles.

#include "dsp/simd/Target.h"

namespace simd::VESPER_SIMD_TARGET
{
namespace
{
template <class Arch>
struct ToneKernels : Lanes<Arch>
{
    using Base = Lanes<Arch>;
    using Base::forEachBatch;
    using Base::load;
    using Base::width;
    using typename Base::Batch;
    static constexpr int perPhases = phases / width; // batches that hold the eight phases
    static_assert (phases % width == 0 && dotBlock % width == 0 && dotBlock / width <= 4,
                   "eight floats must fill whole batches, at most four of them");
    static_assert (phaseTaps % 4 == 0, "the interpolation runs four chains");

    using PhaseBatches = std::array<Batch, (size_t) perPhases>;

    // Lane orders for xsimd::swizzle: every lane from the last, and the lanes back to front.
    using Indices = xsimd::batch<std::uint32_t, Arch>;

    struct LastLane
    {
        static constexpr std::uint32_t get (std::size_t, std::size_t n) noexcept { return (std::uint32_t) n - 1; }
    };

    struct Reversed
    {
        static constexpr std::uint32_t get (std::size_t i, std::size_t n) noexcept { return (std::uint32_t) (n - 1 - i); }
    };

    /** The direct sums of `groups` batches of consecutive frames, each frame in its own lane: every tap is
        broadcast once for all of them, and each group's even and odd taps run in chains of their own. */
    template <int groups>
    static void directGroups (const float* taps, int tapCount, const float* newest, float* out) noexcept
    {
        Batch even[(size_t) groups], odd[(size_t) groups];

        for (int g = 0; g < groups; ++g)
            even[g] = odd[g] = Batch (0.0f);

        int k = 0;

        for (; k + 1 < tapCount; k += 2)
        {
            const Batch evenTap (taps[k]), oddTap (taps[k + 1]);

            for (int g = 0; g < groups; ++g)
            {
                even[g] = xsimd::fma (evenTap, load (newest + g * width - k), even[g]);
                odd[g] = xsimd::fma (oddTap, load (newest + g * width - k - 1), odd[g]);
            }
        }

        if (k < tapCount)
            for (int g = 0; g < groups; ++g)
                even[g] = xsimd::fma (Batch (taps[k]), load (newest + g * width - k), even[g]);

        for (int g = 0; g < groups; ++g)
            (even[g] + odd[g]).store_unaligned (out + g * width);
    }

    static void directSums (const float* taps, int tapCount, const float* newest, int frames, float* out) noexcept
    {
        // Four groups keep eight chains in flight; the last pass takes what is left.
        constexpr int mostGroups = 4;

        for (int n = 0; n < frames; n += mostGroups * width)
        {
            const int groups = (frames - n + width - 1) / width;

            switch (groups < mostGroups ? groups : mostGroups)
            {
                case 4: directGroups<4> (taps, tapCount, newest + n, out + n); break;
                case 3: directGroups<3> (taps, tapCount, newest + n, out + n); break;
                case 2: directGroups<2> (taps, tapCount, newest + n, out + n); break;
                default: directGroups<1> (taps, tapCount, newest + n, out + n); break;
            }
        }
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
    static Batch fuzzTanh (Batch x) noexcept
    {
        // tanh |x| = (e^2|x| - 1) / (e^2|x| + 1), which is 1 in float beyond |x| = 10.
        const auto magnitude = xsimd::abs (x);
        const auto e = expMinusOne (xsimd::min (Batch (20.0f), magnitude + magnitude));
        return (e / (e + Batch (2.0f))) | xsimd::bitofsign (x);
    }

    static void fuzzTanhOf (float* values, int n) noexcept
    {
        forEachBatch (values, values, n, [] (Batch x) { return fuzzTanh (x); });
    }

    /** The eight interpolation sums of `frames` consecutive frames, frame f's newest input at newest[f] and
        the one k samples before at newest[f - k]: taps 1 to 31 in four chains, the newest tap last, so the
        older part need not wait for the newest sample. Each tap batch is loaded once for all the frames, and
        one input serves frame f at tap k and frame f + 1 at tap k + 1. */
    template <int frames>
    static std::array<PhaseBatches, (size_t) frames> interpolate (const float* taps, const float* newest) noexcept
    {
        Batch acc[(size_t) frames][4][(size_t) perPhases];

        for (auto& chains : acc)
            for (auto& chain : chains)
                for (auto& sum : chain)
                    sum = Batch (0.0f);

        // Chain j takes the taps k = j mod 4; the loops over j unroll, so the chains stay in registers.
        const auto step = [&] (int chain, int k) {
            for (int b = 0; b < perPhases; ++b)
            {
                const auto tap = load (taps + phases * k + b * width);

                for (int f = 0; f < frames; ++f)
                    acc[f][chain][b] = xsimd::fma (tap, Batch (newest[f - k]), acc[f][chain][b]);
            }
        };

        for (int j = 1; j < 4; ++j)
            step (j, j);

        for (int k = 4; k < phaseTaps; k += 4)
            for (int j = 0; j < 4; ++j)
                step (j, k + j);

        std::array<PhaseBatches, (size_t) frames> y;

        for (int f = 0; f < frames; ++f)
            for (int b = 0; b < perPhases; ++b)
                y[(size_t) f][(size_t) b] = xsimd::fma (load (taps + b * width), Batch (newest[f]),
                                                        (acc[f][0][b] + acc[f][1][b]) + (acc[f][2][b] + acc[f][3][b]));

        return y;
    }

    /** The 120 Hz low-pass over the eight first-stage outputs in closed form:
        state_p = decay[p] * state + sum over i <= p of weights[8i + p] * h[i], the steps independent.
        The state comes and goes in every lane, so the next frame need not wait on a store. */
    static PhaseBatches followOffset (const PhaseShaper& shaper, const float* h, Batch& state) noexcept
    {
        PhaseBatches even, odd;

        for (int b = 0; b < perPhases; ++b)
        {
            even[(size_t) b] = load (shaper.offsetDecay + b * width) * state;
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

        state = xsimd::swizzle (even[(size_t) perPhases - 1], xsimd::make_batch_constant<Indices, LastLane>());
        return even;
    }

    // Three frames' chains fill the registers when one batch holds the eight phases, and keep more sums in
    // flight than two frames' would; with narrower batches one frame's already fill them.
    static constexpr int framesPerStep = perPhases == 1 ? 3 : 1;

    /** The interpolation sums of frames n to n + frames - 1 of one channel, in phase order, into `out`. */
    template <int frames>
    static void interpolateFrames (const PhaseShaper& shaper, const PhaseRun& channel, int n) noexcept
    {
        const auto y = interpolate<frames> (shaper.taps, channel.input + n);

        for (int f = 0; f < frames; ++f)
            for (int b = 0; b < perPhases; ++b)
                y[(size_t) f][(size_t) b].store_unaligned (channel.out + phases * (n + f) + b * width);
    }

    /** Every frame's interpolation sums; the frames do not wait on each other. */
    template <int count>
    static void interpolateRun (const PhaseShaper& shaper, PhaseRun* channels, int frames) noexcept
    {
        int n = 0;

        for (; n + framesPerStep <= frames; n += framesPerStep)
            for (int c = 0; c < count; ++c)
                interpolateFrames<framesPerStep> (shaper, channels[c], n);

        if constexpr (framesPerStep > 2)
            for (; n + 2 <= frames; n += 2)
                for (int c = 0; c < count; ++c)
                    interpolateFrames<2> (shaper, channels[c], n);

        for (; n < frames; ++n)
            for (int c = 0; c < count; ++c)
                interpolateFrames<1> (shaper, channels[c], n);
    }

    /** The first stage in place, H = tanh ((y + asymmetry y^2) drive), each frame at its own drive. */
    static void shapeFirstStage (const PhaseShaper& shaper, float* values, int frames, const float* drives) noexcept
    {
        const Batch asymmetry (shaper.asymmetry);

        for (int n = 0; n < frames; ++n)
        {
            const Batch g (drives[n]);

            for (int b = 0; b < perPhases; ++b)
            {
                float* at = values + phases * n + b * width;
                const auto v = load (at);
                // Separate multiplies and adds, no FMA: the drive scales the argument's rounding up to 96 times.
                fuzzTanh ((v + asymmetry * v * v) * g).store_unaligned (at);
            }
        }
    }

    /** The low-pass frame after frame, the one step that waits on the frame before; each frame's H becomes
        the second stage's argument, secondStageGain * (H - state), in place. */
    template <int count>
    static void followOffsetRun (const PhaseShaper& shaper, PhaseRun* channels, int frames) noexcept
    {
        const Batch gain (shaper.secondStageGain);
        Batch state[(size_t) count];

        for (int c = 0; c < count; ++c)
            state[c] = Batch (channels[c].offsetState);

        for (int n = 0; n < frames; ++n)
            for (int c = 0; c < count; ++c)
            {
                float* frame = channels[c].out + phases * n;
                const auto offsets = followOffset (shaper, frame, state[c]);

                for (int b = 0; b < perPhases; ++b)
                    (gain * (load (frame + b * width) - offsets[(size_t) b])).store_unaligned (frame + b * width);
            }

        for (int c = 0; c < count; ++c)
            channels[c].offsetState = state[c].get (0);
    }

    /** The second stage in place, each frame's phases reversed so that the newest comes first. */
    static void shapeSecondStage (const PhaseShaper& shaper, float* values, int frames) noexcept
    {
        const Batch level (shaper.secondStageLevel);
        const auto reversed = xsimd::make_batch_constant<Indices, Reversed>();

        for (int n = 0; n < frames; ++n)
        {
            float* frame = values + phases * n;
            PhaseBatches j;

            for (int b = 0; b < perPhases; ++b)
                j[(size_t) b] = fuzzTanh (load (frame + b * width)) * level;

            for (int b = 0; b < perPhases; ++b)
                xsimd::swizzle (j[(size_t) (perPhases - 1 - b)], reversed).store_unaligned (frame + b * width);
        }
    }

    /** Step by step over the whole run, so that each step's frames overlap; only the low-pass waits on the
        frame before. */
    template <int count>
    static void shapeChannels (const PhaseShaper& shaper, PhaseRun* channels, int frames, const float* drives) noexcept
    {
        interpolateRun<count> (shaper, channels, frames);

        for (int c = 0; c < count; ++c)
            shapeFirstStage (shaper, channels[c].out, frames, drives);

        followOffsetRun<count> (shaper, channels, frames);

        for (int c = 0; c < count; ++c)
            shapeSecondStage (shaper, channels[c].out, frames);
    }

    static void shapePhases (const PhaseShaper& shaper, PhaseRun* channels, int count, int frames, const float* drives) noexcept
    {
        if (count == 2)
            shapeChannels<2> (shaper, channels, frames, drives);
        else
            shapeChannels<1> (shaper, channels, frames, drives);
    }

    /** Frames n to n + frames - 1 of one channel side by side, each part of a sum in four chains: batch b of
        the older taps into chain b mod 4, the batches past the last whole four spread over the first chains
        dotBlock at a time, the newest taps likewise; then the chains added in pairs and their lanes folded.
        Frame f + 1 reads frame f's samples one frame later in its taps, so the loads of a step serve several
        frames. */
    template <int frames>
    static void decimateFrames (const float* taps, const DecimationRun& channel, int n) noexcept
    {
        constexpr int olderBatches = (phases * phaseTaps - phases) / width;
        constexpr int wholeFours = olderBatches / 4 * 4;
        const float* older = channel.front - phases * n + phases; // frame f's older batch b at older + width b - phases f
        Batch acc[(size_t) frames][4], newest[(size_t) frames][4];

        for (int f = 0; f < frames; ++f)
            for (int j = 0; j < 4; ++j)
                acc[f][j] = newest[f][j] = Batch (0.0f);

        for (int b = 0; b < wholeFours; b += 4)
            for (int j = 0; j < 4; ++j)
            {
                const auto tap = load (taps + phases + width * (b + j));

                for (int f = 0; f < frames; ++f)
                    acc[f][j] = xsimd::fma (tap, load (older + width * (b + j) - phases * f), acc[f][j]);
            }

        for (int b = wholeFours; b < olderBatches; ++b)
        {
            const int j = (b - wholeFours) % (dotBlock / width);
            const auto tap = load (taps + phases + width * b);

            for (int f = 0; f < frames; ++f)
                acc[f][j] = xsimd::fma (tap, load (older + width * b - phases * f), acc[f][j]);
        }

        for (int j = 0; j < perPhases; ++j)
            for (int f = 0; f < frames; ++f)
                newest[f][j] = xsimd::fma (load (taps + width * j), load (older - phases + width * j - phases * f), newest[f][j]);

        for (int f = 0; f < frames; ++f)
        {
            const auto olderSum = sumOfLanes ((acc[f][0] + acc[f][1]) + (acc[f][2] + acc[f][3]));
            const auto newestSum = sumOfLanes ((newest[f][0] + newest[f][1]) + (newest[f][2] + newest[f][3]));
            channel.sums[n + f] = (olderSum + newestSum) * 0.125f;
        }
    }

    // Three frames' twelve chains fill the registers with the taps and samples they share.
    static constexpr int decimatedPerStep = 3;

    static void decimate (const float* taps, const DecimationRun* channels, int count, int frames) noexcept
    {
        for (int c = 0; c < count; ++c)
        {
            int n = 0;

            for (; n + decimatedPerStep <= frames; n += decimatedPerStep)
                decimateFrames<decimatedPerStep> (taps, channels[c], n);

            for (; n + 2 <= frames; n += 2)
                decimateFrames<2> (taps, channels[c], n);

            for (; n < frames; ++n)
                decimateFrames<1> (taps, channels[c], n);
        }
    }
};
} // namespace
} // namespace simd::VESPER_SIMD_TARGET
