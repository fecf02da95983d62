#pragma once

// The reverb's, the echo's and the wall's loops of dsp/simd/Kernels.h, written once over xsimd's batch for the
// instruction set that dsp/simd/Target.h's unit compiles. The tank's arithmetic has no fused multiply-adds, so
// every set gives the scalar loop's values bit for bit.

#include "dsp/simd/Target.h"

namespace simd::VESPER_SIMD_TARGET
{
namespace
{
template <class Arch>
struct SpaceKernels : Lanes<Arch>
{
    using Base = Lanes<Arch>;
    using Base::alignment;
    using Base::forEachBatch;
    using Base::load;
    using Base::steps;
    using Base::width;
    using typename Base::Batch;
    using typename Base::Ints;
    using Narrow = SpaceKernels<typename Base::NarrowArch>;

    // Sixteen lanes hold two frames of the eight lines, the later frame in the upper half.
    static constexpr bool pairedFrames = width == 2 * lines;
    static constexpr int perFrame = pairedFrames ? 1 : lines / width; // batches that hold the eight lines
    static_assert (pairedFrames || lines % width == 0, "eight lines must fill whole batches");

    /** memory[index] in each lane: for AVX2 xsimd's gather, which measured as fast as the gather
        instruction; elsewhere through a store of the indices and a load of the values, which measured
        faster on SSE2 than xsimd's lane inserts; and so in the AVX-512 unit too, whose compiler spreads those
        inserts over mask moves and lane extracts (3 % slower in the smear and the tape), where the gather
        instruction measured no faster. */
    static Batch gather (const float* memory, Ints index) noexcept
    {
        if constexpr (std::is_base_of_v<xsimd::avx2, Arch> && ! XSIMD_WITH_AVX512F)
            return Batch::gather (memory, index);

        alignas (alignment) std::int32_t at[(size_t) width];
        alignas (alignment) float values[(size_t) width];
        index.store_aligned (at);

        for (int i = 0; i < width; ++i)
            values[i] = memory[at[i]];

        return Batch::load_aligned (values);
    }

    /** readFractional of one memory at consecutive frames, a lane each, as DelayMemory::read takes it. Where the
        lanes' samples lie side by side short of the memory's end, as they do while the delay moves slowly, two
        loads fetch them. */
    static Batch readFrames (const float* memory, Ints length, Ints writeIndex, Batch delay) noexcept
    {
        const auto place = chainmath::placeBehind (length, writeIndex, delay);
        const auto first = place.below.get (0);

        if (xsimd::all (place.below == Ints (first) + steps()) && first + width < length.get (0))
            return chainmath::interpolate (load (memory + first), load (memory + first + 1), place);

        return chainmath::interpolate (gather (memory, place.below), gather (memory, chainmath::nextOf (place.below, length)), place);
    }

    /** p[0] and p[1] as the two halves of a double, in one load. */
    static double bothAt (const float* p) noexcept
    {
        double both;
        std::memcpy (&both, p, sizeof both);
        return both;
    }

