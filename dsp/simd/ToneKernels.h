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
    using Base::alignment;
    using Base::forEachBatch;
    using Base::load;
    using Base::width;
    using typename Base::Batch;
    using Narrow = ToneKernels<typename Base::NarrowArch>;

    // Sixteen lanes hold two frames' eight phases, the later frame in the upper half.
    static constexpr bool pairedFrames = width == 2 * phases;
    static constexpr int perPhases = pairedFrames ? 1 : phases / width; // batches that hold the eight phases
    static_assert (pairedFrames || (phases % width == 0 && dotBlock % width == 0 && dotBlock / width <= 4),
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

    /** A frame's direct sum runs in this many chains, tap k in chain k mod directChains: two keep eight chains
        in flight over four batches of eight frames, four over two batches of sixteen. */
    static constexpr int directChains = pairedFrames ? 4 : 2;

    /** The direct sums of `groups` batches of consecutive frames, each frame in its own lane: every tap is
        broadcast once for all of them, and each group's chains are its own. */
    template <int groups, class Group = Batch>
    static void directGroups (const float* taps, int tapCount, const float* newest, float* out) noexcept
    {
        constexpr int size = (int) Group::size;
        Group sums[(size_t) groups][(size_t) directChains];

        for (auto& chains : sums)
            for (auto& sum : chains)
                sum = Group (0.0f);

        int k = 0;

        for (; k + directChains <= tapCount; k += directChains)
            for (int c = 0; c < directChains; ++c)
            {
                const Group tap (taps[k + c]);

                for (int g = 0; g < groups; ++g)
                    sums[g][c] = fma (tap, Group::load_unaligned (newest + g * size - k - c), sums[g][c]);
            }

        for (int c = 0; k + c < tapCount; ++c)
            for (int g = 0; g < groups; ++g)
                sums[g][c] = fma (Group (taps[k + c]), Group::load_unaligned (newest + g * size - k - c), sums[g][c]);

        for (int g = 0; g < groups; ++g)
        {
            if constexpr (directChains == 4)
                ((sums[g][0] + sums[g][1]) + (sums[g][2] + sums[g][3])).store_unaligned (out + g * size);
            else
                (sums[g][0] + sums[g][1]).store_unaligned (out + g * size);
        }
    }

    static void directSums (const float* taps, int tapCount, const float* newest, int frames, float* out) noexcept
    {
        if constexpr (pairedFrames)
        {
            // Two batches of sixteen where the frames fill more than one; at most eight frames left over take a
            // batch of eight, in this set's chains, so that nothing is read or written past the frames rounded up
            // to dotBlock.
            static_assert (Narrow::width == dotBlock, "eight frames fill a narrow batch");

            for (int n = 0; n < frames;)
            {
                const int left = frames - n;

                if (left > width + dotBlock)
                {
                    directGroups<2> (taps, tapCount, newest + n, out + n);
                    n += 2 * width;
                }
                else if (left > dotBlock)
                {
                    directGroups<1> (taps, tapCount, newest + n, out + n);
                    n += width;
                }
                else
                {
                    directGroups<1, typename Narrow::Batch> (taps, tapCount, newest + n, out + n);
                    n += dotBlock;
                }
            }
        }
        else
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
    }

    /** The lanes summed by folding halves, (0 + 4, 1 + 5, ...) and so on, the same order at any width. */
    static float sumOfLanes (Batch v) noexcept
    {
        alignas (alignment) float lanes[(size_t) width];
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
        auto r = fnma (whole, Batch (0.693359375f), x);
        r = fnma (whole, Batch (-2.12194440e-4f), r);

        // Taylor series to r^7 (the first omitted term is below 2e-8 of the result), in Estrin's order.
        const auto r2 = r * r;
        const auto pair2 = fma (r, Batch (1.0f / 6.0f), Batch (0.5f));
        const auto pair4 = fma (r, Batch (1.0f / 120.0f), Batch (1.0f / 24.0f));
        const auto pair6 = fma (r, Batch (1.0f / 5040.0f), Batch (1.0f / 720.0f));
        const auto upper = fma (r2, pair6, pair4);
        const auto p = fma (r2, fma (r2, upper, pair2), r);

        const auto powerOfTwo = xsimd::bitwise_cast<Batch> ((n + xsimd::batch<std::int32_t, Arch> (127)) << 23);
        return fma (powerOfTwo, p, powerOfTwo - Batch (1.0f));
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
                    acc[f][chain][b] = fma (tap, Batch (newest[f - k]), acc[f][chain][b]);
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
                y[(size_t) f][(size_t) b] = fma (load (taps + b * width), Batch (newest[f]),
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
                even[(size_t) b] = fma (load (shaper.offsetWeights + phases * i + b * width), Batch (h[i]), even[(size_t) b]);
                odd[(size_t) b] = fma (load (shaper.offsetWeights + phases * (i + 1) + b * width), Batch (h[i + 1]),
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
        if constexpr (pairedFrames)
            shapePairs (shaper, channels, count, frames, drives);
        else if (count == 2)
            shapeChannels<2> (shaper, channels, frames, drives);
        else
            shapeChannels<1> (shaper, channels, frames, drives);
    }

    // ---------------------------------------------------------------------------------------------
    // Sixteen lanes: two frames a batch, or two channels. Every lane takes its value through the same operations
    // in whichever half and run it comes, so no frame depends on where in a run it comes; but for the low-pass's
    // order (followBoth), they are the operations, in the order, that a batch of eight takes it through.

    struct UpperHalf
    {
        static constexpr bool get (std::size_t i, std::size_t n) noexcept { return i >= n / 2; }
    };

    /** lower's lower half and upper's upper half. */
    static Batch inHalves (Batch lower, Batch upper) noexcept
    {
        return xsimd::select (xsimd::make_batch_bool_constant<Batch, UpperHalf>(), upper, lower);
    }

    static Batch halves (float lower, float upper) noexcept { return inHalves (Batch (lower), Batch (upper)); }

    /** The value's lower half, zero above it; and the other way round. */
    static Batch lowerOnly (Batch v) noexcept { return inHalves (v, Batch (0.0f)); }
    static Batch upperOnly (Batch v) noexcept { return inHalves (Batch (0.0f), v); }

    /** Sums in four batches A0 to A3 whose lower halves are chains 0 to 3 of the frame there and whose upper
        halves are chains 1, 2, 3, 0 of the frame above: each half's (chain 0 + chain 1) + (chain 2 + chain 3). */
    static Batch addChains (const Batch* a) noexcept { return inHalves ((a[0] + a[1]) + (a[2] + a[3]), (a[3] + a[0]) + (a[1] + a[2])); }

    /** The prototype as the paired steps read it: row j holds tap j (phases 0 to 7) and tap j + 1 side by side,
        the lower half of row 0 and the upper half of row 31 zero. Aligned, unlike the 64-byte loads at
        taps + 8 j, every other one of which would cross a cache line. */
    struct PairedTaps
    {
        alignas (64) float rows[phaseTaps][2 * phases];
    };

    static PairedTaps pairedTapsOf (const float* taps) noexcept
    {
        using Half = typename Narrow::Batch;
        using H = Halves<Arch>;
        PairedTaps paired;
        auto lower = Half (0.0f);

        for (int j = 0; j < phaseTaps; ++j)
        {
            const auto upper = j + 1 < phaseTaps ? Half::load_unaligned (taps + phases * (j + 1)) : Half (0.0f);
            H::join (lower, upper).store_aligned (paired.rows[j]);
            lower = upper;
        }

        return paired;
    }

    /** The interpolation sums of `pairs` pairs of frames, frame 2q in the lower half of pair q and 2q + 1 in the
        upper. Step j takes tap j in the lower half and tap j + 1 in the upper, both times input newest[2q - j]:
        chain j mod 4 of the lower frame, the next chain of the upper one, so each frame's chains take the taps
        the eight-lane set gives them, in its order; the lower frame's newest tap comes last. */
    template <int pairs>
    static void interpolatePairs (const PairedTaps& paired, const float* taps, const PhaseRun& channel, int n) noexcept
    {
        using H = Halves<Arch>;
        const float* newest = channel.input + n;
        Batch acc[(size_t) pairs][4];

        for (auto& chains : acc)
            for (auto& sum : chains)
                sum = Batch (0.0f);

        // Step j into chain j mod 4; the loops over the four chains unroll, so the chains stay in registers.
        const auto step = [&] (int j, int chain) {
            const auto tap = Batch::load_aligned (paired.rows[j]);

            for (int q = 0; q < pairs; ++q)
                acc[q][chain] = fma (tap, Batch (newest[2 * q - j]), acc[q][chain]);
        };

        for (int k = 0; k < phaseTaps; k += 4)
            for (int chain = 0; chain < 4; ++chain)
                step (k + chain, chain);

        const auto newestTap = H::twice (taps);

        for (int q = 0; q < pairs; ++q)
            fma (newestTap, halves (newest[2 * q], newest[2 * q + 1]), addChains (acc[q]))
                .store_unaligned (channel.out + phases * (n + 2 * q));
    }

    /** The first stage of two frames, or of the last one alone. */
    static void shapeFirstStagePairs (const PhaseShaper& shaper, float* values, int frames, const float* drives) noexcept
    {
        const Batch asymmetry (shaper.asymmetry);
        int n = 0;

        for (; n + 2 <= frames; n += 2)
        {
            float* at = values + phases * n;
            const auto v = load (at);
            fuzzTanh ((v + asymmetry * v * v) * halves (drives[n], drives[n + 1])).store_unaligned (at);
        }

        if (n < frames)
            Narrow::shapeFirstStage (shaper, values + phases * n, 1, drives + n);
    }

    /** The weights of the low-pass's closed form in both halves. */
    struct OffsetForm
    {
        Batch decay, weights[phases];
    };

    /** Lane i of each half in the whole half. */
    template <std::uint32_t i>
    struct LaneOfEachHalf
    {
        static constexpr std::uint32_t get (std::size_t lane, std::size_t) noexcept { return lane < phases ? i : phases + i; }
    };

    template <std::uint32_t i>
    static Batch laneOfEachHalf (Batch v) noexcept
    {
        return xsimd::swizzle (v, xsimd::make_batch_constant<Indices, LaneOfEachHalf<i>>());
    }

    /** One frame of the low-pass for two channels, the first in the lower half: the eight steps in closed form as
        followOffset takes them, but with the state's term added last, so that a frame waits on the one before
        for one multiply-add and one lane move rather than for six multiply-adds in a row (1.7 us of the fuzz's
        17 at 512 frames). The sums round otherwise than the eight-lane set's, within a unit or two. */
    template <std::uint32_t... i>
    static Batch followBoth (const OffsetForm& form, Batch h, Batch& state, std::integer_sequence<std::uint32_t, i...>) noexcept
    {
        const Batch spread[] = { laneOfEachHalf<i> (h)... };
        auto even = form.weights[0] * spread[0];
        auto odd = form.weights[1] * spread[1];

        for (int k = 2; k < phases; k += 2)
        {
            even = fma (form.weights[k], spread[k], even);
            odd = fma (form.weights[k + 1], spread[k + 1], odd);
        }

        const auto offsets = fma (form.decay, state, even + odd);
        state = laneOfEachHalf<phases - 1> (offsets);
        return offsets;
    }

    /** The low-pass of two channels side by side, one in each half; of one channel, in both halves. */
    static void followOffsetPairs (const PhaseShaper& shaper, PhaseRun* channels, int count, int frames) noexcept
    {
        using H = Halves<Arch>;
        using Half = typename Narrow::Batch;
        OffsetForm form;
        form.decay = H::twice (shaper.offsetDecay);

        for (int i = 0; i < phases; ++i)
            form.weights[i] = H::twice (shaper.offsetWeights + phases * i);

        const Batch gain (shaper.secondStageGain);
        const auto& upper = channels[count - 1];
        auto state = halves (channels[0].offsetState, upper.offsetState);

        for (int n = 0; n < frames; ++n)
        {
            float* first = channels[0].out + phases * n;
            float* second = upper.out + phases * n;
            const auto h = H::join (Half::load_unaligned (first), Half::load_unaligned (second));
            const auto shaped = gain * (h - followBoth (form, h, state, std::make_integer_sequence<std::uint32_t, phases>()));
            H::low (shaped).store_unaligned (first);

            if (count == 2)
                H::high (shaped).store_unaligned (second);
        }

        channels[0].offsetState = state.get (0);
        channels[count - 1].offsetState = state.get (phases);
    }

    /** Each half's lanes back to front. */
    struct ReversedHalves
    {
        static constexpr std::uint32_t get (std::size_t i, std::size_t) noexcept
        {
            return (std::uint32_t) (i / phases * phases + phases - 1 - i % phases);
        }
    };

    static void shapeSecondStagePairs (const PhaseShaper& shaper, float* values, int frames) noexcept
    {
        const Batch level (shaper.secondStageLevel);
        const auto reversed = xsimd::make_batch_constant<Indices, ReversedHalves>();
        int n = 0;

        for (; n + 2 <= frames; n += 2)
        {
            float* at = values + phases * n;
            xsimd::swizzle (fuzzTanh (load (at)) * level, reversed).store_unaligned (at);
        }

        if (n < frames)
            Narrow::shapeSecondStage (shaper, values + phases * n, 1);
    }

    // Three pairs' twelve chains keep both multiply-add units busy with the taps they share.
    static constexpr int pairsPerStep = 3;

    static void shapePairs (const PhaseShaper& shaper, PhaseRun* channels, int count, int frames, const float* drives) noexcept
    {
        const auto paired = pairedTapsOf (shaper.taps);

        for (int c = 0; c < count; ++c)
        {
            int n = 0;

            for (; n + 2 * pairsPerStep <= frames; n += 2 * pairsPerStep)
                interpolatePairs<pairsPerStep> (paired, shaper.taps, channels[c], n);

            for (; n + 2 <= frames; n += 2)
                interpolatePairs<1> (paired, shaper.taps, channels[c], n);

            if (n < frames)
                Narrow::template interpolateFrames<1> (shaper, channels[c], n);
        }

        for (int c = 0; c < count; ++c)
            shapeFirstStagePairs (shaper, channels[c].out, frames, drives);

        followOffsetPairs (shaper, channels, count, frames);

        for (int c = 0; c < count; ++c)
            shapeSecondStagePairs (shaper, channels[c].out, frames);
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
                    acc[f][j] = fma (tap, load (older + width * (b + j) - phases * f), acc[f][j]);
            }

        for (int b = wholeFours; b < olderBatches; ++b)
        {
            const int j = (b - wholeFours) % (dotBlock / width);
            const auto tap = load (taps + phases + width * b);

            for (int f = 0; f < frames; ++f)
                acc[f][j] = fma (tap, load (older + width * b - phases * f), acc[f][j]);
        }

        for (int j = 0; j < perPhases; ++j)
            for (int f = 0; f < frames; ++f)
                newest[f][j] = fma (load (taps + width * j), load (older - phases + width * j - phases * f), newest[f][j]);

        for (int f = 0; f < frames; ++f)
        {
            const auto olderSum = sumOfLanes ((acc[f][0] + acc[f][1]) + (acc[f][2] + acc[f][3]));
            const auto newestSum = sumOfLanes ((newest[f][0] + newest[f][1]) + (newest[f][2] + newest[f][3]));
            channel.sums[n + f] = (olderSum + newestSum) * 0.125f;
        }
    }

    // Three frames' twelve chains fill the registers with the taps and samples they share.
    static constexpr int decimatedPerStep = 3;

    /** Frames n + 2q and n + 2q + 1 of one channel in pair q's lower and upper halves. Block b of the older taps
        (taps[8 + 8b] on) and block b + 1 sit side by side in paired row b + 1, which the lower frame meets in the
        same eight samples as the upper one, one frame later: chain (b mod 4) of the lower frame, the next chain of
        the upper one, the blocks past the last whole four in chain 0 of each, so each frame's chains take the
        eight-lane set's blocks in its order. */
    template <int pairs>
    static void decimatePairs (const PairedTaps& paired, const float* taps, const DecimationRun& channel, int n) noexcept
    {
        using H = Halves<Arch>;
        using Half = typename Narrow::Batch;
        constexpr int blocks = phaseTaps - 1; // of the older taps
        constexpr int wholeFours = blocks / 4 * 4;
        const float* older = channel.front - phases * n + phases; // pair q's lower block b at older + 8 b - 16 q
        const auto row = [&paired] (int b) { return Batch::load_aligned (paired.rows[b + 1]); };
        Batch acc[(size_t) pairs][4], newest[(size_t) pairs];

        // The upper frame's block 0 (row 0's upper half) begins its chain 0.
        const auto firstUpper = Batch::load_aligned (paired.rows[0]);

        for (int q = 0; q < pairs; ++q)
        {
            acc[q][0] = acc[q][1] = acc[q][2] = Batch (0.0f);
            acc[q][3] = fma (firstUpper, H::twice (older - phases - 2 * phases * q), Batch (0.0f));
        }

        const auto step = [&] (Batch tap, int b, int chain) {
            for (int q = 0; q < pairs; ++q)
                acc[q][chain] = fma (tap, H::twice (older + phases * b - 2 * phases * q), acc[q][chain]);
        };

        for (int b = 0; b < wholeFours; b += 4)
            for (int chain = 0; chain < 4; ++chain)
                step (row (b + chain), b + chain, chain);

        for (int b = wholeFours; b < blocks; ++b)
        {
            step (lowerOnly (row (b)), b, 0);

            if (b + 1 < blocks)
                step (upperOnly (row (b)), b, 3);
        }

        const auto newestTaps = H::twice (taps);

        for (int q = 0; q < pairs; ++q)
        {
            const float* lower = older - phases - 2 * phases * q;
            newest[q] = fma (newestTaps, H::join (Half::load_unaligned (lower), Half::load_unaligned (lower - phases)), Batch (0.0f));
        }

        for (int q = 0; q < pairs; ++q)
        {
            const auto sums = (foldEights (addChains (acc[q])) + foldEights (newest[q])) * Batch (0.125f);
            channel.sums[n + 2 * q] = sums.get (0);
            channel.sums[n + 2 * q + 1] = sums.get (phases);
        }
    }

    /** Lane i + offset of each half at lane i (the lanes past the half's end repeat its last). */
    template <std::uint32_t offset>
    struct Further
    {
        static constexpr std::uint32_t get (std::size_t i, std::size_t) noexcept
        {
            const auto half = (std::uint32_t) (i / phases * phases), at = (std::uint32_t) (i % phases) + offset;
            return half + (at < phases ? at : phases - 1);
        }
    };

    /** Each half's eight lanes summed into its first lane as sumOfLanes sums a batch of eight: lane i + 4 onto
        lane i, then i + 2, then i + 1. */
    static Batch foldEights (Batch v) noexcept
    {
        v += xsimd::swizzle (v, xsimd::make_batch_constant<Indices, Further<4>>());
        v += xsimd::swizzle (v, xsimd::make_batch_constant<Indices, Further<2>>());
        return v + xsimd::swizzle (v, xsimd::make_batch_constant<Indices, Further<1>>());
    }

    static void decimate (const float* taps, const DecimationRun* channels, int count, int frames) noexcept
    {
        if constexpr (pairedFrames)
            decimateInPairs (taps, channels, count, frames);
        else
            decimateFramesOf (taps, channels, count, frames);
    }

    static void decimateInPairs (const float* taps, const DecimationRun* channels, int count, int frames) noexcept
    {
        const auto paired = pairedTapsOf (taps);

        for (int c = 0; c < count; ++c)
        {
            int n = 0;

            for (; n + 2 * pairsPerStep <= frames; n += 2 * pairsPerStep)
                decimatePairs<pairsPerStep> (paired, taps, channels[c], n);

            for (; n + 2 <= frames; n += 2)
                decimatePairs<1> (paired, taps, channels[c], n);

            if (n < frames)
                Narrow::template decimateFrames<1> (taps, channels[c], n);
        }
    }

    static void decimateFramesOf (const float* taps, const DecimationRun* channels, int count, int frames) noexcept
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