    /** memory[index] and memory[index + 1] in each lane. For AVX2 each lane's two come in one 64-bit load and
        four lane moves part them, which measured faster than two gathers, and for AVX-512 likewise with two
        moves across a pair of batches; elsewhere through a store of the indices and loads of the values. */
    static std::pair<Batch, Batch> neighbours (const float* memory, Ints index) noexcept
    {
        alignas (alignment) std::int32_t at[(size_t) width];
        index.store_aligned (at);

        if constexpr (pairedFrames)
        {
            using Pairs = xsimd::batch<double, Arch>;
            using H = Halves<Arch>;
            const auto pair = [memory, &at] (size_t i) { return bothAt (memory + at[i]); };
            const auto low = xsimd::bitwise_cast<Batch> (Pairs { pair (0), pair (1), pair (2), pair (3), pair (4), pair (5), pair (6), pair (7) });
            const auto high = xsimd::bitwise_cast<Batch> (
                Pairs { pair (8), pair (9), pair (10), pair (11), pair (12), pair (13), pair (14), pair (15) });
            const auto evenLanes = xsimd::batch_constant<Ints, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30> {};
            const auto oddLanes = xsimd::batch_constant<Ints, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31> {};
            return { H::pick (low, evenLanes, high), H::pick (low, oddLanes, high) };
        }
        else if constexpr (std::is_base_of_v<xsimd::avx2, Arch>)
        {
            using Pairs = xsimd::batch<double, Arch>;
            using Order = xsimd::batch<std::uint32_t, Arch>;
            const auto pair = [memory, &at] (size_t i) { return bothAt (memory + at[i]); };
            const auto low = xsimd::bitwise_cast<Batch> (Pairs { pair (0), pair (1), pair (2), pair (3) });
            const auto high = xsimd::bitwise_cast<Batch> (Pairs { pair (4), pair (5), pair (6), pair (7) });
            const auto swapped = xsimd::swizzle (high, xsimd::batch_constant<Order, 1, 0, 3, 2, 5, 4, 7, 6> {});
            constexpr xsimd::batch_bool_constant<Batch, false, true, false, true, false, true, false, true> odd;
            // Lines 0 4 1 5 2 6 3 7 of the lower and of the upper neighbours, then put in order.
            const auto lower = xsimd::select (odd, swapped, low);
            const auto upper = xsimd::select (odd, low, swapped);
            return { xsimd::swizzle (lower, xsimd::batch_constant<Order, 0, 2, 4, 6, 1, 3, 5, 7> {}),
                     xsimd::swizzle (upper, xsimd::batch_constant<Order, 1, 3, 5, 7, 0, 2, 4, 6> {}) };
        }

        alignas (alignment) float here[(size_t) width];
        alignas (alignment) float there[(size_t) width];

        for (int i = 0; i < width; ++i)
        {
            here[i] = memory[at[i]];
            there[i] = memory[at[i] + 1];
        }

        return { Batch::load_aligned (here), Batch::load_aligned (there) };
    }

    /** readFractional of each lane's tank line at its write index, as DelayMemory::read takes it: each line ends
        in a copy of its first sample, so the sample after the one below the place never wraps. */
    static Batch readTankLines (const float* memory, Ints start, Ints length, Ints writeIndex, Batch delay) noexcept
    {
        const auto place = chainmath::placeBehind (length, writeIndex, delay);
        const auto [here, there] = neighbours (memory, start + place.below);
        return chainmath::interpolate (here, there, place);
    }

    /** readTank with two frames in each batch, frame n in the lower half and n + 1 in the upper: each lane
        steps its line's phase twice a batch, so every lane takes its frame's values through the operations a
        batch of one frame takes them through. An odd last frame is worked in both halves, its lower half kept. */
    static void readTankPairs (const float* memory, Tank& tank, const float* size, TankRun& run) noexcept
    {
        using H = Halves<Arch>;
        constexpr xsimd::batch_bool_constant<Batch, false, false, false, false, false, false, false, false, true, true,
                                             true, true, true, true, true, true>
            later;
        constexpr xsimd::batch_bool_constant<Ints, false, false, false, false, false, false, false, false, true, true, true,
                                             true, true, true, true, true>
            laterIndex;
        const Batch depth (tank.modulationDepth);
        const auto increment = H::twice (tank.phaseIncrement);
        const auto nominal = H::twice (tank.nominalDelay);
        const auto longest = H::twice (tank.longestDelay);
        const auto start = H::twice (tank.start);
        const auto length = H::twice (tank.length);

        // Before frame n's batch the lower half is where the frames before n left it, the upper half a step on.
        auto phase = H::twice (tank.phase);
        auto steppedPhase = phase;
        chainmath::advancePhase (steppedPhase, increment);
        phase = xsimd::select (later, steppedPhase, phase);
        const int frames = run.numFrames;

        for (int n = 0; n < frames; n += 2)
        {
            chainmath::advancePhase (phase, increment);
            const Batch frameSize = xsimd::select (later, Batch (size[n + 1 < frames ? n + 1 : n]), Batch (size[n]));
            const auto delay = chainmath::sineOfCycle (phase) * depth + nominal * frameSize;
            const auto clamped = xsimd::min (xsimd::max (delay, Batch (shortestLineDelay)), longest);

            if (n + 1 == frames)
            {
                H::low (clamped).store_unaligned (run.out[n]);
                break;
            }

            clamped.store_unaligned (run.out[n]);
            chainmath::advancePhase (phase, increment);
        }

        auto writeIndex = H::twice (tank.writeIndex);
        writeIndex = xsimd::select (laterIndex, chainmath::nextOf (writeIndex, length), writeIndex);

        for (int n = 0; n < frames; n += 2)
        {
            auto* out = run.out[n];

            if (n + 1 == frames)
            {
                H::low (readTankLines (memory, start, length, writeIndex, H::twice (out))).store_unaligned (out);
                break;
            }

            readTankLines (memory, start, length, writeIndex, load (out)).store_unaligned (out);
            writeIndex = chainmath::nextOf (chainmath::nextOf (writeIndex, length), length);
        }

        H::low (phase).store_unaligned (tank.phase);
        storeReflections (run);
    }

    /** Twice the mean of each frame's lines, in the lines' order. */
    static void storeReflections (TankRun& run) noexcept
    {
        for (int n = 0; n < run.numFrames; ++n)
        {
            const auto& out = run.out[n];
            run.reflection[n] = 0.25f * (out[0] + out[1] + out[2] + out[3] + out[4] + out[5] + out[6] + out[7]);
        }
    }

    static void readTank (const float* memory, Tank& tank, const float* size, TankRun& run) noexcept
    {
        if constexpr (pairedFrames)
            readTankPairs (memory, tank, size, run);
        else
            readTankFrames (memory, tank, size, run);
    }

    static void readTankFrames (const float* memory, Tank& tank, const float* size, TankRun& run) noexcept
    {
        const Batch depth (tank.modulationDepth);

        for (int b = 0; b < perFrame; ++b)
        {
            const auto i = b * width;
            const auto increment = load (tank.phaseIncrement + i);
            const auto nominal = load (tank.nominalDelay + i);
            const auto longest = load (tank.longestDelay + i);
            const auto start = load (tank.start + i);
            const auto length = load (tank.length + i);
            auto phase = load (tank.phase + i);
            auto writeIndex = load (tank.writeIndex + i);

            // Every frame's delay first, then every frame's read: apart, neither loop waits on the other's long
            // chain of operations, and frames overlap.
            for (int n = 0; n < run.numFrames; ++n)
            {
                chainmath::advancePhase (phase, increment);
                const auto delay = chainmath::sineOfCycle (phase) * depth + nominal * Batch (size[n]);
                xsimd::min (xsimd::max (delay, Batch (shortestLineDelay)), longest).store_unaligned (run.out[n] + i);
            }

            for (int n = 0; n < run.numFrames; ++n)
            {
                auto* out = run.out[n] + i;
                readTankLines (memory, start, length, writeIndex, load (out)).store_unaligned (out);
                writeIndex = chainmath::nextOf (writeIndex, length);
            }

            phase.store_unaligned (tank.phase + i);
        }

        storeReflections (run);
    }

    /** Each frame's lines wait on the frame before, so sixteen lanes are no use: eight for the eight lines. */
    static void feedTank (float* memory, Tank& tank, const TankRun& run) noexcept
    {
        if constexpr (pairedFrames)
            Narrow::feedTank (memory, tank, run);
        else
            feedTankLines (memory, tank, run);
    }

    static void feedTankLines (float* memory, Tank& tank, const TankRun& run) noexcept
    {
        static constexpr float shimmerSigns[lines] { 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f };
        static constexpr float leftLines[lines] { 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f };
        const Batch dampingCoeff (tank.dampingCoeff), lowCutCoeff (tank.lowCutCoeff);
        float feed[tankRun][lines];

        for (int b = 0; b < perFrame; ++b)
        {
            const auto i = b * width;
            const auto gain = load (tank.loopGain + i);
            const auto signs = load (shimmerSigns + i);
            const auto left = load (leftLines + i) != Batch (0.0f);
            auto damping = load (tank.damping + i);
            auto lowCut = load (tank.lowCut + i);

            for (int n = 0; n < run.numFrames; ++n)
            {
                const auto x = (load (run.out[n] + i) - Batch (run.reflection[n])) * gain;
                damping += dampingCoeff * (x - damping);
                lowCut += lowCutCoeff * (damping - lowCut);
                const auto input = xsimd::select (left, Batch (run.inputLeft[n]), Batch (run.inputRight[n]));
                (signs * Batch (run.shimmerFeed[n]) + input + (damping - lowCut)).store_unaligned (feed[n] + i);
            }

            damping.store_unaligned (tank.damping + i);
            lowCut.store_unaligned (tank.lowCut + i);
        }

        for (int line = 0; line < lines; ++line)
        {
            auto* samples = memory + tank.start[line];
            const auto length = tank.length[line];
            auto w = tank.writeIndex[line];

            for (int n = 0; n < run.numFrames; ++n)
            {
                samples[w] = feed[n][line];
                w = w + 1 == length ? 0 : w + 1;
            }

            samples[length] = samples[0];
            tank.writeIndex[line] = w;
        }
    }

    static void readRun (const float* memory, std::int32_t length, std::int32_t writeIndex, const float* delays,
                         float* out, int n) noexcept
    {
        const Ints lengths (length);
        const auto wrapped = [&lengths] (Ints index) { return xsimd::select (index >= lengths, index - lengths, index); };
        auto frameIndex = wrapped (Ints (writeIndex) + steps());

        forEachBatch (delays, out, n, [&] (Batch delay) {
            Batch read;

            if constexpr (pairedFrames)
                read = readWindow (memory, length, frameIndex, delay);
            else
                read = readFrames (memory, lengths, frameIndex, delay);

            frameIndex = wrapped (frameIndex + Ints (width));
            return read;
        });
    }

    /** readFrames for sixteen lanes: a delay that moves by less than a sample per sample keeps the lanes' samples
        within the 32 from the first lane's on, so two pairs of loads and two lane picks fetch them, which a check
        that they lie side by side would refuse for any of them read twice or skipped; near the memory's end, or
        for a delay that moves faster, the gathers. */
    static Batch readWindow (const float* memory, std::int32_t length, Ints writeIndex, Batch delay) noexcept
    {
        const auto place = chainmath::placeBehind (Ints (length), writeIndex, delay);
        const auto first = place.below.get (0);
        const auto offset = place.below - Ints (first);

        if (first + 2 * width < length && xsimd::all (offset >= Ints (0) && offset < Ints (2 * width)))
        {
            using H = Halves<Arch>;
            const float* window = memory + first;
            const auto below = H::pick (load (window), offset, load (window + width));
            const auto after = H::pick (load (window + 1), offset, load (window + 1 + width));
            return chainmath::interpolate (below, after, place);
        }

        return chainmath::interpolate (gather (memory, place.below), gather (memory, chainmath::nextOf (place.below, Ints (length))), place);
    }

    /** Eight lanes for AVX-512 too: xsimd 8.1's tanh there multiplies and adds where it means to fuse them, and
        sixteen such lanes measured slower than eight fused ones. */
    static void tanhOf (float* values, int n) noexcept
    {
        if constexpr (pairedFrames)
            Narrow::tanhOf (values, n);
        else
            forEachBatch (values, values, n, [] (Batch x) { return xsimd::tanh (x); });
    }
};
} // namespace
} // namespace simd::VESPER_SIMD_TARGET
